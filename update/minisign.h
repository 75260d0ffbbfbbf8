#pragma once
// Detached signatures in minisign's format, checked with libsodium.
//
// Public key: an optional "untrusted comment:" line, then base64 of "Ed" + key id (8 bytes) +
// Ed25519 key (32 bytes). Signature file, four lines:
//   untrusted comment: <anything>
//   base64 of algorithm (2 bytes) + key id (8 bytes) + Ed25519 signature (64 bytes)
//   trusted comment: <text>
//   base64 of the global signature: Ed25519 over the 64 signature bytes + <text>
// Algorithm "Ed" (legacy) signs the file itself, "ED" (prehashed) signs its BLAKE2b-512 hash.
//
// A signature only vouches for a file when the trusted comment names it: minisign writes
// "file:NAME" into it by default, and without that check a validly signed file could be
// served under another file's (another version's) name.
#include <cstdint>
#include <string>
#include <string_view>

struct MinisignPublicKey {
    uint8_t key_id[8] = {};
    uint8_t key[32] = {};
};

struct MinisignSignature {
    bool prehashed = false;
    uint8_t key_id[8] = {};
    uint8_t signature[64] = {};
    std::string trusted_comment; // after "trusted comment: ", line end removed
    uint8_t global_signature[64] = {};
};

// Signature files are a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxSignatureFileSize = 16 * 1024;

enum class MinisignStatus {
    Ok,
    Malformed,           // not a minisign signature (or key)
    KeyMismatch,         // made with another key
    BadCommentSignature, // the trusted comment (or the signature bytes) were changed
    WrongFile,           // the trusted comment names another file, or none
    BadSignature,        // the file's content does not match
    ReadFailed,          // the file could not be read
};

bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& out);
bool ParseMinisignSignature(std::string_view text, MinisignSignature& out);

// The value of the "file:" field of a trusted comment (fields are separated by tabs); false
// when there is none.
bool TrustedCommentFileName(std::string_view comment, std::string& name);

// The last path segment of `url`, query and fragment left out, percent-decoded.
std::string UrlFileName(std::string_view url);

// Checks the file at `path` against `signature_text` made with `key`, and that the trusted
// comment names `file_name`. The file is read in slices for the prehashed form and mapped for
// the legacy form; it is never copied into memory as a whole.
MinisignStatus VerifyMinisign(const MinisignPublicKey& key, std::string_view signature_text,
                              const std::string& path, std::string_view file_name);
