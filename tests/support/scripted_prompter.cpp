/*
 * Answers prompts for tests from a queue, then from the fallback, then with a default chosen by
 * the buttons. Each question is recorded under a mutex, so worker threads can ask while a test
 * reads. The constructor installs the object as the process-wide prompter and the destructor puts
 * the previous one back, so instances must end in the reverse order of their creation.
 */
#include "tests/support/scripted_prompter.h"

ScriptedPrompter::ScriptedPrompter() {
    previous_ = set_prompter(this);
}

ScriptedPrompter::~ScriptedPrompter() {
    set_prompter(previous_);
}

PromptAnswer ScriptedPrompter::ask(const std::string& text, const std::string& caption,
                                   PromptButtons buttons, PromptIcon icon) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The question is recorded before the answer is chosen, so count() also includes questions
    // answered by the fallback or the default.
    questions_.push_back({text, caption, buttons, icon});
    if (!answers_.empty()) {
        const PromptAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    if (fallback_)
        return *fallback_;
    switch (buttons) {
    case PromptButtons::YesNo:
        return PromptAnswer::Yes;
    case PromptButtons::RetryCancel:
        return PromptAnswer::Cancel;
    case PromptButtons::AbortRetryIgnore:
        return PromptAnswer::Ignore;
    default:
        return PromptAnswer::Ok;
    }
}

void ScriptedPrompter::answer(std::initializer_list<PromptAnswer> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.insert(answers_.end(), answers);
}

void ScriptedPrompter::set_fallback(std::optional<PromptAnswer> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = answer;
}

std::vector<ScriptedPrompter::Question> ScriptedPrompter::questions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
}

size_t ScriptedPrompter::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_.size();
}
