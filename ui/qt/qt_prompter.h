#pragma once
// Questions as Qt message boxes. A question asked on the window's thread shows at once (owned by
// the main window); one asked by a worker is handed to the window's thread, shown there owned by
// nothing, and the worker waits for the answer. After Close() every waiting and later question
// gets the safe answer of its kind at once, so no worker waits for a window that is gone.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/prompter.h"

class QtPrompter : public QObject, public Prompter {
    Q_OBJECT
  public:
    QtPrompter();
    ~QtPrompter() override;

    PromptAnswer ask(const std::string& text, const std::string& caption, PromptButtons buttons,
                     PromptIcon icon) override;

    // The owner of questions asked on the window's thread.
    void SetOwner(QWidget* owner) { m_owner = owner; }
    void Close();

    // The answer that stops: No, Cancel, Abort; Ok for a plain box.
    static PromptAnswer SafeAnswer(PromptButtons buttons);

  private:
    PromptAnswer Show(const std::string& text, const std::string& caption, PromptButtons buttons,
                      PromptIcon icon, QWidget* owner);

    struct Pending {
        bool done = false;
        PromptAnswer answer = PromptAnswer::Cancel;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_closed = false;
    QPointer<QWidget> m_owner;
};
