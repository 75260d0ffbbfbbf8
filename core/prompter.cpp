/*
 * Keeps the process-wide prompter in an atomic pointer with a console fallback, and implements the
 * console prompter. It prints caption and text to standard error, lists the choices of the button
 * kind, and reads lines from standard input until one names a choice. The first choice of each
 * kind is the answer whenever none can be read.
 */
#include "core/prompter.h"
#include "platform/terminal.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace {

// Not owned. Swapped atomically, so prompter() on any thread sees either the old or the new
// pointer.
std::atomic<Prompter*> installed{nullptr};

// The letter typed, the answer it gives, and the label shown in the prompt.
struct Choice {
    char letter;
    PromptAnswer answer;
    const char* label;
};

// The choices of each kind; the first one is the safe default that stops.
std::initializer_list<Choice> choices(PromptButtons buttons) {
    // The backing array of a static initializer_list lives as long as the list, so the copies
    // returned below stay valid.
    static const std::initializer_list<Choice> ok = {{'o', PromptAnswer::Ok, "[o]k"}};
    static const std::initializer_list<Choice> ok_cancel = {{'c', PromptAnswer::Cancel, "[c]ancel"},
                                                            {'o', PromptAnswer::Ok, "[o]k"}};
    static const std::initializer_list<Choice> yes_no = {{'n', PromptAnswer::No, "[n]o"},
                                                         {'y', PromptAnswer::Yes, "[y]es"}};
    static const std::initializer_list<Choice> retry_cancel = {
        {'c', PromptAnswer::Cancel, "[c]ancel"}, {'r', PromptAnswer::Retry, "[r]etry"}};
    static const std::initializer_list<Choice> abort_retry_ignore = {
        {'a', PromptAnswer::Abort, "[a]bort"},
        {'r', PromptAnswer::Retry, "[r]etry"},
        {'i', PromptAnswer::Ignore, "[i]gnore"}};
    switch (buttons) {
    case PromptButtons::Ok:
        return ok;
    case PromptButtons::OkCancel:
        return ok_cancel;
    case PromptButtons::YesNo:
        return yes_no;
    case PromptButtons::RetryCancel:
        return retry_cancel;
    case PromptButtons::AbortRetryIgnore:
        return abort_retry_ignore;
    }
    // Reached only for a value outside the enumeration.
    return ok;
}

} // namespace

Prompter& prompter() {
    // A function-local static, constructed once on first use, thread-safe since C++11.
    static ConsolePrompter console;
    Prompter* p = installed.load();
    return p ? *p : console;
}

Prompter* set_prompter(Prompter* p) {
    return installed.exchange(p);
}

PromptAnswer ConsolePrompter::ask(const std::string& text, const std::string& caption,
                                  PromptButtons buttons, PromptIcon) {
    const auto list = choices(buttons);
    const PromptAnswer safe = list.begin()->answer;
    // One question on the terminal at a time, whichever thread asks.
    static std::mutex terminal;
    std::lock_guard<std::mutex> lock(terminal);
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    // The caption and text are printed first, so a log still records what was asked and what was
    // answered.
    if (!platform::stdin_is_terminal()) {
        std::fprintf(stderr, "(no terminal: answering %s)\n", list.begin()->label);
        return safe;
    }
    // Repeats the prompt until a line names one of the listed choices.
    for (;;) {
        for (const Choice& c : list)
            std::fprintf(stderr, "%s ", c.label);
        std::fprintf(stderr, "? ");
        std::fflush(stderr);
        std::string line;
        if (!std::getline(std::cin, line))
            return safe; // the terminal went away
        // Only the first non-blank character of a line counts: "  Yes" gives Yes, while "x", an
        // unlisted letter or an empty line asks again.
        for (const char ch : line) {
            if (ch == ' ' || ch == '\t')
                continue;
            // ASCII-only case fold, so 'Y' matches 'y'.
            const char lower = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            for (const Choice& c : list)
                if (c.letter == lower)
                    return c.answer;
            break;
        }
    }
}
