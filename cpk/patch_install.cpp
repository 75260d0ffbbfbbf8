/*
 * Installs one patch archive. While another process holds the client's instance lock, it asks
 * Retry or Cancel. Then it loads the patch, sizes progress by its header's file count and walks it
 * from the root. Both archives are unloaded before it returns whether the walk finished.
 */
#include "cpk/patch_install.h"

#include "core/prompter.h"
#include "cpk/cpk.h"
#include "cpk/cpk_report.h"
#include "platform/instance_lock.h"

bool InstallPatchArchive(const std::string& patch_path, const std::string& game_root,
                         PatchHost& host, int& item_total) {
    // The game must not run while its files change.
    while (platform::InstanceLock::held_elsewhere("Orvel_client")) {
        if (prompter().ask(CpkText("ClientRunning"), "", PromptButtons::RetryCancel,
                           PromptIcon::Warning) != PromptAnswer::Retry)
            return false;
    }
    CPK patch, game;
    if (!patch.Load(patch_path, true))
        return false;
    // If loading fails, the function returns before this line and item_total keeps its old value.
    item_total = static_cast<int>(patch.Header().FileCount);
    PatchApplier applier(host, item_total, game_root);
    int counter = 0;
    const bool ok = applier.ApplyPatch(0, counter, patch, game);
    game.Unload();
    patch.Unload();
    return ok;
}
