/*
 * Drives CDownloadTask through ProbeDownloadTask against a local test server. The cases cover
 * retries that switch to backupUrl, the md5 check, offline mode, and pause, resume or cancel
 * arriving before or during a download. The fixture initialises the downloader before each test
 * and builds tasks whose completion callback counts reports and keeps the last result and item.
 * Tests that need the attempt held use connectGate and run execute on another thread, polling the
 * probe's attempts counter or the progress tree to time their pause, resume or cancel.
 */
#include "CDownloadTask.h"

#include "DownloadTaskProbe.h"
#include "DownloaderTestSupport.h"
#include "HashFunctions.h"
#include "StandinServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <memory>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

class CDownloadTaskTest : public ::testing::Test {
protected:
    // Every test needs the downloader's global setup before a task runs.
    void SetUp() override { Downloader::GlobalInit(); }

    // The task gets no progress node. Its callback counts reports and keeps the last result and
    // item, so each test can require exactly one report.
    std::shared_ptr<ProbeDownloadTask> makeTask(const DownloadItem& item, int32_t attempts) {
        auto task = std::make_shared<ProbeDownloadTask>();
        task->init(item, 0, attempts, nullptr,
                   [this](const DownloadItem& done, const tagDownloadItemResult& result) {
                       ++reports;
                       reported = result;
                       reportedItem = done;
                   });
        return task;
    }
    // Counts the logged cdn requests whose path matches exactly.
    size_t requestsTo(const std::string& path) {
        size_t n = 0;
        for (const auto& request : server.requests("cdn"))
            n += request.path == path ? 1 : 0;
        return n;
    }

    StandinServer server;
    Scratch scratch;
    int reports = 0;
    tagDownloadItemResult reported;
    DownloadItem reportedItem;
};

} // namespace

TEST_F(CDownloadTaskTest, Run_DeadMainAddressFallsOverToTheBackupForTheLastTwoAttempts) {
    const std::string data = pattern(3000);
    server.putFile("/mirror/f.bin", data);
    // The main address answers 503 to every request.
    server.setFaults("cdn", "/main/f.bin", nlohmann::json::parse(R"([{"status": 503, "times": 0}])"));
    struct Row {
        int32_t attempts;
        int fetchedOn;
    };
    // The backup takes the last two attempts. With 4 attempts it is used on attempts 3 and 4, so
    // success comes on attempt 3; with 3 attempts success comes on attempt 2.
    for (const Row& row : {Row{4, 3}, Row{3, 2}}) {
        DownloadItem item;
        item.url = server.url("cdn", "/main/f.bin");
        item.backupUrl = server.url("cdn", "/mirror/f.bin");
        item.localPath = scratch.path("f" + std::to_string(row.attempts) + ".bin");
        item.size = static_cast<int64_t>(data.size());
        auto task = makeTask(item, row.attempts);
        size_t mainBefore = requestsTo("/main/f.bin");
        task->execute();
        EXPECT_EQ(task->state(), TASK_STATE_SUCCEEDED) << row.attempts;
        EXPECT_EQ(task->attempts, row.fetchedOn) << row.attempts;
        EXPECT_EQ(reports, 1) << row.attempts;
        EXPECT_EQ(reported.code, 0) << row.attempts;
        EXPECT_EQ(reported.url, item.backupUrl) << row.attempts;
        EXPECT_EQ(reported.downloadedSize, item.size) << row.attempts;
        EXPECT_EQ(reportedItem.url, item.backupUrl) << row.attempts;
        // The main address was still tried before the switch.
        EXPECT_GT(requestsTo("/main/f.bin"), mainBefore) << row.attempts;
        EXPECT_TRUE(readFile(item.localPath) == data) << row.attempts;
        // The fixture counter is shared across rows, so it is cleared for the next one.
        reports = 0;
    }
}

TEST_F(CDownloadTaskTest, Run_WithoutBackupEveryAttemptReportsTheRealFailure) {
    server.setFaults("cdn", "/main/g.bin", nlohmann::json::parse(R"([{"status": 503, "times": 0}])"));
    DownloadItem item;
    item.url = server.url("cdn", "/main/g.bin");
    item.localPath = scratch.path("g.bin");
    item.size = 100;
    auto task = makeTask(item, 3);
    task->execute();
    EXPECT_EQ(task->attempts, 3);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reported.code, FETCH_FILE_INFO_FAILED);
    EXPECT_EQ(reported.url, item.url);
    EXPECT_EQ(task->state(), TASK_STATE_RUNNING);
}

TEST_F(CDownloadTaskTest, Run_Md5DecidesWhetherTheFileIsKept) {
    const std::string data = pattern(5000, 3);
    server.putFile("/pkg/h.bin", data);
    std::string source = scratch.path("source.bin");
    writeFile(source, data);
    std::string digest;
    // The reference digest comes from a local copy of the same bytes.
    ASSERT_EQ(md5OfFile(source, nullptr, digest), SUCCESSED);
    struct Row {
        const char* name;
        std::string md5;
        int code;
    };
    const Row rows[] = {
        {"no hash", "", 0},
        {"right hash", digest, 0},
        {"wrong hash", "00000000000000000000000000000000", HASH_VERIFY_NOT_PASS},
    };
    int n = 0;
    for (const Row& row : rows) {
        DownloadItem item;
        item.url = server.url("cdn", "/pkg/h.bin");
        item.md5 = row.md5;
        item.localPath = scratch.path("h" + std::to_string(n++) + ".bin");
        item.size = static_cast<int64_t>(data.size());
        auto task = makeTask(item, 1);
        task->execute();
        EXPECT_EQ(reported.code, row.code) << row.name;
        // The file is kept only when the code is 0. A failed hash check must not leave it behind.
        EXPECT_EQ(exists(item.localPath), row.code == 0) << row.name;
    }
}

TEST_F(CDownloadTaskTest, Run_OfflineFailsEveryAttemptWithoutTraffic) {
    DownloadItem item;
    item.url = server.url("cdn", "/pkg/o.bin");
    item.localPath = scratch.path("o.bin");
    item.size = 10;
    auto task = makeTask(item, 4);
    // While offline, every attempt fails with INVALID_NETWORK_CONN_TIMEOUT and nothing reaches the
    // server.
    task->online = false;
    task->execute();
    EXPECT_EQ(task->attempts, 4);
    EXPECT_EQ(reported.code, INVALID_NETWORK_CONN_TIMEOUT);
    EXPECT_TRUE(server.requests("cdn").empty());
}

TEST_F(CDownloadTaskTest, Cancel_BeforeTheDownloaderExistsEndsTheAttemptAtOnce) {
    // Long enough that a download the cancel missed would outlast the wait.
    server.putFile("/pkg/slow.bin", pattern(600000));
    server.setFaults("cdn", "/pkg/slow.bin", nlohmann::json::parse(R"([{"drip": 2000, "times": 0}])"));
    DownloadItem item;
    item.url = server.url("cdn", "/pkg/slow.bin");
    item.localPath = scratch.path("slow.bin");
    item.size = 600000;
    auto task = makeTask(item, 3);
    // The gate holds the attempt before it has a downloader. The cancel below lands in that
    // window, and only then does the gate open.
    Gate connectGate;
    task->connectGate = &connectGate;
    std::future<void> running = std::async(std::launch::async, [&] { task->execute(); });
    // The attempt is under way but has no downloader yet.
    ASSERT_TRUE(waitFor([&] { return task->attempts == 1; }));
    task->cancel();
    connectGate.open();
    bool ended = running.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended)
        task->cancel(); // the download the first cancel missed, so that the test ends
    ASSERT_TRUE(ended) << "the attempt went on after the cancel";
    EXPECT_EQ(task->state(), TASK_STATE_CANCELLED);
    EXPECT_EQ(task->attempts, 1);
    EXPECT_EQ(reported.code, CANCELED);
    // No logged request shows the cancel ended the attempt before it connected.
    EXPECT_TRUE(server.requests("cdn").empty());
}

TEST_F(CDownloadTaskTest, PauseAndCancel_ReachTheRunningDownload) {
    const int64_t size = 400000;
    server.putFile("/pkg/p.bin", pattern(static_cast<size_t>(size)));
    DownloadItem item;
    item.url = server.url("cdn", "/pkg/p.bin");
    item.localPath = scratch.path("p.bin");
    item.size = size;
    // The task reports into a child of root sized to the file. The observer counts root's reports
    // so the test can wait on them.
    auto root = std::make_shared<Progress>(0, 0);
    auto observer = std::make_shared<CountingObserver>();
    root->setObserver(observer);
    auto task = std::make_shared<ProbeDownloadTask>();
    // 50000 slows the transfer, so there is time to pause it mid-file.
    task->init(item, 50000, 3, root->addChild(size), nullptr);
    std::future<void> running = std::async(std::launch::async, [&] { task->execute(); });
    // Waiting for the first bytes makes sure the pause reaches a running download, not a pending
    // one.
    ASSERT_TRUE(waitFor([&] { return root->done() > 0; }));
    task->pause();
    // The job still reports every 500 ms while paused; the count stays.
    size_t seen = observer->reports().size();
    ASSERT_TRUE(waitFor([&] { return observer->reports().size() >= seen + 2; }));
    // held is read after two reports, and three more must then pass with no change.
    int64_t held = root->done();
    ASSERT_TRUE(waitFor([&] { return observer->reports().size() >= seen + 5; }));
    EXPECT_EQ(root->done(), held) << "bytes arrived while paused";
    EXPECT_LT(held, size);
    task->resume();
    ASSERT_TRUE(waitFor([&] { return root->done() > held; }));
    task->cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(task->state(), TASK_STATE_CANCELLED);
    EXPECT_EQ(task->result().code, CANCELED);
    // A cancelled download leaves no partial file.
    EXPECT_FALSE(exists(item.localPath));
}

TEST_F(CDownloadTaskTest, Pause_BeforeTheDownloaderExistsHoldsTheDownload) {
    const int64_t size = 300000;
    server.putFile("/pkg/q.bin", pattern(static_cast<size_t>(size)));
    DownloadItem item;
    item.url = server.url("cdn", "/pkg/q.bin");
    item.localPath = scratch.path("q.bin");
    item.size = size;
    auto root = std::make_shared<Progress>(0, 0);
    auto task = std::make_shared<ProbeDownloadTask>();
    // Slow enough that an unpaused download is still under way at the check.
    task->init(item, 30000, 1, root->addChild(size), nullptr);
    Gate connectGate;
    task->connectGate = &connectGate;
    std::future<void> running = std::async(std::launch::async, [&] { task->execute(); });
    ASSERT_TRUE(waitFor([&] { return task->attempts == 1; }));
    task->pause();
    connectGate.open();
    // The job asks for the file, then holds: a download that missed the
    // pause would have a tenth of the file within the wait.
    ASSERT_TRUE(waitFor([&] { return requestsTo("/pkg/q.bin") > 0; }));
    // size / 10 is 30000 bytes. Reaching it within the shorter wait means the pause was lost.
    EXPECT_FALSE(waitFor([&] { return root->done() >= size / 10; }, 3)) << "the download ran while paused";
    task->resume();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    EXPECT_EQ(task->state(), TASK_STATE_SUCCEEDED);
    // After resume the full file arrives intact.
    EXPECT_TRUE(readFile(item.localPath) == pattern(static_cast<size_t>(size)));
}
