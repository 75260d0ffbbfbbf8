#pragma once
// Reports of the archive code are answered "continue" without a word, so a fuzz run never
// waits for a person nor ends the process on a report.
#include "core/prompter.h"

class SilentPrompter : public Prompter {
  public:
    SilentPrompter() { set_prompter(this); }
    PromptAnswer ask(const std::string&, const std::string&, PromptButtons buttons,
                     PromptIcon) override {
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Cancel;
    }
};
