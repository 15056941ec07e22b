#include "TlsVerification.h"

#include "TrustedStore.h"

namespace DOWNLOADER {

bool applyTlsVerification(CURL* handle, const std::string& caPath) {
    return TlsTrust::applyVerification(handle, caPath.empty() ? TlsTrust::buildCaFilePath() : caPath);
}

} // namespace DOWNLOADER
