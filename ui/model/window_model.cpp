/*
 * Keeps the launcher window's visible state as plain fields, changed only by notifications. apply
 * maps each window notification id to field updates, formatting texts from the text table, and
 * leaves other ids untouched. set_range and set_pos bound the progress position.
 */
#include "ui/model/window_model.h"
#include "core/format.h"
#include "core/var_container.h"

#include <algorithm>

void WindowModel::set_range(int32_t lower, int32_t upper) {
    progress_lower = lower;
    progress_upper = upper;
    progress_pos = 0;
}

void WindowModel::set_pos(int32_t pos) {
    // Clamped into the range: with 0 to 100, 150 becomes 100 and -5 becomes 0.
    progress_pos = std::max(std::min(pos, progress_upper), progress_lower);
}

bool WindowModel::apply(const Notification& n) {
    // Message words are 32-bit numbers on the wire of the original window messages.
    const auto word = static_cast<uint32_t>(n.wparam);
    // The low 32 bits of wparam, read as signed.
    const auto number = static_cast<int32_t>(word);
    switch (n.id) {
    case WM_STATUS_TEXT:
        progress_text = n.text;
        return true;
    case WM_PROGRESS_RANGE:
        // One signed number sets a range that starts from zero: 80 gives 0 to 80, and -50 gives
        // -50 to 0.
        set_range(std::min(number, 0), std::max(number, 0));
        return true;
    case WM_PROGRESS_POS:
        set_pos(number);
        return true;
    case WM_DOWNLOAD_PROGRESS: {
        // Single precision, as the download line has always been computed.
        const float rate_kb = static_cast<float>(word) * (1.0f / 1024.0f);
        const float left_mb =
            static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(n.lparam))) *
            (1.0f / 1024.0f);
        progress_text = format_text(table_text("DownloadProgress"), static_cast<double>(rate_kb),
                                    static_cast<double>(left_mb));
        return true;
    }
    case WM_APPEND_INFO:
        info_log += n.text;
        return true;
    case WM_UPDATE_DONE:
        start_enabled = true;
        download_client_enabled = true;
        return true;
    case WM_GAME_VERSION:
        game_version_text = format_text(table_text("GameVersion"), n.text);
        return true;
    case WM_LAUNCHER_VERSION:
        launcher_version_text = format_text(table_text("LauncherVersion"), n.text);
        return true;
    case WM_CLIENT_DOWNLOAD_DONE:
        client_download_running = 0;
        download_client_enabled = true;
        start_enabled = true;
        // Goes through set_pos, so 100 is clamped to the current range.
        set_pos(100);
        progress_text = table_text("UpdateOK");
        return true;
    default:
        return false;
    }
}
