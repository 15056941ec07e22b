/*
 * Tests loading the archive engine. Initialize loads the engine beside the program, and a failed
 * Load prints its message and leaves nothing loaded. A reload releases the last handler first, and
 * a folder past MAX_PATH loads through a prefixed path. The current-folder case copies this
 * executable and runs it with a chosen working folder. It passes what the child must see through
 * an environment variable to a disabled test that only the child runs.
 */
#include "ArchiveApi.h"
#include "ArchiveTestSupport.h"
#include "CArchiveEngine.h"
#include "ComPtr.h"
#include "TestScratch.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace archive_test;
using test_scratch::ScratchFolder;

namespace {

// Must match the name the parent sets with SetEnvironmentVariableW, which spells it as a wide
// literal.
const char kChildVariable[] = "VELTHARION_ARCHIVE_CHILD_EXPECT";

TEST(CArchiveEngineTest, Initialize_LoadsTheEngineBesideTheProgram) {
    ASSERT_TRUE(Initialize());
    ComPtr<IInArchive> reader;
    EXPECT_EQ(S_OK, CArchiveEngine::Instance().CreateObject(kClsid7zFormat, kIidIInArchive,
                                                            reinterpret_cast<void**>(reader.Put())));
    EXPECT_TRUE(reader);
    // Uninitialize leaves the engine loaded, as the check below requires.
    Uninitialize();
    EXPECT_TRUE(CArchiveEngine::Instance().IsLoaded());
}

TEST(CArchiveEngineTest, LoadFailures_PrintTheirMessageAndLeaveNoEngine) {
    ScratchFolder empty;
    struct Row {
        const char* name;
        std::wstring folder;
        const char* output;
    } rows[] = {
        {"no engine", empty.Path(), "\nCan not load 7-zip library\n"},
        {"engine without CreateObject", ProgramFolder() + L"archive-fake-engine\\",
         "\nCan not get CreateObject\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        bool loaded = CArchiveEngine::Instance().Load(row.folder);
        EXPECT_EQ(row.output, testing::internal::GetCapturedStdout());
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(CArchiveEngine::Instance().IsLoaded());
        // A lookup by full path shows the failed load also freed its module, not only cleared the
        // loaded flag.
        EXPECT_EQ(nullptr, GetModuleHandleW((row.folder + L"7z.dll").c_str()));

        ScratchFolder out;
        // With no engine, extraction and compression fail before touching their output: the folder
        // stays empty and no archive appears.
        EXPECT_EQ(ARCHIVE_UNCOMPRESS_NO_READER,
                  Uncompress(FixturePath(L"solid.7z").c_str(), out.Path().c_str(), nullptr, nullptr));
        EXPECT_TRUE(ListTree(out.Path()).empty());
        EXPECT_EQ(ARCHIVE_COMPRESS_NO_WRITER, Compress(FixturePath(L"tree\\readme.txt").c_str(),
                                                       out.File(L"a.7z").c_str(), nullptr, nullptr));
        EXPECT_FALSE(test_scratch::PathPresent(out.File(L"a.7z")));

        // Reloading the real engine restores the shared singleton for the next row and for later
        // tests.
        EXPECT_TRUE(Initialize()) << "a valid engine loads after the failure";
    }
}

// The handler of the last extraction comes from the engine's code: a reload
// must release it before the engine is freed.
TEST(CArchiveEngineTest, SecondInitialize_ReleasesTheHandlerBeforeReloading) {
    ASSERT_TRUE(Initialize());
    ScratchFolder out;
    ASSERT_EQ(ARCHIVE_UNCOMPRESS_OK,
              Uncompress(FixturePath(L"empty-only.7z").c_str(), out.Path().c_str(), nullptr, nullptr));
    // Even an archive of empty entries leaves a handler behind, which the reload below must drop.
    ASSERT_NE(nullptr, CArchiveEngine::Instance().ArchiveHandler());

    EXPECT_TRUE(Initialize());
    EXPECT_EQ(nullptr, CArchiveEngine::Instance().ArchiveHandler());
    ScratchFolder again;
    EXPECT_EQ(ARCHIVE_UNCOMPRESS_OK,
              Uncompress(FixturePath(L"empty-only.7z").c_str(), again.Path().c_str(), nullptr, nullptr));
}

// A folder path longer than MAX_PATH: the engine there is found and loaded by
// its full path, and the module's folder is read back whole.
TEST(CArchiveEngineTest, LongFolder_EngineLoadsAndItsFolderIsReadWhole) {
    ScratchFolder scratch;
    std::wstring deep = scratch.Path();
    // Segments are appended until the path reaches 300 characters, past MAX_PATH of 260.
    while (deep.size() < 300)
        deep += L"a-rather-long-folder-name-to-pass-max-path\\";
    for (size_t cut = deep.find(L'\\', scratch.Path().size()); cut != std::wstring::npos;
         cut = deep.find(L'\\', cut + 1))
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep.substr(0, cut)).c_str(), nullptr));
    ASSERT_TRUE(
        CopyFileW((ProgramFolder() + L"7z.dll").c_str(), (L"\\\\?\\" + deep + L"7z.dll").c_str(), FALSE));

    HMODULE module = LoadLibraryExW(MakeLoadablePath(deep + L"7z.dll").c_str(), nullptr, 0);
    ASSERT_NE(nullptr, module);
    std::wstring folder = GetModuleFolder(module);
    // The folder may come back in the prefixed form the module was loaded by, and is stripped so
    // it compares with the plain path.
    if (folder.compare(0, 4, L"\\\\?\\") == 0)
        folder.erase(0, 4);
    EXPECT_EQ(deep, folder);

    EXPECT_TRUE(CArchiveEngine::Instance().Load(deep));
    ComPtr<IInArchive> reader;
    EXPECT_EQ(S_OK, CArchiveEngine::Instance().CreateObject(kClsid7zFormat, kIidIInArchive,
                                                            reinterpret_cast<void**>(reader.Put())));
    // The reader comes from the engine's code, so it is released before Initialize reloads the
    // engine; FreeLibrary then drops this test's own reference.
    reader.Release();
    EXPECT_TRUE(Initialize());
    FreeLibrary(module);
}

// A program started from a current folder that holds another "7z.dll":
// Initialize loads the engine beside the program or nothing, never the one
// in the current folder.
TEST(CArchiveEngineTest, Initialize_NeverLoadsFromTheCurrentFolder) {
    ScratchFolder scratch;
    std::wstring programFolder = scratch.File(L"program\\");
    std::wstring current = scratch.File(L"current\\");
    CreateDirectoryW(programFolder.c_str(), nullptr);
    CreateDirectoryW(current.c_str(), nullptr);
    std::vector<wchar_t> self(32768);
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    std::wstring child = programFolder + L"archive_child.exe";
    ASSERT_TRUE(CopyFileW(self.data(), child.c_str(), FALSE));

    const std::wstring real = ProgramFolder() + L"7z.dll";
    const std::wstring fake = ProgramFolder() + L"archive-fake-engine\\7z.dll";
    struct Row {
        const char* name;
        std::wstring engineBeside; // empty: none
        std::wstring engineInCurrent;
        const wchar_t* expect;
    } rows[] = {
        {"no engine beside, real engine in current folder", L"", real, L"absent"},
        {"engine beside, fake engine in current folder", real, fake, L"present"},
        {"engine without CreateObject beside, real engine in current folder", fake, real, L"no-entry"},
    };
    // Rows run in order and a copy beside the child persists: the first row has none, the second
    // puts the real engine there, and the third overwrites it with the fake one.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(CopyFileW(row.engineInCurrent.c_str(), (current + L"7z.dll").c_str(), FALSE));
        if (!row.engineBeside.empty()) {
            ASSERT_TRUE(CopyFileW(row.engineBeside.c_str(), (programFolder + L"7z.dll").c_str(), FALSE));
        }
        // The child inherits this variable, since CreateProcessW is given no environment block.
        SetEnvironmentVariableW(L"VELTHARION_ARCHIVE_CHILD_EXPECT", row.expect);

        // The child runs only the disabled child test, and its exit code is 0 only when that test
        // passes.
        std::wstring commandLine = L"\"" + child +
                                   L"\" --gtest_also_run_disabled_tests "
                                   L"--gtest_filter=CArchiveEngineChildTest.DISABLED_InitializeFromOwnFolder";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // CreateProcessW may write into the command line, so it gets the string's own writable
        // buffer.
        ASSERT_TRUE(CreateProcessW(child.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   current.c_str(), &startup, &process))
            << GetLastError();
        // A child still running after two minutes reports STILL_ACTIVE as its exit code and is
        // ended, so both checks below fail.
        DWORD waited = WaitForSingleObject(process.hProcess, 120000);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        if (waited != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), waited);
        EXPECT_EQ(0u, exitCode);
    }
    SetEnvironmentVariableW(L"VELTHARION_ARCHIVE_CHILD_EXPECT", nullptr);
}

// Run only as the child of the test above, which says what to expect.
TEST(CArchiveEngineChildTest, DISABLED_InitializeFromOwnFolder) {
    // The parent's row names "present", "no-entry" or "absent"; anything but the first two takes
    // the last branch.
    const char* expect = std::getenv(kChildVariable);
    ASSERT_NE(nullptr, expect);
    testing::internal::CaptureStdout();
    bool loaded = Initialize();
    std::string output = testing::internal::GetCapturedStdout();
    if (std::string(expect) == "present") {
        EXPECT_TRUE(loaded) << output;
        ComPtr<IInArchive> reader;
        EXPECT_EQ(S_OK, CArchiveEngine::Instance().CreateObject(kClsid7zFormat, kIidIInArchive,
                                                                reinterpret_cast<void**>(reader.Put())));
        return;
    }
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(CArchiveEngine::Instance().IsLoaded());
    if (std::string(expect) == "no-entry") {
        EXPECT_EQ("\nCan not get CreateObject\n", output);
        // The lookup by bare name finds a 7z.dll from any folder still in the process.
        EXPECT_EQ(nullptr, GetModuleHandleW(L"7z.dll")) << "the engine without the entry is unloaded";
    } else {
        EXPECT_EQ("\nCan not load 7-zip library\n", output);
    }
}

TEST(CArchiveEngineTest, MakeLoadablePath_PrefixesOnlyLongPaths) {
    std::wstring longTail(300, L'x');
    struct Row {
        std::wstring path;
        std::wstring expected;
    } rows[] = {
        {L"C:\\app\\7z.dll", L"C:\\app\\7z.dll"},
        {L"C:\\" + longTail, L"\\\\?\\C:\\" + longTail},
        {L"\\\\server\\share\\" + longTail, L"\\\\?\\UNC\\server\\share\\" + longTail},
        {L"\\\\?\\C:\\" + longTail, L"\\\\?\\C:\\" + longTail},
    };
    // Only the first 20 characters of the path are printed on failure, narrowed to UTF-8 for the
    // stream.
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, MakeLoadablePath(row.path)) << Narrow(row.path.substr(0, 20));
}

} // namespace
