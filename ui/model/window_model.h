#pragma once
// What the launcher window shows, as plain data. Front ends apply every notification here and
// draw the result; nothing in it knows a toolkit.
#include "core/notify.h"

#include <cstdint>
#include <string>

class WindowModel {
  public:
    // Applies one notification. Returns false for numbers that are not window notifications
    // (they change nothing).
    bool apply(const Notification& n);

    // Progress bar: range, position (always within the range) and its one-line text.
    int32_t progress_lower = 0;
    int32_t progress_upper = 100;
    int32_t progress_pos = 0;
    std::string progress_text;

    std::string info_log;

    bool start_enabled = false; // created disabled; enabled when an update or download is done
    bool download_client_enabled = true;
    int client_download_running = 0;

    // The version panels start with a single space, as created.
    std::string game_version_text = " ";
    std::string launcher_version_text = " ";

    void set_range(int32_t lower, int32_t upper);
    void set_pos(int32_t pos);
};
