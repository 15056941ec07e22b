/*
 * Tests saving and loading package records (address, name, md5) with scratch folders, reading the
 * raw bytes to check the on-disk form. Save writes one uppercase-hex line per record, ending in CR
 * LF, whose digit count is a multiple of 32. It goes through a temporary file named path plus
 * .tmp, which is gone after each test. Load replaces the caller's vector, gives an empty record in
 * place of a line it cannot decode, and gives nothing for a missing file. A failed save returns
 * false and leaves the earlier file's bytes unchanged.
 */
#include "PackageRecordFile.h"

#include "CAes128.h"
#include "TestScratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

using test_scratch::ReadBytes;
using test_scratch::ScratchFolder;
using test_scratch::WriteBytes;

namespace {

// Splits on '\n' only, so each line keeps its trailing '\r'; a final newline adds no empty line.
std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// ASSERT stops at a size mismatch so the loop never indexes past the shorter vector; SCOPED_TRACE
// names the index of a failing record.
void ExpectSame(const std::vector<PackageRecord>& actual, const std::vector<PackageRecord>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(actual[i].strurl, expected[i].strurl);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].md5, expected[i].md5);
    }
}

// Three records, one with a name that differs from its file name and holds non-ASCII text that
// must survive the round trip.
const std::vector<PackageRecord> kThree = {
    {"https://cdn.example/pkg/game_1.0.7z", "game_1.0.7z", "0123456789abcdef0123456789abcdef"},
    {"https://cdn.example/pkg/patch_1.1.7z", "补丁 1.1", "fedcba9876543210fedcba9876543210"},
    {"https://cdn.example/pkg/patch_1.2.7z", "patch_1.2.7z", "00000000000000000000000000000000"},
};

TEST(PackageRecordFileTest, SaveThenLoad_GivesTheSameRecordsInOrder) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"data1.2");
    EXPECT_TRUE(SavePackageRecords(path, kThree));

    std::string content = ReadBytes(path);
    std::vector<std::string> lines = Lines(content);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << "lines end in CR LF";
        // The CR is dropped before the digits are checked; 32 hex digits encode 16 bytes, so each
        // line holds whole 16-byte blocks.
        std::string digits = line.substr(0, line.size() - 1);
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digits;
        EXPECT_EQ(digits.size() % 32, 0u);
    }
    EXPECT_EQ(content.back(), '\n');

    // Starts with a stale entry to show that Load clears the vector rather than appending to it.
    std::vector<PackageRecord> loaded = {{"stale", "stale", "stale"}};
    LoadPackageRecords(path, loaded);
    ExpectSame(loaded, kThree);
    EXPECT_FALSE(test_scratch::PathPresent(path + L".tmp"));
}

TEST(PackageRecordFileTest, DamagedLine_GivesARecordWithEmptyTexts) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"data");
    SavePackageRecords(path, kThree);
    std::vector<std::string> lines = Lines(ReadBytes(path));
    ASSERT_EQ(lines.size(), 3u);
    // Keeps the original digit count but sets every digit to '5', so the line is hex of the right
    // length that does not decode into a record.
    std::string damaged(lines[1].size() - 1, '5');
    WriteBytes(path, lines[0] + "\n" + damaged + "\r\n" + lines[2] + "\n");

    std::vector<PackageRecord> loaded;
    LoadPackageRecords(path, loaded);
    // The damaged line still yields a record, an empty one, so the records around it keep their
    // positions.
    ExpectSame(loaded, {kThree[0], PackageRecord{}, kThree[2]});
}

TEST(PackageRecordFileTest, LongRecord_KeepsItselfAndTheRecordsAfterIt) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"data");
    std::vector<PackageRecord> records = kThree;
    // A 1500-character address makes the encoded line longer than 3000 digits, checked below, so
    // loading must not cut long lines short.
    records[1].strurl = "https://cdn.example/pkg/" + std::string(1500, 'x') + ".7z";
    SavePackageRecords(path, records);
    ASSERT_GT(Lines(ReadBytes(path))[1].size(), 3000u);

    std::vector<PackageRecord> loaded;
    LoadPackageRecords(path, loaded);
    ExpectSame(loaded, records);
}

TEST(PackageRecordFileTest, FilePath_IsDataAndTheVersionInTheGamesDataFolderUnderDocuments) {
    test_scratch::ScratchDocuments documents;
    // The path is the Documents folder (redirected by ScratchDocuments), then QMTR\DATA\, then
    // "data" with the version appended; for 1.2.3 that ends in data1.2.3.
    std::wstring path = PackageRecordFilePath("1.2.3");

    EXPECT_EQ(path, documents.Path() + L"QMTR\\DATA\\data1.2.3");
    // The folder is there for the first save.
    SavePackageRecords(path, kThree);
    std::vector<PackageRecord> loaded;
    LoadPackageRecords(path, loaded);
    ExpectSame(loaded, kThree);
}

TEST(PackageRecordFileTest, MissingFile_GivesAnEmptyList) {
    ScratchFolder folder;
    // Seeded with records, so an empty result proves that a missing file clears the vector.
    std::vector<PackageRecord> loaded = kThree;
    LoadPackageRecords(folder.File(L"none"), loaded);
    EXPECT_TRUE(loaded.empty());
}

TEST(PackageRecordFileTest, Save_ReplacesTheWholeFileAndAnEmptyListLeavesItEmpty) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"data");
    SavePackageRecords(path, kThree);
    // The second save writes one record and must not keep the tail of the longer first file.
    SavePackageRecords(path, {kThree[2]});

    std::vector<PackageRecord> loaded;
    LoadPackageRecords(path, loaded);
    ExpectSame(loaded, {kThree[2]});

    SavePackageRecords(path, {});
    // Saving an empty list leaves no bytes behind.
    EXPECT_EQ(ReadBytes(path), "");
}

TEST(PackageRecordFileTest, FailedSave_IsReportedAndLeavesTheOldFileAsItWas) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"data");
    ASSERT_TRUE(SavePackageRecords(path, kThree));
    std::string before = ReadBytes(path);

    // Locked, as a scanner or a second program holds it: not replaced.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The holder shares nothing, so the path cannot be replaced and Save reports false.
    EXPECT_FALSE(SavePackageRecords(path, {kThree[0]}));
    CloseHandle(holder);
    EXPECT_EQ(ReadBytes(path), before);

    // A folder where the temporary file would go: nothing can be written.
    ASSERT_TRUE(CreateDirectoryW((path + L".tmp").c_str(), nullptr));
    EXPECT_FALSE(SavePackageRecords(path, {kThree[0]}));
    EXPECT_EQ(ReadBytes(path), before);

    // A missing parent folder makes Save fail, and it creates none of the missing levels.
    EXPECT_FALSE(SavePackageRecords(folder.File(L"no\\such\\folder\\data"), kThree));
    EXPECT_FALSE(test_scratch::PathPresent(folder.File(L"no")));
}

} // namespace
