/*
 * Picks each service host once per process: the built-in value from the build configuration,
 * unless a test build finds a non-empty environment variable of the given name. TestHookVariable
 * compiles its lookup only when BuildConfig::kTestHooks is true, so any other build always gets
 * the built-in host.
 */
#include "ServiceHosts.h"

#include "BuildConfig.h"

#include <windows.h>

#include <vector>

std::wstring TestHookVariable(const wchar_t* variable) {
    if constexpr (BuildConfig::kTestHooks) {
        // The first call returns the size including the terminator, so 1 would be an empty value;
        // the second call must report a length below that size, or the value grew in between and
        // empty is returned.
        DWORD size = GetEnvironmentVariableW(variable, nullptr, 0);
        if (size > 1) {
            std::vector<wchar_t> value(size);
            DWORD length = GetEnvironmentVariableW(variable, value.data(), size);
            if (length > 0 && length < size)
                return std::wstring(value.data(), length);
        }
    }
    return std::wstring();
}

std::wstring ResolveServiceHost(const wchar_t* variable, const wchar_t* builtIn) {
    std::wstring value = TestHookVariable(variable);
    return value.empty() ? std::wstring(builtIn) : value;
}

const std::wstring& ApiHost() {
    static const std::wstring host = ResolveServiceHost(L"VELTHARION_API_HOST", BuildConfig::kApiHost);
    return host;
}

const std::wstring& CdnHost() {
    static const std::wstring host = ResolveServiceHost(L"VELTHARION_CDN_HOST", BuildConfig::kCdnHost);
    return host;
}

const std::wstring& CollectorHost() {
    static const std::wstring host =
        ResolveServiceHost(L"VELTHARION_COLLECTOR_HOST", BuildConfig::kCollectorHost);
    return host;
}

const std::wstring& CollectorBackupHost() {
    static const std::wstring host =
        ResolveServiceHost(L"VELTHARION_COLLECTOR_BACKUP_HOST", BuildConfig::kCollectorBackupHost);
    return host;
}
