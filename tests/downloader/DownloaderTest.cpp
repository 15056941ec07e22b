/*
 * Tests Downloader settings, result strings and Event. They cover a new Downloader's defaults and
 * table-driven setters that clamp, keep or refuse values. They also cover setters refused while a
 * job runs, a job left for the caller's thread to run, GetResultString over known and unknown
 * codes, and Event's set, unset and timed wait. Only the two job tests use a StandinServer and a
 * scratch directory from the test support.
 */
#include "Downloader.h"
#include "Event.h"

#include "DownloaderTestSupport.h"
#include "StandinServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace DOWNLOADER;

// A new Downloader is idle, with one thread, a 20 MiB disk cache, -1 for the speed cap and the
// tmp-file expiry, and a 3000 ms connection timeout.
TEST(DownloaderTest, Defaults) {
    Downloader downloader;
    EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_IDLE);
    EXPECT_EQ(downloader.threadNum(), 1);
    EXPECT_EQ(downloader.diskCacheSize(), 20971520);
    EXPECT_EQ(downloader.maxDownloadSpeed(), -1);
    EXPECT_EQ(downloader.networkConnectionTimeout(), 3000);
    EXPECT_EQ(downloader.fetchFileInfoRetryTimes(), 1);
    EXPECT_EQ(downloader.tmpFileExpiredTime(), -1);
    EXPECT_TRUE(downloader.redirectedUrlCheckEnabled());
    EXPECT_FALSE(downloader.contentMd5Enabled());
    EXPECT_EQ(downloader.stopEvent(), nullptr);
    // The output variables start at values other than the defaults, so the checks show the getters
    // really write them.
    SlicePolicy policy = SLICE_POLICY_UNSIZED;
    int64_t value = -9;
    downloader.slicePolicy(policy, value);
    EXPECT_EQ(policy, SLICE_POLICY_AUTO);
    EXPECT_EQ(value, 0);
    HashVerifyPolicy verify = HASH_VERIFY_NEVER;
    HashType type = HASH_TYPE_SHA256;
    std::string hash = "x";
    downloader.hashVerifyPolicy(verify, type, hash);
    EXPECT_EQ(verify, HASH_VERIFY_ALWAYS);
    EXPECT_EQ(type, HASH_TYPE_MD5);
    EXPECT_EQ(hash, "");
}

// Each row first stores before, then tries argument and reads the value back, so a refusal must
// leave before in place. For example, threads 101 returns INVALID_THREAD_NUM and keeps 5, while 0
// and negative counts become 1.
TEST(DownloaderTest, IntegerSetters_Table) {
    struct Row {
        const char* name;
        std::function<Result(Downloader&, int)> set;
        std::function<int(const Downloader&)> get;
        int before; // stored first, to see that a refusal keeps it
        int argument;
        Result result;
        int stored;
    };
    // The lambdas adapt each setter and getter to the row's shared int signature.
    auto threads = [](Downloader& d, int v) { return d.setThreadNum(v); };
    auto threadsGet = [](const Downloader& d) { return d.threadNum(); };
    auto cache = [](Downloader& d, int v) { return d.setDiskCacheSize(v); };
    auto cacheGet = [](const Downloader& d) { return d.diskCacheSize(); };
    auto speed = [](Downloader& d, int v) { return d.setMaxDownloadSpeed(v); };
    auto speedGet = [](const Downloader& d) { return d.maxDownloadSpeed(); };
    auto timeout = [](Downloader& d, int v) { return d.setNetworkConnectionTimeout(v); };
    auto timeoutGet = [](const Downloader& d) { return d.networkConnectionTimeout(); };
    auto retries = [](Downloader& d, int v) { return d.setFetchFileInfoRetryTimes(v); };
    auto retriesGet = [](const Downloader& d) { return d.fetchFileInfoRetryTimes(); };
    auto expiry = [](Downloader& d, int v) { return d.setTmpFileExpiredTime(v); };
    auto expiryGet = [](const Downloader& d) { return d.tmpFileExpiredTime(); };
    const Row rows[] = {
        {"threads 0 becomes 1", threads, threadsGet, 5, 0, SUCCESSED, 1},
        {"threads 100 accepted", threads, threadsGet, 5, 100, SUCCESSED, 100},
        {"threads 101 refused", threads, threadsGet, 5, 101, INVALID_THREAD_NUM, 5},
        {"threads -3 becomes 1", threads, threadsGet, 5, -3, SUCCESSED, 1},
        {"cache -1 becomes 0", cache, cacheGet, 77, -1, SUCCESSED, 0},
        {"cache 4096 kept", cache, cacheGet, 77, 4096, SUCCESSED, 4096},
        {"speed 0 becomes -1", speed, speedGet, 500, 0, SUCCESSED, -1},
        {"speed 1 kept", speed, speedGet, 500, 1, SUCCESSED, 1},
        {"speed same value", speed, speedGet, 500, 500, SUCCESSED, 500},
        {"timeout -1 becomes 3000", timeout, timeoutGet, 10, -1, SUCCESSED, 3000},
        {"timeout 250 kept", timeout, timeoutGet, 10, 250, SUCCESSED, 250},
        {"retries 0 becomes 1", retries, retriesGet, 4, 0, SUCCESSED, 1},
        {"retries 3 kept", retries, retriesGet, 4, 3, SUCCESSED, 3},
        {"expiry negative kept", expiry, expiryGet, 9, -20, SUCCESSED, -20},
        {"expiry 0 kept", expiry, expiryGet, 9, 0, SUCCESSED, 0},
    };
    for (const Row& row : rows) {
        // Each row gets a new Downloader so that values do not carry from one row to the next.
        Downloader downloader;
        ASSERT_EQ(row.set(downloader, row.before), SUCCESSED) << row.name;
        EXPECT_EQ(row.set(downloader, row.argument), row.result) << row.name;
        EXPECT_EQ(row.get(downloader), row.stored) << row.name;
    }
}

// Each row starts from FIXED_SIZE 123, so a refused policy must leave that pair. FIXED_SIZE 0
// becomes 10485760, a nonpositive count becomes 1, AUTO stores 0 and UNSIZED keeps its value as
// given.
TEST(DownloaderTest, SetSlicePolicy_Table) {
    struct Row {
        const char* name;
        int policy;
        int64_t value;
        Result result;
        SlicePolicy storedPolicy;
        int64_t storedValue;
    };
    const Row rows[] = {
        {"fixed size 0 becomes 10 MiB", SLICE_POLICY_FIXED_SIZE, 0, SUCCESSED, SLICE_POLICY_FIXED_SIZE,
         10485760},
        {"fixed size kept", SLICE_POLICY_FIXED_SIZE, 4096, SUCCESSED, SLICE_POLICY_FIXED_SIZE, 4096},
        {"fixed count -5 becomes 1", SLICE_POLICY_FIXED_COUNT, -5, SUCCESSED, SLICE_POLICY_FIXED_COUNT, 1},
        {"fixed count kept", SLICE_POLICY_FIXED_COUNT, 3, SUCCESSED, SLICE_POLICY_FIXED_COUNT, 3},
        {"auto drops its value", SLICE_POLICY_AUTO, 7, SUCCESSED, SLICE_POLICY_AUTO, 0},
        {"unsized keeps its value", SLICE_POLICY_UNSIZED, -8, SUCCESSED, SLICE_POLICY_UNSIZED, -8},
        {"policy 4 refused", 4, 9, INVALID_SLICE_POLICY, SLICE_POLICY_FIXED_SIZE, 123},
        {"policy -1 refused", -1, 9, INVALID_SLICE_POLICY, SLICE_POLICY_FIXED_SIZE, 123},
    };
    for (const Row& row : rows) {
        Downloader downloader;
        ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_SIZE, 123), SUCCESSED);
        // The cast lets the out-of-range numbers 4 and -1 reach the setter.
        EXPECT_EQ(downloader.setSlicePolicy(static_cast<SlicePolicy>(row.policy), row.value), row.result)
            << row.name;
        SlicePolicy policy;
        int64_t value;
        downloader.slicePolicy(policy, value);
        EXPECT_EQ(policy, row.storedPolicy) << row.name;
        EXPECT_EQ(value, row.storedValue) << row.name;
    }
}

TEST(DownloaderTest, OtherSetters_StoreTheirValues) {
    Downloader downloader;
    // Values outside the enums, 7 and 9, are accepted and read back unchanged.
    EXPECT_EQ(
        downloader.setHashVerifyPolicy(static_cast<HashVerifyPolicy>(7), static_cast<HashType>(9), "ABC"),
        SUCCESSED);
    HashVerifyPolicy policy;
    HashType type;
    std::string hash;
    downloader.hashVerifyPolicy(policy, type, hash);
    EXPECT_EQ(policy, 7);
    EXPECT_EQ(type, 9);
    EXPECT_EQ(hash, "ABC");

    Event stop;
    EXPECT_EQ(downloader.setStopEvent(&stop), SUCCESSED);
    EXPECT_EQ(downloader.stopEvent(), &stop);
    EXPECT_EQ(downloader.setStopEvent(nullptr), SUCCESSED);
    EXPECT_EQ(downloader.stopEvent(), nullptr);

    EXPECT_EQ(downloader.setRedirectedUrlCheckEnabled(false), SUCCESSED);
    EXPECT_FALSE(downloader.redirectedUrlCheckEnabled());
    EXPECT_EQ(downloader.setContentMd5Enabled(true), SUCCESSED);
    EXPECT_TRUE(downloader.contentMd5Enabled());
    EXPECT_EQ(downloader.setCAPath("C:\\ca.pem"), SUCCESSED);
    EXPECT_EQ(downloader.setDohUrlList({}), SUCCESSED);
    EXPECT_EQ(downloader.setDohUrlList({"https://doh.example/dns-query"}), SUCCESSED);
}

// A hanging request keeps the job DOWNLOADING. setThreadNum, setDiskCacheSize and
// setHashVerifyPolicy are refused with ALREADY_DOWNLOADING and keep their values, while
// setMaxDownloadSpeed still succeeds. After stop the job must end CANCELED, and setThreadNum is
// accepted again.
TEST(DownloaderTest, GuardedSetters_RefusedWhileAJobRuns) {
    Downloader::GlobalInit();
    StandinServer server;
    server.putFile("/pkg/held.bin", std::string(1000, 'h'));
    // The file-information request hangs, so the job runs until it is stopped.
    server.setFaults("cdn", "/pkg/held.bin", nlohmann::json::array({{{"hang", true}}}));
    downloader_test::Scratch scratch;
    Downloader downloader;
    ASSERT_EQ(downloader.setThreadNum(2), SUCCESSED);
    ASSERT_EQ(downloader.setDiskCacheSize(4096), SUCCESSED);
    ASSERT_EQ(downloader.setHashVerifyPolicy(HASH_VERIFY_ALWAYS, HASH_TYPE_MD5, "aa"), SUCCESSED);

    std::shared_future<Result> job = downloader.start(server.url("cdn", "/pkg/held.bin"),
                                                      scratch.path("held.bin"), nullptr, nullptr, nullptr);
    ASSERT_EQ(downloader.state(), DOWNLOAD_STATE_DOWNLOADING);
    EXPECT_EQ(downloader.setThreadNum(5), ALREADY_DOWNLOADING);
    EXPECT_EQ(downloader.setDiskCacheSize(0), ALREADY_DOWNLOADING);
    EXPECT_EQ(downloader.setHashVerifyPolicy(HASH_VERIFY_NEVER, HASH_TYPE_SHA1, "bb"), ALREADY_DOWNLOADING);
    EXPECT_EQ(downloader.setMaxDownloadSpeed(1000), SUCCESSED) << "not guarded";
    EXPECT_EQ(downloader.threadNum(), 2);
    EXPECT_EQ(downloader.diskCacheSize(), 4096);
    HashVerifyPolicy policy;
    HashType type;
    std::string hash;
    downloader.hashVerifyPolicy(policy, type, hash);
    EXPECT_EQ(policy, HASH_VERIFY_ALWAYS);
    EXPECT_EQ(type, HASH_TYPE_MD5);
    EXPECT_EQ(hash, "aa");

    downloader.stop();
    // The generous 90-second wait leaves room for the hanging request to be abandoned.
    ASSERT_EQ(job.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    EXPECT_EQ(job.get(), CANCELED);
    EXPECT_EQ(downloader.setThreadNum(5), SUCCESSED) << "accepted again once the job ended";
    EXPECT_EQ(downloader.threadNum(), 5);
}

// A job left for the caller's thread runs there, hears a stop that came
// before it ran, and still ends when its Downloader goes without running it.
TEST(DownloaderTest, JobOnCallersThread_RunsThereAndEndsEitherWay) {
    Downloader::GlobalInit();
    StandinServer server;
    const std::string data = downloader_test::pattern(30000);
    server.putFile("/pkg/here.bin", data);
    downloader_test::Scratch scratch;
    // Run runs the job here, StopThenRun stops it first and then runs it, and Drop destroys the
    // downloader without running it.
    enum class Then { Run, StopThenRun, Drop };
    struct Row {
        const char* name;
        Then then;
        Result result;
    };
    const Row rows[] = {
        {"run", Then::Run, SUCCESSED},
        {"stopped before it ran", Then::StopThenRun, CANCELED},
        {"never run", Then::Drop, CANCELED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string target = scratch.path(std::string("here") + std::to_string(&row - rows) + ".bin");
        auto downloader = std::make_unique<Downloader>();
        ASSERT_EQ(downloader->setJobOnCallersThread(true), SUCCESSED);
        std::thread::id finishedOn;
        Result reported = UNKNOWN_ERROR;
        std::shared_future<Result> job = downloader->start(
            server.url("cdn", "/pkg/here.bin"), target,
            [&](Result code) {
                finishedOn = std::this_thread::get_id();
                reported = code;
            },
            nullptr, nullptr);
        EXPECT_EQ(downloader->state(), DOWNLOAD_STATE_DOWNLOADING);
        // No result within 200 ms shows that start only queued the job.
        EXPECT_EQ(job.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "the job ran before its caller ran it";
        if (row.then == Then::StopThenRun)
            downloader->stop();
        if (row.then == Then::Drop)
            downloader.reset();
        else
            downloader->runPendingJob();
        // In every row the future is ready at once, and onFinish ran on this thread, even when the
        // destructor ended the job.
        ASSERT_EQ(job.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(job.get(), row.result);
        EXPECT_EQ(reported, row.result);
        EXPECT_EQ(finishedOn, std::this_thread::get_id());
        // The target exists only after a successful run.
        EXPECT_EQ(downloader_test::exists(target), row.result == SUCCESSED);
        if (row.result == SUCCESSED) {
            EXPECT_TRUE(downloader_test::readFile(target) == data);
        }
    }
}

TEST(DownloaderTest, GetResultString_Table) {
    struct Row {
        int code;
        const char* text;
    };
    // Known codes map to their names. 10034, 10035, -1 and 1 are not in the table and give
    // UNKNOWN_ERROR, the same text as code 10001.
    const Row rows[] = {
        {0, "SUCCESSED"},
        {10001, "UNKNOWN_ERROR"},
        {10002, "INVALID_URL"},
        {10003, "INVALID_INDEX_FORMAT"},
        {10011, "ALREADY_DOWNLOADING"},
        {10012, "CANCELED"},
        {10015, "TMP_FILE_EXPIRED"},
        {10020, "CREATE_TARGET_FILE_FAILED"},
        {10028, "SLICE_DOWNLOAD_FAILED"},
        {10029, "HASH_VERIFY_NOT_PASS"},
        {10030, "CALCULATE_HASH_FAILED"},
        {10031, "FETCH_FILE_INFO_FAILED"},
        {10032, "UNSURE_DOWNLOAD_COMPLETED"},
        {10033, "REDIRECT_URL_DIFFERENT"},
        {10034, "UNKNOWN_ERROR"},
        {10035, "UNKNOWN_ERROR"},
        {-1, "UNKNOWN_ERROR"},
        {1, "UNKNOWN_ERROR"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(GetResultString(row.code), row.text) << row.code;
}

TEST(EventTest, SetUnsetAndRead) {
    Event event;
    EXPECT_FALSE(event.isSetted());
    event.set();
    EXPECT_TRUE(event.isSetted());
    event.unset();
    EXPECT_FALSE(event.isSetted());
    // Event(true) starts set.
    Event initiallySet(true);
    EXPECT_TRUE(initiallySet.isSetted());
}

TEST(EventTest, Wait_ReturnsAtOnceWhenSet) {
    Event event(true);
    auto started = std::chrono::steady_clock::now();
    // An event that is already set returns true from wait(60000) well before 30 seconds.
    EXPECT_TRUE(event.wait(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(EventTest, Wait_ReturnsFalseWhenNobodySets) {
    Event event;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(100));
    // The timer's granularity may end the wait a little early, never much.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(80));
    // wait(0) on an unset event returns false at once.
    EXPECT_FALSE(event.wait(0));
}

TEST(EventTest, Wait_EndsWhenAnotherThreadSets) {
    Event event;
    auto started = std::chrono::steady_clock::now();
    std::thread setter([&event] { event.set(); });
    // The setter may run before or during the wait; either way wait must return true.
    bool woken = event.wait(60000);
    setter.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}
