#include "CMultiDownloader.h"

#include "DownloadTaskProbe.h"
#include "DownloaderTestSupport.h"
#include "StandinServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

using Clock = std::chrono::steady_clock;

// Collects what a list reports through its four callbacks.
class ListWatcher {
public:
    // One final report: its code and message plus the thread that delivered it, so a test can tell
    // a finish on the calling thread from one on a worker.
    struct Finished {
        int code;
        std::string message;
        std::thread::id thread;
    };
    struct Item {
        DownloadItem item;
        tagDownloadItemResult result;
    };

    // Each of these factories returns a lambda that captures this, so the watcher must outlive
    // every callback the downloader may still fire.
    CMultiDownloader::ProgressCallback onProgress() {
        return [this](int64_t done, int64_t total) { record([&] { progress.emplace_back(done, total); }); };
    }
    CMultiDownloader::SpeedCallback onSpeed() {
        return [this](int64_t speed, int64_t left) { record([&] { speeds.emplace_back(speed, left); }); };
    }
    CMultiDownloader::FinishedCallback onFinished() {
        return [this](int code, const std::string& message) {
            record([&] { finished.push_back({code, message, std::this_thread::get_id()}); });
        };
    }
    CMultiDownloader::ItemCallback onItem() {
        return [this](const DownloadItem& item, const tagDownloadItemResult& result) {
            record([&] { items.push_back({item, result}); });
        };
    }
    // The predicate overload of wait_for runs check under mutex_, so a condition may read the
    // public vectors directly; it returns false if check still fails after the given seconds, 90
    // by default.
    bool waitUntil(const std::function<bool()>& check, int seconds = 90) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), check);
    }
    // Returns a copy taken under the lock, so assertions work on a snapshot that later callbacks
    // cannot change.
    template <typename T> T read(const T& member) {
        std::lock_guard<std::mutex> lock(mutex_);
        return member;
    }

    // Read under the lock, in conditions or through read().
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<std::pair<int64_t, int64_t>> speeds;
    std::vector<Finished> finished;
    std::vector<Item> items;

private:
    // Every callback goes through here: the change runs under mutex_, and notify_all wakes any
    // waitUntil to recheck its predicate.
    void record(const std::function<void()>& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
};

// Starts the list with all four of the watcher's callbacks and 0 as the last argument of start.
void startList(CMultiDownloader& downloader, const std::list<DownloadItem>& items, ListWatcher& watcher) {
    downloader.start(items, watcher.onProgress(), watcher.onSpeed(), watcher.onFinished(), watcher.onItem(),
                     0);
}

// Builds an item from URL, local path and expected size; every other field keeps DownloadItem's
// defaults.
DownloadItem itemAt(const std::string& url, const std::string& path, int64_t size) {
    DownloadItem item;
    item.url = url;
    item.localPath = path;
    item.size = size;
    return item;
}

// The only owner of a multi-file downloader, which a callback of that
// downloader lets go; tells on which thread the object went and when its
// queue, workers included, is gone.
class ReleasedOwner {
public:
    // The destroy hook fulfils the promise with the id of the thread that runs the destructor,
    // which destroyedOn later reads.
    explicit ReleasedOwner(std::shared_ptr<ProbeMultiDownloader> owner) : owner_(std::move(owner)) {
        owner_->onDestroy = [this] { destroyedOn_.set_value(std::this_thread::get_id()); };
    }
    ProbeMultiDownloader& get() { return *owner_; }
    // For the callback: lets go once; safe to call again.
    void release() {
        // Declared before the lock, so it is destroyed after the lock is released. If it holds the
        // last reference, the downloader's destructor runs without mutex_ held, and queueGone
        // cannot block on it. A second call finds owner_ empty, keeps the saved queue and swaps in
        // nothing.
        std::shared_ptr<ProbeMultiDownloader> last;
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner_)
            queue_ = owner_->queue();
        last.swap(owner_);
        // last goes here, but the callback that called this holds the object
        // until it returns on its own thread.
    }
    // Gives up after 60 seconds. A promise hands out its future only once, so this may be called
    // only once per owner.
    bool destroyedOn(std::thread::id& thread) {
        std::future<std::thread::id> destroyed = destroyedOn_.get_future();
        if (destroyed.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return false;
        thread = destroyed.get();
        return true;
    }
    // The weak pointer saved by release expires only when no shared_ptr to the queue remains
    // anywhere.
    bool queueGone() {
        return waitFor([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return queue_.expired();
        });
    }

private:
    std::mutex mutex_;
    std::shared_ptr<ProbeMultiDownloader> owner_;
    // Set by release; it does not own the queue, so it does not keep the queue alive.
    std::weak_ptr<TaskQueue> queue_;
    std::promise<std::thread::id> destroyedOn_;
};

// A list of held tasks, one per name, for the checks that need no network.
class HeldListTest : public ::testing::Test {
protected:
    // Every task the factory makes shares the fixture's recorder and gate. Each is kept in tasks
    // in creation order, the order shares() reports.
    void SetUp() override {
        downloader = std::make_shared<ProbeMultiDownloader>();
        downloader->factory = [this] {
            auto task = std::make_shared<HeldDownloadTask>(recorder, gate);
            std::lock_guard<std::mutex> lock(tasksMutex);
            tasks.push_back(task);
            return task;
        };
    }
    // The gate is opened first so that held tasks return from run before shutdown stops the list.
    void TearDown() override {
        gate.open();
        downloader->shutdown();
    }
    // Held tasks never fetch these URLs. Each item's local path is its bare name, so
    // HeldDownloadTask records "a:run" for item a.
    std::list<DownloadItem> named(const std::vector<std::string>& names, int64_t size = 100) {
        std::list<DownloadItem> items;
        for (const std::string& name : names)
            items.push_back(itemAt("https://127.0.0.1:9/" + name, name, size));
        return items;
    }
    // The current speed limit of every task made so far, in creation order.
    std::vector<int64_t> shares() {
        std::lock_guard<std::mutex> lock(tasksMutex);
        std::vector<int64_t> all;
        for (const auto& task : tasks)
            all.push_back(task->speedLimit());
        return all;
    }

    Recorder recorder;
    Gate gate;
    ListWatcher watcher;
    std::shared_ptr<ProbeMultiDownloader> downloader;
    // Guards tasks against the factory adding one while shares() reads it.
    std::mutex tasksMutex;
    std::vector<std::shared_ptr<CDownloadTask>> tasks;
};

} // namespace

// An empty list creates no queue and calls the finished callback before start returns, with code 0
// and the message "Ok" spelled exactly so.
TEST_F(HeldListTest, Start_EmptyListFinishesAtOnceOnTheCallersThread) {
    startList(*downloader, {}, watcher);
    auto finished = watcher.read(watcher.finished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].code, 0);
    EXPECT_EQ(finished[0].message, "Ok");
    EXPECT_EQ(finished[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(downloader->queue());
}

// The first task made waits at gate and the rest at second, so task a alone can be let finish.
TEST_F(HeldListTest, SpeedLimit_ShareFollowsTheWorkersStillBusy) {
    downloader->workerCount = 4;
    downloader->setSpeedLimit(1048576);
    Gate second;
    // One task that ends at once, two that stay: its end is seen with three busy workers.
    downloader->factory = [this, &second] {
        std::lock_guard<std::mutex> lock(tasksMutex);
        std::shared_ptr<CDownloadTask> task;
        if (tasks.empty())
            task = std::make_shared<HeldDownloadTask>(recorder, gate);
        else
            task = std::make_shared<HeldDownloadTask>(recorder, second);
        tasks.push_back(task);
        return task;
    };
    startList(*downloader, named({"a", "b", "c"}), watcher);
    // With four workers, the limit is split four ways even though only three tasks exist: 1048576
    // / 4 = 262144.
    EXPECT_EQ(shares(), (std::vector<int64_t>{262144, 262144, 262144}));
    ASSERT_TRUE(recorder.waitForCount("b:run", 1));
    ASSERT_TRUE(recorder.waitForCount("c:run", 1));
    gate.open();
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.items.size() == 1; }));
    // Waits for the split to be redone after a's report. The new share is 1048576 / 3 = 349525
    // after integer division, and shares() lists a's task too.
    ASSERT_TRUE(waitFor([&] { return shares()[1] != 262144; }));
    EXPECT_EQ(shares(), (std::vector<int64_t>{349525, 349525, 349525}));
    // 0 removes every limit.
    downloader->setSpeedLimit(0);
    // A cleared limit shows as zero or a negative value in every task.
    for (int64_t share : shares())
        EXPECT_LE(share, 0);
    // Letting b and c go lets the list finish before TearDown.
    second.open();
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.finished.size() == 1; }));
}

// The clock is pinned at 100000 ms before start, so the first interval is measured from the start
// of the list. Each step sets the clock and feeds onProgress with a total of 100000, and the
// expected speeds accumulate.
TEST_F(HeldListTest, Speed_SampledOncePerSecondFromTheRootCounts) {
    downloader->clockMs = 100000;
    startList(*downloader, named({"a"}, 100000), watcher);
    struct Step {
        double at;
        int64_t done;
        std::vector<std::pair<int64_t, int64_t>> speeds;
    };
    // A sample needs a full second since the last one and new bytes. At 101500, 3000 bytes over
    // 1.5 s give 2000 B/s, and (100000 - 3000) / 2000 = 48.5 s left is truncated to 48. At 104600,
    // one byte over 3.1 s rounds to 0 and is reported with -1 left. At 106000, 7000 bytes in 1.4 s
    // give 5000 and 17 left. The smaller count at 107500 restarts the base, so 11000 bytes in 1.1
    // s give 10000 and 8 left.
    const Step steps[] = {
        {100500, 1000, {}},                    // under a second since start
        {101500, 3000, {{2000, 48}}},          // 3000 bytes in 1.5 s
        {102000, 4000, {{2000, 48}}},          // half a second after the sample
        {102600, 3000, {{2000, 48}}},          // nothing new: no report
        {104600, 3001, {{2000, 48}, {0, -1}}}, // under one byte per second
        {106000, 10001, {{2000, 48}, {0, -1}, {5000, 17}}},
        {107500, 5000, {{2000, 48}, {0, -1}, {5000, 17}}}, // a file begun again
        {108600, 16000, {{2000, 48}, {0, -1}, {5000, 17}, {10000, 8}}},
    };
    for (const Step& step : steps) {
        downloader->clockMs = step.at;
        downloader->onProgress(step.done, 100000);
        EXPECT_EQ(watcher.read(watcher.speeds), step.speeds) << step.at;
    }
    // Progress, unlike speed, is passed on for all eight calls.
    EXPECT_EQ(watcher.read(watcher.progress).size(), 8u);
}

// Two workers take a and b while c stays pending; the total size is 3 × 100 = 300.
TEST_F(HeldListTest, PauseReportsProgressAndHoldsEveryTaskUntilResume) {
    downloader->workerCount = 2;
    startList(*downloader, named({"a", "b", "c"}), watcher);
    ASSERT_TRUE(recorder.waitForCount("a:run", 1));
    ASSERT_TRUE(recorder.waitForCount("b:run", 1));
    downloader->pause();
    EXPECT_TRUE(downloader->isPaused());
    auto progress = watcher.read(watcher.progress);
    ASSERT_EQ(progress.size(), 1u);
    // pause reports the current progress once, before it returns: nothing of the 300 bytes is done
    // yet.
    EXPECT_EQ(progress[0], std::make_pair(int64_t(0), int64_t(300)));
    for (const auto& task : tasks)
        EXPECT_EQ(task->state(), TASK_STATE_PAUSED);
    // Opening the gate lets a and b return from run while the list is paused.
    gate.open();
    // The paused pending task is held by its worker.
    EXPECT_FALSE(recorder.waitForCount("c:run", 1, 2));
    // resume lets c's worker go on, and the list ends with the "OK" message.
    downloader->resume();
    EXPECT_FALSE(downloader->isPaused());
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.finished.size() == 1; }));
    EXPECT_EQ(watcher.read(watcher.finished)[0].message, "OK");
}

// The gate is open from the start, so a is never held.
TEST_F(HeldListTest, Shutdown_NextStartMakesANewQueue) {
    downloader->workerCount = 3;
    gate.open();
    startList(*downloader, named({"a"}), watcher);
    std::shared_ptr<TaskQueue> first = downloader->queue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->workerCount(), 3);
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.finished.size() == 1; }));
    // The queue that shutdown dropped stays stopped, and the next start builds a new one with the
    // same worker count.
    downloader->shutdown();
    EXPECT_FALSE(downloader->queue());
    EXPECT_TRUE(first->stopped());
    startList(*downloader, named({"b"}), watcher);
    std::shared_ptr<TaskQueue> second = downloader->queue();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->workerCount(), 3);
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.finished.size() == 2; }));
}

// The owner's downloader uses the fixture's factory, so its tasks wait at the fixture's gate and
// record to its recorder. Its item callback drops the only reference, so the object is destroyed
// on a thread of the downloader, not the test's. Any later item report calls release again, which
// then does nothing.
TEST_F(HeldListTest, LastReferenceLetGoOnItsOwnWorker) {
    ReleasedOwner owner(std::make_shared<ProbeMultiDownloader>());
    owner.get().factory = downloader->factory;
    owner.get().workerCount = 2;
    owner.get().start(
        named({"a", "b"}), watcher.onProgress(), watcher.onSpeed(), watcher.onFinished(),
        [&owner](const DownloadItem&, const tagDownloadItemResult&) { owner.release(); }, 0);
    ASSERT_TRUE(recorder.waitForCount("a:run", 1));
    gate.open();
    std::thread::id thread;
    ASSERT_TRUE(owner.destroyedOn(thread));
    EXPECT_NE(thread, std::this_thread::get_id());
    // Stopped and joined by another thread, not by the worker it ran on.
    EXPECT_TRUE(owner.queueGone());
}

// Every connectivity check answers offline. The file fails with INVALID_NETWORK_CONN_TIMEOUT, and
// the list sends no final report, not even after shutdown.
TEST_F(HeldListTest, Offline_FileReportsTheOfflineCodeAndStopsTheList) {
    downloader->attemptCount = 2;
    downloader->factory = [] {
        auto task = std::make_shared<ProbeDownloadTask>();
        task->online = false;
        return task;
    };
    startList(*downloader, named({"a"}), watcher);
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.items.size() == 1; }));
    EXPECT_EQ(watcher.read(watcher.items)[0].result.code, INVALID_NETWORK_CONN_TIMEOUT);
    downloader->shutdown();
    EXPECT_TRUE(watcher.read(watcher.finished).empty());
}

namespace {

// Lists of real files from the stand-in.
class StandinListTest : public ::testing::Test {
protected:
    // GlobalInit runs before each test's downloader is made.
    void SetUp() override {
        Downloader::GlobalInit();
        downloader = std::make_shared<ProbeMultiDownloader>();
    }
    void TearDown() override { downloader->shutdown(); }

    DownloadItem serve(const std::string& name, size_t size, unsigned seed = 7) {
        server.putFile("/pkg/" + name, pattern(size, seed));
        return itemAt(server.url("cdn", "/pkg/" + name), scratch.path(name), static_cast<int64_t>(size));
    }
    void drip(const std::string& name, int bytesPerSecond) {
        server.setFaults("cdn", "/pkg/" + name,
                         nlohmann::json::array({{{"drip", bytesPerSecond}, {"times", 0}}}));
    }

    StandinServer server;
    Scratch scratch;
    ListWatcher watcher;
    std::shared_ptr<ProbeMultiDownloader> downloader;
};

} // namespace

// The sizes give 100 + 300 + 70000 + 4096 + 1 = 74497, the total the last progress report must
// show. Seeds 1 to 5 follow list order, which the content check below replays.
TEST_F(StandinListTest, SeveralFilesGiveOneReportEachAndOneFinalReport) {
    downloader->workerCount = 3;
    std::list<DownloadItem> items{serve("a.bin", 100, 1), serve("b.bin", 300, 2), serve("c.bin", 70000, 3),
                                  serve("d.bin", 4096, 4), serve("e.bin", 1, 5)};
    startList(*downloader, items, watcher);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.finished.empty(); }));
    // Every worker is through before the checks, so nothing can come late.
    downloader->shutdown();
    auto finished = watcher.read(watcher.finished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].code, 0);
    EXPECT_EQ(finished[0].message, "OK");
    auto reports = watcher.read(watcher.items);
    ASSERT_EQ(reports.size(), items.size());
    unsigned seed = 1;
    // Reports may come in any order, so each item is looked up by its local path.
    for (const DownloadItem& item : items) {
        auto found = std::find_if(reports.begin(), reports.end(), [&](const ListWatcher::Item& r) {
            return r.item.localPath == item.localPath;
        });
        ASSERT_NE(found, reports.end()) << item.localPath;
        EXPECT_EQ(found->result.code, 0) << item.localPath;
        EXPECT_EQ(found->result.downloadedSize, item.size) << item.localPath;
        EXPECT_EQ(found->result.url, item.url) << item.localPath;
        EXPECT_TRUE(readFile(item.localPath) == pattern(static_cast<size_t>(item.size), seed++))
            << item.localPath;
    }
    auto progress = watcher.read(watcher.progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(74497), int64_t(74497)));
}

TEST_F(StandinListTest, FilesOfAListReuseTheConnectionsOfTheFilesBefore) {
    // The list may open no more connections than it has workers.
    struct Row {
        int32_t workers;
        size_t files;
    };
    for (const Row& row : {Row{1, 5}, Row{2, 8}}) {
        SCOPED_TRACE("workers " + std::to_string(row.workers));
        StandinServer fresh;
        std::shared_ptr<ProbeMultiDownloader> list = std::make_shared<ProbeMultiDownloader>();
        list->workerCount = row.workers;
        std::list<DownloadItem> items;
        for (size_t i = 0; i < row.files; ++i) {
            std::string name = "r" + std::to_string(row.workers) + "_" + std::to_string(i) + ".bin";
            fresh.putFile("/pkg/" + name, pattern(3000 + i, static_cast<unsigned>(i)));
            items.push_back(
                itemAt(fresh.url("cdn", "/pkg/" + name), scratch.path(name), static_cast<int64_t>(3000 + i)));
        }
        ListWatcher rowWatcher;
        startList(*list, items, rowWatcher);
        ASSERT_TRUE(rowWatcher.waitUntil([&] { return !rowWatcher.finished.empty(); }));
        list->shutdown();
        for (const auto& report : rowWatcher.read(rowWatcher.items))
            EXPECT_EQ(report.result.code, 0) << report.item.localPath;

        // A file's requests share a connection, and no worker opens more
        // than one for the whole list. Each file's known size spares it a
        // file-information request: one GET per file.
        std::map<std::string, std::set<int>> connectionsOfFile;
        std::set<int> all;
        std::vector<StandinServer::Request> requests = fresh.requests("cdn");
        // One request per file shows that no information request was made and no file was fetched
        // twice.
        EXPECT_EQ(requests.size(), row.files);
        for (const StandinServer::Request& request : requests) {
            EXPECT_EQ(request.method, "GET") << request.path;
            connectionsOfFile[request.path].insert(request.connection);
            all.insert(request.connection);
        }
        EXPECT_EQ(connectionsOfFile.size(), row.files);
        for (const auto& file : connectionsOfFile)
            EXPECT_EQ(file.second.size(), 1u) << file.first;
        // Connections are counted across all files of the row, so only reuse across files keeps
        // this at or below the worker count.
        EXPECT_LE(all.size(), static_cast<size_t>(row.workers));
    }
}

// The main URL faults with status 503 while the backup points at the served file, so the result's
// url shows which address delivered it.
TEST_F(StandinListTest, DeadMainAddressUsesTheBackup) {
    DownloadItem item = serve("m.bin", 2000);
    item.backupUrl = item.url;
    item.url = server.url("cdn", "/dead/m.bin");
    server.setFaults("cdn", "/dead/m.bin", nlohmann::json::parse(R"([{"status": 503, "times": 0}])"));
    downloader->attemptCount = 4;
    startList(*downloader, {item}, watcher);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.finished.empty(); }));
    auto reports = watcher.read(watcher.items);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result.code, 0);
    EXPECT_EQ(reports[0].result.url, item.backupUrl);
}

TEST_F(StandinListTest, FirstFailingFileStopsTheListAndTheOtherDownloads) {
    downloader->workerCount = 4;
    downloader->attemptCount = 2;
    std::list<DownloadItem> items;
    for (const char* name : {"s1.bin", "s2.bin", "s3.bin", "s4.bin", "s5.bin"}) {
        items.push_back(serve(name, 400000));
        drip(name, 4000);
    }
    DownloadItem missing = itemAt(server.url("cdn", "/pkg/missing.bin"), scratch.path("missing.bin"), 10);
    items.insert(std::next(items.begin()), missing);
    startList(*downloader, items, watcher);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.items.empty(); }));
    // The other downloads are cancelled: every worker comes free long before a
    // dripping file could end.
    std::shared_ptr<TaskQueue> queue = downloader->queue();
    // Every worker of the queue coming idle within 60 s shows that the dripping downloads were
    // cancelled rather than run to their end.
    ASSERT_TRUE(waitFor([&] { return queue->idleCount() == queue->workerCount(); }, 60));
    EXPECT_TRUE(downloader->isStopped());
    downloader->shutdown();
    auto reports = watcher.read(watcher.items);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].item.localPath, missing.localPath);
    EXPECT_EQ(reports[0].result.code, FETCH_FILE_INFO_FAILED);
    EXPECT_TRUE(watcher.read(watcher.finished).empty());
    // No file is left on disk, neither from the failed item nor from any cancelled download.
    for (const DownloadItem& item : items)
        EXPECT_FALSE(exists(item.localPath)) << item.localPath;
}

// Five files of 250000 to 450000 bytes make 1750000 in all, which at a 400000 B/s limit need at
// least 4.375 s. The check allows 0.7 of that, about 3.06 s.
TEST_F(StandinListTest, SpeedLimitHoldsTheTotalRateAsWorkersFinish) {
    downloader->workerCount = 3;
    const int64_t limit = 400000;
    std::list<DownloadItem> items;
    int64_t bytes = 0;
    for (int i = 0; i < 5; ++i) {
        items.push_back(serve("r" + std::to_string(i) + ".bin", 250000 + 50000 * static_cast<size_t>(i), i));
        bytes += items.back().size;
    }
    downloader->setSpeedLimit(limit);
    auto began = Clock::now();
    startList(*downloader, items, watcher);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.finished.empty(); }, 150));
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_EQ(watcher.read(watcher.finished)[0].code, 0);
    EXPECT_EQ(watcher.read(watcher.items).size(), items.size());
    // Only a lower bound: a loaded machine may be slower, never faster.
    double least = static_cast<double>(bytes) / static_cast<double>(limit);
    EXPECT_GE(seconds, 0.7 * least) << bytes << " bytes at " << limit << " B/s";
}

// Two 600000-byte files at 300000 B/s take several seconds, which leaves time to pause
// mid-download.
TEST_F(StandinListTest, PauseAndResumeARunningList) {
    downloader->workerCount = 2;
    std::list<DownloadItem> items{serve("p1.bin", 600000, 1), serve("p2.bin", 600000, 2)};
    downloader->setSpeedLimit(300000);
    startList(*downloader, items, watcher);
    ASSERT_TRUE(
        watcher.waitUntil([&] { return !watcher.progress.empty() && watcher.progress.back().first > 0; }));
    size_t before = watcher.read(watcher.progress).size();
    downloader->pause();
    auto atPause = watcher.read(watcher.progress);
    ASSERT_GE(atPause.size(), before + 1) << "pause reports the progress at once";
    // The downloads still report every 500 ms while paused, without new bytes.
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.progress.size() >= atPause.size() + 4; }));
    int64_t held = watcher.read(watcher.progress).back().first;
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.progress.size() >= atPause.size() + 10; }));
    EXPECT_EQ(watcher.read(watcher.progress).back().first, held) << "bytes arrived while paused";
    // Under 1200000, the size of both files together, so the list was still unfinished when
    // paused.
    EXPECT_LT(held, 1200000);
    EXPECT_TRUE(watcher.read(watcher.finished).empty());
    downloader->resume();
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.finished.empty(); }, 150));
    EXPECT_EQ(watcher.read(watcher.finished)[0].code, 0);
    for (const DownloadItem& item : items)
        EXPECT_TRUE(exists(item.localPath)) << item.localPath;
}

// Six 2000000-byte files dripped at 20000 B/s. Shutdown begins once some bytes have arrived, and
// no item or final report may follow it.
TEST_F(StandinListTest, ShutdownDuringLargeDownloadsReturnsPromptly) {
    downloader->workerCount = 4;
    std::list<DownloadItem> items;
    for (int i = 0; i < 6; ++i) {
        std::string name = "big" + std::to_string(i) + ".bin";
        items.push_back(serve(name, 2000000));
        drip(name, 20000);
    }
    startList(*downloader, items, watcher);
    ASSERT_TRUE(
        watcher.waitUntil([&] { return !watcher.progress.empty() && watcher.progress.back().first > 0; }));
    auto began = Clock::now();
    downloader->shutdown();
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // A download takes 100 s at this rate; the shutdown must not wait for one.
    EXPECT_LT(seconds, 30.0);
    EXPECT_FALSE(downloader->queue());
    EXPECT_TRUE(watcher.read(watcher.items).empty());
    EXPECT_TRUE(watcher.read(watcher.finished).empty());
}

// The progress callback drops the only reference once bytes have arrived, so the destructor runs
// on a thread of the download, not the test's. Further calls find nothing to release.
TEST_F(StandinListTest, LastReferenceLetGoOnADownloadsMonitorThread) {
    ReleasedOwner owner(std::make_shared<ProbeMultiDownloader>());
    DownloadItem item = serve("slow.bin", 200000);
    drip("slow.bin", 20000);
    owner.get().start(
        {item},
        [&owner](int64_t done, int64_t) {
            if (done > 0)
                owner.release();
        },
        watcher.onSpeed(), watcher.onFinished(), watcher.onItem(), 0);
    std::thread::id thread;
    ASSERT_TRUE(owner.destroyedOn(thread));
    EXPECT_NE(thread, std::this_thread::get_id());
    // The download is cancelled and the queue joined without the monitor
    // thread waiting for itself.
    EXPECT_TRUE(owner.queueGone());
    EXPECT_TRUE(watcher.read(watcher.items).empty());
}

// The single attempt is held at the connect gate while the list is paused. It is then let go
// against a server that fails its information requests.
TEST_F(StandinListTest, PauseThatLandsWhileAnAttemptFailsKeepsTheList) {
    Gate connect;
    std::shared_ptr<ProbeDownloadTask> task;
    downloader->factory = [&] {
        task = std::make_shared<ProbeDownloadTask>();
        task->connectGate = &connect;
        return task;
    };
    // Its only attempt meets a server that fails both of its file-information
    // requests.
    downloader->attemptCount = 1;
    DownloadItem item = serve("p.bin", 5000);
    server.setFaults("cdn", "/pkg/p.bin", nlohmann::json::parse(R"([{"status": 503, "times": 2}])"));
    startList(*downloader, {item}, watcher);
    // attempts reaches 1 when the task enters isConnected, where it now waits at connect.
    ASSERT_TRUE(waitFor([&] { return task->attempts == 1; }));
    downloader->pause();
    connect.open();
    // Two requests in the cdn log mean both failing information requests were answered.
    ASSERT_TRUE(waitFor([&] { return server.requests("cdn").size() >= 2; }));
    // A failure during a pause must neither be reported nor stop the list; three seconds without
    // an item report is taken as proof.
    ASSERT_FALSE(watcher.waitUntil([&] { return !watcher.items.empty(); }, 3))
        << "the paused file was reported with code " << watcher.read(watcher.items)[0].result.code;
    EXPECT_FALSE(downloader->isStopped());
    // After resume, the file is downloaded again, and the list finishes with "OK" and the served
    // content.
    downloader->resume();
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.finished.empty(); }));
    EXPECT_EQ(watcher.read(watcher.finished)[0].message, "OK");
    auto reports = watcher.read(watcher.items);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result.code, 0);
    EXPECT_TRUE(readFile(item.localPath) == pattern(5000));
}

// Each row serves a body, announces a size and an MD5 in the item, and expects a result code. The
// rows reuse the fixture's downloader with a fresh watcher each.
TEST_F(StandinListTest, ArrivedFileIsCheckedAgainstTheItemsSizeAndMd5) {
    struct Row {
        const char* name;
        std::string served;
        int64_t size;
        std::string md5;
        int32_t code;
    };
    const std::string abc = "abc";
    // The first row serves 200 of an announced 300 bytes. The last row's capitalised digest is
    // still accepted for the served "abc", so case does not matter in the comparison. The empty
    // body checked against that same digest fails.
    const Row rows[] = {
        {"shorter than the list says", pattern(200), 300, "", UNSURE_DOWNLOAD_COMPLETED},
        {"an empty answer for a file with an MD5", "", 0, "900150983cd24fb0d6963f7d28e17f72",
         HASH_VERIFY_NOT_PASS},
        {"size and MD5 (in capitals) right", abc, 3, "900150983CD24FB0D6963F7D28E17F72", SUCCESSED},
    };
    int index = 0;
    for (const Row& row : rows) {
        std::string name = "checked" + std::to_string(index++) + ".bin";
        server.putFile("/pkg/" + name, row.served);
        DownloadItem item = itemAt(server.url("cdn", "/pkg/" + name), scratch.path(name), row.size);
        item.md5 = row.md5;
        ListWatcher list;
        downloader->attemptCount = 2;
        startList(*downloader, {item}, list);
        ASSERT_TRUE(list.waitUntil([&] { return !list.items.empty(); })) << row.name;
        EXPECT_EQ(list.read(list.items)[0].result.code, row.code) << row.name;
        if (row.code == SUCCESSED) {
            ASSERT_TRUE(list.waitUntil([&] { return !list.finished.empty(); })) << row.name;
            EXPECT_EQ(readFile(item.localPath), row.served) << row.name;
        } else {
            // A file that fails the check is no repaired file.
            EXPECT_FALSE(exists(item.localPath)) << row.name;
            // A failed item gets no final report.
            EXPECT_TRUE(list.read(list.finished).empty()) << row.name;
        }
    }
}
