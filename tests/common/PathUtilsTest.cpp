/*
 * Tests the PathUtils helpers against real files and folders in scratch locations: the
 * executable's own path and folder, Documents subfolders and their override, existence checks,
 * recursive folder creation, forced deletion, content replacement, file sizes and free-space
 * conversion. Several tests hold a file open with a chosen sharing mode to show what each helper
 * reports when another program holds the file. Tests that need an unmounted drive take the first
 * free letter from Q to Y. Tests that write under the real Documents folder use a unique top
 * folder and remove it afterwards.
 */
#include "PathUtils.h"

#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

using test_scratch::PathPresent;
using test_scratch::ScratchFolder;
using test_scratch::WriteBytes;

namespace {

// Scans the GetLogicalDrives bitmask, where bit 0 stands for A, so Q is bit 16. Returns an empty
// string when Q to Y are all in use, and callers then fail an assertion.
std::wstring MissingDrive() {
    DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        if ((drives & (1u << (letter - L'A'))) == 0)
            return std::wstring(1, letter) + L":\\";
    }
    return std::wstring();
}

// Reads the current Documents path from the shell so that GetDocumentsSubDir results can be
// compared with it; if the call fails the buffer stays empty.
std::wstring DocumentsFolder() {
    wchar_t documents[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    return documents;
}

} // namespace

TEST(PathUtilsTest, ExeDir_EndsInBackslashAndPrefixesExePath) {
    const std::wstring& dir = GetExeDir();
    const std::wstring& path = GetExePath();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'\\');
    EXPECT_EQ(path.compare(0, dir.size(), dir), 0);
    EXPECT_EQ(path.find(L'\\', dir.size()), std::wstring::npos);
    EXPECT_EQ(GetExeDirWithoutSlash(), dir.substr(0, dir.size() - 1));
    EXPECT_TRUE(FileExists(path));
}

// Each thread records the address of the returned reference; all addresses must match, which shows
// one cached string even when the first calls race.
TEST(PathUtilsTest, ExeDir_FirstCallsFromManyThreadsShareOneString) {
    std::vector<const std::wstring*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &GetExeDir(); });
    for (std::thread& t : threads)
        t.join();
    for (const std::wstring* s : seen) {
        EXPECT_EQ(s, &GetExeDir());
        EXPECT_EQ(s->back(), L'\\');
    }
}

TEST(PathUtilsTest, GetDocumentsSubDir_CreatesMissingFoldersAndReturnsOwnCopy) {
    std::wstring top = test_scratch::UniqueName(L"vt_docs_");
    // The subfolder argument starts and ends with a backslash and is appended to the Documents
    // path as given, so the result keeps both.
    std::wstring sub = L"\\" + top + L"\\DATA\\";
    std::wstring first = GetDocumentsSubDir(sub.c_str());
    // A second call with a different argument must leave first unchanged, as checked again below.
    std::wstring second = GetDocumentsSubDir((L"\\" + top + L"\\").c_str());

    EXPECT_EQ(first, DocumentsFolder() + sub);
    EXPECT_TRUE(DirectoryExists(first));
    EXPECT_EQ(second, DocumentsFolder() + L"\\" + top + L"\\");
    EXPECT_EQ(first, DocumentsFolder() + sub) << "a later call must not change an earlier result";
    test_scratch::RemoveTree(second);
}

TEST(PathUtilsTest, GetDocumentsSubDir_UsesTheOverrideUntilItIsCleared) {
    ScratchFolder scratch;
    // The override is passed without its trailing backslash, because the subfolder argument brings
    // its own.
    std::wstring profile = scratch.Path().substr(0, scratch.Path().size() - 1);
    SetDocumentsFolderOverride(profile);
    std::wstring redirected = GetDocumentsSubDir(L"\\QMTR\\LOG\\");
    // An empty string clears the override; the last expectation shows the real Documents folder is
    // used again.
    SetDocumentsFolderOverride(std::wstring());

    EXPECT_EQ(redirected, scratch.Path() + L"QMTR\\LOG\\");
    EXPECT_TRUE(DirectoryExists(redirected));
    EXPECT_EQ(GetDocumentsSubDir(L"\\"), DocumentsFolder() + L"\\");
}

TEST(PathUtilsTest, GetDocumentsSubDir_ConcurrentCallersEachGetTheirOwnPath) {
    std::wstring top = test_scratch::UniqueName(L"vt_docs_");
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::wstring sub = L"\\" + top + L"\\" + std::to_wstring(t) + L"\\";
            for (int i = 0; i < 100; ++i) {
                std::wstring result = GetDocumentsSubDir(sub.c_str());
                // Each result must end in this thread's own subfolder; a buffer shared between
                // threads would show another thread's number here.
                if (result.size() < sub.size() ||
                    result.compare(result.size() - sub.size(), sub.size(), sub) != 0)
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    test_scratch::RemoveTree(DocumentsFolder() + L"\\" + top + L"\\");
}

TEST(PathUtilsTest, FileAndDirectoryExists_Table) {
    ScratchFolder scratch;
    WriteBytes(scratch.File(L"file.txt"), "x");
    struct Row {
        const char* name;
        std::wstring path;
        bool file;
        bool directory;
    };
    // DirectoryExists accepts a folder with or without a trailing backslash; an empty path is
    // neither a file nor a folder.
    const Row rows[] = {
        {"file", scratch.File(L"file.txt"), true, false},
        {"folder", scratch.Path(), false, true},
        {"folder without slash", scratch.Path().substr(0, scratch.Path().size() - 1), false, true},
        {"missing", scratch.File(L"missing"), false, false},
        {"empty", L"", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FileExists(row.path), row.file) << row.name;
        EXPECT_EQ(DirectoryExists(row.path), row.directory) << row.name;
    }
}

TEST(PathUtilsTest, CreateDirectoryTree_CreatesEveryMissingLevel) {
    ScratchFolder scratch;
    std::wstring deep = scratch.Path() + L"a\\b\\c\\";
    // Level a already exists, so CreateDirectoryTree must pass over existing levels and create b
    // and c.
    ASSERT_TRUE(CreateDirectoryW((scratch.Path() + L"a").c_str(), nullptr));

    EXPECT_TRUE(CreateDirectoryTree(deep));
    EXPECT_TRUE(DirectoryExists(scratch.Path() + L"a\\b"));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(CreateDirectoryTree(deep)) << "an existing folder";
    EXPECT_TRUE(CreateDirectoryTree(scratch.Path() + L"x\\y\\z")) << "without a trailing backslash";
    EXPECT_TRUE(DirectoryExists(scratch.Path() + L"x\\y\\z"));
}

TEST(PathUtilsTest, CreateDirectoryTree_FailsWithoutCreatingOnMissingDriveOrFileInTheWay) {
    std::wstring drive = MissingDrive();
    ASSERT_FALSE(drive.empty());
    // On a drive with nothing mounted the call fails and creates nothing.
    EXPECT_FALSE(CreateDirectoryTree(drive + L"a\\b\\"));
    EXPECT_FALSE(DirectoryExists(drive + L"a"));

    ScratchFolder scratch;
    WriteBytes(scratch.File(L"file"), "x");
    // A file named "file" blocks the next level; a path with no drive or root fails as well.
    EXPECT_FALSE(CreateDirectoryTree(scratch.File(L"file\\sub\\")));
    EXPECT_FALSE(CreateDirectoryTree(L"relative-only"));
}

TEST(PathUtilsTest, DeleteFileForce_RemovesPlainAndReadOnlyFiles) {
    ScratchFolder scratch;
    std::wstring plain = scratch.File(L"plain.bin");
    std::wstring readOnly = scratch.File(L"readonly.bin");
    WriteBytes(plain, "data");
    WriteBytes(readOnly, "data");
    // A plain DeleteFileW fails on a read-only file, so this row needs DeleteFileForce to get past
    // the attribute.
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    EXPECT_TRUE(DeleteFileForce(plain));
    EXPECT_FALSE(PathPresent(plain));
    EXPECT_TRUE(DeleteFileForce(readOnly));
    EXPECT_FALSE(PathPresent(readOnly));
    // A file that is not there counts as deleted.
    EXPECT_TRUE(DeleteFileForce(scratch.File(L"never-there.bin")));
}

TEST(PathUtilsTest, DeleteFileForce_FileHeldWithoutSharingIsNotReportedDeleted) {
    ScratchFolder scratch;
    std::wstring path = scratch.File(L"locked.bin");
    WriteBytes(path, "data");
    HANDLE holder =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    // The holder shares nothing, so deletion is refused and reported; once the handle is closed it
    // succeeds.
    EXPECT_FALSE(DeleteFileForce(path));
    EXPECT_TRUE(PathPresent(path));

    CloseHandle(holder);
    EXPECT_TRUE(DeleteFileForce(path));
    EXPECT_FALSE(PathPresent(path));
}

TEST(PathUtilsTest, DeleteFileForce_FileStillOpenForDeleteIsNotReportedDeleted) {
    ScratchFolder scratch;
    std::wstring path = scratch.File(L"pending.bin");
    WriteBytes(path, "data");
    HANDLE holder =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    // The deletion is accepted but the name stays until the holder closes.
    bool reported = DeleteFileForce(path);
    // Either result is allowed, but it may be true only if the name is really gone at this point.
    EXPECT_EQ(reported, !PathPresent(path));

    CloseHandle(holder);
    EXPECT_TRUE(DeleteFileForce(path));
    EXPECT_FALSE(PathPresent(path));
}

TEST(PathUtilsTest, DeleteFileForce_FolderIsNotReportedDeleted) {
    ScratchFolder scratch;
    std::wstring folder = scratch.File(L"folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // A folder is not deleted and the call reports false.
    EXPECT_FALSE(DeleteFileForce(folder));
    EXPECT_TRUE(DirectoryExists(folder));
}

TEST(PathUtilsTest, ReplaceFileContent_ReplacesTheFileOrLeavesItAsItWas) {
    ScratchFolder scratch;
    std::wstring path = scratch.File(L"record");
    EXPECT_TRUE(ReplaceFileContent(path, "first"));
    EXPECT_EQ(test_scratch::ReadBytes(path), "first");
    EXPECT_TRUE(ReplaceFileContent(path, ""));
    EXPECT_EQ(test_scratch::ReadBytes(path), "");
    ASSERT_TRUE(ReplaceFileContent(path, "old"));

    // Held as a scanner holds a file (reading shared, or nothing shared), or
    // the temporary file's name taken by a folder: false, the old bytes stay
    // and no temporary file is left.
    const struct {
        const char* name;
        DWORD share; // held with this sharing; -1: not held
        bool folderInTheWay;
    } rows[] = {
        {"held sharing reading", FILE_SHARE_READ, false},
        {"held sharing nothing", 0, false},
        {"temporary name is a folder", static_cast<DWORD>(-1), true},
    };
    // Each row sets up one blocker, expects false, then removes the blocker before it checks that
    // "old" is intact and no .tmp is left.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (row.share != static_cast<DWORD>(-1)) {
            holder = CreateFileW(path.c_str(), GENERIC_READ, row.share, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        if (row.folderInTheWay) {
            // A folder holding the .tmp name shows that the new bytes go through a temporary file
            // beside the target.
            ASSERT_TRUE(CreateDirectoryW((path + L".tmp").c_str(), nullptr));
        }

        EXPECT_FALSE(ReplaceFileContent(path, "new"));

        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        EXPECT_EQ(test_scratch::ReadBytes(path), "old");
        if (row.folderInTheWay) {
            EXPECT_TRUE(RemoveDirectoryW((path + L".tmp").c_str()));
        }
        EXPECT_FALSE(PathPresent(path + L".tmp"));
    }
    // A missing parent folder makes the replacement fail.
    EXPECT_FALSE(ReplaceFileContent(scratch.File(L"no\\such\\folder\\record"), "new"));
}

TEST(PathUtilsTest, GetFileSize64_Table) {
    ScratchFolder scratch;
    WriteBytes(scratch.File(L"1234"), std::string(1234, 'x'));
    WriteBytes(scratch.File(L"empty"), "");
    // The size comes back as a double; a missing file gives 0, the same as an empty file.
    EXPECT_EQ(GetFileSize64(scratch.File(L"1234")), 1234.0);
    EXPECT_EQ(GetFileSize64(scratch.File(L"empty")), 0.0);
    EXPECT_EQ(GetFileSize64(scratch.File(L"missing")), 0.0);
}

TEST(PathUtilsTest, FreeBytesToGB_KeepsWholeMegabytesAndDoesNotRound) {
    struct Row {
        unsigned long long bytes;
        double megabytes;
        float gigabytes;
    };
    // 1610612736 bytes is 1536 MB and 1.5 GB; adding 1048575 bytes, one short of a megabyte, still
    // gives 1536 because megabytes are truncated to whole units. 5 << 40 bytes gives 5242880 MB
    // and 5120 GB.
    const Row rows[] = {
        {1610612736ull, 1536.0, 1.5f},    {1610612736ull + 1048575ull, 1536.0, 1.5f},
        {1048575ull, 0.0, 0.0f},          {0ull, 0.0, 0.0f},
        {5ull << 40, 5242880.0, 5120.0f},
    };
    for (const Row& row : rows) {
        // Starts at -7 so that each row proves the megabyte output is written.
        double megabytes = -7;
        float gigabytes = FreeBytesToGB(row.bytes, &megabytes);
        EXPECT_EQ(megabytes, row.megabytes) << row.bytes;
        EXPECT_FLOAT_EQ(gigabytes, row.gigabytes) << row.bytes;
    }
    double megabytes = 0;
    // 1000 MB / 1024 = 0.9765625 GB, which must come back as is and not as 0.98.
    EXPECT_NEAR(FreeBytesToGB(1000ull << 20, &megabytes), 0.9765625f, 1e-6) << "no rounding to two decimals";
}

TEST(PathUtilsTest, GetDiskFreeSpaceGB_ReportsMegabytesOrFailsUntouched) {
    ScratchFolder scratch;
    double megabytes = -7;
    float gigabytes = GetDiskFreeSpaceGB(scratch.Path(), &megabytes);
    ASSERT_GE(gigabytes, 0.0f);
    // Compares the float gigabytes with the double megabytes divided by 1024, with a tolerance
    // that grows with the size to allow for float precision.
    EXPECT_NEAR(gigabytes, megabytes / 1024.0, 0.01 + megabytes * 1e-6);

    std::wstring drive = MissingDrive();
    ASSERT_FALSE(drive.empty());
    megabytes = -7;
    // On failure the result is -1 and the megabyte output keeps its earlier value.
    EXPECT_EQ(GetDiskFreeSpaceGB(drive, &megabytes), -1.0f);
    EXPECT_EQ(megabytes, -7);
}
