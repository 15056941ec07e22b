/*
 * Tests Uncompress against prepared fixture archives. It compares full extraction with the
 * fixture's tree folder and checks the error codes and printed causes for bad arguments and bad
 * archives. Further tests cover how existing entries in the output folder are handled, progress
 * reports, stopping from the callback, damaged data, and item paths that would lead out of the
 * output folder. Each test extracts into its own folder under scratch_, and most check both the
 * return code and what is left on disk.
 */
#include "ArchiveApi.h"
#include "ArchiveTestSupport.h"
#include "TestScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace archive_test;
using test_scratch::ScratchFolder;

namespace {

class UncompressTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp ends the test before its body runs.
    void SetUp() override { ASSERT_TRUE(Initialize()); }

    // An existing, empty output folder.
    std::wstring OutputFolder(const std::wstring& name = L"out") {
        // Returned with a trailing separator, so callers append item names directly.
        std::wstring folder = scratch_.File(name + L"\\");
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    }

    ScratchFolder scratch_;
};

TEST_F(UncompressTest, Fixture_ExtractsIdenticalContentsTimesAndAttributes) {
    // Each archive runs with and without a callback, each into its own numbered folder. The
    // recorder is passed even when no callback is, and its list must then stay empty.
    struct Row {
        const wchar_t* archive;
        bool withCallback;
    } rows[] = {{L"solid.7z", true}, {L"nonsolid.7z", false}, {L"solid.7z", false}, {L"nonsolid.7z", true}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.archive) + (row.withCallback ? " with callback" : " without callback"));
        std::wstring out = OutputFolder(L"out" + std::to_wstring(n++));
        ProgressRecorder progress;
        int code = Uncompress(FixturePath(row.archive).c_str(), out.c_str(),
                              row.withCallback ? &ProgressRecorder::Callback : nullptr, &progress);
        EXPECT_EQ(ARCHIVE_UNCOMPRESS_OK, code);
        EXPECT_EQ(L"", CompareTrees(FixturePath(L"tree\\"), out));
        EXPECT_EQ(row.withCallback, !progress.percents.empty());
        DWORD readOnly = GetFileAttributesW((out + L"readonly.txt").c_str());
        // Besides CompareTrees, the read-only attribute is checked on disk: readonly.txt must keep
        // it after extraction.
        EXPECT_TRUE(readOnly != INVALID_FILE_ATTRIBUTES && (readOnly & FILE_ATTRIBUTE_READONLY));
    }
}

TEST_F(UncompressTest, ErrorCodes_Table) {
    std::wstring out = OutputFolder();
    std::wstring solid = FixturePath(L"solid.7z");
    std::wstring missing = scratch_.File(L"missing.7z");
    std::wstring notArchive = FixturePath(L"not-an-archive.7z");
    // The both-null row gives the archive-path code, so the archive is checked first, and null
    // arguments print nothing. Windows error 2 is ERROR_FILE_NOT_FOUND for the missing file.
    struct Row {
        const char* name;
        const wchar_t* archive;
        const wchar_t* folder;
        int expected;
        // What the run prints about its cause.
        std::string cause;
    } rows[] = {
        {"both null", nullptr, nullptr, ARCHIVE_UNCOMPRESS_NO_ARCHIVE_PATH, ""},
        {"archive null", nullptr, out.c_str(), ARCHIVE_UNCOMPRESS_NO_ARCHIVE_PATH, ""},
        {"folder null", solid.c_str(), nullptr, ARCHIVE_UNCOMPRESS_NO_OUTPUT_FOLDER, ""},
        {"archive missing", missing.c_str(), out.c_str(), ARCHIVE_UNCOMPRESS_OPEN_FILE_FAILED,
         "Error: Can not open archive file\n" + Narrow(missing) + "\nWindows error 2\n"},
        // The engine answers S_FALSE for a file that is no archive of its format.
        {"not an archive", notArchive.c_str(), out.c_str(), ARCHIVE_UNCOMPRESS_NOT_AN_ARCHIVE,
         "Error: Can not open archive\n" + Narrow(notArchive) + "\nHRESULT 0x00000001\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(row.expected, Uncompress(row.archive, row.folder, nullptr, nullptr));
        std::string output = testing::internal::GetCapturedStdout();
        // An empty cause means the run must print nothing at all; otherwise the cause must appear
        // somewhere in the output.
        if (row.cause.empty())
            EXPECT_EQ("", output);
        else
            EXPECT_NE(std::string::npos, output.find(row.cause)) << output;
        // No row may write anything into the output folder.
        EXPECT_TRUE(ListTree(out).empty());
    }
}

// The output folder keeps one separator whichever form it was given in; a
// folder standing where a file goes stops the run.
TEST_F(UncompressTest, FolderInPlaceOfFile_FailsNamingTheOutputPath) {
    std::wstring base = scratch_.File(L"out");
    const wchar_t* suffixes[] = {L"", L"\\", L"/"};
    for (const wchar_t* suffix : suffixes) {
        SCOPED_TRACE(Narrow(L"suffix [" + std::wstring(suffix) + L"]"));
        // Each suffix starts from a fresh folder holding a folder named readme.txt where the
        // archive has a file.
        test_scratch::RemoveTree(base + L"\\");
        CreateDirectoryW(base.c_str(), nullptr);
        CreateDirectoryW((base + L"\\readme.txt").c_str(), nullptr);
        std::wstring given = base + suffix;

        testing::internal::CaptureStdout();
        int code = Uncompress(FixturePath(L"nonsolid.7z").c_str(), given.c_str(), nullptr, nullptr);
        std::string output = testing::internal::GetCapturedStdout();

        EXPECT_EQ(ARCHIVE_UNCOMPRESS_EXTRACT_FAILED, code);
        // With an empty suffix the path gains one backslash; otherwise the given separator is kept
        // as typed, so base/ gives base/readme.txt.
        std::wstring diskPath = given + (*suffix ? L"" : L"\\") + L"readme.txt";
        std::string expected = "Error: Can not delete output file\n" + Narrow(diskPath) + "\n";
        EXPECT_NE(std::string::npos, output.find(expected)) << output;
    }
}

TEST_F(UncompressTest, ItemWithoutPath_IsWrittenAsContent) {
    std::wstring out = OutputFolder();
    EXPECT_EQ(ARCHIVE_UNCOMPRESS_OK,
              Uncompress(FixturePath(L"noname.7z").c_str(), out.c_str(), nullptr, nullptr));
    // The archive's one item has no path and comes out under the name [Content].
    EXPECT_EQ(std::vector<std::wstring>{L"[Content]"}, ListTree(out));
    EXPECT_EQ("nameless\n", test_scratch::ReadBytes(out + L"[Content]"));
}

// Only items whose paths hold a separator create the output folder: a file
// at the archive's root cannot be opened in a folder that does not exist.
TEST_F(UncompressTest, MissingOutputFolder_FailsOnARootFile) {
    // Unlike OutputFolder, this folder is not created beforehand.
    std::wstring out = scratch_.File(L"missing\\");
    testing::internal::CaptureStdout();
    int code = Uncompress(FixturePath(L"stored.7z").c_str(), out.c_str(), nullptr, nullptr);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ARCHIVE_UNCOMPRESS_EXTRACT_FAILED, code);
    EXPECT_NE(std::string::npos,
              output.find("Error: Can not open output file\n" + Narrow(out) + "data.bin\n"))
        << output;
    // The failed run leaves no output folder behind either.
    EXPECT_FALSE(test_scratch::PathPresent(out));
}

// No password is ever defined: encrypted names keep the archive from
// opening, encrypted data keeps its file from being written.
TEST_F(UncompressTest, EncryptedArchives_FailWithoutWritingTheSecret) {
    struct Row {
        const wchar_t* archive;
        int expected;
    } rows[] = {
        {L"encrypted-headers.7z", ARCHIVE_UNCOMPRESS_NOT_AN_ARCHIVE},
        {L"encrypted-data.7z", ARCHIVE_UNCOMPRESS_EXTRACT_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.archive));
        std::wstring out = OutputFolder(row.archive);
        testing::internal::CaptureStdout();
        int code = Uncompress(FixturePath(row.archive).c_str(), out.c_str(), nullptr, nullptr);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(row.expected, code);
        // The same message the password callback prints when it refuses.
        EXPECT_NE(std::string::npos, output.find("\nPassword is not defined\n")) << output;
        EXPECT_TRUE(ListTree(out).empty());
    }
}

TEST_F(UncompressTest, ReadOnlyFileInTheWay_IsReplaced) {
    std::wstring out = OutputFolder();
    test_scratch::WriteBytes(out + L"readme.txt", "old content");
    // Read-only, so replacing the file means getting past that attribute.
    SetFileAttributesW((out + L"readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(ARCHIVE_UNCOMPRESS_OK,
              Uncompress(FixturePath(L"solid.7z").c_str(), out.c_str(), nullptr, nullptr));
    EXPECT_EQ(test_scratch::ReadBytes(FixturePath(L"tree\\readme.txt")),
              test_scratch::ReadBytes(out + L"readme.txt"));
}

TEST_F(UncompressTest, Progress_FiniteNeverDecreasingAndEndsAtHundred) {
    const wchar_t* archives[] = {L"solid.7z", L"nonsolid.7z"};
    for (const wchar_t* archive : archives) {
        SCOPED_TRACE(Narrow(archive));
        std::wstring out = OutputFolder(archive);
        ProgressRecorder progress;
        ASSERT_EQ(ARCHIVE_UNCOMPRESS_OK, Uncompress(FixturePath(archive).c_str(), out.c_str(),
                                                    &ProgressRecorder::Callback, &progress));
        ASSERT_FALSE(progress.percents.empty());
        for (size_t i = 0; i < progress.percents.size(); ++i) {
            float percent = progress.percents[i];
            EXPECT_TRUE(std::isfinite(percent) && percent >= 0.0f && percent <= 100.0f) << "report " << i;
            if (i > 0) {
                EXPECT_GE(percent, progress.percents[i - 1]) << "report " << i;
            }
        }
        // Exact equality: the final report must be 100 itself.
        EXPECT_EQ(100.0f, progress.percents.back());
    }
}

// An archive of an empty file and an empty folder has nothing to decode: the
// engine's total is 0.
TEST_F(UncompressTest, ZeroTotal_NeverReportsInfinityOrNaN) {
    std::wstring out = OutputFolder();
    ProgressRecorder progress;
    EXPECT_EQ(ARCHIVE_UNCOMPRESS_OK, Uncompress(FixturePath(L"empty-only.7z").c_str(), out.c_str(),
                                                &ProgressRecorder::Callback, &progress));
    // The loop also passes with no reports at all; any report that is made must still be finite
    // and in range despite the zero total.
    for (float percent : progress.percents)
        EXPECT_TRUE(std::isfinite(percent) && percent >= 0.0f && percent <= 100.0f) << percent;
    // The empty folder does come out here, unlike in compression, where folders are never items.
    EXPECT_EQ((std::vector<std::wstring>{L"nothing\\", L"zero.txt"}), ListTree(out));
}

TEST_F(UncompressTest, StopAtFirstReport_FailsAtOnce) {
    std::wstring out = OutputFolder();
    ProgressRecorder progress;
    // Stopping at the very first report leaves no file written.
    progress.stopAtCall = 1;
    EXPECT_EQ(ARCHIVE_UNCOMPRESS_EXTRACT_FAILED, Uncompress(FixturePath(L"solid.7z").c_str(), out.c_str(),
                                                            &ProgressRecorder::Callback, &progress));
    EXPECT_EQ(1u, progress.percents.size());
    EXPECT_FALSE(test_scratch::PathPresent(out + L"readme.txt"));
}

// Stopped inside the large file: what was written whole stays, the file
// being written does not stay half-written.
TEST_F(UncompressTest, StopInsideAFile_LeavesNoPartialFile) {
    std::wstring out = OutputFolder();
    ProgressRecorder progress;
    // The run stops at the first report above 10 percent. The last recorded value therefore lies
    // above 10 and, since the run did not finish, below 100.
    progress.stopAbovePercent = 10.0f;
    EXPECT_EQ(ARCHIVE_UNCOMPRESS_EXTRACT_FAILED,
              Uncompress(FixturePath(L"stored-large.7z").c_str(), out.c_str(), &ProgressRecorder::Callback,
                         &progress));
    EXPECT_GT(progress.percents.back(), 10.0f);
    EXPECT_LT(progress.percents.back(), 100.0f);
    std::vector<std::wstring> written = ListTree(out);
    for (const std::wstring& name : written) {
        // Folder entries end in a separator and have no content to compare.
        if (name.back() == L'\\')
            continue;
        EXPECT_TRUE(test_scratch::ReadBytes(FixturePath(L"tree\\" + name)) ==
                    test_scratch::ReadBytes(out + name))
            << Narrow(name) << " was not written whole";
    }
    // large.bin is the file being written when the run stops, so it must be gone rather than left
    // short.
    EXPECT_FALSE(test_scratch::PathPresent(out + L"large.bin"));
}

TEST_F(UncompressTest, CallbackThrows_FailsTheRun) {
    std::wstring out = OutputFolder();
    ProgressRecorder progress;
    // The recorder throws on its first report; Uncompress must not let the exception out and
    // returns the extract-failure code instead.
    progress.throwAtCall = 1;
    EXPECT_EQ(ARCHIVE_UNCOMPRESS_EXTRACT_FAILED, Uncompress(FixturePath(L"solid.7z").c_str(), out.c_str(),
                                                            &ProgressRecorder::Callback, &progress));
    EXPECT_EQ(1u, progress.percents.size());
}

TEST_F(UncompressTest, DamagedData_FailsAndRemovesThePartialFile) {
    // Works on a copy so the fixture itself stays intact.
    std::wstring damaged = CopyFixture(L"stored.7z", scratch_);
    std::string bytes = test_scratch::ReadBytes(damaged);
    // The stored file's data begins right after the 32-byte signature header.
    ASSERT_GT(bytes.size(), 32u + 1000u);
    // XOR with 0x5A always changes the byte, so the stored file's CRC can no longer match.
    bytes[32 + 1000] = static_cast<char>(bytes[32 + 1000] ^ 0x5A);
    test_scratch::WriteBytes(damaged, bytes);
    std::wstring out = OutputFolder();

    testing::internal::CaptureStdout();
    int code = Uncompress(damaged.c_str(), out.c_str(), nullptr, nullptr);
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(ARCHIVE_UNCOMPRESS_EXTRACT_FAILED, code);
    EXPECT_NE(std::string::npos, output.find("  :  Error : CRC Failed")) << output;
    // The engine went through; the cause is the item that failed.
    EXPECT_NE(std::string::npos,
              output.find("Error: Can not extract archive\n" + Narrow(damaged) + "\nHRESULT 0x80004005\n"))
        << output;
    // Nothing may remain in the output folder, including the partly written file.
    EXPECT_TRUE(ListTree(out).empty());
}

TEST_F(UncompressTest, ItemPathsLeadingOutside_AreRefusedWithNothingWrittenOutside) {
    // Fixture unsafe-N.7z holds the item names[N-1], so the loop opens unsafe-(i+1).7z for
    // names[i].
    const char* names[] = {
        "../escape.txt",     "sub/../../escape.txt",
        "./../escape.txt",   "/abs-escape.txt",
        "C:/abs-escape.txt", "//server/share/unc-escape.txt",
        "inside.txt:hidden", "CON",
        "nul.txt",           ". ./escape.txt",
    };
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        SCOPED_TRACE(std::string("item ") + names[i]);
        std::wstring work = scratch_.File(L"work" + std::to_wstring(i) + L"\\");
        // Output goes one level below work, so an item escaping by one .. would land in work and
        // show up in its listing.
        std::wstring out = work + L"out\\";
        CreateDirectoryW(work.c_str(), nullptr);
        CreateDirectoryW(out.c_str(), nullptr);
        std::wstring archive = FixturePath(L"unsafe-" + std::to_wstring(i + 1) + L".7z");

        testing::internal::CaptureStdout();
        int code = Uncompress(archive.c_str(), out.c_str(), nullptr, nullptr);
        std::string output = testing::internal::GetCapturedStdout();

        EXPECT_EQ(ARCHIVE_UNCOMPRESS_EXTRACT_FAILED, code);
        EXPECT_NE(std::string::npos, output.find("Error: Item path leads outside the output folder"))
            << output;
        std::vector<std::wstring> written = ListTree(work);
        for (const std::wstring& name : written)
            EXPECT_TRUE(name == L"out\\" || name == L"out\\inside.txt") << Narrow(name);
    }
    // After all rows, the scratch folder, the root of C: and the root of the current drive must
    // hold none of the escape files.
    EXPECT_FALSE(test_scratch::PathPresent(scratch_.File(L"escape.txt")));
    EXPECT_FALSE(test_scratch::PathPresent(L"C:\\abs-escape.txt"));
    EXPECT_FALSE(test_scratch::PathPresent(L"\\abs-escape.txt"));
}

} // namespace
