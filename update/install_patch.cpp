// Installing one downloaded patch archive into the game's folder.
#include "cpk/patch_install.h"
#include "platform/fs.h"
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
    ProcessPatchHost host(*this);
    // Paths inside the patch are relative to the working folder, the game's folder.
    if (!InstallPatchArchive(path, "", host, patch_item_total))
        return false;
    platform::remove_file(path);
    return true;
}
