#pragma once
// Benchmarks run unattended: every report is printed and answered Yes, so a run goes on.
#include <cstdio>
#include <string>

#include "core/prompter.h"

class QuietPrompter : public Prompter {
  public:
    PromptAnswer ask(const std::string& text, const std::string&, PromptButtons,
                     PromptIcon) override {
        std::fprintf(stderr, "report: %s\n", text.c_str());
        return PromptAnswer::Yes;
    }
};
