// cpktool apply PATCH [DIR]: installs a patch archive into DIR exactly as the launcher does.
#include "core/prompter.h"
#include "cpk/patch_install.h"
#include "cpktool.h"
#include "platform/terminal.h"

namespace {

class ToolPatchHost : public PatchHost {
  public:
    bool StopRequested() override { return false; }
    void Progress(int position) override { ::Progress("apply", position, 100); }
};

} // namespace

bool RunApply(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) {
        Fail("apply needs PATCH and optionally DIR");
        return false;
    }
    // On a terminal the questions are asked as the launcher asks them; otherwise they are
    // answered so that the installation stops cleanly.
    Prompter* tool_prompter = nullptr;
    if (platform::stdin_is_terminal())
        tool_prompter = set_prompter(nullptr);
    ToolPatchHost host;
    int total = 0;
    const int reports_before = ReportCount();
    const bool ok = InstallPatchArchive(args[0], args.size() == 2 ? args[1] : "", host, total);
    if (tool_prompter)
        set_prompter(tool_prompter);
    Progress("apply", 100, 100);
    if (!ok)
        Fail("the patch " + args[0] + " was not applied completely");
    return ok && ReportCount() == reports_before;
}
