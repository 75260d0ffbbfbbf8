#pragma once
// The error report of the lower layers: formats a message, adds the last system error with its
// description, asks "Continue?" Yes/No through the prompter. Returns PromptAnswer::Yes; on No
// the process ends at once (platform::exit_now). Any thread may call it.
#include "core/format.h"
#include "core/prompter.h"
#include "platform/error.h"

int ReportErrorWithCode(int code, std::string_view format, std::span<const FormatArg> args);

// The message that ReportError shows, without asking (exposed for the front ends and tests).
std::string compose_error_report(int code, std::string_view format,
                                 std::span<const FormatArg> args);

template <class... A> int ReportError(const char* format, const A&... args) {
    const int code = platform::last_error(); // first, before anything can change it
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return ReportErrorWithCode(code, format ? format : "",
                               std::span<const FormatArg>(list, sizeof...(A)));
}
template <class... A> int ReportError(const std::string& format, const A&... args) {
    return ReportError(format.c_str(), args...);
}
