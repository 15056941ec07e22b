#include "CurlTls.h"

#include "BuildConfig.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "TrustedStore.h"

namespace {

bool IsFullPath(const std::string& path) {
    return (path.size() > 2 && path[1] == ':') || (path.size() > 1 && path[0] == '\\' && path[1] == '\\');
}

} // namespace

std::string BuildCaFilePath() {
    std::string caFile = BuildConfig::kCaFile;
    if (caFile.empty() || IsFullPath(caFile))
        return caFile;
    return WideToUtf8(GetExeDir()) + caFile;
}

bool ApplyTlsVerification(CURL* curl) {
    return TlsTrust::applyVerification(curl, BuildCaFilePath());
}
