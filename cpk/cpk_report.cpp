/*
 * Turns a report key into the format text handed to ReportError. The string table wins when it is
 * present and has the key. Otherwise the built-in English list is searched, and failing that the
 * key itself is returned, so an unknown key still yields a string to report.
 */
#include "cpk/cpk_report.h"

#include <cstring>

#include "core/var_container.h"

namespace {
struct Fallback {
    const char* key;
    const char* text;
};
const Fallback kFallbacks[] = {
    {"OpenFileFailed", "Cannot open the file %s."},
    {"ReadCPKHeadFailed", "Cannot read the header of the archive %s."},
    {"UnknowCPKFormat", "%s is not a package archive."},
    {"CPKSeekError", "Cannot seek in the archive %s to offset %u."},
    {"ReadCPKTableFailed", "Cannot read the item table of the archive %s."},
    {"CreateFileMappingFailed", "Cannot map the archive %s."},
    {"FileMappingAlreadyExist", "The mapping of the archive %s already exists."},
    {"NotEnoughMemoryForCreateFP", "Not enough memory to open an item of the archive %s."},
    {"DecompressFailed", "An archive item cannot be decoded."},
    {"TooLongFileName", "The path %s is too long."},
    {"FindFreeCPKItemFailed", "The archive's item table is full."},
    {"FailInWriteToCPK", "Cannot write to the archive."},
    {"CorruptCPKFile", "The archive %s is damaged: %s."},
    {"UnsafeItemPath", "The item %s would leave the target folder; skipped."},
    {"ItemNotExistInCPK", "An item of the patch is missing."},
    {"FailInOpenCPKItem", "An item of the patch cannot be opened."},
    {"CreateCPKFailed", "Cannot create the archive %s."},
    {"DeleteFileFailed", "Cannot replace the file %s."},
    {"CreateFileFailed", "Cannot create a file"},
    {"FailInCheckCPKFile", "An item of the patch has no path inside its archive."},
    {"ClientRunning", "The game is running. Close it, then choose Retry."},
};
} // namespace

const char* CpkText(const char* key) {
    if (string_table != nullptr) {
        if (const char* text = string_table->find(key))
            return text;
    }
    // Keys are compared byte for byte with strcmp, so a key must be spelled exactly as callers
    // pass it.
    for (const Fallback& f : kFallbacks) {
        if (std::strcmp(f.key, key) == 0)
            return f.text;
    }
    // An unknown key is returned unchanged and becomes the message itself.
    return key;
}
