#include "CurlTls.h"

#include "TrustedStore.h"

std::string BuildCaFilePath() {
    return TlsTrust::buildCaFilePath();
}

bool ApplyTlsVerification(CURL* curl) {
    return TlsTrust::applyVerification(curl, BuildCaFilePath());
}
