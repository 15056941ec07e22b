/*
 * Binds each transfer to TlsTrust with the build's CA file. It logs both a CA-file problem and a
 * refusal, so callers only pass the code on.
 */
#include "CurlTls.h"

#include "CLogger.h"
#include "TrustedStore.h"

std::string BuildCaFilePath() {
    return TlsTrust::buildCaFilePath();
}

CURLcode ApplyTlsVerification(CURL* curl, const std::string& url) {
    std::string caFile = BuildCaFilePath();
    std::string caFileProblem;
    // applyVerification fills caFileProblem when the CA file cannot be used; that text is logged
    // even when the code is CURLE_OK.
    CURLcode code = TlsTrust::applyVerification(curl, url, caFile, &caFileProblem);
    if (!caFileProblem.empty())
        LOG_INFO_A(caFileProblem);
    if (code != CURLE_OK)
        LOG_INFO_A("TLS trust could not be set up (CA file " + caFile + "): " + std::to_string(code) + ", " +
                   curl_easy_strerror(code) + "; transfer refused: " + url);
    return code;
}
