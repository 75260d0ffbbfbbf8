// The minisign key and signature parsers and the check built on them: signature files come from
// the update server, keys from launcher.ini. The seeds are real signatures of the file below,
// made with the minisign tool and the key below, so mutations reach the verification itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "update/minisign.h"

namespace {

constexpr std::string_view kSignedContent = "orvel fuzz seed\n";
constexpr std::string_view kPublicKey = "RWQlOUWNzVrxl41x0H9RIA9VCX07h5+XKMaQEKyuqPZWuiCx7NlZzgnv";

// The signed file, written once per run into a private temporary folder. Plain arrays: the
// clean-up at exit must not outlive the names it removes.
char g_dir[] = "/tmp/orvel-fuzz-XXXXXX";
char g_file[sizeof g_dir + 16];

const char* SignedFile() {
    static const bool written = [] {
        if (!mkdtemp(g_dir))
            std::abort();
        std::snprintf(g_file, sizeof g_file, "%s/seed.bin", g_dir);
        std::FILE* f = std::fopen(g_file, "wb");
        if (!f ||
            std::fwrite(kSignedContent.data(), 1, kSignedContent.size(), f) !=
                kSignedContent.size() ||
            std::fclose(f) != 0)
            std::abort();
        std::atexit([] {
            std::remove(g_file);
            rmdir(g_dir);
        });
        return true;
    }();
    return written ? g_file : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    MinisignPublicKey any_key;
    ParseMinisignPublicKey(text, any_key);
    std::string name;
    if (TrustedCommentFileName(text, name) && name.size() > text.size())
        __builtin_trap();
    UrlFileName(text);

    MinisignSignature sig;
    const bool parsed = ParseMinisignSignature(text, sig);
    if (parsed && sig.trusted_comment.find('\n') != std::string::npos)
        __builtin_trap(); // the signed comment is one line

    static MinisignPublicKey key;
    static const bool key_ok = ParseMinisignPublicKey(kPublicKey, key);
    if (!key_ok)
        __builtin_trap();
    const MinisignStatus status = VerifyMinisign(key, text, SignedFile(), "seed.bin");
    if (parsed != (status != MinisignStatus::Malformed))
        __builtin_trap();
    // Only an intact signature of the seed file vouches for it, and never under another name.
    if (status == MinisignStatus::Ok &&
        VerifyMinisign(key, text, SignedFile(), "seed.bin.old") != MinisignStatus::WrongFile)
        __builtin_trap();
    return 0;
}
