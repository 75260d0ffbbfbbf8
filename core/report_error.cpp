#include "core/report_error.h"
#include "core/text.h"
#include "platform/process.h"

namespace {

// The report is built in a buffer of 1024 UTF-16 units including the terminator.
constexpr size_t kReportUnits = 1023;

std::string cut(std::string s) {
    if (s.size() <= kReportUnits)
        return s; // UTF-8 never has fewer bytes than UTF-16 units
    std::u16string wide = utf8_to_utf16(s);
    if (wide.size() <= kReportUnits)
        return s;
    wide.resize(kReportUnits);
    if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
        wide.pop_back(); // half a pair would only show as a replacement character
    return utf16_to_utf8(wide);
}

} // namespace

std::string compose_error_report(int code, std::string_view format,
                                 std::span<const FormatArg> args) {
    std::string message = cut(format_text(format, args));
    if (code != 0) {
        const std::string description = platform::error_description(code);
        message =
            cut(format_text("%s\r\nSystemCode:%lu Info:%s", message,
                            static_cast<unsigned long>(static_cast<unsigned>(code)), description));
    }
    return cut(message + "\r\nContinue?");
}

int ReportErrorWithCode(int code, std::string_view format, std::span<const FormatArg> args) {
    const std::string text = compose_error_report(code, format, args);
    const PromptAnswer answer =
        prompter().ask(text, " Message:", PromptButtons::YesNo, PromptIcon::Warning);
    if (answer != PromptAnswer::Yes)
        platform::exit_now(0);
    return static_cast<int>(PromptAnswer::Yes);
}
