/*
 * Answers the core's questions with QMessageBox boxes, asked from any thread. On the prompter's
 * own thread the box is shown directly, with the owner window as its parent. Other threads queue
 * the box to that thread and wait on a condition variable for its answer. Close marks the prompter
 * closed and wakes every waiter, after which each question returns the safe answer for its buttons
 * without showing a box. m_mutex guards m_closed and the pending answers.
 */
#include "ui/qt/qt_prompter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

QtPrompter::QtPrompter() = default;

QtPrompter::~QtPrompter() {
    // Closing wakes any thread still waiting before the object goes away.
    Close();
}

void QtPrompter::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_cv.notify_all();
}

PromptAnswer QtPrompter::SafeAnswer(PromptButtons buttons) {
    // Ok for Ok, No for YesNo, Abort for AbortRetryIgnore and Cancel for both sets with Cancel.
    switch (buttons) {
    case PromptButtons::Ok:
        return PromptAnswer::Ok;
    case PromptButtons::YesNo:
        return PromptAnswer::No;
    case PromptButtons::AbortRetryIgnore:
        return PromptAnswer::Abort;
    case PromptButtons::OkCancel:
    case PromptButtons::RetryCancel:
        break;
    }
    return PromptAnswer::Cancel;
}

PromptAnswer QtPrompter::ask(const std::string& text, const std::string& caption,
                             PromptButtons buttons, PromptIcon icon) {
    // A question on the prompter's own thread must not wait for its own event loop, so the box is
    // shown at once.
    if (QThread::currentThread() == thread())
        return Show(text, caption, buttons, icon, m_owner);
    // Shared, so the queued call can still store its answer after the asking thread has given up
    // because of Close.
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return SafeAnswer(buttons);
    }
    // The box runs on the window's thread; this object as context drops the call if the prompter
    // is gone by then, and Close() wakes the waiter.
    QMetaObject::invokeMethod(
        this,
        [this, pending, text, caption, buttons, icon] {
            const PromptAnswer answer = Show(text, caption, buttons, icon, nullptr);
            std::lock_guard lock(m_mutex);
            pending->answer = answer;
            pending->done = true;
            m_cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    // Wakes when this question is answered or the prompter closes; the predicate rechecks both
    // after any wakeup.
    m_cv.wait(lock, [&] { return pending->done || m_closed; });
    // An answer that has arrived takes precedence over closing.
    return pending->done ? pending->answer : SafeAnswer(buttons);
}

PromptAnswer QtPrompter::Show(const std::string& text, const std::string& caption,
                              PromptButtons buttons, PromptIcon icon, QWidget* owner) {
    {
        std::lock_guard lock(m_mutex);
        // A box requested after Close is not shown.
        if (m_closed)
            return SafeAnswer(buttons);
    }
    QMessageBox box(owner);
    box.setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    box.setWindowTitle(QString::fromUtf8(caption.data(), qsizetype(caption.size())));
    switch (icon) {
    case PromptIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case PromptIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        PromptAnswer answer;
    };
    std::vector<Choice> choices;
    switch (buttons) {
    case PromptButtons::Ok:
        choices = {{QMessageBox::Ok, PromptAnswer::Ok}};
        break;
    case PromptButtons::OkCancel:
        choices = {{QMessageBox::Ok, PromptAnswer::Ok},
                   {QMessageBox::Cancel, PromptAnswer::Cancel}};
        break;
    case PromptButtons::YesNo:
        choices = {{QMessageBox::Yes, PromptAnswer::Yes}, {QMessageBox::No, PromptAnswer::No}};
        break;
    case PromptButtons::RetryCancel:
        choices = {{QMessageBox::Retry, PromptAnswer::Retry},
                   {QMessageBox::Cancel, PromptAnswer::Cancel}};
        break;
    case PromptButtons::AbortRetryIgnore:
        choices = {{QMessageBox::Abort, PromptAnswer::Abort},
                   {QMessageBox::Retry, PromptAnswer::Retry},
                   {QMessageBox::Ignore, PromptAnswer::Ignore}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const Choice& c : choices)
        set |= c.button;
    box.setStandardButtons(set);
    // The first choice is the default: Ok, Yes, Retry or Abort.
    box.setDefaultButton(choices.front().button);
    // Closing the box with Escape or its close button gives the answer that stops.
    const PromptAnswer safe = SafeAnswer(buttons);
    // Each button set holds exactly one button whose answer equals the safe answer, and Escape
    // maps to that button.
    for (const Choice& c : choices)
        if (c.answer == safe)
            box.setEscapeButton(c.button);
    // exec returns the value of the clicked standard button, which is matched back to its answer.
    const int result = box.exec();
    for (const Choice& c : choices)
        if (c.button == result)
            return c.answer;
    // Any other result gives the safe answer.
    return safe;
}
