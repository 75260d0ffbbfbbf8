/*
 * Walks a patch archive's tree into the game folder. ApplyPatch recurses through directories: for
 * one named *.cpk, that archive is loaded or created in the shared `game` object, MergeIntoArchive
 * copies its subtree in raw, and the archive is then committed. Other directories become folders,
 * and ExtractFile writes their files through a temporary file. One counter, passed by reference,
 * grows with each visited item and feeds Progress, and a false return unwinds the whole walk.
 */
#include "cpk/patch_apply.h"

#include <algorithm>
#include <vector>

#include "core/paths.h"
#include "core/prompter.h"
#include "core/text.h"
#include "cpk/cpk.h"
#include "cpk/cpk_report.h"
#include "cpk/item_path.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// 8u << 20 is 8,388,608 bytes, the most written per call in ExtractFile's windowed loop.
constexpr uint32_t kWindow = 8u << 20; // large stored items are copied window by window
constexpr uint32_t kNoItem = 0xFFFFFFFFu;

// Looks only from the last dot on, so "Data.b.CPK" matches and a name without a dot never does.
bool EndsWithCpk(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && equals_ignore_case(name.substr(dot), ".cpk");
}

// Closes the item on every path out of a scope.
struct ItemGuard {
    CPK& archive;
    // ExtractFile replaces this while copying window by window; nullptr means nothing to close.
    CPKFile* item;
    ~ItemGuard() {
        if (item)
            archive.CloseFile(item);
    }
};

// Opens the listed item `hash` of the patch; reports and returns nullptr when it is missing or
// can't be opened (the item is then skipped).
CPKFile* OpenListedItem(CPK& patch, uint32_t hash, bool raw, int& index) {
    // index is handed back so ExtractFile can reopen the same item at later offsets.
    index = patch.GetTableIndex(hash);
    if (index < 0) {
        ReportCpkError("ItemNotExistInCPK");
        return nullptr;
    }
    CPKFile* item = patch.OpenFile(index, 0, raw);
    if (!item)
        ReportCpkError("FailInOpenCPKItem");
    return item;
}

} // namespace

// The scan starts at 5 so at least one character precedes ".cpk". Example: "data.cpk\\tex\\a.dds"
// has '\\' at 8 after ".cpk" at 4..7, giving "tex\\a.dds".
bool FindInnerPath(std::string_view full_path, std::string& inner) {
    const size_t limit = std::min<size_t>(full_path.size(), 500);
    for (size_t i = 5; i < limit; ++i) {
        if (full_path[i] == '\\' && equals_ignore_case(full_path.substr(i - 4, 4), ".cpk")) {
            inner = std::string(full_path.substr(i + 1));
            return true;
        }
    }
    return false;
}

PatchApplier::PatchApplier(PatchHost& host, int patch_item_total, std::string game_root)
    : host_(host), total_(patch_item_total), root_(std::move(game_root)) {}

// Taken in 64 bits so counter * 100 can't overflow; counter 37 of 250 reports 14, and a total of 0
// reports nothing.
void PatchApplier::Progress(int counter) {
    if (total_ > 0)
        host_.Progress(static_cast<int>(static_cast<int64_t>(counter) * 100 / total_));
}

std::string PatchApplier::DiskPath(std::string_view item_path) const {
    return resolve_path(root_, ItemPathToDiskPath(item_path));
}

// Each added component's key becomes the parent of the next, starting from 0, the archive root.
// Example: "a\\b\\c.dds" without include_last adds "a" and "b" and returns b's key. Nothing added
// returns 0.
uint32_t PatchApplier::AddInnerDirectories(CPK& game, std::string_view inner, bool include_last,
                                           bool stop_at_dot) {
    uint32_t parent = 0;
    size_t start = 0;
    while (start < inner.size()) {
        size_t end = inner.find('\\', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            if (!include_last)
                break;
            end = inner.size();
        }
        const std::string_view component = inner.substr(start, end - start);
        // Folders below a dotted name are made when a file below them arrives.
        if (stop_at_dot && component.find('.') != std::string_view::npos)
            break;
        parent = game.AddDirectory(component, parent);
        if (parent == kNoItem)
            return kNoItem;
        start = end + 1;
    }
    return parent;
}

bool PatchApplier::ApplyPatch(uint32_t parent_hash, int& counter, CPK& patch, CPK& game) {
    // The patch root (0) is only listed; it has no item to open.
    if (parent_hash != 0) {
        int index = -1;
        CPKFile* item = OpenListedItem(patch, parent_hash, false, index);
        if (!item)
            return true;
        const std::string name = item->name;
        patch.CloseFile(item);
        if (!IsSafeItemPath(name)) {
            ReportCpkError("UnsafeItemPath", name);
            return true; // nothing of this directory is written
        }
        const std::string disk = DiskPath(name);
        if (EndsWithCpk(name)) {
            ++counter;
            // The same `game` object serves every .cpk directory, so whatever it held is unloaded
            // first.
            game.Unload();
            bool ok;
            if (platform::exists(disk)) {
                ok = game.Load(disk);
            } else {
                CreateDirectoryPath(platform::parent_path(disk));
                ok = game.Create(disk);
                if (!ok)
                    ReportCpkError("CreateCPKFailed", disk);
            }
            if (!ok)
                return true; // this archive's part of the patch is skipped
            // The merge counts as done only once it is on the disk.
            return MergeIntoArchive(parent_hash, counter, patch, game) && game.Commit();
        }
        CreateDirectoryPath(disk);
        ++counter;
    }
    std::vector<uint32_t> directories, files;
    patch.ListDirectories(parent_hash, directories);
    patch.ListFiles(parent_hash, files);
    // Stopping is checked once before descending, while files are checked one by one; directories
    // go before files.
    if (!directories.empty() && host_.StopRequested())
        return false;
    for (uint32_t d : directories)
        if (!ApplyPatch(d, counter, patch, game))
            return false;
    for (uint32_t f : files) {
        if (host_.StopRequested())
            return false;
        if (!ExtractFile(f, counter, patch))
            return false;
    }
    return true;
}

bool PatchApplier::ExtractFile(uint32_t hash, int& counter, CPK& patch) {
    // Counted first, so skipped files still advance progress.
    ++counter;
    int index = -1;
    ItemGuard item{patch, OpenListedItem(patch, hash, false, index)};
    if (!item.item)
        return true;
    const std::string name = item.item->name;
    if (!IsSafeItemPath(name)) {
        ReportCpkError("UnsafeItemPath", name);
        return true;
    }
    const std::string target = DiskPath(name);
    // The new content goes to a temporary file beside the target and replaces it by a rename,
    // so a crash leaves either the old file or the new one, never a truncated one.
    const std::string temp = target + ".orvel-new";
    // Checked before CreateDirectoryPath below can make it, so new_folder tells whether this write
    // created folders.
    const std::string folder = platform::parent_path(target);
    // Folders made for this file have to reach the disk with it.
    const bool new_folder = !folder.empty() && !platform::exists(folder);
    platform::File file;
    // Each attempt recreates the folders and clears the target's read-only flag; Abort stops the
    // install with false, while Ignore skips the file with true.
    for (;;) {
        CreateDirectoryPath(platform::parent_path(target));
        if (platform::exists(target))
            platform::set_read_only(target, false);
        if (file.open(temp, platform::OpenMode::CreateAlways))
            break;
        const PromptAnswer answer =
            prompter().ask(target, CpkText("CreateFileFailed"), PromptButtons::AbortRetryIgnore,
                           PromptIcon::Warning);
        if (answer == PromptAnswer::Abort)
            return false;
        if (answer != PromptAnswer::Retry)
            return true; // Ignore: this file is skipped
    }

    const uint32_t size = item.item->size;
    bool written;
    // One write covers a packed item or one whose avail reaches its size. Otherwise, for 20 MiB
    // with avail 12 MiB per open, 8, 8 and 4 MiB go to offsets 0, 8 and 16 MiB, reopening at each.
    if (item.item->packed || item.item->avail >= size) {
        written = WriteWithRetry(file, item.item->plain, size, 0);
    } else {
        written = true;
        for (uint32_t done = 0; written && done < size;) {
            const uint32_t n = std::min({size - done, kWindow, item.item->avail});
            // An n of 0 counts as a failed write, so an item yielding no bytes can't loop forever.
            written = n > 0 && WriteWithRetry(file, item.item->plain, n, done);
            done += n;
            patch.CloseFile(item.item);
            item.item = done < size ? patch.OpenFile(index, done, false) : nullptr;
            if (done < size && !item.item) {
                ReportCpkError("FailInOpenCPKItem");
                written = false;
            }
            platform::sleep_ms(1);
        }
    }
    written = written && file.sync();
    file.close();
    // The target is left untouched; the temporary file is dropped and the install stops.
    if (!written) {
        platform::remove_file(temp);
        return false;
    }
    // Any answer but Retry drops the temporary file; Abort stops the install, while Ignore keeps
    // the old file.
    while (!platform::rename_over(temp, target)) {
        ReportCpkError("DeleteFileFailed", target);
        const PromptAnswer answer =
            prompter().ask(target, CpkText("CreateFileFailed"), PromptButtons::AbortRetryIgnore,
                           PromptIcon::Warning);
        if (answer != PromptAnswer::Retry) {
            platform::remove_file(temp);
            return answer != PromptAnswer::Abort;
        }
    }
    // The target's folder (or "." for a bare name) is always synced. With new_folder, syncing also
    // climbs upward: a new root/a/b for root/a/b/f syncs root/a/b, root/a and root_, then stops.
    for (std::string at = folder;;) {
        platform::sync_directory(at.empty() ? "." : at);
        const std::string up = platform::parent_path(at);
        if (!new_folder || at.empty() || at == root_ || up == at)
            break;
        at = up;
    }
    Progress(counter);
    return true;
}

// Files at this level are merged before subdirectories, the reverse of ApplyPatch. FindInnerPath
// strips the .cpk component from each full name.
bool PatchApplier::MergeIntoArchive(uint32_t parent_hash, int& counter, CPK& patch, CPK& game) {
    std::vector<uint32_t> files, directories;
    patch.ListFiles(parent_hash, files);
    patch.ListDirectories(parent_hash, directories);

    for (uint32_t f : files) {
        if (host_.StopRequested())
            return false;
        platform::sleep_ms(0);
        ++counter;
        int index = -1;
        CPKFile* item = OpenListedItem(patch, f, true, index);
        if (!item)
            continue;
        std::string inner;
        if (!FindInnerPath(item->name, inner) || !IsSafeItemPath(inner)) {
            // Without a path inside the archive the item has no place there: skip it.
            ReportCpkError("FailInCheckCPKFile");
            patch.CloseFile(item);
            continue;
        }
        const uint32_t parent = AddInnerDirectories(game, inner, false, false);
        if (parent == kNoItem) {
            patch.CloseFile(item);
            return false;
        }
        if (!game.AddFileFrom(patch, index, item, inner, parent))
            return false; // reported there; AddFileFrom closed the item
        Progress(counter);
    }

    for (uint32_t d : directories) {
        if (host_.StopRequested())
            return false;
        ++counter;
        int index = -1;
        CPKFile* item = OpenListedItem(patch, d, true, index);
        if (!item)
            continue;
        std::string inner;
        // All components are added, stopping at a dotted one, so an empty directory still appears.
        // A directory without a usable inner path is reported, but its children are still merged,
        // each checked on its own.
        if (!FindInnerPath(item->name, inner) || !IsSafeItemPath(inner))
            ReportCpkError("FailInCheckCPKFile");
        else if (AddInnerDirectories(game, inner, true, true) == kNoItem) {
            patch.CloseFile(item);
            return false;
        }
        patch.CloseFile(item);
        if (!MergeIntoArchive(d, counter, patch, game))
            return false;
    }
    return true;
}
