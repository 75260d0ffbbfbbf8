#include <cstdint>

#include "core/format.h"
#include "core/prompter.h"
#include "cpk/cpk.h"
#include "platform/fs.h"

bool WriteWithRetry(platform::File& file, const void* bytes, size_t size, uint32_t retry_offset) {
    if (file.write(bytes, size))
        return true;
    if (retry_offset == 0xFFFFFFFF)
        return false;
    const std::string message = format_text(
        "%s %u byte, %s", "????????", static_cast<unsigned long long>(size), "????????????????");
    for (bool first = true;; first = false) {
        int64_t free_bytes = platform::free_space(platform::current_directory());
        bool asked = false;
        while (free_bytes < 0 || static_cast<uint64_t>(free_bytes) < size) {
            if (prompter().ask(message, "????", PromptButtons::RetryCancel, PromptIcon::Warning) !=
                PromptAnswer::Retry)
                return false;
            asked = true;
            free_bytes = platform::free_space(platform::current_directory());
        }
        // A write that fails again with room on the disk fails for another reason: let the user
        // decide each time instead of trying again without end.
        if (!first && !asked &&
            prompter().ask(message, "????", PromptButtons::RetryCancel, PromptIcon::Warning) !=
                PromptAnswer::Retry)
            return false;
        if (file.seek(retry_offset) && file.write(bytes, size))
            return true;
    }
}
