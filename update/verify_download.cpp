#include "update/process.h"

bool Process::VerifyDownload(const std::string& url, const std::string& path) {
    (void)url;
    (void)path;
    return true;
}
