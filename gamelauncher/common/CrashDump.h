#pragma once

#include <windows.h>

#include <string>

// The process's unhandled-exception filter: without a debugger it writes a
// minidump into "LauncherLog\dump" beside the executable, shows its path,
// reports it and lets the process end (1); under a debugger it passes the
// exception on (0).
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers);

// Writes the dump and reports it; always 1.
LONG WriteMiniDump(EXCEPTION_POINTERS* pointers);

// The dump's path: folder\QMTR-v<version>-<mac>-<guid>-<yyyymmdd>-<hhmmss>-<pid>-<tid>.dmp.
// False when it would not fit in MAX_PATH characters.
bool FormatDumpPath(const std::wstring& folder, const std::wstring& version, const std::wstring& mac,
                    const std::string& guid, const SYSTEMTIME& time, DWORD processId, DWORD threadId,
                    std::wstring& path);
