// The archive loader on any bytes, then a walk over every item (path, listing, decode, windows)
// and one change through the writer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "cpk/cpk.h"
#include "fuzz/cpk_fuzz_common.h"
#include "platform/file.h"

// The input bytes become an archive file on disk, then every entry the loader accepts is walked
// through naming, listing, windowed opening and one add/remove through the writer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentPrompter prompter;
    // Built once per process; the process id keeps parallel fuzz workers from sharing one file.
    static const std::string path = "/tmp/cpk_load_fuzz_" + std::to_string(getpid()) + ".cpk";
    {
        // The braces end this File's lifetime before Load opens the same path.
        platform::File f;
        if (!f.open(path, platform::OpenMode::CreateAlways) || !f.write(data, size))
            return 0;
    }
    CPK cpk;
    if (!cpk.Load(path))
        return 0;
    volatile uint8_t sink = 0;
    std::string name;
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < cpk.Header().EntryCount; ++i) {
        const CPKEntry e = cpk.Entry(i);
        // Entries that are not live are skipped.
        if (!e.live())
            continue;
        cpk.GetFullName(e.Crc, name);
        cpk.ListFiles(e.Crc, list);
        cpk.ListDirectories(e.Crc, list);
        for (uint32_t offset = 0;; offset += kCpkWindowSize) {
            CPKFile* file = cpk.OpenFile(static_cast<int>(i), offset, false);
            if (file == nullptr)
                break;
            // A packed file is read through its whole size at once, while an unpacked one only
            // holds up to avail bytes of the current window; reading every 509th byte and the last
            // keeps a sanitizer watching the buffer's whole length.
            const uint32_t n = file->packed ? file->size : std::min(file->size, file->avail);
            for (uint32_t k = 0; k < n; k += 509)
                sink = sink + file->plain[k];
            if (n > 0)
                sink = sink + file->plain[n - 1];
            // Another window is asked for only when the file is unpacked and this window came back
            // full.
            const bool more = !file->packed && file->avail == kCpkWindowSize;
            cpk.CloseFile(file);
            if (!more)
                break;
        }
    }
    const uint32_t dir = cpk.AddDirectory("fuzz", 0);
    if (dir != kCpkBadHash)
        cpk.RemoveItem(dir);
    cpk.Unload();
    return 0;
}
