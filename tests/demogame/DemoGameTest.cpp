/*
 * Starts copies of the demo game built beside this test executable and checks the JSON record each
 * start appends. A case copies the program into a scratch folder, and may write an ini with the
 * installed version and publish a trace id in named shared memory. It then starts the copy with
 * CreateProcessW, waits for its visible window by class name, closes it with WM_CLOSE and expects
 * exit code 0. The program writes one JSON object per line to a .starts.jsonl file named after
 * itself in its own folder, which ReadRecords parses.
 */
#include "../common/TestScratch.h"
#include "SystemUtils.h"
#include "TextUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// In milliseconds, the ceiling for both the window to appear and the process to end.
const DWORD kCeilingMs = 60000;

// The path is cut after the last backslash of the test executable, and the demo game's file name
// is appended.
std::wstring DemoGameProgram() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"demogame.exe";
}

struct FoundWindow {
    DWORD processId;
    HWND window;
};

// Returning FALSE stops EnumWindows at the first visible window of the wanted process and class.
// TRUE keeps the enumeration going.
BOOL CALLBACK FindGameWindow(HWND window, LPARAM param) {
    FoundWindow* found = reinterpret_cast<FoundWindow*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    GetClassNameW(window, className, ARRAYSIZE(className));
    if (owner == found->processId && IsWindowVisible(window) &&
        std::wstring(className) == L"VeltharionDemoGame") {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// Polls every 50 ms until the window shows up or kCeilingMs passes. On timeout it returns nullptr.
HWND WaitForGameWindow(DWORD processId) {
    FoundWindow found = {processId, nullptr};
    const ULONGLONG deadline = GetTickCount64() + kCeilingMs;
    while (found.window == nullptr && GetTickCount64() < deadline) {
        EnumWindows(FindGameWindow, reinterpret_cast<LPARAM>(&found));
        if (found.window == nullptr) {
            Sleep(50);
        }
    }
    return found.window;
}

std::wstring WindowTitle(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, ARRAYSIZE(title));
    return title;
}

// Each line must be a complete JSON object. A malformed line makes json::parse throw, which fails
// the test.
std::vector<nlohmann::json> ReadRecords(const std::wstring& path) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(test_scratch::ReadBytes(path));
    for (std::string line; std::getline(lines, line);) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

struct StartCase {
    const char* name;
    const char* installedVersion; // nullptr: no per-installation file
    const wchar_t* traceId;       // nullptr: no launcher published one
    const wchar_t* titleHas;
};

} // namespace

// Started the way the launcher starts a game (application name, no command
// line), the demo game shows its window, appends what it saw to its record
// and ends with 0 when the window is closed.
TEST(DemoGameTest, RecordsHowItWasStartedAndClosesOnRequest) {
    const StartCase rows[] = {
        {"installed, launcher running", "1.0.1", L"6F1C2D3E4A5B69788796A5B4C3D2E1F0", L"1.0.1"},
        // The mapping holds ANSI (code page 936 here); the record turns it into UTF-8.
        {"trace id outside ASCII", "1.0.0", L"追踪-01", L"1.0.0"},
        {"no installation file, no launcher", nullptr, nullptr, L"(未安装)"},
    };
    for (const StartCase& row : rows) {
        SCOPED_TRACE(row.name);
        test_scratch::ScratchFolder scratch;
        // The trailing backslash lets file names be appended directly. The non-ASCII folder name
        // exercises wide paths throughout.
        const std::wstring gameFolder = scratch.File(L"Veltharion 游戏\\");
        const std::wstring workFolder = scratch.File(L"work");
        ASSERT_TRUE(CreateDirectoryW(gameFolder.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(workFolder.c_str(), nullptr));
        const std::wstring program = gameFolder + L"Veltharion.exe";
        // TRUE makes CopyFileW fail if the target already exists, so each case works on its own
        // fresh copy.
        ASSERT_TRUE(CopyFileW(DemoGameProgram().c_str(), program.c_str(), TRUE)) << GetLastError();
        if (row.installedVersion != nullptr) {
            // Without this file the title must carry the not-installed marker and the record an
            // empty game_version.
            test_scratch::WriteBytes(gameFolder + L"QMTR_config.ini",
                                     std::string("[GAME]\r\ngameversion=") + row.installedVersion + "\r\n");
        }
        UniqueKernelHandle traceMapping;
        if (row.traceId != nullptr) {
            // traceMapping keeps the mapping open until the end of the case, so it still exists
            // when the game reads it.
            traceMapping = WriteSharedMemoryString(row.traceId, L"GAME_LAUNCHER_TRACEID_47203");
            ASSERT_TRUE(traceMapping);
        }

        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                   workFolder.c_str(), &startup, &process))
            << GetLastError();
        // Wrapping both handles closes them when each iteration ends, even after a failed
        // assertion.
        UniqueKernelHandle processHandle(process.hProcess);
        UniqueKernelHandle threadHandle(process.hThread);

        HWND window = WaitForGameWindow(process.dwProcessId);
        ASSERT_NE(window, nullptr) << "no game window within the ceiling";
        EXPECT_NE(WindowTitle(window).find(row.titleHas), std::wstring::npos)
            << WideToUtf8(WindowTitle(window));
        ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
        ASSERT_EQ(WaitForSingleObject(processHandle.get(), kCeilingMs), WAIT_OBJECT_0);
        DWORD exitCode = 1;
        // exitCode starts at 1 so a failed GetExitCodeProcess cannot pass the check.
        GetExitCodeProcess(processHandle.get(), &exitCode);
        EXPECT_EQ(exitCode, 0u);

        std::vector<nlohmann::json> records = ReadRecords(gameFolder + L"Veltharion.starts.jsonl");
        ASSERT_EQ(records.size(), 1u);
        const nlohmann::json& record = records[0];
        EXPECT_EQ(record["exe_path"], WideToUtf8(program));
        // With no command line given, the game still records one that contains the program path.
        EXPECT_NE(record["command_line"].get<std::string>().find(WideToUtf8(L"游戏\\Veltharion.exe")),
                  std::string::npos)
            << record["command_line"];
        EXPECT_EQ(record["working_folder"], WideToUtf8(workFolder));
        EXPECT_EQ(record["process_id"], process.dwProcessId);
        EXPECT_EQ(record["game_version"], row.installedVersion ? row.installedVersion : "");
        if (row.traceId != nullptr) {
            EXPECT_EQ(record["trace_id"], WideToUtf8(row.traceId));
        } else {
            // A missing trace id is recorded as JSON null, while a missing version becomes an
            // empty string.
            EXPECT_TRUE(record["trace_id"].is_null()) << record["trace_id"];
        }
    }
}

// A second start appends its own line and keeps the first. Started as the
// new launcher ("/S=update") it records and exits at once with 0.
TEST(DemoGameTest, EachStartAppendsOneRecord) {
    test_scratch::ScratchFolder scratch;
    // The record file takes this copy's base name with .starts.jsonl, so both rows append to the
    // same file.
    const std::wstring program = scratch.File(L"VeltharionLauncher-9.0.0.0.exe");
    ASSERT_TRUE(CopyFileW(DemoGameProgram().c_str(), program.c_str(), TRUE)) << GetLastError();
    struct Row {
        std::wstring commandLine;
        bool showsWindow;
    } rows[] = {
        {L"\"" + program + L"\" /S=update", false},
        {L"\"" + program + L"\" /install /quiet", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.commandLine));
        // CreateProcessW may write into its command-line buffer, so it is given a writable copy.
        std::wstring mutableLine = row.commandLine;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(program.c_str(), &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &process));
        UniqueKernelHandle processHandle(process.hProcess);
        UniqueKernelHandle threadHandle(process.hThread);
        // The /S=update start exits without a window. Only the other row must be closed.
        if (row.showsWindow) {
            HWND window = WaitForGameWindow(process.dwProcessId);
            ASSERT_NE(window, nullptr);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        ASSERT_EQ(WaitForSingleObject(processHandle.get(), kCeilingMs), WAIT_OBJECT_0);
        DWORD exitCode = 1;
        GetExitCodeProcess(processHandle.get(), &exitCode);
        EXPECT_EQ(exitCode, 0u);
    }
    std::vector<nlohmann::json> records =
        ReadRecords(scratch.File(L"VeltharionLauncher-9.0.0.0.starts.jsonl"));
    // Both starts leave one line each, in start order, so the first record survives the second
    // start.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["command_line"], WideToUtf8(rows[0].commandLine));
    EXPECT_EQ(records[1]["command_line"], WideToUtf8(rows[1].commandLine));
}
