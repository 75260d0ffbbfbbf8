// Start-up: the self-replacement mode, or the normal mode with its string-table check, the
// single-instance lock and the front end chosen by the environment. The launcher's own
// arguments are reserved for the game, so no flag of ours is read from them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/prompter.h"
#include "core/var_container.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "ui/console/console_front_end.h"
#include "update/process.h"
#include "update/self_replace.h"

#ifdef ORVEL_HAVE_QT
#include "ui/qt/qt_front_end.h"
#endif

namespace {

[[maybe_unused]] bool use_window() {
    const std::string ui = platform::get_environment("ORVEL_UI");
    if (ui == "console")
        return false;
    if (ui == "gui")
        return true;
    return !platform::get_environment("DISPLAY").empty() ||
           !platform::get_environment("WAYLAND_DISPLAY").empty();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    // Exactly two arguments, the second an inherited process handle: started by an older
    // launcher to replace it. Two arguments without such a handle are the game's own.
    if (arguments.size() == 2 &&
        platform::is_process_handle(std::strtol(arguments[1].c_str(), nullptr, 10)))
        return RunSelfReplacement(arguments[0], arguments[1]);

#ifdef ORVEL_HAVE_QT
    const bool window = use_window();
#else
    const bool window = false;
#endif

    if (!string_table_loaded) {
        // The table that would hold this text is missing, so the text is fixed.
        prompter().ask("File: launcher_table.xml could not found!", "Error", PromptButtons::Ok,
                       PromptIcon::Error);
        return 1;
    }

    // Held until the process ends; a second launcher is refused.
    static platform::InstanceLock instance;
    if (!instance.acquire("Orvel_launcher")) {
        prompter().ask(table_text("AlreadyRunning"), table_text("Warning"), PromptButtons::Ok,
                       PromptIcon::Warning);
        return 1;
    }

    Process process;
    if (!process.settings_loaded) {
        std::fprintf(stderr, "%s: launcher/launcher.ini not found beside the launcher\n",
                     process.base_folder.c_str());
        return 0;
    }
#ifdef ORVEL_HAVE_QT
    if (window)
        return RunQtLauncher(argc, argv, process);
#else
    (void)window;
#endif
    return RunConsoleLauncher(process, arguments);
}
