#include "CurlTls.h"

#include "BuildConfig.h"
#include "PathUtils.h"
#include "TextUtils.h"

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
    bool ok = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK && ok;
    ok = curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) == CURLE_OK &&
         ok;
    std::string caFile = BuildCaFilePath();
    if (!caFile.empty())
        ok = curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK && ok;
    return ok;
}
