/*
 * Checks the console prompter's fallback when stdin is not a terminal, and the scoped replacement
 * of the global prompter by a ScriptedPrompter.
 */
#include "core/prompter.h"
#include "tests/support/scripted_prompter.h"

#include <cstdio>
#include <gtest/gtest.h>

TEST(ConsolePrompter, WithoutTerminal_AnswersTheSafeDefault) {
    // Reopening stdin on /dev/null takes the terminal away, so ask has to answer without reading
    // input.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    // Each button set maps to its most cautious answer: Cancel, No or Abort where offered, and Ok
    // when it is the only button.
    struct Case {
        PromptButtons buttons;
        PromptAnswer answer;
    } cases[] = {
        {PromptButtons::Ok, PromptAnswer::Ok},
        {PromptButtons::OkCancel, PromptAnswer::Cancel},
        {PromptButtons::YesNo, PromptAnswer::No},
        {PromptButtons::RetryCancel, PromptAnswer::Cancel},
        {PromptButtons::AbortRetryIgnore, PromptAnswer::Abort},
    };
    ConsolePrompter console;
    for (const Case& c : cases)
        EXPECT_EQ(console.ask("text", "caption", c.buttons, PromptIcon::Warning), c.answer);
}

TEST(Prompter, SetPrompter_InstallsAndRestores) {
    Prompter* console = &prompter();
    {
        // While scripted lives, prompter() returns it; leaving the block puts the console prompter
        // back.
        ScriptedPrompter scripted;
        scripted.answer({PromptAnswer::Retry});
        EXPECT_EQ(&prompter(), &scripted);
        EXPECT_EQ(prompter().ask("t", "c", PromptButtons::RetryCancel, PromptIcon::None),
                  PromptAnswer::Retry);
        // Once the scripted answers run out, a RetryCancel prompt gets Cancel.
        EXPECT_EQ(prompter().ask("t", "c", PromptButtons::RetryCancel, PromptIcon::None),
                  PromptAnswer::Cancel);
    }
    EXPECT_EQ(&prompter(), console);
}
