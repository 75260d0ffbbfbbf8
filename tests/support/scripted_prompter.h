#pragma once
// A Prompter for tests: answers from a queue and records every question. Installed as the
// process-wide prompter for its lifetime.
#include "core/prompter.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ScriptedPrompter : public Prompter {
  public:
    struct Question {
        std::string text;
        std::string caption;
        PromptButtons buttons;
        PromptIcon icon;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;

    PromptAnswer ask(const std::string& text, const std::string& caption, PromptButtons buttons,
                     PromptIcon icon) override;

    // Queues answers, used in order.
    void answer(std::initializer_list<PromptAnswer> answers);
    // The answer once the queue is empty. Unset: the answer that goes on without looping
    // (Yes, Ok, Cancel for Retry/Cancel, Ignore for Abort/Retry/Ignore).
    void set_fallback(std::optional<PromptAnswer> answer);

    std::vector<Question> questions() const;
    size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::deque<PromptAnswer> answers_;
    std::optional<PromptAnswer> fallback_;
    std::vector<Question> questions_;
    Prompter* previous_ = nullptr;
};
