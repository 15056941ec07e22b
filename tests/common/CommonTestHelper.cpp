// A second process for the common services' tests.
//
//   common_test_helper read-traceid MAPPING OUTFILE
//       copies the text record of the named shared memory into OUTFILE
//   common_test_helper crash PRIMARY SECONDARY DOCUMENTS REGKEY MAPPING
//       sets up the telemetry reporter against the given collectors and
//       crashes under the launcher's dump filter
//   common_test_helper filter
//       calls the dump filter directly and exits with its answer
//   common_test_helper cloud-exit PRIMARY SECONDARY DOCUMENTS REGKEY MAPPING URL
//       sets up the telemetry reporter as for crash, starts the VC cloud
//       configuration fetch of URL and returns from main at once
//   common_test_helper post-exit PRIMARY SECONDARY DOCUMENTS REGKEY MAPPING COUNT
//       sets up the telemetry reporter as for crash, posts COUNT events
//       asynchronously and returns from main at once
//   common_test_helper service-hosts OUTFILE
//       writes the API, CDN, collector and backup collector hosts, one a
//       line (UTF-8), into OUTFILE
#include "CCloudConfiguration.h"
#include "CCountData.h"
#include "CrashDump.h"
#include "LauncherStatics.h"
#include "PathUtils.h"
#include "ServiceHosts.h"
#include "SystemUtils.h"
#include "TextUtils.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

int ReadTraceId(const wchar_t* mappingName, const wchar_t* outFile) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, mappingName);
    if (mapping == nullptr)
        return 2;
    auto* record = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    if (record == nullptr)
        return 3;
    // The record: the text's length, the length again, then the text.
    int32_t length = 0;
    int32_t lengthAgain = 0;
    std::memcpy(&length, record, sizeof(length));
    std::memcpy(&lengthAgain, record + sizeof(length), sizeof(lengthAgain));
    if (length != lengthAgain || length < 0 ||
        static_cast<size_t>(length) > kSharedMemorySize - sizeof(length) - sizeof(lengthAgain))
        return 5;
    std::ofstream out(outFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(record + sizeof(length) + sizeof(lengthAgain)), length);
    UnmapViewOfFile(record);
    CloseHandle(mapping);
    return out ? 0 : 4;
}

// The reporter singleton against the collectors, documents folder, registry
// key and trace-id mapping of args[0] to args[4].
void MakeReporter(wchar_t** args) {
    SetDocumentsFolderOverride(args[2]);
    CountDataOptions options;
    options.collectors = {args[0], args[1]};
    options.registrySubKey = args[3];
    options.traceIdMappingName = args[4];
    g_countDataHolder.Get([&] {
        auto reporter = std::make_unique<CCountData>(options);
        reporter->Init();
        return reporter;
    });
}

int FetchAtExit(wchar_t** args) {
    MakeReporter(args);
    // Well beyond the answer's pace, which outlasts this process's main.
    CCloudConfiguration::GetInstance()->StartFetch(WideToUtf8(args[5]), 60);
    return 0;
}

int PostAtExit(wchar_t** args) {
    MakeReporter(args);
    int count = _wtoi(args[5]);
    for (int n = 0; n < count; ++n)
        CCountData::GetInstance()->PostLogData(true, L"exit-race", std::to_wstring(n));
    return 0;
}

int Crash(wchar_t** args) {
    MakeReporter(args);
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    // Through a volatile pointer, so the compiler emits a real store.
    volatile int* volatile target = nullptr;
    *target = 1;
    return 0;
}

int WriteServiceHosts(const wchar_t* outFile) {
    std::ofstream out(outFile, std::ios::binary | std::ios::trunc);
    for (const std::wstring* host : {&ApiHost(), &CdnHost(), &CollectorHost(), &CollectorBackupHost()})
        out << WideToUtf8(*host) << "\n";
    return out ? 0 : 4;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr)
        return 1;
    std::wstring mode = count > 1 ? args[1] : L"";
    if (mode == L"read-traceid" && count == 4)
        return ReadTraceId(args[2], args[3]);
    if (mode == L"crash" && count == 7)
        return Crash(args + 2);
    if (mode == L"cloud-exit" && count == 8)
        return FetchAtExit(args + 2);
    if (mode == L"post-exit" && count == 8)
        return PostAtExit(args + 2);
    if (mode == L"service-hosts" && count == 3)
        return WriteServiceHosts(args[2]);
    if (mode == L"filter" && count == 2)
        return static_cast<int>(CrashExceptionFilter(nullptr));
    return 1;
}
