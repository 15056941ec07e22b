/*
 * Tests Compress end to end. SetUp builds a source tree in a scratch folder with nested,
 * non-ASCII, attribute-marked, empty and read-only entries. Most tests compress part of that tree
 * into a .7z in the same scratch folder, and Unpack extracts it with Uncompress so the archive is
 * judged by what comes back out. Rows cover the names stored for each source form, error codes,
 * empty folders, a locked file and stopped runs. The last test drives CArchiveUpdateCallback's
 * volume methods directly.
 */
#include "ArchiveApi.h"
#include "ArchiveTestSupport.h"
#include "CArchiveUpdateCallback.h"
#include "ComPtr.h"
#include "FileSystemHelpers.h"
#include "TestScratch.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace archive_test;
using test_scratch::ScratchFolder;

namespace {

class CompressTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body. source_ keeps its trailing separator, and tests
    // strip it where the folder's own name should be stored.
    void SetUp() override {
        ASSERT_TRUE(Initialize());
        source_ = scratch_.File(L"data\\");
        CreateFolderTree(source_ + L"sub\\deeper");
        CreateFolderTree(source_ + L"中文目录");
        CreateFolderTree(source_ + L"archived-folder");
        test_scratch::WriteBytes(source_ + L"a.txt", "alpha");
        test_scratch::WriteBytes(source_ + L"empty.txt", "");
        test_scratch::WriteBytes(source_ + L"sub\\deeper\\b.txt", "beta");
        test_scratch::WriteBytes(source_ + L"中文目录\\说明.txt", "说明");
        test_scratch::WriteBytes(source_ + L"archived-folder\\inner.txt", "inner");
        test_scratch::WriteBytes(source_ + L"no-archive-bit.txt", "backed up");
        test_scratch::WriteBytes(source_ + L"readonly.txt", "read only");
        // Clears the archive bit, so the round trip shows that files are picked whatever that bit
        // says.
        SetFileAttributesW((source_ + L"no-archive-bit.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW((source_ + L"archived-folder").c_str(),
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
        // Set after the write above, because the file could not be written once it is read-only.
        SetFileAttributesW((source_ + L"readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    }

    // Extracts the archive into a fresh folder and lists what came out.
    std::vector<std::wstring> Unpack(const std::wstring& archive, const std::wstring& name) {
        std::wstring out = scratch_.File(name + L"\\");
        CreateDirectoryW(out.c_str(), nullptr);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A failed
        // extraction then shows up as a short or empty listing.
        EXPECT_EQ(ARCHIVE_UNCOMPRESS_OK, Uncompress(archive.c_str(), out.c_str(), nullptr, nullptr));
        return ListTree(out);
    }

    ScratchFolder scratch_;
    std::wstring source_;
};

// Every file comes back whatever its archive attribute, with its content,
// time and read-only flag; folders arrive through the files inside them.
TEST_F(CompressTest, FolderRoundTrip_GivesBackEveryFile) {
    std::wstring archive = scratch_.File(L"data.7z");
    ProgressRecorder progress;
    // Dropping the trailing separator stores every item under data\, which is why the comparison
    // below starts at out plus data\.
    ASSERT_EQ(ARCHIVE_COMPRESS_OK, Compress(source_.substr(0, source_.size() - 1).c_str(), archive.c_str(),
                                            &ProgressRecorder::Callback, &progress));
    EXPECT_FALSE(progress.percents.empty());

    std::wstring out = scratch_.File(L"out\\");
    CreateDirectoryW(out.c_str(), nullptr);
    ASSERT_EQ(ARCHIVE_UNCOMPRESS_OK, Uncompress(archive.c_str(), out.c_str(), nullptr, nullptr));
    EXPECT_EQ(L"", CompareTrees(source_, out + L"data\\"));
}

TEST_F(CompressTest, NamesInTheArchive_FollowTheSourceForm) {
    std::wstring archive;
    // A folder named without a separator puts its own name before each stored path, while with a
    // separator only its contents are stored. A file is stored by its name alone, whatever path
    // led to it.
    struct Row {
        const char* name;
        std::wstring source;
        std::vector<std::wstring> expected;
    } rows[] = {
        {"folder by name", scratch_.File(L"data\\sub"), {L"sub\\", L"sub\\deeper\\", L"sub\\deeper\\b.txt"}},
        {"folder with separator", scratch_.File(L"data\\sub\\"), {L"deeper\\", L"deeper\\b.txt"}},
        {"file", scratch_.File(L"data\\a.txt"), {L"a.txt"}},
        {"file given relatively", L"data\\sub\\.\\deeper\\..\\..\\a.txt", {L"a.txt"}},
    };
    // The relative row resolves against the current folder, so that folder must be the scratch
    // folder. The last line moves away so the scratch folder is no longer current when it is
    // removed.
    SetCurrentDirectoryW(scratch_.Path().c_str());
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own archive and output folder, because Compress refuses an existing
        // archive file, as the error table shows.
        std::wstring archive = scratch_.File(L"names" + std::to_wstring(n) + L".7z");
        ASSERT_EQ(ARCHIVE_COMPRESS_OK, Compress(row.source.c_str(), archive.c_str(), nullptr, nullptr));
        EXPECT_EQ(row.expected, Unpack(archive, L"names-out" + std::to_wstring(n)));
        ++n;
    }
    SetCurrentDirectoryW(L"C:\\");
}

TEST_F(CompressTest, ErrorCodes_Table) {
    std::wstring existing = scratch_.File(L"existing.7z");
    test_scratch::WriteBytes(existing, "keep me");
    std::wstring fresh = scratch_.File(L"fresh.7z");
    std::wstring missing = scratch_.File(L"missing");
    // The both-null row gives the bad-source code, so the source is checked before the archive
    // path. An existing archive is neither replaced nor changed.
    struct Row {
        const char* name;
        const wchar_t* source;
        const wchar_t* archive;
        int expected;
    } rows[] = {
        {"both null", nullptr, nullptr, ARCHIVE_COMPRESS_BAD_SOURCE},
        {"source null", nullptr, fresh.c_str(), ARCHIVE_COMPRESS_BAD_SOURCE},
        {"archive null", source_.c_str(), nullptr, ARCHIVE_COMPRESS_NO_ARCHIVE_PATH},
        {"source missing", missing.c_str(), fresh.c_str(), ARCHIVE_COMPRESS_BAD_SOURCE},
        {"archive exists", source_.c_str(), existing.c_str(), ARCHIVE_COMPRESS_CREATE_ARCHIVE_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, Compress(row.source, row.archive, nullptr, nullptr));
        // Checked after every row: no failing call may leave the fresh archive behind.
        EXPECT_FALSE(test_scratch::PathPresent(fresh));
    }
    EXPECT_EQ("keep me", test_scratch::ReadBytes(existing));
}

// Folders are never items themselves: empty ones give an archive with none.
TEST_F(CompressTest, OnlyEmptySubfolders_GiveAnEmptyArchive) {
    std::wstring folder = scratch_.File(L"hollow\\");
    ASSERT_TRUE(CreateFolderTree(folder + L"one\\two"));
    ASSERT_TRUE(CreateFolderTree(folder + L"three"));
    std::wstring archive = scratch_.File(L"hollow.7z");
    ASSERT_EQ(ARCHIVE_COMPRESS_OK, Compress(folder.c_str(), archive.c_str(), nullptr, nullptr));
    EXPECT_TRUE(IsExistingFile(archive));
    EXPECT_TRUE(Unpack(archive, L"hollow-out").empty());
}

TEST_F(CompressTest, LockedFile_IsLeftOutAndReported) {
    std::wstring locked = source_ + L"a.txt";
    // Share mode 0 stops Compress from opening the file while the handle is held. The handle is
    // closed only after capture ends, so the file stays locked for the whole run.
    HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    std::wstring archive = scratch_.File(L"partial.7z");

    testing::internal::CaptureStdout();
    int code = Compress(source_.c_str(), archive.c_str(), nullptr, nullptr);
    std::string output = testing::internal::GetCapturedStdout();
    CloseHandle(lock);

    // The run still finishes with the other files. It writes a partial archive and returns the
    // dedicated code rather than a general failure.
    EXPECT_EQ(ARCHIVE_COMPRESS_SOME_FILES_FAILED, code);
    EXPECT_NE(std::string::npos, output.find("\n\nWARNING: can't open file\n")) << output;
    EXPECT_NE(std::string::npos, output.find("\nError: Error for file\n" + Narrow(locked) + "\n")) << output;
    std::vector<std::wstring> unpacked = Unpack(archive, L"out");
    EXPECT_EQ(unpacked.end(), std::find(unpacked.begin(), unpacked.end(), L"a.txt"));
    EXPECT_NE(unpacked.end(), std::find(unpacked.begin(), unpacked.end(), L"empty.txt"));
}

// A stopped or failed run leaves no archive behind under the name asked for.
TEST_F(CompressTest, StoppedOrFailingCallback_FailsAndRemovesTheArchive) {
    // stopAt and throwAt count reports from 1, with 0 leaving that behaviour off. Each row ends
    // the run on its first report, so exactly one percent is recorded.
    struct Row {
        const char* name;
        size_t stopAt;
        size_t throwAt;
    } rows[] = {{"stop", 1, 0}, {"throw", 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::wstring archive = scratch_.File(std::wstring(L"stopped-") + (row.stopAt ? L"a" : L"b") + L".7z");
        ProgressRecorder progress;
        progress.stopAtCall = row.stopAt;
        progress.throwAtCall = row.throwAt;
        EXPECT_EQ(ARCHIVE_COMPRESS_UPDATE_FAILED,
                  Compress(source_.c_str(), archive.c_str(), &ProgressRecorder::Callback, &progress));
        EXPECT_EQ(1u, progress.percents.size());
        EXPECT_FALSE(test_scratch::PathPresent(archive));
    }
}

TEST(CArchiveUpdateCallbackTest, Volumes_NamesSizesAndFailures) {
    // Volume numbers are one-based with at least two digits: index 0 gives .01, 8 gives .09 and 99
    // gives .100.
    struct Row {
        uint32_t index;
        const wchar_t* expected;
    } rows[] = {{0, L"v.01.7z"}, {8, L"v.09.7z"}, {99, L"v.100.7z"}};
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, MakeVolumeFileName(L"v", row.index, L".7z")) << row.index;

    ScratchFolder scratch;
    ComPtr<CArchiveUpdateCallback> callback(new CArchiveUpdateCallback(nullptr, nullptr));
    uint64_t size = 0;
    // With no sizes set the answer is S_FALSE. Once sizes are set, an index past the list gets the
    // last size, so index 5 of {100, 200} gives 200.
    EXPECT_EQ(S_FALSE, callback->GetVolumeSize(0, &size));
    callback->volumeSizes = {100, 200};
    EXPECT_EQ(S_OK, callback->GetVolumeSize(5, &size));
    EXPECT_EQ(200u, size);

    callback->volumeName = scratch.File(L"v");
    callback->volumeExtension = L".7z";
    test_scratch::WriteBytes(scratch.File(L"v.01.7z"), "taken");
    ISequentialOutStream* volume = nullptr;
    EXPECT_TRUE(FAILED(callback->GetVolumeStream(0, &volume))) << "an existing volume file is an error";
    EXPECT_EQ(nullptr, volume);
    // Index 1 names v.02.7z, which is free, so the stream opens.
    EXPECT_EQ(S_OK, callback->GetVolumeStream(1, &volume));
    ASSERT_NE(nullptr, volume);
    EXPECT_EQ(S_OK, volume->Write("x", 1, nullptr));
    // A count of 0 means the caller held the only reference. The byte is read back only after this
    // release.
    EXPECT_EQ(0u, volume->Release());
    EXPECT_EQ("x", test_scratch::ReadBytes(scratch.File(L"v.02.7z")));
}

} // namespace
