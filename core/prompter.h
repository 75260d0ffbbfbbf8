#pragma once
// The questions that message boxes ask. Any thread may ask; the front end answers on its own
// thread while the asking thread waits.
#include <string>

enum class PromptButtons { Ok, OkCancel, YesNo, RetryCancel, AbortRetryIgnore };
enum class PromptIcon { None, Information, Warning, Error, Question };
// Values of the Windows dialog results, so they can be passed straight through there.
enum class PromptAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual PromptAnswer ask(const std::string& text, const std::string& caption,
                             PromptButtons buttons, PromptIcon icon) = 0;
};

// The process-wide prompter. Until a front end installs one, the console prompter answers.
Prompter& prompter();
// Installs `p` (not owned; nullptr restores the console prompter). Returns the previous one.
Prompter* set_prompter(Prompter* p);

// Asks on the terminal (standard input and error). Without a terminal it answers at once with
// the safe default of each kind, the answer that stops: No, Cancel, Abort; Ok for a plain box.
class ConsolePrompter : public Prompter {
  public:
    PromptAnswer ask(const std::string& text, const std::string& caption, PromptButtons buttons,
                     PromptIcon icon) override;
};
