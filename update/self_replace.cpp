#include "update/self_replace.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/process.h"

bool ReplaceFileDurably(const std::string& source, const std::string& target) {
    const std::string temp = target + ".new";
    platform::remove_file(temp);
    if (!platform::copy_file(source, temp))
        return false;
    platform::File file;
    const bool synced = platform::set_executable(temp) &&
                        file.open(temp, platform::OpenMode::ReadWrite) && file.sync();
    file.close();
    if (!synced || !platform::rename_over(temp, target)) {
        platform::remove_file(temp);
        return false;
    }
    platform::sync_directory(platform::parent_path(target));
    return true;
}

int RunSelfReplacement(const std::string& target, const std::string& handle_text, int settle_ms) {
    // The handle is read like wcstol: white space, a sign, digits up to the first non-digit.
    const long handle = std::strtol(handle_text.c_str(), nullptr, 10);
    platform::wait_process_handle(handle);
    platform::close_process_handle(handle);
    const std::string self = platform::executable_path();
    // A failed copy still starts the target: the old launcher then runs again and retries the
    // update on its next start.
    if (!self.empty() && self != target)
        ReplaceFileDurably(self, target);
    platform::sleep_ms(static_cast<uint32_t>(settle_ms));
    platform::start_process(target, {}, "");
    return 0;
}
