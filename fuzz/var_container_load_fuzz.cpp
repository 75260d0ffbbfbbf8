// var_container::load on any file content: a clean false or a partial load, never a crash.
#include "core/prompter.h"
#include "core/var_container.h"
#include "platform/file.h"
#include "platform/fs.h"

#include <cstdint>
#include <string>

namespace {

// Duplicate keys are reported; answering Yes keeps the process (and the fuzzer) running.
class YesPrompter : public Prompter {
  public:
    PromptAnswer ask(const std::string&, const std::string&, PromptButtons, PromptIcon) override {
        return PromptAnswer::Yes;
    }
};

const std::string& work_dir() {
    static const std::string dir = platform::make_temp_directory("orvel-fuzz-");
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static YesPrompter yes;
    set_prompter(&yes);
    const std::string in = platform::join_path(work_dir(), "in.xml");
    {
        platform::File f; // no sync: the file only has to reach the page cache
        if (!f.open(in, platform::OpenMode::CreateAlways) || !f.write(data, size))
            return 0;
    }
    var_container c;
    if (c.load(in))
        c.get_int("value");
    return 0;
}
