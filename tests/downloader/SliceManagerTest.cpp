/*
 * Tests SliceManager from cutting byte ranges to the final rename. The cases cover creating the
 * zero-filled .tmp file, writing and reloading the .zerodizo index (a fixed header followed by
 * JSON), handing out slices, verifying hashes, and finish. The fixture puts the target under a
 * scratch folder with a non-ASCII name and collects verbose and error lines. makeManager builds a
 * manager with createSlices(true) over a fresh temporary file. Most resume tests write an index
 * with one manager and load it into a new manager, as a later job would.
 */
#include "SliceManager.h"

#include "DownloadContext.h"
#include "DownloaderTestSupport.h"
#include "Slice.h"
#include "TargetFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

// The index file starts with these bytes and no separator, and the JSON object follows right
// after.
const char kHeader[] = "DOWNLOADER:SLICED-DOWNLOADING(1.0)";
const char kUrl[] = "https://cdn.example/pkg.7z";
const char kRedirect[] = "https://edge.example/real/pkg.7z?sig=1";
// The MD5, in hex, that the Verify table expects for the ten-byte content held in digits.
const char kDigitsMd5[] = "781e5e245d69b566979b86e28d23f2c7";

bool anyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Escapes only backslash and double quote, which is enough for the Windows temporary path in the
// expected index text; the UTF-8 folder name stays as raw bytes.
std::string escapeJson(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

class SliceManagerTest : public ::testing::Test {
public:
    void SetUp() override {
        // The folder name is non-ASCII UTF-8, so every path check also checks that paths pass
        // through as UTF-8.
        context.targetFilePath = scratch.path("\xE6\xB8\xB8\xE6\x88\x8F\\pkg.7z");
        context.url = kUrl;
        context.verboseOutput = [this](const std::string& line) { verbose.push_back(line); };
        context.errorOutput = [this](const std::string& line) { errors.push_back(line); };
        // A job clears doneEvent while it runs; a set one would cut digests short.
        context.doneEvent.unset();
    }

    std::string tmpPath() const { return context.targetFilePath + ".tmp"; }
    std::string indexPath() const { return context.targetFilePath + ".zerodizo"; }

    // A manager over a fresh temporary file of size bytes, cut by policy.
    std::shared_ptr<SliceManager> makeManager(int64_t size, SlicePolicy policy = SLICE_POLICY_FIXED_SIZE,
                                              int64_t value = 40, const std::string& redirect = kRedirect) {
        // The policy goes into the context before createSlices reads it. EXPECT is used because
        // ASSERT cannot return from a function that returns a value. With the defaults, 100 bytes
        // cut at 40 give [0~39], [40~79] and [80~-1].
        context.slicePolicy = policy;
        context.slicePolicyValue = value;
        auto manager = std::make_shared<SliceManager>(&context, redirect);
        manager->fileSize = size;
        EXPECT_EQ(manager->createSlices(true), SUCCESSED);
        return manager;
    }

    // Writes the first counts[i] bytes of each slice from content.
    static void fill(SliceManager& manager, const std::string& content, const std::vector<int64_t>& counts) {
        // Each slice is written from its own begin offset in content; slices past counts.size()
        // are left untouched.
        for (size_t i = 0; i < counts.size(); ++i) {
            Slice& slice = *manager.slices[i];
            ASSERT_TRUE(slice.write(content.data() + slice.begin, counts[i])) << "slice " << i;
        }
    }

    Scratch scratch;
    DownloadContext context;
    std::vector<std::string> verbose;
    std::vector<std::string> errors;
};

} // namespace

// The last range always ends at -1. AUTO keeps up to 15 MiB in one slice and cuts larger files
// into 10 MiB pieces. A fixed count of 3 on 100 gives 100/3 = 33 bytes per slice plus a fourth
// slice for the remaining byte, while on 99 it divides exactly. A zero value, or a count larger
// than the size, gives no ranges. An unknown size, or slicing not allowed, gives one whole range.
TEST(SliceTableTest, CutSlices_Table) {
    using R = SliceManager::Range;
    const int64_t MiB = 1024 * 1024;
    struct Row {
        const char* name;
        SlicePolicy policy;
        int64_t value;
        int64_t size;
        bool allow;
        std::vector<R> ranges;
    };
    const Row rows[] = {
        {"auto at 15 MiB: one slice", SLICE_POLICY_AUTO, 0, 15 * MiB, true, {{0, -1}}},
        {"auto one byte more: two",
         SLICE_POLICY_AUTO,
         0,
         15 * MiB + 1,
         true,
         {{0, 10 * MiB - 1}, {10 * MiB, -1}}},
        {"auto 25 MiB",
         SLICE_POLICY_AUTO,
         0,
         25 * MiB,
         true,
         {{0, 10 * MiB - 1}, {10 * MiB, 20 * MiB - 1}, {20 * MiB, -1}}},
        {"auto small file", SLICE_POLICY_AUTO, 0, 100, true, {{0, -1}}},
        {"fixed size 40 on 40: one slice", SLICE_POLICY_FIXED_SIZE, 40, 40, true, {{0, -1}}},
        {"fixed size 40 on 41: two", SLICE_POLICY_FIXED_SIZE, 40, 41, true, {{0, 39}, {40, -1}}},
        {"fixed size 40 on 100", SLICE_POLICY_FIXED_SIZE, 40, 100, true, {{0, 39}, {40, 79}, {80, -1}}},
        {"fixed size 40 on 80", SLICE_POLICY_FIXED_SIZE, 40, 80, true, {{0, 39}, {40, -1}}},
        {"fixed size 0 cuts nothing", SLICE_POLICY_FIXED_SIZE, 0, 100, true, {}},
        {"fixed count 1", SLICE_POLICY_FIXED_COUNT, 1, 100, true, {{0, -1}}},
        {"fixed count 3 on 100",
         SLICE_POLICY_FIXED_COUNT,
         3,
         100,
         true,
         {{0, 32}, {33, 65}, {66, 98}, {99, -1}}},
        {"fixed count 3 on 99", SLICE_POLICY_FIXED_COUNT, 3, 99, true, {{0, 32}, {33, 65}, {66, -1}}},
        {"fixed count 3 on 3", SLICE_POLICY_FIXED_COUNT, 3, 3, true, {{0, 0}, {1, 1}, {2, -1}}},
        {"fixed count 3 on 2 cuts nothing", SLICE_POLICY_FIXED_COUNT, 3, 2, true, {}},
        {"fixed count 0 cuts nothing", SLICE_POLICY_FIXED_COUNT, 0, 100, true, {}},
        {"unknown size", SLICE_POLICY_FIXED_SIZE, 40, -1, true, {{0, -1}}},
        {"slicing not allowed", SLICE_POLICY_FIXED_SIZE, 40, 100, false, {{0, -1}}},
    };
    for (const Row& row : rows) {
        std::vector<R> ranges = SliceManager::cutSlices(row.policy, row.value, row.size, row.allow);
        ASSERT_EQ(ranges.size(), row.ranges.size()) << row.name;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].begin, row.ranges[i].begin) << row.name << ", slice " << i;
            EXPECT_EQ(ranges[i].end, row.ranges[i].end) << row.name << ", slice " << i;
        }
    }
}

// The suffix is appended whatever separator the path uses.
TEST(SliceTableTest, IndexPathFor_AppendsToTheTargetName) {
    EXPECT_EQ(SliceManager::indexPathFor("C:\\Games\\pkg.7z"), "C:\\Games\\pkg.7z.zerodizo");
    EXPECT_EQ(SliceManager::indexPathFor("pkg.7z"), "pkg.7z.zerodizo");
    EXPECT_EQ(SliceManager::indexPathFor("C:/Games/pkg.7z"), "C:/Games/pkg.7z.zerodizo");
}

// The dump line shows end minus begin in parentheses, so [0~39] prints 39, and an open-ended slice
// prints an asterisk.
TEST_F(SliceManagerTest, CreateSlices_ZeroFilledTemporaryFileAndTableDump) {
    auto manager = makeManager(100);

    EXPECT_EQ(readFile(tmpPath()), std::string(100, '\0'));
    ASSERT_EQ(manager->slices.size(), 3u);
    EXPECT_EQ(manager->indexPath, indexPath());
    EXPECT_EQ(manager->slices[2]->index, 2);
    EXPECT_EQ(manager->slices[2]->state, SLICE_IDLE);
    ASSERT_FALSE(verbose.empty());
    EXPECT_EQ(verbose.back(), "<0> [0~39] (39), Disk: 0, Buffer: 0\r\n"
                              "<1> [40~79] (39), Disk: 0, Buffer: 0\r\n"
                              "<2> [80~-1] (*), Disk: 0, Buffer: 0\r\n");
}

// With an unknown size the temporary file exists but holds no bytes.
TEST_F(SliceManagerTest, CreateSlices_UnknownSizeGivesOneSliceOverAnEmptyFile) {
    auto manager = makeManager(-1);
    ASSERT_EQ(manager->slices.size(), 1u);
    EXPECT_EQ(manager->slices[0]->end, -1);
    EXPECT_TRUE(exists(tmpPath()));
    EXPECT_EQ(readFile(tmpPath()), "");
}

// A plain file named blocker stands where a folder is needed, so the .tmp file beside the target
// cannot be created; the error line names that path and the size.
TEST_F(SliceManagerTest, CreateSlices_FailsWhenTheTemporaryFileCannotBeMade) {
    std::string blocker = scratch.path("blocker");
    writeFile(blocker, "x");
    context.targetFilePath = blocker + "\\pkg.7z";
    auto manager = std::make_shared<SliceManager>(&context, kRedirect);
    manager->fileSize = 100;
    EXPECT_EQ(manager->createSlices(true), CREATE_TARGET_FILE_FAILED);
    EXPECT_TRUE(anyLineContains(errors, "[downloader] create temp file failed,code="));
    EXPECT_TRUE(anyLineContains(errors, ", path=" + blocker + "\\pkg.7z.tmp, origin_file_size_=100"));
}

// Keys come out in alphabetical order, and each capacity is the number of bytes written (40, 7,
// 0). update_time is checked only as digits between the clock readings taken around the write.
TEST_F(SliceManagerTest, WriteIndex_BytesExactly) {
    auto manager = makeManager(100);
    manager->contentMd5 = "AbC+/==";
    fill(*manager, pattern(100), {40, 7});

    int64_t before = std::time(nullptr);
    ASSERT_TRUE(manager->writeIndex());
    int64_t after = std::time(nullptr);

    std::string bytes = readFile(indexPath());
    std::string expectedStart =
        std::string(kHeader) + "{\"content_md5\":\"AbC+/==\",\"file_size\":100,\"redirect_url\":\"" +
        kRedirect +
        "\",\"slices\":[{\"begin\":0,\"capacity\":40,\"end\":39},"
        "{\"begin\":40,\"capacity\":7,\"end\":79},{\"begin\":80,\"capacity\":0,\"end\":-1}],"
        "\"target_tmp_file_path\":\"" +
        escapeJson(tmpPath()) + "\",\"update_time\":";
    std::string expectedEnd = ",\"url\":\"" + std::string(kUrl) + "\"}";
    ASSERT_GT(bytes.size(), expectedStart.size() + expectedEnd.size());
    EXPECT_EQ(bytes.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(bytes.substr(bytes.size() - expectedEnd.size()), expectedEnd);
    std::string time =
        bytes.substr(expectedStart.size(), bytes.size() - expectedStart.size() - expectedEnd.size());
    ASSERT_FALSE(time.empty());
    ASSERT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << time;
    EXPECT_GE(std::stoll(time), before);
    EXPECT_LE(std::stoll(time), after);
    // The folder name is written as UTF-8, not escaped.
    EXPECT_NE(bytes.find("\xE6\xB8\xB8\xE6\x88\x8F"), std::string::npos);
    // A successful write leaves no .new file behind.
    EXPECT_FALSE(exists(indexPath() + ".new"));
}

// A folder named like the .new file makes the write fail, the old index stays byte for byte, and
// once the folder is removed the next write succeeds.
TEST_F(SliceManagerTest, WriteIndex_KeepsTheOldIndexWholeWhenTheNewOneCannotBeWritten) {
    auto manager = makeManager(100);
    fill(*manager, pattern(100), {40});
    ASSERT_TRUE(manager->writeIndex());
    std::string old = readFile(indexPath());

    // The new index is written beside the old one first; make that impossible.
    ASSERT_TRUE(CreateDirectoryW(utf8ToUtf16(indexPath() + ".new").c_str(), nullptr));
    fill(*manager, pattern(100), {0, 40});
    EXPECT_FALSE(manager->writeIndex());
    EXPECT_EQ(readFile(indexPath()), old);

    RemoveDirectoryW(utf8ToUtf16(indexPath() + ".new").c_str());
    ASSERT_TRUE(manager->writeIndex());
    EXPECT_NE(readFile(indexPath()), old);
}

TEST_F(SliceManagerTest, WriteIndex_WithoutIndexPathFails) {
    auto manager = makeManager(100);
    manager->indexPath.clear();
    EXPECT_FALSE(manager->writeIndex());
}

// Loaded slices are numbered from 1, whereas createSlices numbers them from 0. contentMd5 takes
// the value passed to loadIndex, and with the fixture's settings the changed md5 is not rejected.
TEST_F(SliceManagerTest, LoadIndex_RebuildsTheTableAndReopensTheTemporaryFile) {
    std::string content = pattern(100);
    {
        auto writer = makeManager(100);
        writer->contentMd5 = "OLD";
        fill(*writer, content, {40, 7});
        ASSERT_TRUE(writer->writeIndex());
    }
    auto manager = std::make_shared<SliceManager>(&context, kRedirect);
    verbose.clear();

    ASSERT_EQ(manager->loadIndex(100, "new"), SUCCESSED);

    EXPECT_EQ(manager->fileSize, 100);
    EXPECT_EQ(manager->contentMd5, "new");
    ASSERT_EQ(manager->slices.size(), 3u);
    const int64_t expected[3][4] = {{1, 0, 39, 40}, {2, 40, 79, 7}, {3, 80, -1, 0}};
    for (int i = 0; i < 3; ++i) {
        const Slice& slice = *manager->slices[i];
        EXPECT_EQ(slice.index, expected[i][0]) << i;
        EXPECT_EQ(slice.begin, expected[i][1]) << i;
        EXPECT_EQ(slice.end, expected[i][2]) << i;
        EXPECT_EQ(slice.capacity, expected[i][3]) << i;
        EXPECT_EQ(slice.state, SLICE_IDLE) << i;
    }
    EXPECT_TRUE(manager->slices[0]->isCompleted());
    EXPECT_FALSE(manager->slices[1]->isCompleted());
    // 40 + 7 bytes already on disk.
    EXPECT_EQ(manager->downloadedSize(), 47);
    EXPECT_TRUE(anyLineContains(verbose, "[downloader] Load exist slice success."));

    // The resumed slice continues right after its bytes on disk.
    ASSERT_TRUE(manager->slices[1]->write(content.data() + 47, 33));
    ASSERT_TRUE(manager->slices[2]->write(content.data() + 80, 20));
    EXPECT_TRUE(manager->slices[2]->isCompleted());
    EXPECT_EQ(manager->finish(false), SUCCESSED);
    EXPECT_EQ(readFile(context.targetFilePath), content);
}

// Each row writes a fresh valid index, edits its JSON, runs its action and then loads. A rejected
// load must leave no slices, no targetFile and fileSize -1, and the index file must stay as it
// was.
TEST_F(SliceManagerTest, LoadIndex_Rejections_Table) {
    using Json = nlohmann::json;
    struct Row {
        const char* name;
        std::function<void(Json&)> editIndex;       // applied to the JSON part
        std::function<void(SliceManagerTest&)> act; // anything else before loading
        int64_t size;
        std::string contentMd5;
        std::string redirect;
        Result result;
    };
    auto noEdit = [](Json&) {};
    auto noAct = [](SliceManagerTest&) {};
    const int64_t now = std::time(nullptr);
    // MD5 comparison ignores case. An update_time older than tmpFileExpiredTime seconds is
    // expired, INT64_MIN included, and -1 never expires. A size other than the stored 100 is
    // expired too. Slices must cover the file with no gap or overlap, and only the last may be
    // open-ended. A capacity may not exceed its slice's length: 40 for slice 1, and 100 - 80 = 20
    // for the open slice.
    const Row rows[] = {
        {"accepted, content md5 differing only in case", noEdit, noAct, 100, "abcd", kRedirect, SUCCESSED},
        {"no index file", noEdit,
         [](SliceManagerTest& t) { DeleteFileW(utf8ToUtf16(t.indexPath()).c_str()); }, 100, "ABCD", kRedirect,
         OPEN_INDEX_FILE_FAILED},
        {"wrong header", noEdit,
         [](SliceManagerTest& t) {
             // Lower-cases the header's first byte; the header must match exactly.
             std::string bytes = readFile(t.indexPath());
             bytes[0] = 'd';
             writeFile(t.indexPath(), bytes);
         },
         100, "ABCD", kRedirect, INVALID_INDEX_FORMAT},
        {"header only", noEdit, [](SliceManagerTest& t) { writeFile(t.indexPath(), kHeader); }, 100, "ABCD",
         kRedirect, INVALID_INDEX_FORMAT},
        {"unreadable JSON", noEdit,
         [](SliceManagerTest& t) { writeFile(t.indexPath(), std::string(kHeader) + "{\"file_size\":"); }, 100,
         "ABCD", kRedirect, INVALID_INDEX_FORMAT},
        {"slice without begin", [](Json& j) { j["slices"][1].erase("begin"); }, noAct, 100, "ABCD", kRedirect,
         INVALID_INDEX_FORMAT},
        {"size as text", [](Json& j) { j["file_size"] = "100"; }, noAct, 100, "ABCD", kRedirect,
         INVALID_INDEX_FORMAT},
        {"capacity as true", [](Json& j) { j["slices"][0]["capacity"] = true; }, noAct, 100, "ABCD",
         kRedirect, INVALID_INDEX_FORMAT},
        {"expired", [now](Json& j) { j["update_time"] = now - 10; },
         [](SliceManagerTest& t) { t.context.tmpFileExpiredTime = 5; }, 100, "ABCD", kRedirect,
         TMP_FILE_EXPIRED},
        {"written at the far past", [](Json& j) { j["update_time"] = INT64_MIN; },
         [](SliceManagerTest& t) { t.context.tmpFileExpiredTime = 5; }, 100, "ABCD", kRedirect,
         TMP_FILE_EXPIRED},
        {"old but never expiring", [now](Json& j) { j["update_time"] = now - 100000; },
         [](SliceManagerTest& t) { t.context.tmpFileExpiredTime = -1; }, 100, "ABCD", kRedirect, SUCCESSED},
        {"size changed", noEdit, noAct, 101, "ABCD", kRedirect, TMP_FILE_EXPIRED},
        {"content md5 changed, check on", noEdit,
         [](SliceManagerTest& t) { t.context.contentMd5Enabled = true; }, 100, "other", kRedirect,
         TMP_FILE_EXPIRED},
        {"content md5 changed, check off", noEdit, noAct, 100, "other", kRedirect, SUCCESSED},
        {"temporary file missing", noEdit,
         [](SliceManagerTest& t) { DeleteFileW(utf8ToUtf16(t.tmpPath()).c_str()); }, 100, "ABCD", kRedirect,
         TMP_FILE_CANNOT_RW},
        {"temporary file path empty", [](Json& j) { j["target_tmp_file_path"] = ""; }, noAct, 100, "ABCD",
         kRedirect, TMP_FILE_CANNOT_RW},
        {"temporary file named elsewhere",
         [](Json& j) { j["target_tmp_file_path"] = j["target_tmp_file_path"].get<std::string>() + ".other"; },
         [](SliceManagerTest& t) { writeFile(t.tmpPath() + ".other", std::string(100, 'o')); }, 100, "ABCD",
         kRedirect, TMP_FILE_CANNOT_RW},
        {"temporary file of another length", noEdit,
         [](SliceManagerTest& t) { writeFile(t.tmpPath(), std::string(101, '\0')); }, 100, "ABCD", kRedirect,
         TMP_FILE_SIZE_ERROR},
        {"redirect changed, check on", noEdit, noAct, 100, "ABCD", "https://other.example/pkg.7z",
         REDIRECT_URL_DIFFERENT},
        {"redirect changed, check off", noEdit,
         [](SliceManagerTest& t) { t.context.redirectedUrlCheckEnabled = false; }, 100, "ABCD",
         "https://other.example/pkg.7z", SUCCESSED},
        {"slices leave a gap", [](Json& j) { j["slices"][1]["begin"] = 41; }, noAct, 100, "ABCD", kRedirect,
         INVALID_INDEX_FORMAT},
        {"slices overlap", [](Json& j) { j["slices"][1]["begin"] = 39; }, noAct, 100, "ABCD", kRedirect,
         INVALID_INDEX_FORMAT},
        {"slices stop short", [](Json& j) { j["slices"].erase(2); }, noAct, 100, "ABCD", kRedirect,
         INVALID_INDEX_FORMAT},
        {"no slices", [](Json& j) { j["slices"] = Json::array(); }, noAct, 100, "ABCD", kRedirect,
         INVALID_INDEX_FORMAT},
        {"open-ended slice before the last", [](Json& j) { j["slices"][0]["end"] = -1; }, noAct, 100, "ABCD",
         kRedirect, INVALID_INDEX_FORMAT},
        {"capacity beyond its slice", [](Json& j) { j["slices"][1]["capacity"] = 41; }, noAct, 100, "ABCD",
         kRedirect, INVALID_INDEX_FORMAT},
        {"capacity beyond an open-ended slice", [](Json& j) { j["slices"][2]["capacity"] = 21; }, noAct, 100,
         "ABCD", kRedirect, INVALID_INDEX_FORMAT},
        {"negative capacity", [](Json& j) { j["slices"][2]["capacity"] = -1; }, noAct, 100, "ABCD", kRedirect,
         INVALID_INDEX_FORMAT},
        {"numbers in floating point",
         [](Json& j) {
             // Floating-point numbers are accepted, and capacity 7.9 is expected to load as 7.
             j["file_size"] = 100.0;
             j["slices"][1]["capacity"] = 7.9;
             j["slices"][1]["begin"] = 40.0;
         },
         noAct, 100, "ABCD", kRedirect, SUCCESSED},
    };
    // Resets the context fields that some rows' actions change.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context.tmpFileExpiredTime = -1;
        context.contentMd5Enabled = false;
        context.redirectedUrlCheckEnabled = true;
        {
            auto writer = makeManager(100);
            writer->contentMd5 = "ABCD";
            fill(*writer, pattern(100), {40, 7});
            ASSERT_TRUE(writer->writeIndex());
        }
        std::string bytes = readFile(indexPath());
        // sizeof includes the terminating null, so subtracting 1 skips exactly the header bytes.
        Json index = Json::parse(bytes.substr(sizeof(kHeader) - 1));
        row.editIndex(index);
        writeFile(indexPath(), kHeader + index.dump());
        row.act(*this);
        // Taken after the action, so the row that deletes the index expects it to stay absent.
        bool indexPresent = exists(indexPath());

        auto manager = std::make_shared<SliceManager>(&context, row.redirect);
        EXPECT_EQ(manager->loadIndex(row.size, row.contentMd5), row.result);

        // Rows that load successfully must find the three slices, slice 1's capacity of 7 and an
        // open temporary file.
        if (row.result == SUCCESSED) {
            ASSERT_EQ(manager->slices.size(), 3u);
            EXPECT_EQ(manager->slices[1]->capacity, 7);
            ASSERT_TRUE(manager->targetFile);
            EXPECT_TRUE(manager->targetFile->isOpen());
        } else {
            EXPECT_TRUE(manager->slices.empty());
            EXPECT_FALSE(manager->targetFile);
            EXPECT_EQ(manager->fileSize, -1);
            EXPECT_EQ(exists(indexPath()), indexPresent) << "a rejected index stays on disk";
        }
    }
}

// One manager is reused across failed loads. Its error lines give the old and new value, and
// "[1,2]" is valid JSON but not an index object, so it goes through the exception path.
TEST_F(SliceManagerTest, LoadIndex_LogsWhySizeAndContentMd5Rejected) {
    {
        auto writer = makeManager(100);
        writer->contentMd5 = "AAAA";
        ASSERT_TRUE(writer->writeIndex());
    }
    auto manager = std::make_shared<SliceManager>(&context, kRedirect);
    EXPECT_EQ(manager->loadIndex(200, "AAAA"), TMP_FILE_EXPIRED);
    EXPECT_TRUE(anyLineContains(errors, "[downloader] File size has changed, tmp file expired: 100 -> 200."));
    context.contentMd5Enabled = true;
    EXPECT_EQ(manager->loadIndex(100, "BBBB"), TMP_FILE_EXPIRED);
    EXPECT_TRUE(
        anyLineContains(errors, "[downloader] Content md5 has changed, tmp file expired: AAAA -> BBBB."));
    writeFile(indexPath(), std::string(kHeader) + "[1,2]");
    EXPECT_EQ(manager->loadIndex(100, "AAAA"), INVALID_INDEX_FORMAT);
    EXPECT_TRUE(anyLineContains(errors, "[downloader] Load exist slice exception: "));
}

// Slice 0 is complete after 40 bytes, so slice 1 comes first and is marked SLICE_TAKEN. A slice in
// SLICE_STARTED is not handed out for either value of the first argument.
TEST_F(SliceManagerTest, TakeSlice_HandsOutIdleUnfinishedSlicesInOrder) {
    auto manager = makeManager(100);
    fill(*manager, pattern(100), {40});

    auto first = manager->takeSlice(false, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index, 1);
    EXPECT_EQ(first->state, SLICE_TAKEN);
    // Marks the last slice as started so that nothing idle and unfinished remains.
    manager->slices[2]->state = SLICE_STARTED; // a transfer that ended unfinished
    EXPECT_FALSE(manager->takeSlice(false, nullptr));
    EXPECT_FALSE(manager->takeSlice(true, nullptr));
}

// Under AUTO, 10 bytes make one slice over the digits. Each row sets what is compared and whether
// the size is known, then reads the result, the error line and whether a digest started.
TEST_F(SliceManagerTest, Verify_Table) {
    struct Row {
        const char* name;
        std::string hashValue;
        int hashType;
        int policy;
        std::string contentMd5;
        bool contentMd5Enabled;
        bool unknownSize;
        int64_t bytes;
        bool quiet;
        bool stop;
        Result result;
        std::string errorLine; // empty: no error line at all
        bool digested;
    };
    const std::string digits = "0123456789";
    // Expected hashes compare regardless of case. A raw type value of 4, or a stop event already
    // set, fails after the digest starts. IF_NO_SIZE verifies only when the size is unknown, and
    // NEVER skips. A short file fails before any digest, and quiet drops its error line.
    // contentMd5 is compared as hex, so a Base64 form never matches.
    const Row rows[] = {
        {"md5 matches", kDigitsMd5, HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "", false, false, 10, false, false,
         SUCCESSED, "", true},
        {"expected hash in upper case", "781E5E245D69B566979B86E28D23F2C7", HASH_TYPE_MD5, HASH_VERIFY_ALWAYS,
         "", false, false, 10, false, false, SUCCESSED, "", true},
        {"crc32 matches", "a684c7c6", HASH_TYPE_CRC32, HASH_VERIFY_ALWAYS, "", false, false, 10, false, false,
         SUCCESSED, "", true},
        {"sha256 matches", "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882",
         HASH_TYPE_SHA256, HASH_VERIFY_ALWAYS, "", false, false, 10, false, false, SUCCESSED, "", true},
        {"mismatch names the expected hash as given", "ABCDEF", HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "", false,
         false, 10, false, false, HASH_VERIFY_NOT_PASS,
         std::string("[downloader] hash verify not pass. temp file hash: ") + kDigitsMd5 +
             ", dst file hash: ABCDEF",
         true},
        {"hash type 4", kDigitsMd5, 4, HASH_VERIFY_ALWAYS, "", false, false, 10, false, false,
         CALCULATE_HASH_FAILED, "[downloader] Calculate temp file hash failed.", true},
        {"stop during the digest", kDigitsMd5, HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "", false, false, 10, false,
         true, CALCULATE_HASH_FAILED, "[downloader] Calculate temp file hash failed.", true},
        {"policy 1 with a known size skips", "ABCDEF", HASH_TYPE_MD5, HASH_VERIFY_IF_NO_SIZE, "", false,
         false, 10, false, false, SUCCESSED, "", false},
        {"policy 1 without size verifies", "ABCDEF", HASH_TYPE_MD5, HASH_VERIFY_IF_NO_SIZE, "", false, true,
         10, false, false, HASH_VERIFY_NOT_PASS, "[downloader] hash verify not pass.", true},
        {"policy 2 skips", "ABCDEF", HASH_TYPE_MD5, HASH_VERIFY_NEVER, "", false, false, 10, false, false,
         SUCCESSED, "", false},
        {"one byte short", kDigitsMd5, HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "", false, false, 9, false, false,
         SLICE_DOWNLOAD_FAILED, "[downloader] Slice total size error.origin_file_size=10,totalDownloaded=9.",
         false},
        {"one byte short, quiet", kDigitsMd5, HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "", false, false, 9, true,
         false, SLICE_DOWNLOAD_FAILED, "", false},
        {"content md5 matches", "", HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "781E5E245D69B566979B86E28D23F2C7",
         true, false, 10, false, false, SUCCESSED, "", true},
        {"content md5 differs", "", HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "00000000000000000000000000000000",
         true, false, 10, false, false, HASH_VERIFY_NOT_PASS, "", true},
        {"content md5 in Base64 never matches", "", HASH_TYPE_MD5, HASH_VERIFY_ALWAYS,
         "eB5eJF1ptWaXm4bijSPyxw==", true, false, 10, false, false, HASH_VERIFY_NOT_PASS, "", true},
        {"content md5 check off", "", HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "00000000000000000000000000000000",
         false, false, 10, false, false, SUCCESSED, "", false},
        {"nothing to compare", "", HASH_TYPE_MD5, HASH_VERIFY_ALWAYS, "", true, false, 10, false, false,
         SUCCESSED, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context.hashValue = row.hashValue;
        context.hashType = static_cast<HashType>(row.hashType);
        context.hashVerifyPolicy = static_cast<HashVerifyPolicy>(row.policy);
        context.contentMd5Enabled = row.contentMd5Enabled;
        // The stop row's event starts out set.
        Event stop(row.stop);
        context.stopEvent = &stop;
        // A size of -1 makes the size unknown for the IF_NO_SIZE rows.
        auto manager = makeManager(row.unknownSize ? -1 : 10, SLICE_POLICY_AUTO, 0);
        manager->contentMd5 = row.contentMd5;
        fill(*manager, digits, {row.bytes});
        // Cleared after createSlices so its dump and lines do not count for the row.
        errors.clear();
        verbose.clear();

        EXPECT_EQ(manager->verify(row.quiet), row.result);

        if (row.errorLine.empty())
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
        else
            EXPECT_TRUE(anyLineContains(errors, row.errorLine))
                << (errors.empty() ? "no error line" : errors[0]);
        // The digest counts as started when its verbose start line appears.
        bool digested = anyLineContains(verbose, "[downloader] Start calculate temp file");
        EXPECT_EQ(digested, row.digested);
        // stop is local to this row, and releasing the files lets the next row's makeManager
        // create the temporary file again.
        context.stopEvent = nullptr;
        manager->releaseFiles();
    }
}

// hashValue is set so that verification passes, and an older file already stands at the target to
// be replaced.
TEST_F(SliceManagerTest, Finish_SuccessLeavesOnlyTheTarget) {
    std::string content = pattern(100);
    context.hashValue = "53064c2dc94d201fa5009ece55a9028d";
    auto manager = makeManager(100);
    writeFile(context.targetFilePath, "an older target");
    fill(*manager, content, {40, 40, 20});

    EXPECT_EQ(manager->finish(true), SUCCESSED);

    EXPECT_EQ(readFile(context.targetFilePath), content);
    EXPECT_FALSE(exists(tmpPath()));
    EXPECT_FALSE(exists(indexPath()));
    EXPECT_FALSE(exists(indexPath() + ".new"));
    // gtest streams the message only on failure, so errors[0] is read only when errors is not
    // empty.
    EXPECT_TRUE(errors.empty()) << errors[0];
}

// Unfinished slices make finish fail; the temporary file keeps the 47 bytes and the index records
// them, so a new manager resumes from 47.
TEST_F(SliceManagerTest, Finish_IncompleteKeepsTemporaryFileAndAnIndexOfWhatIsOnDisk) {
    std::string content = pattern(100);
    auto manager = makeManager(100);
    fill(*manager, content, {40, 7});

    EXPECT_EQ(manager->finish(true), SLICE_DOWNLOAD_FAILED);

    EXPECT_FALSE(exists(context.targetFilePath));
    EXPECT_TRUE(exists(tmpPath()));
    EXPECT_EQ(readFile(tmpPath()).substr(0, 47), content.substr(0, 47));
    auto resumed = std::make_shared<SliceManager>(&context, kRedirect);
    ASSERT_EQ(resumed->loadIndex(100, ""), SUCCESSED);
    EXPECT_EQ(resumed->downloadedSize(), 47);
}

// A mismatching hash leaves no target, keeps the temporary file and leaves it closed.
TEST_F(SliceManagerTest, Finish_HashMismatchKeepsTheTargetAway) {
    context.hashValue = "00000000000000000000000000000000";
    auto manager = makeManager(100);
    fill(*manager, pattern(100), {40, 40, 20});
    EXPECT_EQ(manager->finish(true), HASH_VERIFY_NOT_PASS);
    EXPECT_FALSE(exists(context.targetFilePath));
    EXPECT_TRUE(exists(tmpPath()));
    EXPECT_FALSE(manager->targetFile->isOpen());
}

// A folder in the target's place makes the rename fail. The temporary file and the index both stay
// on disk, so a later manager can load, verify and finish, which also removes the index.
TEST_F(SliceManagerTest, Finish_FailedRenameIsRepeatedByTheNextJob) {
    std::string content = pattern(100);
    auto manager = makeManager(100);
    fill(*manager, content, {40, 40, 20});
    // A folder in the target's place cannot be replaced.
    ASSERT_TRUE(CreateDirectoryW(utf8ToUtf16(context.targetFilePath).c_str(), nullptr));

    EXPECT_EQ(manager->finish(true), RENAME_TMP_FILE_FAILED);
    EXPECT_TRUE(anyLineContains(errors, "[downloader] Rename file failed, GLE: "));
    EXPECT_TRUE(anyLineContains(errors, ", " + tmpPath() + " => " + context.targetFilePath + "."));
    EXPECT_TRUE(exists(tmpPath()));
    EXPECT_TRUE(exists(indexPath()));
    // Releases this manager's files before the next manager opens the same temporary file.
    manager->releaseFiles();

    RemoveDirectoryW(utf8ToUtf16(context.targetFilePath).c_str());
    auto next = std::make_shared<SliceManager>(&context, kRedirect);
    ASSERT_EQ(next->loadIndex(100, ""), SUCCESSED);
    EXPECT_EQ(next->verify(true), SUCCESSED);
    EXPECT_EQ(next->finish(false), SUCCESSED);
    EXPECT_EQ(readFile(context.targetFilePath), content);
    EXPECT_FALSE(exists(indexPath()));
}
