/*
 * Entry point of cpktool. main installs ToolPrompter first, so every question the archive code
 * asks is printed, counted and answered without waiting. It then runs the command whose name
 * matches argv[1] with the remaining arguments and maps its result to exit code 0 or 1. Fail
 * prints messages without counting them. ReportCount lets a command tell whether questions came up
 * during its run. Progress draws only when standard error is a terminal.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/prompter.h"
#include "platform/terminal.h"
#include "tools/cpktool/cpktool.h"

namespace {
// The help text lists commands in this order, and lookup takes the first exact name match.
const Command kCommands[] = {
    {"hash", "TEXT", "print the item key of TEXT, taken exactly as given", RunHash},
    {"list", "ARCHIVE",
     "one line per live item in table order: d|f, mode, packed size, unpacked size, path", RunList},
    {"cat", "ARCHIVE PATH", "write the decoded bytes of the item PATH to standard output", RunCat},
    {"extract", "ARCHIVE DIR",
     "write every item below DIR; names that would leave DIR are reported and skipped", RunExtract},
    {"create", "ARCHIVE DIR [--compress none|lzo|lzss]",
     "make a new archive of DIR's tree (a folder named x.cpk becomes a .cpk directory of a "
     "patch)",
     RunCreate},
    {"check", "ARCHIVE",
     "check the table, counts, free list, regions and that every packed item decodes", RunCheck},
    {"apply", "PATCH [DIR]",
     "install a patch archive into DIR (default: the current folder) as the launcher does",
     RunApply},
};

// Counts only prompter questions, not Fail messages.
int g_reports = 0;

// Reports of the archive code end up here: printed, counted, and answered so that the
// operation fails cleanly instead of waiting for a person or ending the process.
class ToolPrompter : public Prompter {
  public:
    PromptAnswer ask(const std::string& text, const std::string& caption, PromptButtons buttons,
                     PromptIcon) override {
        // "Continue?" and carriage returns are dropped, as are trailing newlines. "Bad
        // item\r\nContinue?" prints as "cpktool: Bad item", after the caption if there is one.
        std::string message = text;
        const std::string suffix = "\r\nContinue?";
        if (message.size() >= suffix.size() &&
            message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
            message.resize(message.size() - suffix.size());
        std::string clean;
        for (char c : message) {
            if (c != '\r')
                clean += c;
        }
        while (!clean.empty() && clean.back() == '\n')
            clean.pop_back();
        std::fprintf(stderr, "cpktool: %s%s%s\n", caption.empty() ? "" : caption.c_str(),
                     caption.empty() ? "" : " ", clean.c_str());
        ++g_reports;
        // Yes for yes/no questions, Cancel for retry or ok with cancel, Abort for
        // abort/retry/ignore, and Ok otherwise.
        switch (buttons) {
        case PromptButtons::YesNo:
            return PromptAnswer::Yes;
        case PromptButtons::RetryCancel:
        case PromptButtons::OkCancel:
            return PromptAnswer::Cancel;
        case PromptButtons::AbortRetryIgnore:
            return PromptAnswer::Abort;
        case PromptButtons::Ok:
            break;
        }
        return PromptAnswer::Ok;
    }
};

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: cpktool COMMAND ARGS...\n\ncommands:\n");
    for (const Command& c : kCommands)
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.synopsis, c.help);
    std::fprintf(out, "\nPaths inside archives match without regard to letter case, with / or \\.\n"
                      "Exit code 0 on success, 1 with a message on standard error otherwise.\n");
}
} // namespace

std::span<const Command> Commands() {
    return kCommands;
}

int ReportCount() {
    return g_reports;
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "cpktool: %s\n", message.c_str());
}

void Progress(const char* label, uint64_t done, uint64_t total) {
    // Checked once per process. "\r" redraws the line, and a newline is added once done reaches
    // total. Create passes equal values, so each file leaves its own line.
    static const bool terminal = platform::stderr_is_terminal();
    if (!terminal)
        return;
    std::fprintf(stderr, "\r%s %llu/%llu%s", label, static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total), done >= total ? "\n" : "");
    std::fflush(stderr);
}

int main(int argc, char** argv) {
    ToolPrompter tool_prompter;
    // Installed before any command runs, so archive code never asks a person.
    set_prompter(&tool_prompter);
    if (argc < 2) {
        PrintHelp(stderr);
        return 1;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (name == c.name) {
            // The command sees only the arguments after its name.
            const bool ok = c.run(std::vector<std::string>(argv + 2, argv + argc));
            std::fflush(stdout);
            // Unset before returning, because tool_prompter is destroyed when main ends.
            set_prompter(nullptr);
            return ok ? 0 : 1;
        }
    }
    Fail("unknown command '" + name + "' (see cpktool --help)");
    return 1;
}
