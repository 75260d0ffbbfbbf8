// Installing one downloaded patch archive into the game's folder.
#include "core/prompter.h"
#include "core/var_container.h"
#include "cpk/cpk.h"
#include "cpk/patch_apply.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "update/process.h"

namespace {

class ProcessPatchHost : public PatchHost {
  public:
    explicit ProcessPatchHost(Process& p) : p_(p) {}
    bool StopRequested() override { return p_.stop_flag != 0; }
    void Progress(int position) override {
        if (p_.window)
            p_.window->post_number(WM_PROGRESS_POS, position);
    }

  private:
    Process& p_;
};

} // namespace

bool Process::InstallPatch(const std::string& path) {
    if (window)
        window->post_number(WM_PROGRESS_RANGE, 100);
    // The game must not run while its files change.
    while (platform::InstanceLock::held_elsewhere("Orvel_client")) {
        if (prompter().ask(table_text("ClientRunning"), "", PromptButtons::RetryCancel,
                           PromptIcon::Warning) != PromptAnswer::Retry)
            return false;
    }
    CPK patch, game;
    if (!patch.Load(path, true))
        return false;
    patch_item_total = static_cast<int>(patch.Header().FileCount);
    ProcessPatchHost host(*this);
    PatchApplier applier(host, patch_item_total);
    int counter = 0;
    const bool ok = applier.ApplyPatch(0, counter, patch, game);
    game.Unload();
    patch.Unload();
    if (!ok)
        return false;
    platform::remove_file(path);
    return true;
}
