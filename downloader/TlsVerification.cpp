#include "TlsVerification.h"

#include "BuildConfig.h"
#include "TrustedStore.h"

#include <windows.h>

#include <vector>

namespace DOWNLOADER {

namespace {

bool isFullPath(const std::string& path) {
    return (path.size() > 2 && path[1] == ':') || (path.size() > 1 && path[0] == '\\' && path[1] == '\\');
}

std::string exeFolderUtf8() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            size_t slash = path.rfind(L'\\');
            if (slash == std::wstring::npos)
                return std::string();
            path.resize(slash + 1);
            int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr,
                                            0, nullptr, nullptr);
            std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
            if (bytes > 0)
                WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &utf8[0], bytes,
                                    nullptr, nullptr);
            return utf8;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string buildCaFilePath() {
    std::string caFile = BuildConfig::kCaFile;
    if (caFile.empty() || isFullPath(caFile))
        return caFile;
    return exeFolderUtf8() + caFile;
}

bool applyTlsVerification(CURL* handle, const std::string& caPath) {
    return TlsTrust::applyVerification(handle, caPath.empty() ? buildCaFilePath() : caPath);
}

} // namespace DOWNLOADER
