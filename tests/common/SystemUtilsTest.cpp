/*
 * Tests the SystemUtils shared-memory writer and the lookup of processes by image path.
 * WriteSharedMemoryString puts a record into a named mapping: a 32-bit length, the same length
 * again, then ANSI text of at most 248 bytes, within 256 bytes. The tests read the record back
 * through a view of their own, as another process would. The image-path tests normalize paths to
 * device form, lower case and single backslashes, then start a suspended copy of the test
 * executable and find it by full path or bare name.
 */
#include "SystemUtils.h"

#include "PathUtils.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The defaults of -1 and empty text stand for a record that could not be opened or read.
struct Record {
    int32_t length = -1;
    int32_t lengthAgain = -1;
    std::string text;
    bool tailUntouched = false; // everything after the 256 bytes up to the page end
};

// Reads the record through a view of the whole section, as the game does.
Record ReadRecord(const std::wstring& name) {
    Record record;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping == nullptr)
        return record;
    auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    if (view != nullptr) {
        MEMORY_BASIC_INFORMATION info = {};
        // VirtualQuery gives the size of the region behind the view, at least a page, so the loop
        // below can check bytes past kSharedMemorySize.
        VirtualQuery(view, &info, sizeof(info));
        std::memcpy(&record.length, view, 4);
        std::memcpy(&record.lengthAgain, view + 4, 4);
        // Text is read only when the length is between 0 and 248, the room left after the two
        // 4-byte lengths.
        if (record.length >= 0 && record.length <= 248)
            record.text.assign(reinterpret_cast<const char*>(view + 8), static_cast<size_t>(record.length));
        record.tailUntouched = true;
        // Any non-zero byte after the record means the writer went past its 256 bytes.
        for (size_t i = kSharedMemorySize; i < info.RegionSize; ++i)
            record.tailUntouched = record.tailUntouched && view[i] == 0;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return record;
}

} // namespace

TEST(SystemUtilsTest, WriteSharedMemoryString_WritesLengthTwiceThenAnsiText) {
    // The expected bytes below are code page 936 text, so the test requires that ANSI code page.
    ASSERT_EQ(GetACP(), 936u) << "run under Wine with LC_ALL=zh_CN.UTF-8";
    struct Row {
        const char* name;
        std::wstring text;
        std::string ansi;
    };
    const Row rows[] = {
        {"trace id", L"0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
        {"empty", L"", ""},
        {"chinese counts ANSI bytes", L"id\u4E2D\u6587", "id\xD6\xD0\xCE\xC4"},
    };
    for (const Row& row : rows) {
        // A unique name for each row keeps mappings from other rows or runs from being reused.
        std::wstring name = test_scratch::UniqueName(L"GAME_LAUNCHER_TRACEID_test_");
        // The returned handle keeps the mapping alive while the record is read.
        UniqueKernelHandle mapping = WriteSharedMemoryString(row.text, name);
        ASSERT_TRUE(mapping) << row.name;
        Record record = ReadRecord(name);
        EXPECT_EQ(record.length, static_cast<int32_t>(row.ansi.size())) << row.name;
        EXPECT_EQ(record.lengthAgain, record.length) << row.name;
        EXPECT_EQ(record.text, row.ansi) << row.name;
    }
}

TEST(SystemUtilsTest, WriteSharedMemoryString_LongTextStaysInsideTheMapping) {
    struct Row {
        const char* name;
        std::wstring text;
        std::string ansi;
    };
    // 300 characters are cut to 248 bytes. A double-byte character that would end past byte 248 is
    // dropped, not split, which leaves 247 bytes. Of 200 double-byte characters, 124 fit, giving
    // 248 bytes.
    const Row rows[] = {
        {"300 ascii", std::wstring(300, L'x'), std::string(248, 'x')},
        {"exactly 248", std::wstring(248, L'y'), std::string(248, 'y')},
        {"double-byte char not split", std::wstring(247, L'a') + L"\u4E2D", std::string(247, 'a')},
        {"double-byte chars fill it", std::wstring(200, L'\u4E2D'),
         [] {
             std::string s;
             for (int i = 0; i < 124; ++i)
                 s += "\xD6\xD0";
             return s;
         }()},
    };
    for (const Row& row : rows) {
        std::wstring name = test_scratch::UniqueName(L"GAME_LAUNCHER_TRACEID_test_");
        UniqueKernelHandle mapping = WriteSharedMemoryString(row.text, name);
        ASSERT_TRUE(mapping) << row.name;
        Record record = ReadRecord(name);
        EXPECT_EQ(record.length, static_cast<int32_t>(row.ansi.size())) << row.name;
        EXPECT_EQ(record.lengthAgain, record.length) << row.name;
        EXPECT_EQ(record.text, row.ansi) << row.name;
        EXPECT_TRUE(record.tailUntouched) << row.name << ": nothing written past 256 bytes";
    }
}

TEST(SystemUtilsTest, WriteSharedMemoryString_RewritesAnExistingMapping) {
    std::wstring name = test_scratch::UniqueName(L"GAME_LAUNCHER_TRACEID_test_");
    UniqueKernelHandle first = WriteSharedMemoryString(L"first-id-that-is-longer", name);
    ASSERT_TRUE(first);
    UniqueKernelHandle second = WriteSharedMemoryString(L"second", name);
    ASSERT_TRUE(second);
    // After the first handle is released the second still keeps the mapping open, and the record
    // shows the shorter text with its own length.
    first.reset();
    Record record = ReadRecord(name);
    EXPECT_EQ(record.length, 6);
    EXPECT_EQ(record.text, "second");
}

TEST(SystemUtilsTest, WriteSharedMemoryString_MappingLivesAsLongAsTheHandle) {
    std::wstring name = test_scratch::UniqueName(L"GAME_LAUNCHER_TRACEID_test_");
    UniqueKernelHandle mapping = WriteSharedMemoryString(L"abc", name);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(ReadRecord(name).text, "abc");
    mapping.reset();
    // Once its only handle is closed the named mapping no longer exists, so opening it fails.
    HANDLE gone = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_EQ(gone, nullptr);
    if (gone)
        CloseHandle(gone);
}

TEST(SystemUtilsTest, ImagePathMatches_Table) {
    struct Row {
        const wchar_t* target;
        const wchar_t* image;
        bool match;
    };
    // A bare target matches the last part of the image path. A partial path with a folder, a bare
    // image, or an empty value on either side does not match.
    const Row rows[] = {
        {L"\\device\\harddiskvolume3\\games\\game.exe", L"\\device\\harddiskvolume3\\games\\game.exe", true},
        {L"game.exe", L"\\device\\harddiskvolume3\\games\\game.exe", true},
        {L"\\device\\harddiskvolume3\\other\\game.exe", L"\\device\\harddiskvolume3\\games\\game.exe", false},
        {L"games\\game.exe", L"\\device\\harddiskvolume3\\games\\game.exe", false},
        {L"game.exe", L"game.exe", false},
        {L"", L"\\device\\harddiskvolume3\\", false},
        {L"game.exe", L"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ImagePathMatches(row.target, row.image), row.match)
            << WideToUtf8(row.target) << " vs " << WideToUtf8(row.image);
}

TEST(SystemUtilsTest, NormalizeImageTarget_UsesDeviceFormSingleBackslashesLowerCase) {
    // Doubled backslashes collapse and the letters go to lower case.
    EXPECT_EQ(NormalizeImageTarget(L"\\Device\\HarddiskVolume3\\\\Games\\Game.EXE"),
              L"\\device\\harddiskvolume3\\games\\game.exe");
    EXPECT_EQ(NormalizeImageTarget(L"Game.EXE"), L"game.exe");

    wchar_t device[MAX_PATH] = {};
    // QueryDosDeviceW gives the device path behind C:, which takes the place of the drive letter
    // in the expected result.
    ASSERT_NE(QueryDosDeviceW(L"C:", device, MAX_PATH), 0u);
    std::wstring expected = std::wstring(device) + L"\\games\\game.exe";
    for (wchar_t& c : expected)
        c = towlower(c);
    EXPECT_EQ(NormalizeImageTarget(L"C:\\Games\\\\Game.exe"), expected);
}

TEST(SystemUtilsTest, FindProcessByImagePath_FindsARunningProcessByPathOrName) {
    test_scratch::ScratchFolder scratch;
    std::wstring exeName = test_scratch::UniqueName(L"vt_proc_") + L".exe";
    std::wstring exePath = scratch.File(exeName);
    // A copy with a unique name makes sure that only this process has that image name.
    ASSERT_TRUE(CopyFileW(GetExePath().c_str(), exePath.c_str(), FALSE));

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + exePath + L"\"";
    // Started suspended, so the copy runs none of its code and stays until it is terminated.
    ASSERT_TRUE(CreateProcessW(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &process));

    // The path in upper case with doubled backslashes must still match after normalization.
    std::wstring upperDoubled = ReplaceAll(exePath, L"\\", L"\\\\");
    for (wchar_t& c : upperDoubled)
        c = towupper(c);
    EXPECT_EQ(FindProcessByImagePath(exePath), process.dwProcessId);
    EXPECT_EQ(FindProcessByImagePath(upperDoubled), process.dwProcessId);
    EXPECT_EQ(FindProcessByImagePath(exeName), process.dwProcessId);
    EXPECT_EQ(FindProcessByImagePath(scratch.File(L"not-running.exe")), 0u);

    TerminateProcess(process.hProcess, 0);
    // Waits for the exit so that the last lookup no longer finds the process.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(FindProcessByImagePath(exePath), 0u);
}
