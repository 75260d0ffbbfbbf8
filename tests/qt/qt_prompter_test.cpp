/*
 * Tests QtPrompter when it is asked from a worker thread. The first test answers the shown box by
 * pressing a button from a timer on the GUI thread. It then checks that the answer and the text
 * come back to the worker, and that the box was shown on the GUI thread. The second test never
 * pumps events and checks that Close releases the waiting worker with the safe answer, after which
 * questions are answered at once without showing a box.
 */
#include "ui/qt/qt_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "tests/qt/qt_test_env.h"

namespace {

// Answers the first message box that appears by pressing `button`, recording the thread it
// showed on.
void AnswerNextBox(QMessageBox::StandardButton button, std::atomic<bool>& on_gui_thread,
                   QString& text) {
    // The timer fires on the GUI thread inside processEvents; when no visible box is found yet, it
    // schedules itself again every 10 ms until the worker's question appears.
    QTimer::singleShot(10, [button, &on_gui_thread, &text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                on_gui_thread = QThread::currentThread() == qApp->thread();
                text = box->text();
                box->button(button)->click();
                return;
            }
        }
        AnswerNextBox(button, on_gui_thread, text); // not shown yet
    });
}

TEST(QtPrompter, WorkerQuestionIsAnsweredOnTheWindowThread) {
    qttest::EnsureApp();
    QtPrompter prompter;
    std::atomic<bool> on_gui{false};
    QString text;
    AnswerNextBox(QMessageBox::Retry, on_gui, text);
    std::atomic<bool> finished{false};
    PromptAnswer answer = PromptAnswer::Ok;
    std::thread worker([&] {
        answer =
            prompter.ask("Disk full", "Orvel", PromptButtons::RetryCancel, PromptIcon::Warning);
        finished = true;
    });
    // The main thread must keep pumping events, otherwise the question from the worker would never
    // be shown and ask would never return.
    while (!finished)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, PromptAnswer::Retry);
    EXPECT_TRUE(on_gui);
    EXPECT_EQ(text, "Disk full");
}

TEST(QtPrompter, CloseReleasesAWaitingWorkerWithTheSafeAnswer) {
    qttest::EnsureApp();
    QtPrompter prompter;
    std::atomic<bool> finished{false};
    PromptAnswer answer = PromptAnswer::Yes;
    // Nothing pumps the window's events, as after the window's loop has ended.
    std::thread worker([&] {
        answer = prompter.ask("Continue?", "Error", PromptButtons::YesNo, PromptIcon::Warning);
        finished = true;
    });
    // The pause gives the worker time to block inside ask; finished still being false shows it is
    // waiting for an answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished);
    prompter.Close();
    worker.join();
    // For YesNo the released answer is No; the later AbortRetryIgnore question returns Abort
    // straight away.
    EXPECT_EQ(answer, PromptAnswer::No);
    EXPECT_EQ(prompter.ask("x", "y", PromptButtons::AbortRetryIgnore, PromptIcon::None),
              PromptAnswer::Abort);
    QApplication::processEvents(); // the dropped question shows nothing
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible());
}

} // namespace
