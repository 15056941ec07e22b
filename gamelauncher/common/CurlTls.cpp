#include "CurlTls.h"

#include "CLogger.h"
#include "TrustedStore.h"

std::string BuildCaFilePath() {
    return TlsTrust::buildCaFilePath();
}

CURLcode ApplyTlsVerification(CURL* curl, const std::string& url) {
    std::string caFile = BuildCaFilePath();
    CURLcode code = TlsTrust::applyVerification(curl, url, caFile);
    if (code != CURLE_OK)
        LOG_INFO_A("TLS trust could not be set up (CA file " + caFile + "): " + std::to_string(code) + ", " +
                   curl_easy_strerror(code) + "; transfer refused: " + url);
    return code;
}
