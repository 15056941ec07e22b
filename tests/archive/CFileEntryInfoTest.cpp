/*
 * Checks CFileEntryInfo::Find against real entries in a scratch folder and against several root
 * forms, comparing name, folder flag, size and the alternate-stream flag, and checks the error
 * left behind when a lookup fails.
 */
#include "ArchiveTestSupport.h"
#include "CFileEntryInfo.h"
#include "TestScratch.h"

#include <gtest/gtest.h>

using namespace archive_test;
using test_scratch::ScratchFolder;

namespace {

TEST(CFileEntryInfoTest, Find_FileFolderAndRoots) {
    ScratchFolder scratch;
    std::wstring file = scratch.File(L"数据.bin");
    test_scratch::WriteBytes(file, std::string(1234, 'x'));
    CreateDirectoryW(scratch.File(L"folder").c_str(), nullptr);

    struct Row {
        std::wstring path;
        std::wstring name;
        bool dir;
        uint64_t size;
    } rows[] = {
        {file, L"数据.bin", false, 1234}, {scratch.File(L"folder"), L"folder", true, 0},
        {L"C:\\", L"C:", true, 0},        {L"\\\\?\\C:\\", L"C:", true, 0},
        {L"c:/", L"c:", true, 0},         {L"\\", L"", true, 0},
    };
    // Root forms give the drive letter as the name, with no separator or long-path prefix and the
    // case kept as typed. They report a folder of size 0, and a bare separator gives an empty
    // name.
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.path));
        CFileEntryInfo info;
        ASSERT_TRUE(info.Find(row.path));
        EXPECT_EQ(row.name, info.name);
        EXPECT_EQ(row.dir, info.IsDir());
        EXPECT_EQ(row.size, info.size);
        EXPECT_FALSE(info.isAltStream);
    }
}

TEST(CFileEntryInfoTest, Find_MissingEntryAndStreamFail) {
    ScratchFolder scratch;
    std::wstring file = scratch.File(L"host.txt");
    test_scratch::WriteBytes(file, "x");
    struct Row {
        std::wstring path;
        DWORD error;
    } rows[] = {
        {scratch.File(L"missing.txt"), ERROR_FILE_NOT_FOUND},
        // No such stream on the file (or no stream support at all).
        {file + L":extra", ERROR_FILE_NOT_FOUND},
    };
    for (const Row& row : rows) {
        CFileEntryInfo info;
        EXPECT_FALSE(info.Find(row.path)) << Narrow(row.path);
        // After Find returns false, GetLastError must hold the row's error.
        // ERROR_CALL_NOT_IMPLEMENTED is also accepted, for any row.
        DWORD error = GetLastError();
        EXPECT_TRUE(error == row.error || error == ERROR_CALL_NOT_IMPLEMENTED)
            << Narrow(row.path) << " " << error;
    }
}

} // namespace
