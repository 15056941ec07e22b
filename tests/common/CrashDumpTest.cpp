// libcurl's headers first: they bring winsock2.h, which must precede windows.h.
#include "CountDataTestSupport.h"

#include "CrashDump.h"

using count_test::LogEntry;
using count_test::WaitUntil;
using test_scratch::ScratchDocuments;
using test_scratch::ScratchRegistryKey;

namespace {

// A fixed timestamp, so the date and time fields of a formatted dump name are known in advance.
// The path test's expected name carries them.
SYSTEMTIME FixedTime() {
    SYSTEMTIME time = {};
    time.wYear = 2026;
    time.wMonth = 3;
    time.wDay = 4;
    time.wHour = 5;
    time.wMinute = 6;
    time.wSecond = 7;
    return time;
}

// A dump takes about 20 s alone and much longer on a loaded machine. One
// ceiling covers the whole crash, below ctest's limit for a test.
constexpr std::chrono::seconds kDumpCeiling(150);

// Thirty-two hex digits passed as the GUID field. The expected name in the path test contains the
// same text.
const char kGuid[] = "0123456789ABCDEF0123456789ABCDEF";

// Shared between a test and FindDumpBox through EnumWindows' LPARAM. processId is the input, and
// window stays null until a match is found.
struct FoundWindow {
    DWORD processId;
    HWND window;
};

// EnumWindows callback. Returning FALSE stops the enumeration at the first visible window owned by
// the process whose title is exactly dump; returning TRUE keeps it going.
BOOL CALLBACK FindDumpBox(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<FoundWindow*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[16] = {};
    GetWindowTextW(window, title, 16);
    if (owner == found->processId && std::wstring(title) == L"dump" && IsWindowVisible(window)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// The dump of the given process in the dump folder beside the executables.
std::wstring FindDump(DWORD processId) {
    std::wstring folder = GetExeDir() + L"LauncherLog\\dump\\";
    // The process ID between two dashes picks that process's dump out of the shared folder.
    std::wstring pattern = folder + L"QMTR-v*-" + std::to_wstring(processId) + L"-*.dmp";
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return std::wstring();
    // Only the first match is used. cFileName holds only the bare name, so it is joined to the
    // folder.
    FindClose(find);
    return folder + entry.cFileName;
}

// Deletes the dump of a process when the test ends, whatever its outcome.
class DumpRemover {
public:
    explicit DumpRemover(DWORD processId) : processId_(processId) {}
    // The dump is looked up again at destruction, so a dump written after construction is still
    // found. If there is no file, nothing is deleted.
    ~DumpRemover() {
        std::wstring path = FindDump(processId_);
        if (!path.empty())
            DeleteFileW(path.c_str());
    }
    // Copies are disabled so the file is looked up and removed by one destructor only.
    DumpRemover(const DumpRemover&) = delete;
    DumpRemover& operator=(const DumpRemover&) = delete;

private:
    DWORD processId_;
};

// Runs the helper with this thread as its debugger until it ends; its exit
// code, or STILL_ACTIVE when it had to be killed at the ceiling.
DWORD RunUnderDebugger(const std::wstring& arguments, DWORD& processId) {
    std::wstring command = L"\"" + GetExeDir() + L"common_test_helper.exe\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // DEBUG_ONLY_THIS_PROCESS makes this thread the helper's debugger. This same thread must then
    // pump every debug event, or the helper stays frozen.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &info)) {
        ADD_FAILURE() << "cannot start the helper: error " << GetLastError();
        // Returning STILL_ACTIVE makes the caller's exit-code check fail. processId keeps whatever
        // value the caller gave it.
        return STILL_ACTIVE;
    }
    processId = info.dwProcessId;
    auto deadline = std::chrono::steady_clock::now() + kDumpCeiling;
    DWORD exitCode = STILL_ACTIVE;
    bool killed = false;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // At the ceiling the helper is terminated once, with STILL_ACTIVE as its exit code. The
        // loop keeps pumping so the exit event can arrive, and it gives up entirely 30 s after the
        // ceiling.
        if (!killed && now > deadline) {
            TerminateProcess(info.hProcess, STILL_ACTIVE);
            killed = true;
        }
        if (now > deadline + std::chrono::seconds(30))
            break;
        DEBUG_EVENT event = {};
        // The one-second wait keeps the deadline checks running even when the helper sends no
        // events.
        if (!WaitForDebugEvent(&event, 1000))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger receives these image file handles and must close them, or they stay
            // open in this test process.
            if (event.u.CreateProcessInfo.hFile != nullptr)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The breakpoint raised when the debugger attaches is swallowed. Every other exception
            // is reported as unhandled, so it goes back to the helper's own handling.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            break;
        default:
            break;
        }
        // Each event must be continued before the next wait, the exit event included. The loop
        // ends only after the exit event has been continued.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // A killed helper reports STILL_ACTIVE whatever exit code arrived, so a forced end never
    // passes for a real one.
    return killed ? STILL_ACTIVE : exitCode;
}

} // namespace

TEST(CrashDumpTest, FormatDumpPath_JoinsTheFieldsAndRefusesPathsLongerThanMaxPath) {
    // The folder, a backslash and this name must stay below MAX_PATH. With MAX_PATH 260 and a name
    // of n characters, the longest folder that fits has 258 - n characters, giving a 259-character
    // path plus its terminator; one character more is refused.
    std::wstring name =
        L"QMTR-v1.0.2.7-00163E0A0B0C-0123456789ABCDEF0123456789ABCDEF-20260304-050607-123-456.dmp";
    struct Row {
        const char* label;
        std::wstring folder;
        bool fits;
    } rows[] = {
        {"ordinary folder", L"C:\\game\\LauncherLog\\dump", true},
        {"longest that fits", std::wstring(MAX_PATH - 1 - 1 - name.size(), L'a'), true},
        {"one character too long", std::wstring(MAX_PATH - 1 - name.size(), L'a'), false},
        {"far too long", std::wstring(2000, L'a'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A refused path must leave the output argument as it was.
        std::wstring path = L"untouched";
        bool fits =
            FormatDumpPath(row.folder, L"1.0.2.7", L"00163E0A0B0C", kGuid, FixedTime(), 123, 456, path);
        EXPECT_EQ(fits, row.fits);
        EXPECT_EQ(path, row.fits ? row.folder + L"\\" + name : L"untouched");
    }
}

TEST(CrashDumpTest, Crash_LeavesAMinidumpAndSendsItsEventBeforeTheProcessEnds) {
    StandinServer standin;
    ScratchDocuments documents;
    ScratchRegistryKey registry;
    CountDataOptions options = count_test::StandinOptions(standin, documents, registry);
    // The documents path is passed to the helper without its final character.
    std::wstring documentsFolder = documents.Path().substr(0, documents.Path().size() - 1);
    // One deadline covers both the wait for the box and the wait for the exit, so the whole crash
    // stays within kDumpCeiling.
    auto deadline = std::chrono::steady_clock::now() + kDumpCeiling;
    count_test::HelperProcess helper(L"crash " + options.collectors[0] + L" " + options.collectors[1] +
                                     L" \"" + documentsFolder + L"\" \"" + registry.SubKey() + L"\" " +
                                     options.traceIdMappingName);
    DumpRemover removeDump(helper.Id());
    // Time left until the shared deadline, clamped at zero so a late step waits zero rather than a
    // negative span.
    auto remaining = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    };

    // The dump's path is shown in a message box; nothing may stay blocked on it.
    FoundWindow box = {helper.Id(), nullptr};

    ASSERT_TRUE(WaitUntil(
        [&] {
            EnumWindows(FindDumpBox, reinterpret_cast<LPARAM>(&box));
            return box.window != nullptr;
        },
        remaining()))
        << "no message box from process " << helper.Id();
    std::wstring path = FindDump(helper.Id());
    // The dump already exists while the box is still on screen.
    ASSERT_FALSE(path.empty());
    // The event is sent only once the box is closed.
    EXPECT_TRUE(standin.requests("collector").empty());
    // IDOK sent through WM_COMMAND dismisses the box. Posting does not block this thread on the
    // helper.
    PostMessageW(box.window, WM_COMMAND, IDOK, 0);

    // The helper must still end with the access-violation code it crashed on, after the dump and
    // the event.
    EXPECT_EQ(helper.Wait(remaining()), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    std::string dump = test_scratch::ReadBytes(path);
    // A minidump file starts with the MDMP signature. The size check rules out a file that is only
    // a header.
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
    EXPECT_GT(dump.size(), 1000u);

    auto requests = standin.requests("collector");
    ASSERT_EQ(requests.size(), 1u) << "the event must leave before the process ends";
    Json::Value log = LogEntry(requests[0].body);
    EXPECT_EQ(log["kvs"]["event_id"], "launcher_mainInterface.generate_mini_dump.api");
    EXPECT_EQ(log["kvs"]["page_name"], "launcher_mainInterface");
    Json::Value extensions;
    ASSERT_TRUE(Json::Reader().parse(log["kvs"]["extensions"].asString(), extensions));
    EXPECT_EQ(extensions["filename"].asString(), WideToUtf8(path));
    EXPECT_TRUE(extensions["cost"].isIntegral());
    EXPECT_GE(extensions["cost"].asInt64(), 0);
    // The raw text is compared too: cost must come before filename, with no spaces, so the
    // serialisation matches byte for byte.
    EXPECT_EQ(log["kvs"]["extensions"].asString(),
              "{\"cost\":" + extensions["cost"].asString() +
                  ",\"filename\":" + Json::valueToQuotedString(WideToUtf8(path).c_str()) + "}");
}

TEST(CrashDumpTest, UnderADebugger_TheFilterPassesTheExceptionOnWithoutADump) {
    DWORD processId = 0;
    // The helper must exit with EXCEPTION_CONTINUE_SEARCH as its code and leave no dump. The
    // remover comes after the run because only then is the process ID known.
    EXPECT_EQ(RunUnderDebugger(L"filter", processId), static_cast<DWORD>(EXCEPTION_CONTINUE_SEARCH));
    DumpRemover removeDump(processId);
    EXPECT_EQ(FindDump(processId), L"");
}
