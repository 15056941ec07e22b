/*
 * Runs whole Downloader jobs against a local StandinServer: refused starts, calls made outside a
 * job, parallel ranged transfers, pause and resume, stop, destruction mid-job, OpenSSL state left
 * by job threads, the speed cap, and a restart after the process is killed. Each test serves a
 * pattern file through the fixture's serve and starts a job with JobWatcher callbacks or its own
 * lambdas. It then waits on the returned shared_future with a ceiling. Checks cover the result
 * code, the target's bytes, the GETs the server logged and, for cut-short jobs, the slices in the
 * resume index. The kill test runs this executable again as a child limited to the disabled child
 * test.
 */
#include "Downloader.h"

#include "DownloaderTestSupport.h"
#include "HashFunctions.h"
#include "JobWatcher.h"
#include "SliceManager.h"
#include "StandinServer.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

// Waits at most the ceiling, so a hung job fails the assertion instead of blocking the run.
// Returns true only when the future holds a value.
bool ready(const std::shared_future<Result>& future, std::chrono::seconds ceiling = kTransferCeiling) {
    return future.wait_for(ceiling) == std::future_status::ready;
}

// Keeps only GET requests logged for the cdn host and skips the first from entries. A test records
// requests("cdn").size() before a step and passes it here to see only what came after. The counts
// it returns are therefore counts of transfers, and requests with other methods are left out.
std::vector<StandinServer::Request> gets(const StandinServer& server, size_t from = 0) {
    std::vector<StandinServer::Request> all = server.requests("cdn");
    std::vector<StandinServer::Request> found;
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].method == "GET")
            found.push_back(all[i]);
    }
    return found;
}

// {begin, end, capacity} of every slice of a resume index.
std::vector<std::array<int64_t, 3>> indexSlices(const std::string& indexPath) {
    // Text no longer than the fixed header yields no slices instead of a parse error. Otherwise
    // the JSON after the header must hold a slices array whose entries each have begin, end and
    // capacity, or at() throws.
    std::string text = readFile(indexPath);
    std::vector<std::array<int64_t, 3>> slices;
    if (text.size() <= SliceManager::kIndexHeaderLength)
        return slices;
    nlohmann::json index = nlohmann::json::parse(text.substr(SliceManager::kIndexHeaderLength));
    for (const nlohmann::json& entry : index.at("slices"))
        slices.push_back({entry.at("begin").get<int64_t>(), entry.at("end").get<int64_t>(),
                          entry.at("capacity").get<int64_t>()});
    return slices;
}

// Sums the capacity fields, which the tests read as the bytes already written from each slice's
// begin. For example, capacities of 300 and 500 give 800.
int64_t recorded(const std::vector<std::array<int64_t, 3>>& slices) {
    int64_t total = 0;
    for (const auto& slice : slices)
        total += slice[2];
    return total;
}

// Every test gets its own server, scratch directory and copy of the last served bytes. SetUp calls
// Downloader::GlobalInit before any Downloader is made.
class DownloaderJobTest : public ::testing::Test {
protected:
    void SetUp() override { Downloader::GlobalInit(); }

    // Serves size pattern bytes at path; answers the URL.
    std::string serve(const std::string& path, size_t size) {
        // data keeps the served bytes so targets can be compared with them. A later serve replaces
        // them.
        data = pattern(size);
        server.putFile(path, data);
        return server.url("cdn", path);
    }

    StandinServer server;
    Scratch scratch;
    std::string data;
};

} // namespace

// A refused start still completes its future and calls onFinish exactly once with the refusal
// code. It leaves the downloader idle with an empty url. A start while a job runs is refused with
// ALREADY_DOWNLOADING, and neither the running job nor the second target is touched.
TEST_F(DownloaderJobTest, Start_RefusalsReportTheirCodeAndLeaveTheJobAlone) {
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    struct Row {
        const char* name;
        std::string url;
        std::string target;
        Result code;
    };
    const Row rows[] = {
        {"empty url", "", scratch.path("a.bin"), INVALID_URL},
        {"empty target", "https://127.0.0.1:9/a.bin", "", INVALID_TARGET_FILE_PATH},
    };
    for (const Row& row : rows) {
        JobWatcher watcher;
        std::shared_future<Result> future =
            downloader.start(row.url, row.target, watcher.onFinish(), nullptr, nullptr);
        // Each row gets a fresh watcher so finishCalls counts only that row's start.
        ASSERT_TRUE(ready(future)) << row.name;
        EXPECT_EQ(future.get(), row.code) << row.name;
        EXPECT_EQ(watcher.finishCalls(), 1) << row.name;
        EXPECT_EQ(watcher.finished(), row.code) << row.name;
        EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_IDLE) << row.name;
        EXPECT_EQ(downloader.url(), "") << row.name;
    }

    // A second start while a job runs: refused, the job goes on to its end.
    std::string url = serve("/pkg/slow.bin", 200000);
    // At 200000 bytes a second the 200000-byte file takes about a second, long enough for the
    // second start to arrive while the first job is still downloading.
    ASSERT_EQ(downloader.setMaxDownloadSpeed(200000), SUCCESSED);
    // first is built with the downloader so stateAtFinish can show the state is back to IDLE by
    // the time onFinish runs.
    JobWatcher first(&downloader);
    std::shared_future<Result> running =
        downloader.start(url, scratch.path("slow.bin"), first.onFinish(), nullptr, nullptr);
    // The state is DOWNLOADING as soon as start returns, which is what makes the next start
    // collide.
    EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_DOWNLOADING);
    JobWatcher second;
    std::shared_future<Result> refused =
        downloader.start(url, scratch.path("other.bin"), second.onFinish(), nullptr, nullptr);
    ASSERT_TRUE(ready(refused));
    EXPECT_EQ(refused.get(), ALREADY_DOWNLOADING);
    EXPECT_EQ(second.finished(), ALREADY_DOWNLOADING);
    // targetFilePath still names the first job's target, so the refusal changed nothing.
    EXPECT_EQ(downloader.targetFilePath(), scratch.path("slow.bin"));
    ASSERT_TRUE(ready(running));
    EXPECT_EQ(running.get(), SUCCESSED);
    EXPECT_EQ(first.stateAtFinish(), DOWNLOAD_STATE_IDLE);
    EXPECT_TRUE(readFile(scratch.path("slow.bin")) == data);
    EXPECT_FALSE(exists(scratch.path("other.bin")));
}

// stop, pause and resume before any job, and again after each finished job, leave the state IDLE
// and originFileSize at -1. The second round shows a finished job blocks neither a new start to
// the same target nor setThreadNum.
TEST_F(DownloaderJobTest, StopPauseAndResume_OutsideAJobDoNothing) {
    std::string url = serve("/pkg/a.bin", 3000);
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    downloader.stop();
    downloader.pause(true);
    downloader.resume();
    EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_IDLE);
    EXPECT_EQ(downloader.originFileSize(), -1);

    for (int round = 0; round < 2; ++round) {
        JobWatcher watcher(&downloader);
        std::shared_future<Result> future =
            downloader.start(url, scratch.path("a.bin"), watcher.onFinish(), nullptr, nullptr);
        ASSERT_TRUE(ready(future)) << round;
        EXPECT_EQ(future.get(), SUCCESSED) << round;
        EXPECT_EQ(watcher.stateAtFinish(), DOWNLOAD_STATE_IDLE) << round;
        // An ended job stays ended: a late stop, pause or resume changes nothing.
        downloader.stop();
        downloader.pause(false);
        EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_IDLE) << round;
        downloader.resume();
        EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_IDLE) << round;
        EXPECT_EQ(downloader.originFileSize(), -1) << round;
        EXPECT_EQ(downloader.setThreadNum(2), SUCCESSED) << round;
        EXPECT_TRUE(readFile(scratch.path("a.bin")) == data) << round;
    }
}

// A 524288-byte file in 8 fixed-count slices of 65536 bytes is fetched by at most 3 transfers at
// once. Slice i asks bytes=i*65536 to i*65536+65535, and the last slice asks an open-ended range.
// libcurl's verbose lines must show at least 2 and at most 3 simultaneous connections.
TEST_F(DownloaderJobTest, Download_ParallelRangesWithAtMostThreadNumTransfers) {
    const size_t size = 8 * 65536;
    std::string url = serve("/pkg/par.bin", size);
    // Slow enough that transfers overlap.
    server.setFaults("cdn", "/pkg/par.bin", nlohmann::json::parse(R"([{"drip": 400000, "times": 0}])"));
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setThreadNum(3), SUCCESSED);
    ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 8), SUCCESSED);
    // MD5 verification is on, so a slice written at the wrong offset would fail the job instead of
    // only the byte comparison.
    ASSERT_EQ(downloader.setHashVerifyPolicy(HASH_VERIFY_ALWAYS, HASH_TYPE_MD5, md5Of(scratch, data)),
              SUCCESSED);
    std::vector<std::string> debug;
    std::mutex debugMutex;
    // Verbose lines may arrive from several transfer threads, so they are appended under
    // debugMutex.
    downloader.setVerboseOutput([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(debugMutex);
        debug.push_back(line);
    });
    JobWatcher watcher(&downloader);
    std::shared_future<Result> future =
        downloader.start(url, scratch.path("par.bin"), watcher.onFinish(), watcher.onProgress(), nullptr);
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), SUCCESSED);
    EXPECT_TRUE(readFile(scratch.path("par.bin")) == data);
    // Neither the .tmp file nor the index file is left after success.
    EXPECT_FALSE(exists(scratch.path("par.bin.tmp")));
    EXPECT_FALSE(exists(scratch.path("par.bin.zerodizo")));

    std::vector<StandinServer::Request> ranges = gets(server);
    std::set<std::string> asked;
    for (const auto& request : ranges)
        asked.insert(rangeOf(request));
    std::set<std::string> expected;
    // For example, i = 1 gives bytes=65536-131071, and i = 7 gives bytes=458752- with no end.
    for (int i = 0; i < 8; ++i)
        expected.insert("bytes=" + std::to_string(i * 65536) + "-" +
                        (i < 7 ? std::to_string(i * 65536 + 65535) : ""));
    EXPECT_EQ(asked, expected);
    // Exactly 8 GETs, so no slice was requested twice.
    EXPECT_EQ(ranges.size(), 8u);

    // libcurl's own account of the connections it opened and closed.
    int open = 0;
    int most = 0;
    // open rises with each Connected line and falls with each Closing line; most keeps its peak,
    // the largest number open at once.
    for (const std::string& line : debug) {
        if (line.find("[downloader debug info]:Connected to ") == 0)
            most = std::max(most, ++open);
        else if (line.find("[downloader debug info]:Closing connection") == 0)
            --open;
    }
    EXPECT_GE(most, 2) << "the slices never ran in parallel";
    EXPECT_LE(most, 3);
}

// Pauses once more than 100000 bytes have arrived and a nonzero speed is reported. Afterwards the
// speed must fall to 0, progress must stay still over four more reports, the future must stay
// pending and originFileSize must be known. After resume the job must finish with exactly 4 GETs,
// so the paused transfers went on instead of starting again.
TEST_F(DownloaderJobTest, Pause_HoldsTheTransferAndResumeContinues) {
    const int64_t size = 1200000;
    std::string url = serve("/pkg/pause.bin", static_cast<size_t>(size));
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setThreadNum(4), SUCCESSED);
    ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 4), SUCCESSED);
    // 300000 bytes a second makes the 1200000-byte file take about four seconds, leaving room to
    // pause mid-job.
    ASSERT_EQ(downloader.setMaxDownloadSpeed(300000), SUCCESSED);
    JobWatcher watcher(&downloader);
    std::shared_future<Result> future = downloader.start(url, scratch.path("pause.bin"), watcher.onFinish(),
                                                         watcher.onProgress(), watcher.onSpeed());
    ASSERT_TRUE(watcher.waitForProgressAbove(100000));
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.speeds_.empty() && watcher.speeds_.back() > 0; }));

    downloader.pause(true);
    EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_PAUSED);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.speeds_.empty() && watcher.speeds_.back() == 0; }));
    EXPECT_EQ(downloader.currentDownloadSpeed(), 0);
    ASSERT_TRUE(watcher.waitForMoreReports(1));
    // held is the downloaded count in the first report after the speed reached 0.
    int64_t held = watcher.progress().back().second;
    ASSERT_TRUE(watcher.waitForMoreReports(4));
    // The last four reports must all equal held.
    for (size_t i = watcher.progressCount() - 4; i < watcher.progressCount(); ++i)
        EXPECT_EQ(watcher.progress()[i].second, held) << "bytes arrived while paused";
    EXPECT_LT(held, size);
    EXPECT_EQ(downloader.originFileSize(), size);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    downloader.resume();
    EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_DOWNLOADING);
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), SUCCESSED);
    EXPECT_TRUE(readFile(scratch.path("pause.bin")) == data);
    // The same transfers carried on: one request per slice.
    EXPECT_EQ(gets(server).size(), 4u);
}

// A pause longer than the server's one-second idle timeout lets the server drop every transfer.
// After resume, each slice must be asked once more from a point past its begin and before its end.
// One row uses two fixed-count slices of 1 MiB, and the other uses a single unsized slice whose
// first request's range is empty.
TEST_F(DownloaderJobTest, Pause_LongerThanTheServersIdleTimeOutGoesOnFromTheRecordedPoints) {
    struct Row {
        const char* name;
        SlicePolicy policy;
        int slices;
        size_t size;
        std::set<std::string> firstRanges;
    };
    const Row rows[] = {
        {"two slices", SLICE_POLICY_FIXED_COUNT, 2, 2 * 1024 * 1024, {"bytes=0-1048575", "bytes=1048576-"}},
        {"unsized", SLICE_POLICY_UNSIZED, 1, 1024 * 1024, {""}},
    };
    for (const Row& row : rows) {
        // &row - rows is the row's index; it gives each row its own path and target so that logs
        // and files stay separate.
        std::string path = "/pkg/idle" + std::to_string(&row - rows) + ".bin";
        std::string url = serve(path, row.size);
        // Slow answers, so the pause comes mid-slice; a connection that is
        // not read for a second is dropped by the server.
        server.setFaults("cdn", path,
                         nlohmann::json::parse(R"([{"drip": 200000, "idle_timeout": 1, "times": 0}])"));
        size_t before = server.requests("cdn").size();
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setThreadNum(row.slices), SUCCESSED);
        ASSERT_EQ(downloader.setSlicePolicy(row.policy, row.slices), SUCCESSED);
        JobWatcher watcher(&downloader);
        std::string target = scratch.path("idle" + std::to_string(&row - rows) + ".bin");
        std::shared_future<Result> future =
            downloader.start(url, target, watcher.onFinish(), watcher.onProgress(), nullptr);
        ASSERT_TRUE(watcher.waitForProgressAbove(100000)) << row.name;

        // pause(false) is used here, as it is in the stop and destroy tests.
        downloader.pause(false);
        // Counts this row's GETs that the server marked as dropped for idling.
        auto dropped = [&] {
            std::vector<StandinServer::Request> all = gets(server, before);
            return std::count_if(all.begin(), all.end(),
                                 [](const StandinServer::Request& request) { return request.idleDropped; });
        };
        auto deadline = std::chrono::steady_clock::now() + kTransferCeiling;
        // Polls every 100 ms until every slice's transfer was dropped or the ceiling passes.
        while (dropped() < row.slices && std::chrono::steady_clock::now() < deadline)
            Sleep(100);
        ASSERT_EQ(dropped(), row.slices) << row.name << ": the server did not drop every transfer";
        downloader.resume();

        ASSERT_TRUE(ready(future)) << row.name;
        EXPECT_EQ(future.get(), SUCCESSED) << row.name;
        EXPECT_TRUE(readFile(target) == data) << row.name;
        // Each slice asked once more, from past what it had before the pause.
        std::vector<StandinServer::Request> requests = gets(server, before);
        // Exactly two GETs per slice: the first requests, then one resumed request for each slice.
        ASSERT_EQ(requests.size(), 2u * row.slices) << row.name;
        std::set<std::string> first;
        for (int i = 0; i < row.slices; ++i)
            first.insert(rangeOf(requests[i]));
        EXPECT_EQ(first, row.firstRanges) << row.name;
        for (size_t i = row.slices; i < requests.size(); ++i) {
            std::string range = rangeOf(requests[i]);
            ASSERT_EQ(range.rfind("bytes=", 0), 0u) << row.name;
            // from is the offset after "bytes="; firstOfTwo is true only for a range with an end,
            // which only the first of two slices has. For example, "bytes=1200000-" in the
            // two-slice row belongs to the second slice, so begin is 1048576 and from must lie
            // strictly between 1048576 and 2097152.
            int64_t from = std::strtoll(range.c_str() + 6, nullptr, 10);
            bool firstOfTwo = range.back() != '-';
            int64_t begin = row.slices == 2 && !firstOfTwo ? 1048576 : 0;
            EXPECT_GT(from, begin) << row.name << " " << range;
            EXPECT_LT(from, begin + 1048576) << row.name << " " << range;
            if (row.slices == 2) {
                // On resume the first slice keeps its end, 1048575, and the second stays
                // open-ended.
                EXPECT_EQ(range.substr(range.find('-')), firstOfTwo ? "-1048575" : "-") << range;
            }
        }
    }
}

// Stops a two-slice job capped at 200000 bytes a second, once while it runs and once while it is
// paused. The job must end CANCELED within 10 seconds, calling onFinish once with the state IDLE.
// The target must not exist, but the .tmp file must. Its index must list two slices that record at
// least the last reported progress and match the served bytes at each slice's offset.
TEST_F(DownloaderJobTest, Stop_EndsCanceledPromptlyWithTheIndexWritten) {
    const int64_t size = 2000000;
    std::string url = serve("/pkg/stop.bin", static_cast<size_t>(size));
    for (bool whilePaused : {false, true}) {
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setThreadNum(2), SUCCESSED);
        ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 2), SUCCESSED);
        ASSERT_EQ(downloader.setMaxDownloadSpeed(200000), SUCCESSED);
        std::string target = scratch.path(whilePaused ? "paused.bin" : "stop.bin");
        JobWatcher watcher(&downloader);
        std::shared_future<Result> future =
            downloader.start(url, target, watcher.onFinish(), watcher.onProgress(), nullptr);
        ASSERT_TRUE(watcher.waitForProgressAbove(50000)) << whilePaused;
        if (whilePaused) {
            downloader.pause(false);
            // Waits for one report after the pause so the stop lands on a paused job.
            ASSERT_TRUE(watcher.waitForMoreReports(1));
        }
        auto stopped = std::chrono::steady_clock::now();
        downloader.stop();
        ASSERT_TRUE(ready(future)) << whilePaused;
        auto took = std::chrono::steady_clock::now() - stopped;
        EXPECT_EQ(future.get(), CANCELED) << whilePaused;
        EXPECT_EQ(watcher.finishCalls(), 1) << whilePaused;
        EXPECT_EQ(watcher.stateAtFinish(), DOWNLOAD_STATE_IDLE) << whilePaused;
        // Noticed at the next turn of the loop, at most a poll of one second.
        EXPECT_LT(took, std::chrono::seconds(10)) << whilePaused;

        EXPECT_FALSE(exists(target)) << whilePaused;
        ASSERT_TRUE(exists(target + ".tmp")) << whilePaused;
        std::vector<std::array<int64_t, 3>> slices = indexSlices(target + ".zerodizo");
        ASSERT_EQ(slices.size(), 2u) << whilePaused;
        int64_t onDisk = recorded(slices);
        // The index written at stop covers at least what progress last reported, and less than the
        // whole file.
        EXPECT_GE(onDisk, watcher.progress().back().second) << whilePaused;
        EXPECT_LT(onDisk, size) << whilePaused;
        // What the index claims is on disk, byte for byte.
        std::string tmp = readFile(target + ".tmp");
        // The capacity bytes from each slice's begin in the .tmp file must equal the same span of
        // the served pattern.
        for (const auto& slice : slices)
            EXPECT_TRUE(tmp.substr(static_cast<size_t>(slice[0]), static_cast<size_t>(slice[2])) ==
                        data.substr(static_cast<size_t>(slice[0]), static_cast<size_t>(slice[2])))
                << whilePaused;
    }
}

// The downloader lives only inside the async lambda, so its destructor runs while the job is
// paused. The lambda must return within the ceiling, and the future and onFinish must then both
// report CANCELED.
TEST_F(DownloaderJobTest, Destroy_PausedJobEndsCanceledInsteadOfHanging) {
    std::string url = serve("/pkg/gone.bin", 1000000);
    JobWatcher watcher;
    std::shared_future<Result> future;
    auto destroyed = std::async(std::launch::async, [&] {
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        downloader.setMaxDownloadSpeed(100000);
        future = downloader.start(url, scratch.path("gone.bin"), watcher.onFinish(), watcher.onProgress(),
                                  nullptr);
        watcher.waitForProgressAbove(0);
        downloader.pause(false);
    });
    ASSERT_EQ(destroyed.wait_for(kTransferCeiling), std::future_status::ready) << "the destructor hangs";
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), CANCELED);
    EXPECT_EQ(watcher.finished(), CANCELED);
}

// onFinish deletes the downloader that is calling it. The callback must still return, reporting
// SUCCESSED, and the future and the file must be complete.
TEST_F(DownloaderJobTest, Destroy_InsideItsOwnFinishCallbackNeitherHangsNorCrashes) {
    std::string url = serve("/pkg/self.bin", 30000);
    std::promise<Result> reported;
    std::future<Result> released = reported.get_future();
    auto* downloader = new Downloader;
    downloader->setNetworkConnectionTimeout(kConnectMs);
    std::shared_future<Result> future = downloader->start(
        url, scratch.path("self.bin"),
        [&](Result code) {
            delete downloader;
            reported.set_value(code);
        },
        nullptr, nullptr);
    ASSERT_EQ(released.wait_for(kTransferCeiling), std::future_status::ready)
        << "releasing the downloader hangs";
    EXPECT_EQ(released.get(), SUCCESSED);
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), SUCCESSED);
    EXPECT_TRUE(readFile(scratch.path("self.bin")) == data);
}

namespace {

// Bytes in use on the C runtime's heap, which OpenSSL allocates from.
size_t heapBytesInUse() {
    // _heapwalk visits each heap entry in turn until it stops returning _HEAPOK; only entries
    // marked in use are added.
    _HEAPINFO entry = {};
    size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    }
    return used;
}

} // namespace

TEST_F(DownloaderJobTest, JobThreads_LeaveNoOpenSslStateBehind) {
    // OpenSSL keeps random generators and an error queue per thread and
    // frees them only when the thread says it is done; every job here does
    // its own TLS handshake on its own thread.
    std::string url = serve("/pkg/ssl.bin", 2000);
    // Each iteration makes, runs and destroys its own Downloader, so each job ends before the next
    // one starts.
    auto runJobs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Downloader downloader;
            downloader.setNetworkConnectionTimeout(kConnectMs);
            std::shared_future<Result> future =
                downloader.start(url, scratch.path("ssl.bin"), nullptr, nullptr, nullptr);
            ASSERT_TRUE(ready(future));
            ASSERT_EQ(future.get(), SUCCESSED);
        }
    };
    runJobs(5); // the process's own first-use allocations
    const size_t before = heapBytesInUse();
    // jobs * 1024 allows the heap less than 1 KiB of growth per job on average: 40960 bytes for 40
    // jobs.
    const int jobs = 40;
    runJobs(jobs);
    const size_t after = heapBytesInUse();
    // Several KiB a thread when the state stays behind.
    EXPECT_LT(after, before + jobs * 1024) << "grew by " << (after - before) << " bytes";
}

TEST_F(DownloaderJobTest, SpeedCap_HeldWithSeveralSlicesAndDividedAmongRunningTransfers) {
    // 12 slices, 3 at a time: a new cap shared by the table's 12 slices would
    // leave the 3 running ones a quarter of it.
    const int64_t size = 12 * 262144;
    // 3145728 bytes, 12 fixed-size slices of 262144.
    std::string url = serve("/pkg/cap.bin", static_cast<size_t>(size));
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setThreadNum(3), SUCCESSED);
    ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_SIZE, 262144), SUCCESSED);
    // The job starts at 300000 bytes a second, and the cap is raised to 600000 once 100000 bytes
    // have arrived.
    ASSERT_EQ(downloader.setMaxDownloadSpeed(300000), SUCCESSED);
    JobWatcher watcher(&downloader);
    std::vector<std::pair<std::chrono::steady_clock::time_point, int64_t>> samples;
    std::vector<int64_t> speeds;
    std::mutex samplesMutex;
    std::function<void(int64_t, int64_t)> report = watcher.onProgress();
    // Wraps the watcher's progress callback, recording each downloaded count with a timestamp and
    // sampling currentDownloadSpeed. samplesMutex guards both because the test thread reads them
    // too.
    auto onProgress = [&](int64_t total, int64_t downloaded) {
        {
            std::lock_guard<std::mutex> lock(samplesMutex);
            samples.emplace_back(std::chrono::steady_clock::now(), downloaded);
            speeds.push_back(downloader.currentDownloadSpeed());
        }
        report(total, downloaded);
    };
    std::shared_future<Result> future =
        downloader.start(url, scratch.path("cap.bin"), watcher.onFinish(), onProgress, watcher.onSpeed());
    ASSERT_TRUE(watcher.waitForProgressAbove(100000));
    const int64_t cap = 600000;
    ASSERT_EQ(downloader.setMaxDownloadSpeed(cap), SUCCESSED);
    size_t changedAt = 0;
    {
        std::lock_guard<std::mutex> lock(samplesMutex);
        // changedAt is the index of the first report after the new cap.
        changedAt = samples.size();
    }
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), SUCCESSED);
    EXPECT_TRUE(readFile(scratch.path("cap.bin")) == data);

    // From one second after the change to the last report before the end.
    std::lock_guard<std::mutex> lock(samplesMutex);
    // More than six reports after the change are needed so both windows below have room.
    ASSERT_GT(samples.size(), changedAt + 6);
    size_t firstIndex = changedAt + 2;
    size_t lastIndex = samples.size() - 1;
    // Drops trailing reports at or past 95% of the file, 2988441 bytes, where the last transfers
    // wind down.
    while (lastIndex > firstIndex && samples[lastIndex].second >= size * 95 / 100)
        --lastIndex;
    auto rateBetween = [&](size_t from, size_t to) {
        double seconds = std::chrono::duration<double>(samples[to].first - samples[from].first).count();
        // Each window must span more than 1.5 seconds, so one burst of reports does not decide the
        // rate.
        EXPECT_GT(seconds, 1.5) << "window of reports " << from << " to " << to;
        return static_cast<double>(samples[to].second - samples[from].second) / seconds;
    };
    // Load on the machine only slows a transfer down: the cap is the bound.
    double rate = rateBetween(firstIndex, lastIndex);
    // The rate may be at most 660000 bytes a second.
    EXPECT_LE(rate, cap * 1.10) << "rate " << rate;
    // The three transfers running at the change share the new cap. Shared by
    // the table's twelve slices instead, they would run at a quarter of it
    // for the next four seconds, until they ended.
    double early = rateBetween(firstIndex, std::min(firstIndex + 6, lastIndex));
    // The rate must be at least 300000 bytes a second over up to six reports after firstIndex.
    EXPECT_GE(early, cap * 0.5) << "rate " << early << " in the first seconds after the change";

    // Finished transfers leave the reported total: it stays near the cap
    // (libcurl's figure runs high early in each transfer) instead of growing
    // by a slice's share with every completed slice, to three times the cap
    // by the middle of the window.
    std::vector<int64_t> late(speeds.begin() + static_cast<long>(changedAt + 2),
                              speeds.begin() + static_cast<long>(lastIndex + 1));
    // The median is taken after sorting; for example, nine samples give the fifth. It must not
    // exceed 1200000.
    std::sort(late.begin(), late.end());
    EXPECT_LE(late[late.size() / 2], cap * 2) << "median reported speed";
}

// The child side of the kill test: downloads until the parent kills it.
TEST_F(DownloaderJobTest, DISABLED_KilledChild) {
    // The kill test sets both variables before it starts this executable as a child.
    const char* url = std::getenv("VDL_KILL_URL");
    const char* target = std::getenv("VDL_KILL_TARGET");
    ASSERT_NE(url, nullptr);
    ASSERT_NE(target, nullptr);
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setThreadNum(4), SUCCESSED);
    ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 4), SUCCESSED);
    std::string progressPath = std::string(target) + ".progress";
    // Writes the count to a side file and renames it over the progress file with
    // MOVEFILE_REPLACE_EXISTING, so the parent never reads a half-written number.
    auto onProgress = [&](int64_t, int64_t downloaded) {
        std::string draft = progressPath + ".new";
        writeFile(draft, std::to_string(downloaded));
        MoveFileExW(utf8ToUtf16(draft).c_str(), utf8ToUtf16(progressPath).c_str(), MOVEFILE_REPLACE_EXISTING);
    };
    std::shared_future<Result> future = downloader.start(url, target, nullptr, onProgress, nullptr);
    // Getting here means the job ended on its own before the parent killed the process.
    future.wait();
    ADD_FAILURE() << "the download ended before the kill: " << future.get();
}

// Runs the child test in a new process and kills it once it has reported more than half of the 4
// MiB file and an index exists. The index must then hold four slices, each with recorded bytes,
// and lose little of what had arrived. A fresh downloader with MD5 verification must then fetch
// each unfinished slice from its begin plus capacity.
TEST_F(DownloaderJobTest, Kill_RestartResumesEverySliceFromItsRecordedPoint) {
    const int64_t size = 4 * 1048576;
    const int64_t drip = 131072;
    std::string url = serve("/pkg/kill.bin", static_cast<size_t>(size));
    // The drip fault slows every transfer so the child is caught mid-download.
    server.setFaults("cdn", "/pkg/kill.bin", nlohmann::json::array({{{"drip", drip}, {"times", 0}}}));
    std::string target = scratch.path("kill.bin");

    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    SetEnvironmentVariableW(L"VDL_KILL_URL", utf8ToUtf16(url).c_str());
    SetEnvironmentVariableW(L"VDL_KILL_TARGET", utf8ToUtf16(target).c_str());
    // --gtest_also_run_disabled_tests together with the filter makes the child run only
    // DISABLED_KilledChild. CreateProcessW gets a null environment, so the child inherits the two
    // variables set above.
    std::wstring command =
        std::wstring(L"\"") + exe +
        L"\" --gtest_also_run_disabled_tests --gtest_filter=DownloaderJobTest.DISABLED_KilledChild";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    // command is passed as a writable buffer because CreateProcessW may modify it.
    ASSERT_TRUE(
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));

    // Killed once more than half the file has arrived and an index exists.
    int64_t seen = 0;
    auto deadline = std::chrono::steady_clock::now() + kTransferCeiling;
    // Polls every 20 ms while the child lives, reading the last count it wrote. An empty read
    // leaves seen as it was.
    while (std::chrono::steady_clock::now() < deadline &&
           WaitForSingleObject(child.hProcess, 20) == WAIT_TIMEOUT) {
        std::string text = readFile(target + ".progress");
        if (!text.empty())
            seen = std::atoll(text.c_str());
        if (seen > size / 2 && exists(target + ".zerodizo"))
            break;
    }
    bool killed = TerminateProcess(child.hProcess, 9) != 0;
    // Waiting for the process to exit ensures the child has released its files before the index is
    // read.
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(killed);
    ASSERT_GT(seen, size / 2) << "the child never got far enough";

    std::vector<std::array<int64_t, 3>> slices = indexSlices(target + ".zerodizo");
    ASSERT_EQ(slices.size(), 4u);
    for (const auto& slice : slices)
        EXPECT_GT(slice[2], 0) << "slice at " << slice[0] << " recorded nothing";
    // The index is rewritten every two seconds: at most about that much of
    // what had arrived is fetched again.
    int64_t lost = seen - recorded(slices);
    // With 4 slices and a drip of 131072, at most 1310720 bytes may be lost: 4 * 131072 * 5 / 2.
    EXPECT_LE(lost, 4 * drip * 5 / 2) << "re-fetched bytes";

    size_t before = server.requests("cdn").size();
    // Clearing the faults lets the restart run at full speed.
    server.setFaults("cdn", "/pkg/kill.bin", nlohmann::json::array());
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setThreadNum(4), SUCCESSED);
    ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 4), SUCCESSED);
    ASSERT_EQ(downloader.setHashVerifyPolicy(HASH_VERIFY_ALWAYS, HASH_TYPE_MD5, md5Of(scratch, data)),
              SUCCESSED);
    std::shared_future<Result> future = downloader.start(url, target, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(future.get(), SUCCESSED);
    EXPECT_TRUE(readFile(target) == data);

    std::set<std::string> asked;
    for (const auto& request : gets(server, before))
        asked.insert(rangeOf(request));
    std::set<std::string> expected;
    for (const auto& slice : slices) {
        // An end of -1 marks the open-ended last slice, so last becomes size - 1. A slice whose
        // begin plus capacity lies past last is already complete and gets no request. For example,
        // begin 3145728, end -1 and capacity 500000 expect bytes=3645728-.
        int64_t last = slice[1] == -1 ? size - 1 : slice[1];
        if (slice[0] + slice[2] <= last)
            expected.insert("bytes=" + std::to_string(slice[0] + slice[2]) + "-" +
                            (slice[1] == -1 ? "" : std::to_string(slice[1])));
    }
    EXPECT_EQ(asked, expected);
}
