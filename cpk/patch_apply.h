#pragma once
// Applies a patch archive to the game's folder: directories named "*.cpk" stand for the game
// archive of that path and have their contents merged into it; other directories become
// folders; other files become loose files. Items are only added or replaced.
//
// Paths are relative to `game_root` and matched against the disk without regard to letter case
// (as the game's Windows file system does); what is missing is created as written. An item whose
// path would lead outside the game folder is reported and skipped.
#include <cstdint>
#include <string>
#include <string_view>

class CPK;

// What the walk needs from its driver: whether to stop, and where to report progress.
class PatchHost {
  public:
    virtual ~PatchHost() = default;
    virtual bool StopRequested() = 0;
    // Items done x 100 / patch_item_total, after each file written.
    virtual void Progress(int position) = 0;
};

class PatchApplier {
  public:
    PatchApplier(PatchHost& host, int patch_item_total, std::string game_root = "");

    // Walks the patch below `parent_hash` (0 = its root). `counter` counts visited items.
    // False means stop: the installation failed or was stopped.
    bool ApplyPatch(uint32_t parent_hash, int& counter, CPK& patch, CPK& game);
    // Writes one file item as a loose file (through a temporary file renamed over the old one).
    bool ExtractFile(uint32_t hash, int& counter, CPK& patch);
    // Merges the items below one patch directory into the open game archive.
    bool MergeIntoArchive(uint32_t parent_hash, int& counter, CPK& patch, CPK& game);

  private:
    void Progress(int counter);
    std::string DiskPath(std::string_view item_path) const;
    // Adds the directories of `inner_path` to `game` (every component before the last one, or
    // all of them); 0xFFFFFFFF when one cannot be added.
    uint32_t AddInnerDirectories(CPK& game, std::string_view inner_path, bool include_last,
                                 bool stop_at_dot);

    PatchHost& host_;
    int total_;
    std::string root_;
};

// The part of an archive path after the first component that ends in ".cpk" (any case);
// false when there is none within the first 500 characters.
bool FindInnerPath(std::string_view full_path, std::string& inner);
