// Checks a downloaded file against its detached minisign signature before it is run or
// installed. A file that fails is deleted, so nothing later can pick it up by mistake.
#include "core/format.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/fs.h"
#include "update/minisign.h"
#include "update/process.h"

namespace {

const char* StatusName(MinisignStatus status) {
    switch (status) {
    case MinisignStatus::Ok:
        return "ok";
    case MinisignStatus::Malformed:
        return "not a minisign signature";
    case MinisignStatus::KeyMismatch:
        return "made with another key";
    case MinisignStatus::BadCommentSignature:
        return "trusted comment does not match its signature";
    case MinisignStatus::WrongFile:
        return "signed for another file";
    case MinisignStatus::BadSignature:
        return "file content does not match";
    case MinisignStatus::ReadFailed:
        return "file could not be read";
    }
    return "failed";
}

} // namespace

bool Process::VerifyDownload(const std::string& url, const std::string& path) {
    if (update_public_key.empty()) {
        if (!unverified_reported.exchange(true) && window)
            window->post_info(std::string(table_text("UpdatesNotVerified")) + "\r\n");
        return true;
    }
    const std::string name = UrlFileName(url);
    auto reject = [&](const char* key, const std::string& why) {
        platform::remove_file(path);
        if (window)
            window->post_info("signature check failed for " + url + ": " + why + "\r\n");
        // A stopped fetch is no verdict on the file; the stop explains itself.
        if (!stop_flag)
            PostStatus(format_text(table_text(key), name));
        return false;
    };

    // A key that does not parse must not switch verification off.
    MinisignPublicKey key;
    if (!ParseMinisignPublicKey(update_public_key, key))
        return reject("UpdateKeyInvalid", "UpdatePublicKey is not a minisign public key");
    std::string signature;
    if (!socket->FetchText(url + ".minisig", signature))
        return reject("SignatureMissing", "no signature at " + url + ".minisig");
    const MinisignStatus status = VerifyMinisign(key, signature, path, name);
    if (status != MinisignStatus::Ok)
        return reject("SignatureInvalid", StatusName(status));
    return true;
}
