/*
 * Writes a minidump when the process meets an unhandled exception and reports where it went.
 * CrashExceptionFilter records the moment in g_crashMoment and hands over to WriteMiniDump.
 * WriteMiniDump loads DbgHelp from the system folder and builds a file name under the executable's
 * folder through FormatDumpPath. It then writes the dump, shows the path and posts an event whose
 * "cost" is measured from g_crashMoment.
 */
#include "CrashDump.h"

#include "CCountData.h"
#include "CountRecords.h"
#include "DeviceId.h"
#include "GameIdentity.h"
#include "JsonText.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"
#include "VersionUtils.h"

#include <dbghelp.h>

#include <cstdint>
#include <cwchar>

namespace {

// When the filter started: the event's "cost" counts from here.
int64_t g_crashMoment = 0;

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                          PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION,
                                          PMINIDUMP_CALLBACK_INFORMATION);

// The event carries the dump's path as UTF-8 and the milliseconds since the filter began. Example:
// a filter at 5000 and a report at 7300 give a cost of 2300.
void ReportDump(const std::wstring& path) {
    Json::Value extensions(Json::objectValue);
    extensions["filename"] = WideToUtf8(path);
    extensions["cost"] = Json::Int64(CountTimestampNow() - g_crashMoment);
    CCountData::GetInstance()->PostLogData_New(false, L"launcher_mainInterface.generate_mini_dump.api",
                                               L"launcher_mainInterface", WriteJsonCompact(extensions));
}

} // namespace

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers) {
    // Under a debugger the exception is passed on, so the debugger sees it and no dump is written.
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    g_crashMoment = CountTimestampNow();
    return WriteMiniDump(pointers);
}

bool FormatDumpPath(const std::wstring& folder, const std::wstring& version, const std::wstring& mac,
                    const std::string& guid, const SYSTEMTIME& time, DWORD processId, DWORD threadId,
                    std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    // _snwprintf reports a cut text as negative (or exactly the count, with
    // no terminator); either way the name would be wrong.
    int written = _snwprintf(buffer, MAX_PATH, L"%s\\%s-v%s-%s-%S-%04d%02d%02d-%02d%02d%02d-%ld-%ld.dmp",
                             folder.c_str(), kGameCode, version.c_str(), mac.c_str(), guid.c_str(),
                             time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond,
                             static_cast<long>(processId), static_cast<long>(threadId));
    if (written < 0 || written >= MAX_PATH)
        return false;
    // written is the character count without the terminator, so the path is taken at exactly that
    // length.
    path.assign(buffer, static_cast<size_t>(written));
    return true;
}

LONG WriteMiniDump(EXCEPTION_POINTERS* pointers) {
    // DbgHelp is loaded only from the system folder, never from the search path; UniqueModule
    // frees it when the function returns, after the dump is written.
    UniqueModule dbghelp(LoadLibraryExW(L"DbgHelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!dbghelp)
        return 1;
    // The writer is looked up at run time rather than linked; without it no dump is written and
    // the function still returns 1.
    auto writeDump = reinterpret_cast<MiniDumpWriteDumpFn>(
        reinterpret_cast<void*>(GetProcAddress(dbghelp.get(), "MiniDumpWriteDump")));
    if (writeDump == nullptr)
        return 1;
    // Wine's dump writer loads the symbols of every module first unless
    // loads are deferred, which keeps a crashing process alive for seconds.
    using SymGetOptionsFn = DWORD(WINAPI*)();
    using SymSetOptionsFn = DWORD(WINAPI*)(DWORD);
    auto getOptions = reinterpret_cast<SymGetOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(dbghelp.get(), "SymGetOptions")));
    auto setOptions = reinterpret_cast<SymSetOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(dbghelp.get(), "SymSetOptions")));
    if (getOptions != nullptr && setOptions != nullptr)
        setOptions(getOptions() | SYMOPT_DEFERRED_LOADS);

    // Every part of the name is gathered before the path is formed: the running version, the local
    // time, the process and thread ids, a fresh GUID and the MAC address. The GUID separates dumps
    // taken within the same second.
    std::wstring version = GetFileVersionString(GetExePath());
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    std::wstring folder = GetExeDir() + L"LauncherLog\\dump";
    CreateDirectoryTree(folder);
    DWORD processId = GetCurrentProcessId();
    DWORD threadId = GetCurrentThreadId();
    std::string guid = NewGuidString();
    std::wstring mac = GetMacAddress();

    std::wstring path;
    if (!FormatDumpPath(folder, version, mac, guid, now, processId, threadId, path)) {
        OutputDebugStringW((L"dump path too long under " + folder).c_str());
        return 1;
    }

    // CREATE_ALWAYS replaces a file of the same name. The path is sent to the debugger output even
    // when the file cannot be created.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    OutputDebugStringW(path.c_str());
    if (!file)
        return 1;

    // The filter runs on the faulting thread, so the current thread id names it. ClientPointers
    // FALSE says the pointers belong to this process. With no exception pointers the dump is
    // written without exception information.
    MINIDUMP_EXCEPTION_INFORMATION exception = {};
    exception.ThreadId = threadId;
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = FALSE;
    writeDump(GetCurrentProcess(), processId, file.get(), MiniDumpWithDataSegs,
              pointers != nullptr ? &exception : nullptr, nullptr, nullptr);
    // The file is closed before the message box, so the dump is complete on disk while the box
    // waits for the user.
    file.reset();

    MessageBoxW(nullptr, path.c_str(), L"dump", MB_OK);
    ReportDump(path);
    // 1 is EXCEPTION_EXECUTE_HANDLER: the process ends without the system's own crash handling.
    return 1;
}
