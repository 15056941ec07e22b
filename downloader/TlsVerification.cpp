/*
 * Sets up certificate trust on one curl handle through TlsTrust, using the build's CA file when
 * caPath is empty. Any CA-file problem is logged even when setup succeeds, and a failing code is
 * logged with the file and the URL before it is returned.
 */
#include "TlsVerification.h"

#include "Log.h"
#include "TrustedStore.h"

namespace DOWNLOADER {

CURLcode applyTlsVerification(CURL* handle, const std::string& url, const std::string& caPath,
                              const std::function<void(const std::string&)>& errorOutput) {
    std::string caFile = caPath.empty() ? TlsTrust::buildCaFilePath() : caPath;
    std::string caFileProblem;
    CURLcode code = TlsTrust::applyVerification(handle, url, caFile, &caFileProblem);
    if (!caFileProblem.empty())
        writeLog(errorOutput, "[downloader] %s.", caFileProblem.c_str());
    if (code != CURLE_OK)
        writeLog(errorOutput,
                 "[downloader] TLS trust could not be set up (CA file %s): %d, %s; transfer refused: %s.",
                 caFile.c_str(), static_cast<int>(code), curl_easy_strerror(code), url.c_str());
    return code;
}

} // namespace DOWNLOADER
