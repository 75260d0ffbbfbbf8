/*
 * Parses minisign public keys and signature files and checks a file against them with libsodium.
 * VerifyMinisign parses the signature, requires its key id to equal the key's, verifies the global
 * signature over the signature bytes plus the trusted comment, and requires that comment's "file:"
 * field to equal the expected name before the file itself is read. Only then does it pick the
 * prehashed check, which streams the file through BLAKE2b, or the legacy check, which maps the
 * file and verifies it whole. Both parsers call sodium_init first and share Lines and DecodeExact.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/mapping.h"
#include "update/directory_listing.h"

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// 65536 bytes per read while hashing, so memory use does not grow with the file.
constexpr size_t kHashSlice = 1 << 16;

bool SodiumReady() {
    // Safe to call from several threads and more than once.
    return sodium_init() >= 0;
}

std::string_view TrimLineEnd(std::string_view line) {
    // Only the right end is trimmed; leading blanks are handled by the callers that need it.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// Splits at '\n'; trailing empty lines are dropped.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    // The `<=` bound yields a last, possibly empty, line. "a\nb\n" gives "a", "b", "" and the
    // trailing "" is then dropped; empty text gives no lines at all.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    while (!lines.empty() && TrimLineEnd(lines.back()).empty())
        lines.pop_back();
    return lines;
}

// Decodes standard base64 that must yield exactly `size` bytes.
bool DecodeExact(std::string_view b64, uint8_t* out, size_t size) {
    b64 = TrimLineEnd(b64);
    // sodium_base642bin fails when the decoded data would overflow this exact-size buffer, and the
    // length test rejects shorter data, so only exactly `size` bytes pass. With no ignore set, any
    // blank inside the text also fails.
    std::vector<uint8_t> buffer(size);
    size_t length = 0;
    if (sodium_base642bin(buffer.data(), buffer.size(), b64.data(), b64.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size)
        return false;
    std::memcpy(out, buffer.data(), size);
    return true;
}

bool VerifyPrehashed(const MinisignPublicKey& key, const MinisignSignature& sig,
                     const std::string& path, MinisignStatus& status) {
    platform::File file;
    if (!file.open(path, platform::OpenMode::Read)) {
        status = MinisignStatus::ReadFailed;
        return false;
    }
    crypto_generichash_state state;
    uint8_t hash[crypto_generichash_BYTES_MAX];
    // Unkeyed BLAKE2b with a 64-byte digest; that digest, not the file, is the message the "ED"
    // signature covers.
    crypto_generichash_init(&state, nullptr, 0, sizeof hash);
    std::vector<uint8_t> slice(kHashSlice);
    for (;;) {
        // A negative count is treated as a read error and zero as end of file.
        const int64_t got = file.read(slice.data(), slice.size());
        if (got < 0) {
            status = MinisignStatus::ReadFailed;
            return false;
        }
        if (got == 0)
            break;
        crypto_generichash_update(&state, slice.data(), static_cast<unsigned long long>(got));
    }
    crypto_generichash_final(&state, hash, sizeof hash);
    status = crypto_sign_verify_detached(sig.signature, hash, sizeof hash, key.key) == 0
                 ? MinisignStatus::Ok
                 : MinisignStatus::BadSignature;
    return status == MinisignStatus::Ok;
}

bool VerifyLegacy(const MinisignPublicKey& key, const MinisignSignature& sig,
                  const std::string& path, MinisignStatus& status) {
    // Ed25519 needs the whole message at once; a mapping avoids a copy of it.
    platform::File file;
    platform::FileMapping mapping;
    // Preset so that every early return below reports a read failure.
    status = MinisignStatus::ReadFailed;
    if (!file.open(path, platform::OpenMode::Read))
        return false;
    const int64_t size = file.size();
    // On a platform with a 32-bit size_t, a larger file could not be mapped or passed as one
    // message.
    if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX)
        return false;
    static const uint8_t kEmpty = 0;
    // An empty file is not mapped; a non-null pointer to a static byte is passed with length 0.
    const uint8_t* data = &kEmpty;
    if (size > 0) {
        if (mapping.create(file) != platform::MappingStatus::Ok ||
            mapping.size() != static_cast<uint64_t>(size))
            return false;
        data = mapping.map_view(0, static_cast<size_t>(size));
        if (!data)
            return false;
    }
    const bool ok = crypto_sign_verify_detached(
                        sig.signature, data, static_cast<unsigned long long>(size), key.key) == 0;
    if (size > 0)
        platform::FileMapping::unmap_view(data, static_cast<size_t>(size));
    status = ok ? MinisignStatus::Ok : MinisignStatus::BadSignature;
    return ok;
}

} // namespace

bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& out) {
    if (!SodiumReady())
        return false;
    std::vector<std::string_view> lines = Lines(text);
    // The optional comment line is dropped; exactly one line, the key, must remain.
    if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return false;
    std::string_view line = lines.front();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    // 2 + 8 + 32 = 42 bytes, starting with the algorithm bytes "Ed".
    uint8_t raw[2 + sizeof out.key_id + sizeof out.key];
    if (!DecodeExact(line, raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd')
        return false;
    std::memcpy(out.key_id, raw + 2, sizeof out.key_id);
    std::memcpy(out.key, raw + 2 + sizeof out.key_id, sizeof out.key);
    return true;
}

bool ParseMinisignSignature(std::string_view text, MinisignSignature& out) {
    // The size limit is checked before any splitting or decoding.
    if (text.size() > kMaxSignatureFileSize || !SodiumReady())
        return false;
    const std::vector<std::string_view> lines = Lines(text);
    // Exactly four lines, counted after trailing blank lines are dropped.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix))
        return false;
    uint8_t raw[2 + sizeof out.key_id + sizeof out.signature];
    if (!DecodeExact(lines[1], raw, sizeof raw) || raw[0] != 'E' ||
        (raw[1] != 'd' && raw[1] != 'D'))
        return false;
    // The second algorithm byte 'D' selects the hash-then-sign form.
    out.prehashed = raw[1] == 'D';
    std::memcpy(out.key_id, raw + 2, sizeof out.key_id);
    std::memcpy(out.signature, raw + 2 + sizeof out.key_id, sizeof out.signature);
    // The comment is signed byte for byte; only the line end is not part of it.
    out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    // On failure here `out` is already partly filled; callers must rely only on the return value.
    return DecodeExact(lines[3], out.global_signature, sizeof out.global_signature);
}

bool TrustedCommentFileName(std::string_view comment, std::string& name) {
    size_t pos = 0;
    // Fields are tab-separated and the first "file:" field wins. "timestamp:1\tfile:a.zip" gives
    // "a.zip"; a bare "file:" gives "", which VerifyMinisign rejects.
    while (pos <= comment.size()) {
        size_t end = comment.find('\t', pos);
        if (end == std::string_view::npos)
            end = comment.size();
        const std::string_view field = comment.substr(pos, end - pos);
        if (field.starts_with("file:")) {
            name = std::string(field.substr(5));
            return true;
        }
        pos = end + 1;
    }
    return false;
}

std::string UrlFileName(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const size_t slash = url.rfind('/');
    return PercentDecode(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

MinisignStatus VerifyMinisign(const MinisignPublicKey& key, std::string_view signature_text,
                              const std::string& path, std::string_view file_name) {
    MinisignSignature sig;
    if (!ParseMinisignSignature(signature_text, sig))
        return MinisignStatus::Malformed;
    if (std::memcmp(sig.key_id, key.key_id, sizeof key.key_id) != 0)
        return MinisignStatus::KeyMismatch;

    // The comment is trusted only once its own signature holds; it is cheap, so it goes
    // before the file is read.
    std::vector<uint8_t> signed_comment(sig.signature, sig.signature + sizeof sig.signature);
    // The message is the 64 signature bytes followed by the comment bytes, so changing either
    // breaks the global signature.
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(),
                          sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature, signed_comment.data(),
                                    signed_comment.size(), key.key) != 0)
        return MinisignStatus::BadCommentSignature;
    std::string named;
    // An empty name never matches, even against an empty expected name.
    if (!TrustedCommentFileName(sig.trusted_comment, named) || named.empty() || named != file_name)
        return MinisignStatus::WrongFile;

    MinisignStatus status = MinisignStatus::BadSignature;
    // Each helper writes `status` on every return path, so its result is reported even when it
    // returns false.
    if (sig.prehashed)
        VerifyPrehashed(key, sig, path, status);
    else
        VerifyLegacy(key, sig, path, status);
    return status;
}
