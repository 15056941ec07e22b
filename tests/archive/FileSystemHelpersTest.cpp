/*
 * Tests the path and folder helpers: root prefix lengths, dot-component resolution, building full
 * paths against the current folder, creating folder trees, forced deletion, file enumeration and
 * the rule that sorts folder entries. Most cases are table rows, and most that touch the disk work
 * inside a scratch folder.
 */
#include "ArchiveTestSupport.h"
#include "CFileEntryInfo.h"
#include "FileSystemHelpers.h"
#include "TestScratch.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace archive_test;
using test_scratch::ScratchFolder;

namespace {

TEST(FileSystemHelpersTest, GetRootPrefixLength_Table) {
    struct Row {
        const wchar_t* path;
        size_t expected;
    } rows[] = {
        {L"\\\\.\\PhysicalDrive0", 4},
        {L"\\\\?\\UNC\\server\\share\\dir", 21},
        {L"\\\\?\\UNC\\server\\share", 0},
        {L"\\\\?\\C:\\dir", 7},
        {L"\\\\?\\Volume{x}\\dir", 14},
        {L"\\\\?\\C:", 0},
        {L"C:\\dir", 3},
        {L"c:/dir", 3},
        {L"C:dir", 0},
        {L"\\\\server\\share\\dir", 15},
        {L"//server/share/", 15},
        {L"\\\\server\\share", 0},
        {L"\\\\server", 0},
        {L"\\dir", 1},
        {L"/dir", 1},
        {L"dir\\file", 0},
        {L"", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, GetRootPrefixLength(row.path)) << Narrow(row.path);
}

TEST(FileSystemHelpersTest, ResolveDotComponents_Table) {
    // Forward slashes come out as backslashes, a trailing . or .. leaves a trailing separator, and
    // names that only begin with dots stay as they are. A .. with nothing left to remove makes the
    // call fail, and the text is not checked in that case.
    struct Row {
        const wchar_t* text;
        bool ok;
        const wchar_t* expected;
    } rows[] = {
        {L"a\\.\\b\\..\\c", true, L"a\\c"},
        {L"a/b/../../c", true, L"c"},
        {L".\\a", true, L"a"},
        {L"a\\.", true, L"a\\"},
        {L"a\\b\\..", true, L"a\\"},
        {L"a\\..b\\.c", true, L"a\\..b\\.c"},
        {L"..\\a", false, L""},
        {L"a\\..\\..\\b", false, L""},
        {L"\\\\..", false, L""},
        {L"plain\\path", true, L"plain\\path"},
    };
    for (const Row& row : rows) {
        std::wstring text = row.text;
        EXPECT_EQ(row.ok, ResolveDotComponents(text)) << Narrow(row.text);
        if (row.ok) {
            EXPECT_EQ(row.expected, text) << Narrow(row.text);
        }
    }
}

TEST(FileSystemHelpersTest, MakeFullPath_ResolvesAgainstTheCurrentFolder) {
    ScratchFolder scratch;
    std::wstring current = scratch.File(L"w\\v\\");
    ASSERT_TRUE(CreateFolderTree(current));
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
    // The \x row expects the current folder's drive root, taken from its first three characters,
    // so the scratch folder must be on a lettered drive.
    const std::wstring drive = current.substr(0, 3);
    const std::wstring w = scratch.File(L"w\\");

    // Absolute drive paths only have their dots resolved, and a .. right after a drive root is
    // kept as it stands. Relative paths join the current folder, a rooted path joins the current
    // drive root, and a UNC path resolves dots after the share.
    struct Row {
        std::wstring path;
        bool ok;
        std::wstring expected;
    } rows[] = {
        {L"D:\\a\\.\\b\\..\\c", true, L"D:\\a\\c"},
        {L"D:\\a\\b", true, L"D:\\a\\b"},
        {L"D:\\..\\x", true, L"D:\\..\\x"},
        {L"..\\x", true, w + L"x"},
        {L"x", true, current + L"x"},
        {L"\\x", true, drive + L"x"},
        {L"\\\\server\\share\\a\\..\\b", true, L"\\\\server\\share\\b"},
    };
    for (const Row& row : rows) {
        std::wstring result;
        EXPECT_EQ(row.ok, MakeFullPath(row.path, result)) << Narrow(row.path);
        EXPECT_EQ(row.expected, result) << Narrow(row.path);
    }

    std::wstring folder, name;
    // The path is made full first and then split, so the folder keeps its trailing separator.
    EXPECT_TRUE(SplitFullPath(L"sub\\file.txt", folder, name));
    EXPECT_EQ(current + L"sub\\", folder);
    EXPECT_EQ(L"file.txt", name);
    // Moves away so the scratch folder is not the current folder when the test ends.
    SetCurrentDirectoryW(L"C:\\");
}

TEST(FileSystemHelpersTest, CreateFolderTree_CreatesEveryMissingLevel) {
    ScratchFolder scratch;
    CreateDirectoryW(scratch.File(L"a").c_str(), nullptr);
    // The last form repeats the first, so a tree that already exists must also succeed; forward
    // slashes are accepted too.
    const wchar_t* forms[] = {L"a\\b\\c", L"a\\x\\y\\", L"a/p/q", L"a\\b\\c"};
    for (const wchar_t* form : forms) {
        std::wstring path = scratch.File(form);
        EXPECT_TRUE(CreateFolderTree(path)) << Narrow(form);
        DWORD attributes = GetFileAttributesW(path.c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            << Narrow(form);
    }
    // Roots already exist and must not be reported as failures.
    EXPECT_TRUE(CreateFolderTree(L"C:\\"));
    EXPECT_TRUE(CreateFolderTree(L"\\"));
}

TEST(FileSystemHelpersTest, CreateFolderTree_FailsWhereAFileStands) {
    ScratchFolder scratch;
    test_scratch::WriteBytes(scratch.File(L"file"), "x");
    EXPECT_FALSE(CreateFolderTree(scratch.File(L"file")));
    // A file in the path stops the walk before any level below it is created.
    EXPECT_FALSE(CreateFolderTree(scratch.File(L"file\\below\\deeper")));
    EXPECT_FALSE(test_scratch::PathPresent(scratch.File(L"file\\below")));
}

TEST(FileSystemHelpersTest, DeleteFileForced_ClearsReadOnlyButRefusesFolders) {
    ScratchFolder scratch;
    std::wstring file = scratch.File(L"ro.txt");
    test_scratch::WriteBytes(file, "x");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteFileForced(file));
    EXPECT_FALSE(test_scratch::PathPresent(file));

    std::wstring folder = scratch.File(L"folder");
    CreateDirectoryW(folder.c_str(), nullptr);
    // Folders are refused even by this forced delete, and a missing path fails.
    EXPECT_FALSE(DeleteFileForced(folder));
    EXPECT_TRUE(test_scratch::PathPresent(folder));
    EXPECT_FALSE(DeleteFileForced(scratch.File(L"missing")));
}

TEST(FileSystemHelpersTest, ExistingFileAndEnumeration_ListEveryFileButNoFolder) {
    ScratchFolder scratch;
    std::wstring root = scratch.File(L"root\\");
    CreateFolderTree(root + L"empty");
    CreateFolderTree(root + L"archived-folder");
    CreateFolderTree(root + L"sub\\deeper");
    test_scratch::WriteBytes(root + L"plain.txt", "a");
    test_scratch::WriteBytes(root + L"no-archive-bit.txt", "b");
    test_scratch::WriteBytes(root + L"archived-folder\\inner.txt", "c");
    test_scratch::WriteBytes(root + L"sub\\deeper\\d.txt", "d");
    SetFileAttributesW((root + L"no-archive-bit.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((root + L"archived-folder").c_str(),
                       FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);

    std::vector<std::wstring> files;
    // Only files are listed, with full paths, from every level. The empty folder adds nothing, and
    // the archive bit on files or folders does not change the result.
    EnumerateFolderFiles(root, files);
    // Sorted because the enumeration order is not part of what is checked.
    std::sort(files.begin(), files.end());
    std::vector<std::wstring> expected = {root + L"archived-folder\\inner.txt", root + L"no-archive-bit.txt",
                                          root + L"plain.txt", root + L"sub\\deeper\\d.txt"};
    EXPECT_EQ(expected, files);

    EXPECT_TRUE(IsExistingFile(root + L"plain.txt"));
    EXPECT_FALSE(IsExistingFile(root + L"sub"));
    EXPECT_FALSE(IsExistingFile(root + L"missing.txt"));
}

// Wine reports the archive bit on every file and never on a folder, so the
// rule is checked on the attributes themselves.
TEST(FileSystemHelpersTest, ClassifyFolderEntry_ListsFilesWhateverTheirArchiveBit) {
    struct Row {
        DWORD attributes;
        const wchar_t* name;
        FolderEntryKind expected;
    } rows[] = {
        {FILE_ATTRIBUTE_ARCHIVE, L"a.txt", FolderEntryKind::File},
        {FILE_ATTRIBUTE_NORMAL, L"backed-up.txt", FolderEntryKind::File},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, L"ro.txt", FolderEntryKind::File},
        {FILE_ATTRIBUTE_DIRECTORY, L"sub", FolderEntryKind::Folder},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, L"archived", FolderEntryKind::Folder},
        {FILE_ATTRIBUTE_DIRECTORY, L".", FolderEntryKind::Skip},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, L"..", FolderEntryKind::Skip},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, ClassifyFolderEntry(row.attributes, row.name)) << Narrow(row.name);
}

} // namespace
