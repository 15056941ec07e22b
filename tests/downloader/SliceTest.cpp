/*
 * Tests the downloader's slice layer from how an HTTP answer is judged, through a Slice's
 * buffering and flushing into the shared ".tmp" target, up to SliceManager's hand-out, index and
 * finish steps and real transfers against a local StandinServer. SliceFixture builds a
 * DownloadContext and a curl multi handle. prepare() makes a SliceManager and cuts slices for a
 * given size and policy, and startNext(), runOneByOne() and runTogether() then take, start and
 * drive those slices through runTransfers. Error and verbose lines are caught in vectors so tests
 * can match exact messages. SliceTransferTest adds a server holding a 3000-byte pattern and a
 * helper listing the GETs it saw.
 */
#include "Slice.h"

#include "DownloadContext.h"
#include "Downloader.h"
#include "DownloaderTestSupport.h"
#include "SliceManager.h"
#include "StandinServer.h"
#include "TargetFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <numeric>
#include <set>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

// A CA that signed nothing the stand-in serves.
const char kUnrelatedCa[] = "-----BEGIN CERTIFICATE-----\n"
                            "MIIBkDCCATWgAwIBAgIUegn81YvBTiLP4CodBx45NJJ25CEwCgYIKoZIzj0EAwIw\n"
                            "HDEaMBgGA1UEAwwRVW5yZWxhdGVkIFRlc3QgQ0EwIBcNMjYxMjEyMDg0OTEzWhgP\n"
                            "MjEyNjExMTgwODQ5MTNaMBwxGjAYBgNVBAMMEVVucmVsYXRlZCBUZXN0IENBMFkw\n"
                            "EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEBDJx3tgZA+NceABC+jPNeO33KOJ4YqAG\n"
                            "9dtB++WCVb++Z2h5h4UK7pK5kY4flNH8lanhdeHwnL9R5YIy1wO+WKNTMFEwHQYD\n"
                            "VR0OBBYEFK0rQJuiseH1q7II+g3PVFxg8PxgMB8GA1UdIwQYMBaAFK0rQJuiseH1\n"
                            "q7II+g3PVFxg8PxgMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSQAwRgIh\n"
                            "APtq1O5Db0YdkwVWdihE+5x8xn+6EBMnbkqksTOzssGiAiEApB8TpHm2NMFBjZ7e\n"
                            "ihV7shsPwlAf4rn18EU5C4hAgO4=\n"
                            "-----END CERTIFICATE-----\n";

// Set as context.hashValue by the tests whose finish() must succeed with the whole 3000-byte
// pattern on disk.
const char kContentMd5[] = "0278a4ee848d7518ad0b3db835f3d5b2"; // MD5 of pattern(3000)

std::string header(const StandinServer::Request& request, const std::string& name) {
    for (const auto& field : request.headers) {
        if (toLowerAscii(field.first) == toLowerAscii(name))
            return field.second;
    }
    return "<none>";
}

// Slices of a file cut by a policy, with the transfers run by the test.
class SliceFixture : public ::testing::Test {
protected:
    // GlobalInit runs before curl_multi_init so the multi handle is made after global setup. Each
    // test gets a fresh context whose output callbacks append to this fixture's vectors.
    void SetUp() override {
        Downloader::GlobalInit();
        multi.reset(curl_multi_init());
        ASSERT_TRUE(multi);
        context.targetFilePath = scratch.path("pkg.bin");
        // Transfer tests replace this through serve(). Tests that only call start() without
        // runTransfers never fetch it.
        context.url = "http://127.0.0.1:9/never-fetched";
        context.errorOutput = [this](const std::string& line) { errors.push_back(line); };
        context.verboseOutput = [this](const std::string& line) { verbose.push_back(line); };
        context.doneEvent.unset();
    }
    // The manager, with the slices and easy handles it holds, is released before the multi handle
    // those handles were added to.
    void TearDown() override {
        manager.reset();
        multi.reset();
    }

    // fileSize is set after construction and before createSlices, because createSlices cuts the
    // slices by it. A size of -1 marks an unknown size. redirect reaches the manager's
    // constructor.
    void prepare(int64_t size, SlicePolicy policy, int64_t value, const std::string& redirect = "") {
        context.slicePolicy = policy;
        context.slicePolicyValue = value;
        manager = std::make_shared<SliceManager>(&context, redirect);
        manager->fileSize = size;
        ASSERT_EQ(manager->createSlices(true), SUCCESSED);
    }

    // takeSlice(false, ...) hands out the next slice without reaping finished ones and returns
    // null once none is left, which ends the loops below. EXPECT is used rather than ASSERT
    // because gtest's ASSERT needs a void function.
    std::shared_ptr<Slice> startNext(int64_t bufferBytes) {
        std::shared_ptr<Slice> slice = manager->takeSlice(false, multi.get());
        if (slice) {
            EXPECT_EQ(slice->start(multi.get(), bufferBytes, -1, context.caPath), SUCCESSED);
        }
        return slice;
    }

    // One transfer after the other, so a fault script meets the first slice.
    std::vector<CURLcode> runOneByOne(int64_t bufferBytes) {
        std::vector<CURLcode> codes;
        // Each pass starts one slice and then runs the multi until that transfer ends. Requests
        // therefore arrive in slice order, and a fault scripted for the first request hits slice
        // 0.
        while (startNext(bufferBytes)) {
            std::vector<CURLcode> done = runTransfers(multi.get());
            codes.insert(codes.end(), done.begin(), done.end());
        }
        return codes;
    }

    // Every slice is taken and started first, then all run at once. Callers compare only the
    // multiset of codes or Range headers, since arrival order is open.
    std::vector<CURLcode> runTogether(int64_t bufferBytes) {
        while (startNext(bufferBytes)) {
        }
        return runTransfers(multi.get());
    }

    // scratch provides the temporary paths. errors and verbose collect the lines the context
    // callbacks pass out.
    Scratch scratch;
    DownloadContext context;
    UniqueCurlMulti multi;
    std::shared_ptr<SliceManager> manager;
    std::vector<std::string> errors;
    std::vector<std::string> verbose;
};

// Whole-line match only: a line that merely contains text does not count.
bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace

// Each row gives the status, the Content-Range, the body length, the asked range (last -1 for an
// open end) and the file size (-1 when unknown). Example: "206 ending early" answers 40-90 where
// 40-99 was asked, so it does not fit.
TEST(SliceAnswerTest, AnswerFitsSlice_Table) {
    struct Row {
        const char* name;
        long status;
        const char* range;
        int64_t length;
        int64_t from;
        int64_t last;
        int64_t fileSize;
        bool fits;
    };
    // A 200 fits only a slice that asked from offset 0 to the open end. "200 for a resumed
    // request" asked from 5, so the whole-file bytes would start 5 bytes off.
    const Row rows[] = {
        {"206 for the bounded range", 206, "bytes 40-99/200", 60, 40, 99, 200, true},
        {"206 for the open end", 206, "bytes 105-199/200", 95, 105, -1, 200, true},
        {"206 open end, size unknown", 206, "bytes 105-199/200", 95, 105, -1, -1, true},
        {"206 open end, total unknown", 206, "bytes 105-199/*", 95, 105, -1, 200, true},
        {"206 upper-case unit", 206, "BYTES 40-99/200", 60, 40, 99, 200, true},
        {"206 from another offset", 206, "bytes 0-99/200", 100, 40, 99, 200, false},
        {"206 ending early", 206, "bytes 40-90/200", 51, 40, 99, 200, false},
        {"206 ending late", 206, "bytes 40-150/200", 111, 40, 99, 200, false},
        {"206 of a file of another size", 206, "bytes 40-99/300", 60, 40, 99, 200, false},
        {"206 open end short of the file", 206, "bytes 105-150/200", 46, 105, -1, 200, false},
        {"206 without Content-Range", 206, "", 60, 40, 99, 200, false},
        {"206 with garbage range", 206, "bytes 40-x/200", 60, 40, 99, 200, false},
        {"206 with several ranges", 206, "bytes 40-99/200, 0-1/200", 60, 40, 99, 200, false},
        {"200 for the whole file", 200, "", 200, 0, -1, 200, true},
        {"200 whole file, size unknown", 200, "", -1, 0, -1, -1, true},
        {"200 whole file of another size", 200, "", 300, 0, -1, 200, false},
        {"200 for a bounded slice at 0", 200, "", 200, 0, 99, 200, false},
        {"200 for a resumed request", 200, "", 200, 5, -1, 200, false},
        {"200 for a later slice", 200, "", 200, 100, -1, 200, false},
        {"404 error page", 404, "", 20, 0, -1, 200, false},
        {"416 not satisfiable", 416, "bytes */200", 0, 40, 99, 200, false},
        {"500 error page", 500, "", 20, 40, 99, 200, false},
    };
    // The row name goes into the failure message, so a failing row can be picked out of the table.
    for (const Row& row : rows)
        EXPECT_EQ(answerFitsSlice(row.status, row.range, row.length, row.from, row.last, row.fileSize),
                  row.fits)
            << row.name;
}

// capacity counts bytes already in the file and buffered counts bytes still held. Example: with a
// 100-byte buffer, 80 is held; then 30 does not fit, so the 80 are flushed (capacity 80) and the
// 30 are held.
TEST_F(SliceFixture, Write_BuffersAndFlushesAcrossTheBufferBoundary) {
    struct Row {
        const char* name;
        int64_t bufferBytes;
        std::vector<int64_t> writes;
        int64_t capacity; // after the writes, before the final flush
        int64_t buffered;
    };
    // "larger than the buffer": 80 is held, then 150 exceeds the buffer, so the 80 are flushed and
    // the 150 go straight to the file, giving 230 and 0 held. "exactly full" stays held rather
    // than being flushed.
    const Row rows[] = {
        {"fits in the buffer", 100, {80}, 0, 80},
        {"overflow flushes, then buffers", 100, {80, 30}, 80, 30},
        {"exactly full", 100, {100}, 0, 100},
        {"one byte past full", 100, {100, 1}, 100, 1},
        {"larger than the buffer goes straight to the file", 100, {80, 150}, 230, 0},
        {"no buffer writes straight", 0, {30, 20}, 50, 0},
        {"pieces of libcurl's size", 4096, {1000, 1000, 1000, 1000, 1000}, 4000, 1000},
    };
    const std::string content = pattern(10000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepare(10000, SLICE_POLICY_FIXED_SIZE, 5000);
        // This slice begins at 5000, so bytes landing at the wrong offset would show up in the
        // file.
        std::shared_ptr<Slice> slice = manager->slices[1]; // [5000, end]: offsets show
        const size_t begin = static_cast<size_t>(slice->begin);
        // The state is set by hand, as takeSlice would set it, because start() is called directly
        // here.
        slice->state = SLICE_TAKEN;
        ASSERT_EQ(slice->start(multi.get(), row.bufferBytes, -1, ""), SUCCESSED);
        EXPECT_EQ(slice->bufferSize, row.bufferBytes);
        size_t at = begin;
        for (int64_t n : row.writes) {
            EXPECT_TRUE(slice->write(content.data() + at, n));
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(slice->capacity, row.capacity);
        EXPECT_EQ(slice->buffered, row.buffered);
        // downloadedSize counts buffered bytes as well as bytes on disk.
        EXPECT_EQ(manager->downloadedSize(), row.capacity + row.buffered);

        EXPECT_TRUE(slice->flush());
        EXPECT_EQ(slice->capacity, static_cast<int64_t>(at - begin));
        EXPECT_EQ(slice->buffered, 0);
        // The file is the full 10000 bytes even before the writes finish. Everything outside the
        // written span must still be zero.
        std::string onDisk = readFile(context.targetFilePath + ".tmp");
        ASSERT_EQ(onDisk.size(), content.size());
        EXPECT_EQ(onDisk.substr(begin, at - begin), content.substr(begin, at - begin));
        EXPECT_EQ(onDisk.substr(at), std::string(content.size() - at, '\0'));
        EXPECT_EQ(onDisk.substr(0, begin), std::string(begin, '\0'));
        // The manager is dropped so the next row's prepare() builds a new one over the same target
        // path.
        manager.reset();
    }
}

// The buffer is the smaller of the offer and the bytes the slice still lacks (length minus
// capacity). Example: a 3000-byte file with 1500 on disk and 20 MiB offered gets 1500. With the
// size unknown there is no cap.
TEST_F(SliceFixture, Start_BufferIsCappedAtTheBytesTheSliceStillLacks) {
    struct Row {
        const char* name;
        int64_t fileSize;
        int64_t sliceSize; // 0: the AUTO policy
        int64_t onDisk;    // capacity of the first slice before the start
        int64_t offered;
        int64_t bufferSize;
    };
    const int64_t cache = 20 * 1024 * 1024;
    const Row rows[] = {
        {"small file, whole cache offered", 3000, 0, 0, cache, 3000},
        {"small file, half of it on disk", 3000, 0, 1500, cache, 1500},
        {"bounded slice", 10000, 4000, 0, cache, 4000},
        {"share smaller than the slice", 10000, 4000, 0, 1000, 1000},
        {"size unknown: no cap", -1, 0, 0, 1 << 20, 1 << 20},
        {"no buffer asked", 3000, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prepare(row.fileSize, row.sliceSize == 0 ? SLICE_POLICY_AUTO : SLICE_POLICY_FIXED_SIZE,
                row.sliceSize);
        std::shared_ptr<Slice> slice = manager->slices[0];
        slice->capacity = row.onDisk;
        ASSERT_EQ(slice->start(multi.get(), row.offered, -1, ""), SUCCESSED);
        EXPECT_EQ(slice->bufferSize, row.bufferSize);
        manager.reset();
    }
}

// The slices are [0, 99] and [100, 199]. The first has a 500-byte buffer, while the second is
// never started, so its bufferSize stays 0 and its writes go straight to the file.
TEST_F(SliceFixture, Write_CompleteBeforeFlushAndNeverPastTheEnd) {
    const std::string content = pattern(200);
    prepare(200, SLICE_POLICY_FIXED_SIZE, 100);
    std::shared_ptr<Slice> first = manager->slices[0];  // [0, 99]
    std::shared_ptr<Slice> second = manager->slices[1]; // [100, end]
    ASSERT_EQ(first->start(multi.get(), 500, -1, ""), SUCCESSED);

    EXPECT_TRUE(first->write(content.data(), 90));
    EXPECT_FALSE(first->isCompleted());
    // 90 bytes are held and 20 more arrive, but only 10 fit before byte 99. Those 10 are kept,
    // making 100, and the call returns false.
    EXPECT_FALSE(first->write(content.data() + 90, 20)) << "ten bytes too many";
    EXPECT_EQ(first->buffered, 100);
    EXPECT_TRUE(first->isCompleted()) << "complete while still buffered";

    EXPECT_FALSE(second->write(content.data() + 100, 150)) << "no buffer: fifty bytes too many";
    EXPECT_EQ(second->capacity, 100);
    EXPECT_TRUE(second->isCompleted());

    EXPECT_TRUE(first->flush());
    // The second slice already wrote its 100 bytes straight to the file, so flushing the first
    // slice's 100 completes the whole 200.
    EXPECT_EQ(readFile(context.targetFilePath + ".tmp"), content);
}

// The first write holds 80 bytes in a 100-byte buffer. The next 30 force a flush into a closed
// file.
TEST_F(SliceFixture, Write_AfterARefusedWriteDropsBytesInsteadOfShiftingThem) {
    const std::string content = pattern(1000);
    prepare(1000, SLICE_POLICY_AUTO, 0);
    std::shared_ptr<Slice> slice = manager->slices[0];
    ASSERT_EQ(slice->start(multi.get(), 100, -1, ""), SUCCESSED);
    ASSERT_TRUE(slice->write(content.data(), 80));

    manager->targetFile->close(); // the file refuses the flush of the 80 buffered bytes
    // The failed flush discards the 80 held bytes, so nothing is on disk or held afterwards.
    EXPECT_FALSE(slice->write(content.data() + 80, 30));
    EXPECT_EQ(slice->capacity, 0);
    EXPECT_EQ(slice->buffered, 0);

    // Even once the file takes writes again, later bytes would land 110 bytes
    // too early; they are dropped, and the slice stays unfinished.
    ASSERT_TRUE(manager->targetFile->open());
    // These bytes belong after offset 110 but the slice still expects offset 0, so they are
    // refused rather than written at the wrong place.
    EXPECT_FALSE(slice->write(content.data() + 110, 200));
    EXPECT_TRUE(slice->flush());
    EXPECT_EQ(slice->capacity, 0);
    EXPECT_EQ(readFile(context.targetFilePath + ".tmp"), std::string(1000, '\0'));
    // verify finds the slice with no bytes on disk and reports it as failed.
    EXPECT_EQ(manager->verify(true), SLICE_DOWNLOAD_FAILED);
}

// 30 bytes sit in a 64-byte buffer when the file is closed, so finish() cannot write them out.
TEST_F(SliceFixture, Finish_ReportsABufferThatCannotReachTheFile) {
    prepare(100, SLICE_POLICY_AUTO, 0);
    std::shared_ptr<Slice> slice = manager->slices[0];
    ASSERT_EQ(slice->start(multi.get(), 64, -1, ""), SUCCESSED);
    ASSERT_TRUE(slice->write(pattern(30).data(), 30));
    manager->targetFile->close();

    EXPECT_EQ(manager->finish(true), FLUSH_TMP_FILE_FAILED);
    ASSERT_FALSE(errors.empty());
    // The line names the slice index and reads 0/30 for the 30 bytes it held.
    EXPECT_EQ(errors[0], "[downloader] Slice[0] flush to disk failed: 0/30");
}

// Slices are [0, 39], [40, 79] and [80, end]. The first is filled completely but only buffered.
TEST_F(SliceFixture, TakeSlice_WithReapingReleasesCompletedTransfers) {
    prepare(100, SLICE_POLICY_FIXED_SIZE, 40);
    std::shared_ptr<Slice> first = manager->takeSlice(true, multi.get());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->start(multi.get(), 64, -1, ""), SUCCESSED);
    ASSERT_TRUE(first->write(pattern(40).data(), 40));
    ASSERT_EQ(first->buffered, 40);

    // Taking with reaping flushes the completed first slice and frees its handle and buffer before
    // the next slice is handed out.
    std::shared_ptr<Slice> second = manager->takeSlice(true, multi.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->index, 1);
    EXPECT_FALSE(first->handle);
    EXPECT_EQ(first->capacity, 40) << "flushed before its buffer went";
    EXPECT_EQ(first->bufferSize, 0);
    EXPECT_EQ(first->buffered, 0);
    EXPECT_EQ(manager->slices[2]->state, SLICE_IDLE) << "the walk stops at the slice it hands out";
    EXPECT_EQ(readFile(context.targetFilePath + ".tmp").substr(0, 40), pattern(40));
}

// Two slices: [0, 49] and [50, 99]. 30 bytes of the first are only buffered when writeIndex runs,
// so its entry still shows capacity 0.
TEST_F(SliceFixture, WriteIndex_CountsOnlyBytesOnDisk) {
    prepare(100, SLICE_POLICY_FIXED_SIZE, 50);
    std::shared_ptr<Slice> slice = manager->slices[0];
    ASSERT_EQ(slice->start(multi.get(), 64, -1, ""), SUCCESSED);
    ASSERT_TRUE(slice->write(pattern(30).data(), 30));
    ASSERT_TRUE(manager->writeIndex());
    EXPECT_NE(readFile(manager->indexPath).find("{\"begin\":0,\"capacity\":0,\"end\":49}"),
              std::string::npos);

    // After updateIndex the entry reads capacity 30, so the test expects updateIndex to record
    // those 30 bytes as on the disk.
    manager->updateIndex();
    EXPECT_NE(readFile(manager->indexPath).find("{\"begin\":0,\"capacity\":30,\"end\":49}"),
              std::string::npos);
}

class SliceTransferTest : public SliceFixture {
protected:
    void SetUp() override {
        SliceFixture::SetUp();
        content = pattern(3000);
        // A TLS handshake under Wine on a loaded machine can outlast the 3 s default.
        context.networkConnectionTimeout = 30000;
    }
    // The content is put under path on the "cdn" host, and context.url points there.
    void serve(const std::string& path) {
        server.putFile(path, content);
        context.url = server.url("cdn", path);
    }
    // Only GETs for this exact path are kept, in the order requests() returns them.
    std::vector<StandinServer::Request> gets(const std::string& path) const {
        std::vector<StandinServer::Request> found;
        for (const auto& request : server.requests("cdn")) {
            if (request.method == "GET" && request.path == path)
                found.push_back(request);
        }
        return found;
    }

    StandinServer server;
    std::string content;
};

// 3000 bytes cut at 1024 give [0, 1023], [1024, 2047] and [2048, end], so the last slice has 952
// bytes and asks with an open end. Each 700-byte buffer is smaller than its slice, so every slice
// flushes more than once.
TEST_F(SliceTransferTest, ParallelSlicesDownloadVerifyAndLeaveOnlyTheTarget) {
    serve("/pkg/parallel.bin");
    context.hashValue = kContentMd5;
    prepare(3000, SLICE_POLICY_FIXED_SIZE, 1024, context.url);

    std::vector<CURLcode> codes = runTogether(700);

    EXPECT_EQ(codes, std::vector<CURLcode>(3, CURLE_OK));
    EXPECT_EQ(manager->downloadedSize(), 3000);
    EXPECT_EQ(manager->slices[0]->contentLength, 1024);
    EXPECT_EQ(manager->slices[2]->contentLength, 952);
    EXPECT_TRUE(std::any_of(verbose.begin(), verbose.end(), [](const std::string& line) {
        return line.rfind("[downloader debug info]:", 0) == 0;
    }));
    // A successful finish leaves only the target: the ".tmp" file and the other work files are
    // gone.
    EXPECT_EQ(manager->finish(true), SUCCESSED);
    EXPECT_EQ(readFile(context.targetFilePath), content);
    EXPECT_FALSE(exists(context.targetFilePath + ".tmp"));
    EXPECT_FALSE(exists(context.targetFilePath + ".zerodizo"));
    EXPECT_FALSE(exists(context.targetFilePath + ".zerodizo.new"));

    // A multiset is used because the three parallel requests may arrive in any order.
    std::multiset<std::string> ranges;
    for (const auto& request : gets("/pkg/parallel.bin")) {
        ranges.insert(header(request, "Range"));
        EXPECT_EQ(header(request, "User-Agent"), "Quenlora/1.0.0 (Windows; PC)");
    }
    EXPECT_EQ(ranges, (std::multiset<std::string>{"bytes=0-1023", "bytes=1024-2047", "bytes=2048-"}));
}

TEST_F(SliceTransferTest, ResumedSlicesAskOnlyForTheirMissingBytes) {
    serve("/pkg/resume.bin");
    prepare(200, SLICE_POLICY_FIXED_SIZE, 100);
    // The served file is cut to 200 bytes after serve(). putFile on the same path replaces what
    // the server holds.
    content = content.substr(0, 200);
    server.putFile("/pkg/resume.bin", content);
    // Slice 0 [0, 99] already has 40 bytes and slice 1 [100, end] has 5, so they should ask for
    // 40-99 and 105 onward.
    manager->slices[0]->capacity = 40;
    manager->slices[1]->capacity = 5;

    // A buffer of 0 sends every received byte straight to the file.
    std::vector<CURLcode> codes = runOneByOne(0);

    EXPECT_EQ(codes, std::vector<CURLcode>(2, CURLE_OK));
    std::vector<StandinServer::Request> requests = gets("/pkg/resume.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(header(requests[0], "Range"), "bytes=40-99");
    EXPECT_EQ(header(requests[1], "Range"), "bytes=105-");
    std::string onDisk = readFile(context.targetFilePath + ".tmp");
    EXPECT_EQ(onDisk.substr(40, 60), content.substr(40, 60));
    EXPECT_EQ(onDisk.substr(105), content.substr(105));
    // Bytes 0-39 were counted as already on disk, so they are never fetched and stay zero.
    EXPECT_EQ(onDisk.substr(0, 40), std::string(40, '\0'));
    EXPECT_TRUE(hasLine(verbose, "[downloader] CURLOPT_RANGE: 40-99."));
    // A bounded slice asks through CURLOPT_RANGE, while an open-ended one resumes through
    // CURLOPT_RESUME_FROM_LARGE.
    EXPECT_TRUE(hasLine(verbose, "[downloader] CURLOPT_RESUME_FROM_LARGE: 105."));
}

// AUTO makes a single slice from 0 to the open end for 3000 bytes. A 200 carrying the whole file
// therefore fits it.
TEST_F(SliceTransferTest, AWholeFileSliceTakesA200) {
    serve("/pkg/whole.bin");
    server.setFaults("cdn", "/pkg/whole.bin", nlohmann::json::array({{{"ignore_range", true}}}));
    context.hashValue = kContentMd5;
    prepare(3000, SLICE_POLICY_AUTO, 0);

    EXPECT_EQ(runOneByOne(16384), std::vector<CURLcode>{CURLE_OK});
    EXPECT_EQ(manager->finish(true), SUCCESSED);
    EXPECT_EQ(readFile(context.targetFilePath), content);
}

// The fault redirects the first request on moved.bin to real.bin. Slice 0's Range must survive the
// redirect, and the answer from real.bin is the one checked.
TEST_F(SliceTransferTest, ARedirectedSliceChecksTheFinalAnswer) {
    server.putFile("/pkg/real.bin", content);
    context.url = server.url("cdn", "/pkg/moved.bin");
    server.setFaults("cdn", "/pkg/moved.bin", nlohmann::json::array({{{"redirect", "/pkg/real.bin"}}}));
    server.putFile("/pkg/moved.bin", content);
    context.hashValue = kContentMd5;
    prepare(3000, SLICE_POLICY_FIXED_SIZE, 1024);

    EXPECT_EQ(runOneByOne(512), std::vector<CURLcode>(3, CURLE_OK));
    EXPECT_EQ(manager->finish(true), SUCCESSED);
    EXPECT_EQ(readFile(context.targetFilePath), content);
    std::vector<StandinServer::Request> followed = gets("/pkg/real.bin");
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(header(followed[0], "Range"), "bytes=0-1023");
}

TEST_F(SliceTransferTest, AnswersThatDoNotFitTheRangeNeverReachTheFile) {
    struct Row {
        const char* name;
        nlohmann::json faults; // for the first request only
        // Fault rows spoil only slice 0, which is the first request under runOneByOne. Canned rows
        // give every GET the same answer, so all three slices get it.
        int cannedStatus;      // 0: none; otherwise every GET gets this answer
        StandinServer::Headers canned;
        std::vector<bool> good; // which slices end complete
    };
    using nlohmann::json;
    const Row rows[] = {
        {"range ignored: 200 with the whole file",
         json::array({{{"ignore_range", true}}}),
         0,
         {},
         {false, true, true}},
        {"error page 500",
         json::array({{{"status", 500}, {"body", "<html>server error</html>"}}}),
         0,
         {},
         {false, true, true}},
        {"error page 404", json::array({{{"status", 404}}}), 0, {}, {false, true, true}},
        {"416 without body", json::array({{{"status", 416}, {"body", ""}}}), 0, {}, {false, true, true}},
        {"206 for another range",
         json(),
         206,
         {{"Content-Range", "bytes 1-1024/3000"}},
         {false, false, false}},
        {"206 of a file of another size",
         json(),
         206,
         {{"Content-Range", "bytes 0-1023/5000"}},
         {false, false, false}},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = "/pkg/fault" + std::to_string(rowNumber++) + ".bin";
        serve(path);
        if (!row.faults.is_null())
            server.setFaults("cdn", path, row.faults);
        if (row.cannedStatus != 0)
            server.setResponse("cdn", "GET", path, row.cannedStatus, std::string(1024, 'X'), row.canned);
        // The hash is cleared so finish() fails only because of the slices.
        context.hashValue.clear();
        prepare(3000, SLICE_POLICY_FIXED_SIZE, 1024);

        std::vector<CURLcode> codes = runOneByOne(512);

        ASSERT_EQ(codes.size(), 3u);
        int64_t expectedBytes = 0;
        std::string onDisk = readFile(context.targetFilePath + ".tmp");
        for (size_t i = 0; i < 3; ++i) {
            const Slice& slice = *manager->slices[i];
            int64_t length = slice.length();
            std::string region = onDisk.substr(static_cast<size_t>(slice.begin), static_cast<size_t>(length));
            if (row.good[i]) {
                expectedBytes += length;
                EXPECT_EQ(codes[i], CURLE_OK) << "slice " << i;
                EXPECT_EQ(region,
                          content.substr(static_cast<size_t>(slice.begin), static_cast<size_t>(length)));
            } else {
                EXPECT_NE(codes[i], CURLE_OK) << "slice " << i;
                // A rejected answer leaves nothing behind, neither on disk nor in the buffer.
                EXPECT_EQ(slice.capacity + slice.buffered, 0) << "slice " << i;
                EXPECT_EQ(region, std::string(static_cast<size_t>(length), '\0')) << "slice " << i;
            }
        }
        // Only the good slices' lengths count. Example: 1024 + 952 = 1976 when slices 1 and 2
        // succeed.
        EXPECT_EQ(manager->downloadedSize(), expectedBytes);
        EXPECT_EQ(manager->finish(true), SLICE_DOWNLOAD_FAILED);
        EXPECT_FALSE(exists(context.targetFilePath));
        manager.reset();
    }
}

// The first request is cut after 100 bytes. Slices 1 and 2 finish whole, giving 100 + 1024 + 952
// bytes on disk.
TEST_F(SliceTransferTest, ADroppedTransferResumesFromTheIndex) {
    serve("/pkg/drop.bin");
    server.setFaults("cdn", "/pkg/drop.bin", nlohmann::json::array({{{"drop_after", 100}}}));
    context.hashValue = kContentMd5;
    prepare(3000, SLICE_POLICY_FIXED_SIZE, 1024);

    std::vector<CURLcode> codes = runOneByOne(4096);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_NE(codes[0], CURLE_OK);
    EXPECT_EQ(manager->finish(true), SLICE_DOWNLOAD_FAILED);
    EXPECT_FALSE(exists(context.targetFilePath));
    manager.reset();

    // The next job continues from what reached the disk.
    manager = std::make_shared<SliceManager>(&context, "");
    // loadIndex rebuilds the slices from the index the failed job left behind. Only slice 0 still
    // lacks bytes, so a single transfer runs.
    ASSERT_EQ(manager->loadIndex(3000, ""), SUCCESSED);
    EXPECT_EQ(manager->downloadedSize(), 100 + 1024 + 952);
    EXPECT_EQ(runOneByOne(4096), std::vector<CURLcode>{CURLE_OK});
    EXPECT_EQ(manager->finish(true), SUCCESSED);
    EXPECT_EQ(readFile(context.targetFilePath), content);
    std::vector<StandinServer::Request> requests = gets("/pkg/drop.bin");
    // Three requests came from the first job and one from the second, which asks only for
    // 100-1023.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(header(requests[3], "Range"), "bytes=100-1023");
}

// The CA file cannot verify the server's certificate, so curl ends the handshake before any HTTP
// request is sent.
TEST_F(SliceTransferTest, AServerTheCaDoesNotVouchForIsRefused) {
    serve("/pkg/tls.bin");
    context.caPath = scratch.path("unrelated-ca.pem");
    writeFile(context.caPath, kUnrelatedCa);
    prepare(3000, SLICE_POLICY_AUTO, 0);

    EXPECT_EQ(runOneByOne(0), std::vector<CURLcode>{CURLE_PEER_FAILED_VERIFICATION});
    EXPECT_EQ(manager->downloadedSize(), 0);
    EXPECT_TRUE(gets("/pkg/tls.bin").empty());
}

// Slice 0 is an open-ended whole-file slice resumed at 100, and the server ignores Range. Its 200
// answer does not fit, as in the "200 for a resumed request" table row.
TEST_F(SliceTransferTest, AResumedWholeFileSliceAnsweredWithTheWholeFileStartsOverNextTime) {
    serve("/pkg/norange.bin");
    server.setFaults("cdn", "/pkg/norange.bin",
                     nlohmann::json::array({{{"ignore_range", true}, {"times", 0}}}));
    context.hashValue = kContentMd5;
    prepare(3000, SLICE_POLICY_AUTO, 0);
    manager->slices[0]->capacity = 100; // left by an earlier job

    std::vector<CURLcode> codes = runOneByOne(4096);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_NE(codes[0], CURLE_OK);
    // The refused answer also drops the 100 bytes counted earlier, so the index records nothing on
    // disk.
    EXPECT_EQ(manager->downloadedSize(), 0);
    EXPECT_EQ(readFile(context.targetFilePath + ".tmp"), std::string(3000, '\0'));
    EXPECT_EQ(manager->finish(true), SLICE_DOWNLOAD_FAILED);
    EXPECT_FALSE(exists(context.targetFilePath));
    manager.reset();

    // The next job asks for the whole file, which this server does serve.
    manager = std::make_shared<SliceManager>(&context, "");
    ASSERT_EQ(manager->loadIndex(3000, ""), SUCCESSED);
    EXPECT_EQ(runOneByOne(4096), std::vector<CURLcode>{CURLE_OK});
    EXPECT_EQ(manager->finish(true), SUCCESSED);
    EXPECT_EQ(readFile(context.targetFilePath), content);
    std::vector<StandinServer::Request> requests = gets("/pkg/norange.bin");
    ASSERT_EQ(requests.size(), 2u);
    // With nothing on disk, the second job asks without a Range and the whole-file 200 fits.
    EXPECT_EQ(header(requests[0], "Range"), "bytes=100-");
    EXPECT_EQ(header(requests[1], "Range"), "<none>");
}

// The canned 206 claims 0-1023 but carries 2000 bytes. Slice 0 [0, 1023] must keep exactly 1024 of
// them.
TEST_F(SliceTransferTest, AnAnswerLongerThanItsRangeStopsAtTheSliceEnd) {
    serve("/pkg/long.bin");
    server.setResponse("cdn", "GET", "/pkg/long.bin", 206, std::string(2000, 'X'),
                       {{"Content-Range", "bytes 0-1023/3000"}});
    prepare(3000, SLICE_POLICY_FIXED_SIZE, 1024);

    ASSERT_TRUE(startNext(512));
    std::vector<CURLcode> codes = runTransfers(multi.get());

    // Only the count is checked, because the code for an over-long body is left open here.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(manager->slices[0]->capacity + manager->slices[0]->buffered, 1024);
    EXPECT_TRUE(manager->slices[0]->flush());
    std::string onDisk = readFile(context.targetFilePath + ".tmp");
    EXPECT_EQ(onDisk.substr(0, 1024), std::string(1024, 'X'));
    EXPECT_EQ(onDisk.substr(1024), std::string(3000 - 1024, '\0')) << "written past the slice";
}

// Each row runs a whole Downloader job with three threads. The faults spoil the file-information
// request and then, with times 0, answer later requests with an error.
TEST_F(SliceTransferTest, AJobFedAnswersThatDoNotFitNeverReportsAGoodFile) {
    using nlohmann::json;
    struct Row {
        const char* name;
        json faults; // the first request of a sized job is the file-information request
        SlicePolicy policy;
        int64_t value;
    };
    const Row rows[] = {
        {"error page for the whole-file slice",
         json::array(
             {{{"ignore_range", true}}, {{"status", 500}, {"body", "<html>busy</html>"}, {"times", 0}}}),
         SLICE_POLICY_FIXED_COUNT, 1},
        {"error page with status 200",
         json::array(
             {{{"ignore_range", true}}, {{"status", 200}, {"body", "<html>busy</html>"}, {"times", 0}}}),
         SLICE_POLICY_FIXED_COUNT, 1},
        {"error page, size not given", json::array({{{"no_length", true}}, {{"status", 404}, {"times", 0}}}),
         SLICE_POLICY_FIXED_COUNT, 1},
        {"error page, unsized job", json::array({{{"status", 404}, {"times", 0}}}), SLICE_POLICY_UNSIZED, 0},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = "/pkg/job" + std::to_string(rowNumber++) + ".bin";
        serve(path);
        server.setFaults("cdn", path, row.faults);
        // The name uses rowNumber after its increment, which still gives each row its own target.
        std::string target = scratch.path("job" + std::to_string(rowNumber) + ".bin");
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(context.networkConnectionTimeout);
        ASSERT_EQ(downloader.setSlicePolicy(row.policy, row.value), SUCCESSED);
        ASSERT_EQ(downloader.setThreadNum(3), SUCCESSED);

        std::shared_future<Result> result = downloader.start(context.url, target, nullptr, nullptr, nullptr);
        // The wait is bounded so that a hanging job fails the row instead of blocking the run.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(90)), std::future_status::ready);

        EXPECT_EQ(result.get(), SLICE_DOWNLOAD_FAILED);
        EXPECT_FALSE(exists(target));
        // A request must reach the path, so the failure comes from the transfers and not from an
        // earlier setup step.
        EXPECT_FALSE(gets(path).empty()) << "no transfer was tried";
    }
}
