#pragma once
// Installs one patch archive into a game folder: refuses while the game runs (asking
// Retry/Cancel through the prompter), opens the patch and walks it with PatchApplier. Used by
// the launcher's update thread and by `cpktool apply`.
#include <string>

#include "cpk/patch_apply.h"

// True when the whole patch was applied. `item_total` receives the patch's live item count.
// The patch file itself is left in place.
bool InstallPatchArchive(const std::string& patch_path, const std::string& game_root,
                         PatchHost& host, int& item_total);
