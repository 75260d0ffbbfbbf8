#include "ui/qt/qt_front_end.h"

#include <QApplication>
#include <QIcon>

#include "ui/qt/launcher_dlg.h"
#include "ui/qt/qt_prompter.h"

int RunQtLauncher(int argc, char** argv, Process& process) {
    // Pictures are drawn at their pixel sizes on a logical 1024 x 600 window; on dense screens
    // Qt scales them smoothly and renders the text at full resolution.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral("launcher/app.png")));
    app.setQuitOnLastWindowClosed(false);

    QtPrompter questions;
    Prompter* previous = set_prompter(&questions);
    int result = 0;
    {
        std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        CLauncherDlg window(process, std::move(arguments));
        questions.SetOwner(&window);
        QObject::connect(&window, &CLauncherDlg::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.OnInitDialog();
        window.show();
        result = app.exec();
        // Questions that come after the loop get their safe answer instead of waiting forever.
        questions.Close();
    }
    set_prompter(previous);
    return result;
}
