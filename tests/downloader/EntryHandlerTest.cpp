/*
 * Tests EntryHandler directly and through Downloader, against a local HTTP(S) test server whose
 * answers for each path are scripted as JSON fault lists. Most tests are tables. Each row arranges
 * faults on its own path, runs a fresh Downloader into a Scratch folder, and then checks four
 * things: the Result, the requests the server logged for that path (method, Range header,
 * connection number), the target's content, and that no ".tmp" data file or ".zerodizo" resume
 * index is left. The fixture's serve publishes a patterned file and keeps its bytes in data, which
 * later checks compare against. The server log keeps every earlier row and test, so checks either
 * filter by path or count from a "before" mark.
 */
#include "EntryHandler.h"

#include "ConnectionPool.h"
#include "DownloadContext.h"
#include "Downloader.h"
#include "DownloaderTestSupport.h"
#include "HashFunctions.h"
#include "JobWatcher.h"
#include "Slice.h"
#include "SliceManager.h"
#include "StandinServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <future>
#include <mutex>
#include <set>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

// Keeps every request logged under "cdn" with the given method, in logged order and across all
// paths, so callers filter by path themselves or compare counts against an earlier size.
std::vector<StandinServer::Request> requestsFor(const StandinServer& server, const std::string& method) {
    std::vector<StandinServer::Request> found;
    for (const auto& request : server.requests("cdn")) {
        if (request.method == method)
            found.push_back(request);
    }
    return found;
}

// FILETIME counts 100-nanosecond units. Joining the high and low words and dividing by 1e7 gives
// seconds; for example, 25,000,000 units is 2.5 s. Kernel plus user time covers every thread of
// the process, so any job thread that spins shows up here.
double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Each test gets its own server and scratch folder. SetUp runs Downloader::GlobalInit before any
// Downloader or EntryHandler is made.
class EntryHandlerTest : public ::testing::Test {
public:
    void SetUp() override { Downloader::GlobalInit(); }

    // Replaces data with a fresh pattern of size bytes and publishes it at path. Checks compare
    // against data, so they always refer to the file from the latest serve call.
    std::string serve(const std::string& path, size_t size) {
        data = pattern(size);
        server.putFile(path, data);
        return server.url("cdn", path);
    }

    // Starts without callbacks and waits at most kTransferCeiling. The wait is an EXPECT, not an
    // ASSERT, so after a timeout get() still blocks until the job ends rather than leaving it
    // running past the test.
    Result run(Downloader& downloader, const std::string& url, const std::string& target) {
        std::shared_future<Result> future = downloader.start(url, target, nullptr, nullptr, nullptr);
        EXPECT_EQ(future.wait_for(kTransferCeiling), std::future_status::ready);
        return future.get();
    }

    StandinServer server;
    Scratch scratch;
    std::string data;
};

} // namespace

// Each row feeds its lines to a fresh FileInfo. Rows that set nothing show the defaults: ranges
// accepted, size -1, empty MD5. Leading digits are taken ("77xyz" gives 77) and a value without
// leading digits leaves the size unknown ("-5"). A new status line starts a new answer, so the
// 302's values do not survive to the 200. The callback must answer the full byte count (size 1
// times nmemb) for every line it accepts.
TEST(EntryHandlerHeaderTest, HeaderCallback_Table) {
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        bool acceptRanges;
        int64_t fileSize;
        std::string contentMd5;
    };
    const Row rows[] = {
        {"length", {"HTTP/1.1 200 OK\r\n", "Content-Length: 1234\r\n"}, true, 1234, ""},
        {"length with blanks and a tail", {"content-length:   77xyz\r\n"}, true, 77, ""},
        {"length without digits stays unknown", {"Content-Length: -5\r\n"}, true, -1, ""},
        {"md5 as sent", {"CONTENT-MD5: AbC+/==\r\n"}, true, -1, "AbC+/=="},
        {"ranges none in any case", {"Accept-Ranges: NoNe\r\n"}, false, -1, ""},
        {"ranges bytes", {"Accept-Ranges: bytes\r\n"}, true, -1, ""},
        {"no colon and blank", {"garbage\r\n", "Content-Length:9\r\n", "\r\n"}, true, -1, ""},
        // Only the last answer of a redirect chain describes the file.
        {"redirect answer does not leak",
         {"HTTP/1.1 302 Found\r\n", "Content-Length: 0\r\n", "Accept-Ranges: none\r\n",
          "Content-MD5: old\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: 500\r\n", "\r\n"},
         true,
         500,
         ""},
        {"final answer without length",
         {"HTTP/1.1 301 Moved\r\n", "Content-Length: 20\r\n", "HTTP/1.1 200 OK\r\n"},
         true,
         -1,
         ""},
    };
    for (const Row& row : rows) {
        FileInfo info;
        for (const std::string& line : row.lines) {
            std::string copy = line;
            EXPECT_EQ(EntryHandler::headerCallback(&copy[0], 1, copy.size(), &info), copy.size()) << row.name;
        }
        EXPECT_EQ(info.acceptRanges, row.acceptRanges) << row.name;
        EXPECT_EQ(info.fileSize, row.fileSize) << row.name;
        EXPECT_EQ(info.contentMd5, row.contentMd5) << row.name;
    }
    std::string line = "Content-Length: 1\r\n";
    // With no FileInfo to fill, the callback answers (size_t)-1. Because that differs from the
    // byte count passed in, libcurl aborts the transfer with a write error.
    EXPECT_EQ(EntryHandler::headerCallback(&line[0], 1, line.size(), nullptr), static_cast<size_t>(-1));
}

// The position starts at -1, before the first entry. Each call advances it and wraps: -1 to 0
// gives a, 0 to 1 gives b, and 1 wraps to 0, giving a again. An empty list answers "" and leaves
// the position as it was (4 here).
TEST(EntryHandlerHeaderTest, NextDohUrl_GoesRoundTheList) {
    std::vector<std::string> list = {"https://a/dns", "https://b/dns"};
    int position = -1;
    EXPECT_EQ(nextDohUrl(list, position), "https://a/dns");
    EXPECT_EQ(nextDohUrl(list, position), "https://b/dns");
    EXPECT_EQ(nextDohUrl(list, position), "https://a/dns");
    int untouched = 4;
    EXPECT_EQ(nextDohUrl({}, untouched), "");
    EXPECT_EQ(untouched, 4);
}

// The cap is split among slices that are started and not yet complete. Slices 0 to 2 each get 1000
// / 3 = 333.3, expected rounded up to 334. Slice 3 is started, but its capacity of 100 fills its
// range 300..399, so it gets 0, and idle slices stay at 0. A cap of -1 clears every cap back to 0.
TEST(EntryHandlerCapTest, ApplySpeedCap_SharesAmongRunningTransfers) {
    DownloadContext context;
    context.targetFilePath = "C:\\nowhere\\f.bin";
    EntryHandler handler;
    handler.context = &context;
    handler.applySpeedCap(1000); // no table yet: nothing to do
    auto manager = std::make_shared<SliceManager>(&context, "");
    manager->fileSize = 1200;
    for (int i = 0; i < 12; ++i) {
        // Slice i covers bytes i*100 to i*100+99, so the twelve slices tile the 1200-byte fileSize
        // with no gap.
        manager->slices.push_back(std::make_shared<Slice>(i, i * 100, i * 100 + 99, 0, manager));
        manager->slices.back()->state = i < 3 ? SLICE_STARTED : SLICE_IDLE;
    }
    manager->slices[3]->state = SLICE_STARTED; // started and already complete
    manager->slices[3]->capacity = 100;
    handler.sliceManager = manager;

    handler.applySpeedCap(1000);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(manager->slices[i]->speedCap.load(), i < 3 ? 334.0 : 0.0) << i;
    handler.applySpeedCap(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(manager->slices[i]->speedCap.load(), 0.0) << i;
    handler.sliceManager.reset();
}

// FIXED_COUNT 2 with two threads splits 40000 bytes into bytes=0-19999 and an open-ended
// bytes=20000-. The heads count shows how many file-information attempts were made: a lasting 404,
// a 206 or a 350 each stop after two HEADs. Without a length, or when ranges are refused, the file
// comes in one GET without a Range header. A zero-length answer needs no GET at all.
TEST_F(EntryHandlerTest, FileInformation_OutcomesTable) {
    const size_t size = 40000;
    struct Row {
        const char* name;
        std::function<void(EntryHandlerTest&, const std::string& path)> arrange;
        Result result;
        size_t heads;
        std::vector<std::string> ranges; // of the GETs, sorted
        bool target;
        bool empty;
        // No row overrides this default, so every row checks for leftovers, including the failed
        // ones.
        bool clean = true; // no temporary file or index left
    };
    const Row rows[] = {
        {"404 on every attempt",
         [](EntryHandlerTest& t, const std::string& path) {
             // "times": 0 applies the fault to every request for the path, matching the row's two
             // failed HEADs.
             t.server.setFaults("cdn", path, nlohmann::json::parse(R"([{"status": 404, "times": 0}])"));
         },
         FETCH_FILE_INFO_FAILED,
         2,
         {},
         false,
         false},
        {"206 is no answer to a HEAD",
         [](EntryHandlerTest& t, const std::string& path) {
             // Two 206 answers cover both HEAD attempts, so information fetching fails even though
             // each answer succeeds at the HTTP level.
             t.server.setFaults("cdn", path, nlohmann::json::parse(R"([{"status": 206, "times": 2}])"));
         },
         FETCH_FILE_INFO_FAILED,
         2,
         {},
         false,
         false},
        // 350 is what an FTP server answers to a resume; its length is no file size.
        {"350 is no answer either",
         [](EntryHandlerTest& t, const std::string& path) {
             t.server.setFaults("cdn", path, nlohmann::json::parse(R"([{"status": 350, "times": 0}])"));
         },
         FETCH_FILE_INFO_FAILED,
         2,
         {},
         false,
         false},
        {"second attempt succeeds",
         [](EntryHandlerTest& t, const std::string& path) {
             // Without "times" the 503 hits only the first request, so the second HEAD succeeds
             // and the file is fetched in two ranges.
             t.server.setFaults("cdn", path, nlohmann::json::parse(R"([{"status": 503}])"));
         },
         SUCCESSED,
         2,
         {"bytes=0-19999", "bytes=20000-"},
         true,
         false},
        {"missing length: one open-ended transfer",
         [](EntryHandlerTest& t, const std::string& path) {
             t.server.setFaults("cdn", path, nlohmann::json::parse(R"([{"no_length": true}])"));
         },
         SUCCESSED,
         1,
         {""},
         true,
         false},
        {"missing length, transfer cut: no target",
         [](EntryHandlerTest& t, const std::string& path) {
             // Only one request is made with no length, and the transfer is cut after 1000 bytes.
             // With no length there is no way to know the data is short, so the job must report
             // failure and keep nothing, no index included.
             t.server.setFaults("cdn", path,
                                nlohmann::json::parse(R"([{"no_length": true}, {"drop_after": 1000}])"));
         },
         SLICE_DOWNLOAD_FAILED,
         1,
         {""},
         false,
         false},
        {"ranges refused: one open-ended transfer",
         [](EntryHandlerTest& t, const std::string& path) {
             // The HEAD body has as many bytes as the file, so its length is right, but
             // "Accept-Ranges: none" forces a single whole-file GET.
             t.server.setResponse("cdn", "HEAD", path, 200, std::string(t.data.size(), 'a'),
                                  {{"Accept-Ranges", "none"}});
         },
         SUCCESSED,
         1,
         {""},
         true,
         false},
        {"zero length: an empty target",
         [](EntryHandlerTest& t, const std::string& path) { t.server.putFile(path, ""); },
         SUCCESSED,
         1,
         {},
         true,
         true},
    };
    for (const Row& row : rows) {
        // The row's index, found by pointer difference, names its path and target, so every row
        // works on a path of its own in the shared server log.
        std::string name = "info" + std::to_string(&row - rows) + ".bin";
        std::string path = "/pkg/" + name;
        // serve must come before arrange. One arrange reads t.data.size(), and another replaces
        // the published file with an empty one.
        std::string url = serve(path, size);
        row.arrange(*this, path);
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 2), SUCCESSED);
        ASSERT_EQ(downloader.setThreadNum(2), SUCCESSED);
        std::string target = scratch.path(name);
        EXPECT_EQ(run(downloader, url, target), row.result) << row.name;
        size_t heads = 0;
        std::vector<std::string> ranges;
        // Only this row's path counts, because the server log still holds every earlier row's
        // requests.
        for (const auto& request : server.requests("cdn")) {
            if (request.path != path)
                continue;
            if (request.method == "HEAD")
                ++heads;
            else if (request.method == "GET")
                ranges.push_back(rangeOf(request));
        }
        // The two slices run on separate threads and may arrive in either order. Sorting puts ""
        // before any "bytes=" value and makes the comparison independent of arrival order.
        std::sort(ranges.begin(), ranges.end());
        EXPECT_EQ(heads, row.heads) << row.name;
        EXPECT_EQ(ranges, row.ranges) << row.name;
        EXPECT_EQ(exists(target), row.target) << row.name;
        if (row.target) {
            // Comparing with == inside EXPECT_TRUE keeps a failure from printing two 40000-byte
            // buffers.
            EXPECT_TRUE(readFile(target) == (row.empty ? std::string() : data)) << row.name;
        }
        if (row.clean) {
            // The ".tmp" file holds partial data and ".zerodizo" is the resume index, as the
            // hand-written index in the hash test shows through target_tmp_file_path.
            EXPECT_FALSE(exists(target + ".tmp")) << row.name;
            EXPECT_FALSE(exists(target + ".zerodizo")) << row.name;
        }
    }
}

// A file whose size the caller knows is asked for at once; every answer that
// does not describe that file ends as it would after a file-information
// request, with as many requests to the server.
TEST_F(EntryHandlerTest, ExpectedSize_OneRequestOrTheUsualOutcome) {
    // With an expected size set, the job sends a GET right away. Any answer that does not fit the
    // expectation falls back to a HEAD and then behaves as the usual path would. For example,
    // expecting 40100 bytes while the server has 40000 gives GET, HEAD, GET. A now-empty file
    // stops after the HEAD, with an empty target and no second GET.
    const size_t size = 40000;
    struct Row {
        const char* name;
        std::function<void(EntryHandlerTest&, const std::string& path)> arrange;
        int64_t expected;
        Result result;
        std::vector<std::string> methods; // in the order sent
        bool target;
        bool empty;
    };
    const Row rows[] = {
        {"the file as expected",
         [](EntryHandlerTest&, const std::string&) {},
         int64_t(size),
         SUCCESSED,
         {"GET"},
         true,
         false},
        {"404 on every request",
         [](EntryHandlerTest& t, const std::string& path) {
             t.server.setFaults("cdn", path, nlohmann::json::parse(R"([{"status": 404, "times": 0}])"));
         },
         int64_t(size),
         FETCH_FILE_INFO_FAILED,
         {"GET", "HEAD"},
         false,
         false},
        {"503 once",
         [](EntryHandlerTest& t, const std::string& path) {
             t.server.setFaults("cdn", path, nlohmann::json::parse(R"([{"status": 503}])"));
         },
         int64_t(size),
         SUCCESSED,
         {"GET", "HEAD", "GET"},
         true,
         false},
        {"a file of another size is measured, then fetched",
         [](EntryHandlerTest&, const std::string&) {},
         int64_t(size) + 100,
         SUCCESSED,
         {"GET", "HEAD", "GET"},
         true,
         false},
        {"a file now empty",
         [](EntryHandlerTest& t, const std::string& path) { t.server.putFile(path, ""); },
         int64_t(size),
         SUCCESSED,
         {"GET", "HEAD"},
         true,
         true},
    };
    for (const Row& row : rows) {
        std::string name = "expected" + std::to_string(&row - rows) + ".bin";
        std::string path = "/pkg/" + name;
        std::string url = serve(path, size);
        row.arrange(*this, path);
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        // One slice keeps the expected request sequence fixed, with no concurrent ranges to
        // reorder.
        ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 1), SUCCESSED);
        ASSERT_EQ(downloader.setExpectedFileSize(row.expected), SUCCESSED);
        std::string target = scratch.path(name);
        EXPECT_EQ(run(downloader, url, target), row.result) << row.name;
        std::vector<std::string> methods;
        for (const auto& request : server.requests("cdn")) {
            if (request.path == path)
                methods.push_back(request.method);
        }
        // Methods are compared in logged order, not sorted, since the order itself is what the row
        // checks.
        EXPECT_EQ(methods, row.methods) << row.name;
        EXPECT_EQ(exists(target), row.target) << row.name;
        if (row.target) {
            EXPECT_TRUE(readFile(target) == (row.empty ? std::string() : data)) << row.name;
        }
        EXPECT_FALSE(exists(target + ".tmp")) << row.name;
        EXPECT_FALSE(exists(target + ".zerodizo")) << row.name;
    }
}

// A cut transfer of a known-size file leaves an index that the next job
// resumes from, whether it knows the size too (one request) or asks first.
TEST_F(EntryHandlerTest, ExpectedSize_IndexResumedEitherWay) {
    // The fault has no "times", so only the first GET is cut, at 20000 bytes. That leaves an
    // index. The second job resumes from it with bytes=20000- and gets the rest. The first GET has
    // no Range header, as the row lists "GET " with an empty range.
    const size_t size = 50000;
    struct Row {
        const char* name;
        bool secondKnowsSize;
        std::vector<std::string> requests; // method and range, in order
    };
    const Row rows[] = {
        {"size known", true, {"GET ", "GET bytes=20000-"}},
        {"size asked", false, {"GET ", "HEAD ", "GET bytes=20000-"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string name = "expected-resume" + std::to_string(&row - rows) + ".bin";
        std::string path = "/pkg/" + name;
        std::string url = serve(path, size);
        server.setFaults("cdn", path, nlohmann::json::parse(R"([{"drop_after": 20000}])"));
        std::string target = scratch.path(name);
        // Both jobs share one target, so job 1 finds the index and partial data that job 0 left
        // behind.
        for (int job = 0; job < 2; ++job) {
            Downloader downloader;
            downloader.setNetworkConnectionTimeout(kConnectMs);
            ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 1), SUCCESSED);
            // Job 0 always knows the size. Job 1 knows it only in the "size known" row, which
            // removes the HEAD from the expected requests.
            if (job == 0 || row.secondKnowsSize) {
                ASSERT_EQ(downloader.setExpectedFileSize(int64_t(size)), SUCCESSED);
            }
            ASSERT_EQ(run(downloader, url, target), job == 0 ? SLICE_DOWNLOAD_FAILED : SUCCESSED) << job;
        }
        std::vector<std::string> requests;
        for (const auto& request : server.requests("cdn")) {
            if (request.path == path)
                requests.push_back(request.method + " " + rangeOf(request));
        }
        EXPECT_EQ(requests, row.requests);
        EXPECT_TRUE(readFile(target) == data);
        // A finished resume removes its index.
        EXPECT_FALSE(exists(target + ".zerodizo"));
    }
}

// A redirect out of https, a certificate for another host and a CA file that
// cannot be read each fail the job, without a byte fetched in clear text.
TEST_F(EntryHandlerTest, Trust_RefusedTransfersFailTheJob) {
    // plain is the target of the redirects to http and ftp. otherHost presents a certificate made
    // for another host name. Neither may log a single request by the end.
    const size_t size = 30000;
    StandinServer plain(false);
    StandinServer otherHost(true, StandinServer::Certificate::OtherHost);
    struct Row {
        const char* name;
        nlohmann::json faults; // of the file's path on the trusted server
        bool atOtherHost;
        bool unreadableCa;
        Result result;
    };
    // "times": 0 redirects every request for the path, so each retry is also sent out of https.
    const nlohmann::json toHttp = {{"redirect", plain.url("cdn", "/pkg/clear.bin")}, {"times", 0}};
    const nlohmann::json toFtp = {{"redirect", "ftp://" + plain.host("cdn") + "/pkg/clear.bin"},
                                  {"times", 0}};
    // The file information passes; every ranged request is redirected.
    const nlohmann::json passHead = {{"ignore_range", true}};
    const Row rows[] = {
        {"file information redirected to http", nlohmann::json::array({toHttp}), false, false,
         FETCH_FILE_INFO_FAILED},
        {"file information redirected to ftp", nlohmann::json::array({toFtp}), false, false,
         FETCH_FILE_INFO_FAILED},
        {"ranges redirected to http", nlohmann::json::array({passHead, toHttp}), false, false,
         SLICE_DOWNLOAD_FAILED},
        {"certificate for another host", nlohmann::json::array(), true, false, FETCH_FILE_INFO_FAILED},
        {"CA file that cannot be read", nlohmann::json::array(), false, true, FETCH_FILE_INFO_FAILED},
    };
    for (const Row& row : rows) {
        std::string name = "trust" + std::to_string(&row - rows) + ".bin";
        std::string path = "/pkg/" + name;
        std::string url = serve(path, size);
        plain.putFile("/pkg/clear.bin", data);
        // origin is the server the job's URL points at. Its request count before and after the job
        // shows whether any request got past TLS.
        StandinServer& origin = row.atOtherHost ? otherHost : server;
        if (row.atOtherHost) {
            otherHost.putFile(path, data);
            url = otherHost.url("cdn", path);
        }
        // Rows without faults leave the path as served, so the failure comes from trust alone.
        if (!row.faults.empty())
            server.setFaults("cdn", path, row.faults);
        std::mutex linesMutex;
        std::vector<std::string> errors;
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 2), SUCCESSED);
        ASSERT_EQ(downloader.setThreadNum(2), SUCCESSED);
        if (row.unreadableCa) {
            // The CA path names a file never written in scratch, so it cannot be read.
            ASSERT_EQ(downloader.setCAPath(scratch.path("missing-ca.pem")), SUCCESSED);
        }
        // Lines are appended under linesMutex, the same lock nothing else reads under until the
        // job has finished.
        downloader.setErrorOutput([&](const std::string& line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            errors.push_back(line);
        });
        size_t before = origin.requests("cdn").size();
        std::string target = scratch.path(name);

        EXPECT_EQ(run(downloader, url, target), row.result) << row.name;
        // No row may produce a target, whether the job failed on the file information or on the
        // ranged transfers.
        EXPECT_FALSE(exists(target)) << row.name;
        if (row.unreadableCa) {
            // Reported once; the stand-in's CA is then not trusted, so not a byte is sent.
            std::string reported =
                "[downloader] CA file " + scratch.path("missing-ca.pem") + " cannot be read";
            size_t reports = 0;
            for (const std::string& line : errors)
                reports += line.rfind(reported, 0) == 0 ? 1 : 0;
            EXPECT_EQ(reports, 1u) << row.name;
            // An unchanged count means no request was logged, so the job did not fall back to
            // trusting anything without the unreadable CA file.
            EXPECT_EQ(origin.requests("cdn").size(), before) << row.name;
        }
    }
    // These checks cover all rows. A request logged by plain would mean a redirect out of https
    // was followed; one logged by otherHost would mean a refused handshake went on to HTTP.
    EXPECT_TRUE(plain.requests().empty()) << "a transfer left https";
    EXPECT_TRUE(otherHost.requests().empty()) << "a refused handshake reached HTTP";
}

// The 302 to the HEAD carries "Accept-Ranges: none" and a wrong Content-MD5. Success with MD5
// checking on, and two ranged GETs, shows both headers were dropped with the redirect answer. Both
// GETs go straight to real.bin, the final location.
TEST_F(EntryHandlerTest, Redirect_OnlyTheFinalAnswerDescribesTheFile) {
    std::string url = serve("/pkg/real.bin", 40000);
    // The redirect itself claims no ranges and a wrong Content-MD5.
    server.setResponse("cdn", "HEAD", "/pkg/moved.bin", 302, "",
                       {{"Location", "/pkg/real.bin"}, {"Accept-Ranges", "none"}, {"Content-MD5", "0000"}});
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_COUNT, 2), SUCCESSED);
    ASSERT_EQ(downloader.setThreadNum(2), SUCCESSED);
    // With Content-MD5 checking on, a leaked "0000" from the 302 would fail the job, so success
    // here carries the point.
    ASSERT_EQ(downloader.setContentMd5Enabled(true), SUCCESSED);
    std::string target = scratch.path("moved.bin");
    EXPECT_EQ(run(downloader, server.url("cdn", "/pkg/moved.bin"), target), SUCCESSED);
    EXPECT_TRUE(readFile(target) == data);
    std::vector<StandinServer::Request> gets = requestsFor(server, "GET");
    ASSERT_EQ(gets.size(), 2u);
    for (const auto& request : gets)
        EXPECT_EQ(request.path, "/pkg/real.bin");
}

TEST_F(EntryHandlerTest, HashMismatch_RemovesTheFilesSoTheNextAttemptStartsClean) {
    std::string url = serve("/pkg/h.bin", 30000);
    std::string target = scratch.path("h.bin");
    // The correct digest is computed by the library's own md5OfFile over the same bytes the server
    // holds.
    std::string right = md5Of(scratch, data);

    // A finished download with the wrong hash.
    {
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        // The expected hash does not match the served data, so the download completes and then
        // fails verification. The target, the data file and the index must all be gone afterwards.
        ASSERT_EQ(downloader.setHashVerifyPolicy(HASH_VERIFY_ALWAYS, HASH_TYPE_MD5,
                                                 "00112233445566778899aabbccddeeff"),
                  SUCCESSED);
        EXPECT_EQ(run(downloader, url, target), HASH_VERIFY_NOT_PASS);
        EXPECT_FALSE(exists(target));
        EXPECT_FALSE(exists(target + ".tmp"));
        EXPECT_FALSE(exists(target + ".zerodizo"));
    }

    // A complete but damaged file left by an earlier run: nothing to fetch,
    // so the job reports the mismatch and clears the way.
    writeFile(target + ".tmp", std::string(data.size(), 'x'));
    // A single slice from 0 with capacity equal to file_size and an open end marks the download as
    // complete. The data file holds only 'x' bytes, so verification runs with no GET and fails
    // against the right digest.
    nlohmann::json index = {{"content_md5", ""},
                            {"file_size", data.size()},
                            {"redirect_url", url},
                            {"slices", {{{"begin", 0}, {"capacity", data.size()}, {"end", -1}}}},
                            {"target_tmp_file_path", target + ".tmp"},
                            {"update_time", 0},
                            {"url", url}};
    // On disk, an index is kIndexHeader followed directly by the JSON dump.
    writeFile(target + ".zerodizo", std::string(SliceManager::kIndexHeader) + index.dump());
    // This count comes after the first block's GETs, so later checks measure only what the second
    // block adds.
    size_t before = requestsFor(server, "GET").size();
    {
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setHashVerifyPolicy(HASH_VERIFY_ALWAYS, HASH_TYPE_MD5, right), SUCCESSED);
        EXPECT_EQ(run(downloader, url, target), HASH_VERIFY_NOT_PASS);
        // An unchanged GET count shows the hand-written index was trusted as complete and nothing
        // was fetched.
        EXPECT_EQ(requestsFor(server, "GET").size(), before);
        EXPECT_FALSE(exists(target + ".tmp"));
        EXPECT_FALSE(exists(target + ".zerodizo"));

        // The same Downloader runs again. With the damaged files removed, it fetches the file
        // fresh.
        EXPECT_EQ(run(downloader, url, target), SUCCESSED);
        EXPECT_TRUE(readFile(target) == data);
        std::vector<StandinServer::Request> gets = requestsFor(server, "GET");
        ASSERT_EQ(gets.size(), before + 1);
        // Exactly one more GET, with no Range header: the whole file in one request, not a resume.
        EXPECT_EQ(rangeOf(gets.back()), "");
    }
}

// Each job sends a HEAD and a GET. Without a pool, each job opens its own connection, giving 2
// distinct connection numbers over the two jobs. A shared pool lets the second job reuse the first
// job's connection, giving 1.
TEST_F(EntryHandlerTest, Connections_OnePerJobOrOneForJobsThatShareAPool) {
    std::string url = serve("/pkg/c.bin", 20000);
    struct Row {
        const char* name;
        bool lendPool;
        size_t connections; // over two jobs, one after the other
    };
    for (const Row& row : {Row{"own connections", false, 2}, Row{"lent pool", true, 1}}) {
        SCOPED_TRACE(row.name);
        size_t before = server.requests("cdn").size();
        // A null pool is accepted (the setter answers SUCCESSED) and leaves each job with
        // connections of its own.
        std::shared_ptr<ConnectionPool> pool = row.lendPool ? std::make_shared<ConnectionPool>() : nullptr;
        for (int job = 0; job < 2; ++job) {
            Downloader downloader;
            downloader.setNetworkConnectionTimeout(kConnectMs);
            ASSERT_EQ(downloader.setConnectionPool(pool), SUCCESSED);
            std::string target = scratch.path(std::string(row.name) + std::to_string(job) + ".bin");
            ASSERT_EQ(run(downloader, url, target), SUCCESSED);
            EXPECT_TRUE(readFile(target) == data);
        }
        std::vector<StandinServer::Request> requests = server.requests("cdn");
        // This needs all four requests to come from the two jobs in order, so indices before to
        // before+3 are job 0's HEAD and GET, then job 1's HEAD and GET.
        ASSERT_EQ(requests.size(), before + 4); // HEAD and GET per job
        std::set<int> connections;
        for (size_t i = before; i < requests.size(); ++i)
            connections.insert(requests[i].connection);
        EXPECT_EQ(connections.size(), row.connections);
        // The information request and the download of a job always share one.
        EXPECT_EQ(requests[before].connection, requests[before + 1].connection);
        EXPECT_EQ(requests[before + 2].connection, requests[before + 3].connection);
    }
}

// Jobs that share a pool hand their emptied multi handle on instead of
// making one each.
TEST_F(EntryHandlerTest, Connections_JobsThatShareAPoolReuseOneMultiHandle) {
    // Each job leaves its multi handle in the pool. The test takes it out to compare its address
    // with the first job's, then puts it back with keepMultiHandle so the next job finds it there.
    std::string url = serve("/pkg/m.bin", 20000);
    std::shared_ptr<ConnectionPool> pool = std::make_shared<ConnectionPool>();
    CURLM* first = nullptr;
    for (int job = 0; job < 3; ++job) {
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setConnectionPool(pool), SUCCESSED);
        std::string target = scratch.path("m" + std::to_string(job) + ".bin");
        ASSERT_EQ(run(downloader, url, target), SUCCESSED) << job;
        EXPECT_TRUE(readFile(target) == data) << job;
        UniqueCurlMulti kept = pool->takeMultiHandle();
        ASSERT_TRUE(kept) << "job " << job << " kept no multi handle";
        if (job == 0)
            first = kept.get();
        EXPECT_EQ(kept.get(), first) << job;
        pool->keepMultiHandle(std::move(kept));
    }
}

// A folder sits where the index draft would be written, so any attempt to write the index reports
// "Flush index file failed.". A whole download must not try. A cut transfer must try, since its
// index is what a later job would resume from. Neither row may report a failed removal, and no
// index may remain.
TEST_F(EntryHandlerTest, ResumeIndex_WrittenOnlyForAJobThatCanGoOnLater) {
    struct Row {
        const char* name;
        nlohmann::json faults;
        Result expected;
        bool indexWritten;
    };
    const Row rows[] = {
        {"whole file", nlohmann::json::array(), SUCCESSED, false},
        {"cut transfer", nlohmann::json::parse(R"([{"drop_after": 1000, "times": 0}])"),
         SLICE_DOWNLOAD_FAILED, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The two rows use distinct paths, so the cut row's faults never touch the whole row's
        // file.
        std::string path = std::string("/pkg/") + (row.indexWritten ? "cut" : "whole") + ".bin";
        std::string url = serve(path, 40000);
        if (!row.faults.empty())
            server.setFaults("cdn", path, row.faults);
        // Targets are named after the row, spaces included, and each gets its own draft folder
        // below.
        std::string target = scratch.path(std::string(row.name) + ".bin");
        // A folder where the index's draft goes: any attempt to write the
        // index fails, and says so.
        ASSERT_TRUE(CreateDirectoryW(utf8ToUtf16(target + ".zerodizo.new").c_str(), nullptr));
        std::vector<std::string> errors;
        std::mutex errorsMutex;
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        downloader.setErrorOutput([&](const std::string& line) {
            std::lock_guard<std::mutex> lock(errorsMutex);
            errors.push_back(line);
        });
        EXPECT_EQ(run(downloader, url, target), row.expected);
        // The errors are read under the same lock the callback takes.
        std::lock_guard<std::mutex> lock(errorsMutex);
        bool attempted =
            std::find(errors.begin(), errors.end(), "[downloader] Flush index file failed.") != errors.end();
        EXPECT_EQ(attempted, row.indexWritten);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), "[downloader] Remove index file failed."), 0);
        EXPECT_FALSE(exists(target + ".zerodizo"));
    }
}

// The HEAD reports a length of 0, so no GET is ever sent, which the last check confirms. The
// target is first written with old content. Only a SUCCESSED row may replace it with an empty
// file; every failing row must leave the old bytes in place. The rows show the expected hash is
// compared without regard to case, that an empty hash or HASH_VERIFY_NEVER skips the check, and
// that even HASH_VERIFY_IF_NO_SIZE checks this empty answer.
TEST_F(EntryHandlerTest, ZeroLengthAnswer_PassesOnlyAnEmptyExpectedContent) {
    const std::string old = "the package of the last version";
    std::string empty;
    struct Row {
        const char* name;
        HashVerifyPolicy policy;
        HashType type;
        std::string hash;
        Result result;
    };
    const Row rows[] = {
        {"md5 of content", HASH_VERIFY_ALWAYS, HASH_TYPE_MD5, md5Of(scratch, "content"),
         HASH_VERIFY_NOT_PASS},
        {"sha256 of content when no size came", HASH_VERIFY_IF_NO_SIZE, HASH_TYPE_SHA256,
         "ed7002b439e9ac845f22357d822bac1444730fbdb6016d3ec9432297b9ec9f73", HASH_VERIFY_NOT_PASS},
        {"md5 of nothing, upper case", HASH_VERIFY_ALWAYS, HASH_TYPE_MD5, "D41D8CD98F00B204E9800998ECF8427E",
         SUCCESSED},
        {"crc32 of nothing", HASH_VERIFY_ALWAYS, HASH_TYPE_CRC32, "00000000", SUCCESSED},
        {"sha1 of nothing", HASH_VERIFY_ALWAYS, HASH_TYPE_SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         SUCCESSED},
        {"unknown hash type", HASH_VERIFY_ALWAYS, static_cast<HashType>(4), "00", CALCULATE_HASH_FAILED},
        {"no expected hash", HASH_VERIFY_ALWAYS, HASH_TYPE_MD5, "", SUCCESSED},
        {"verification off", HASH_VERIFY_NEVER, HASH_TYPE_MD5, md5Of(scratch, "content"), SUCCESSED},
    };
    // The 5000 published bytes are never fetched; the fault below answers every request with
    // status 200 and an empty body.
    std::string url = serve("/pkg/zero.bin", 5000);
    // The file has content, but the server says it has none.
    server.setFaults("cdn", "/pkg/zero.bin",
                     nlohmann::json::parse(R"([{"status": 200, "body": "", "times": 0}])"));
    for (const Row& row : rows) {
        std::string target = scratch.path("zero" + std::to_string(&row - rows) + ".bin");
        writeFile(target, old);
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setHashVerifyPolicy(row.policy, row.type, row.hash), SUCCESSED);
        EXPECT_EQ(run(downloader, url, target), row.result) << row.name;
        // A failed verification must leave the earlier file untouched, not truncated by the empty
        // answer.
        EXPECT_EQ(readFile(target), row.result == SUCCESSED ? empty : old) << row.name;
        EXPECT_FALSE(exists(target + ".tmp")) << row.name;
    }
    EXPECT_TRUE(requestsFor(server, "GET").empty());
}

// The server ignores Range and always answers 200 with the whole file. A prior index claims three
// 1024-byte slices of the 3000-byte file: 0-1023 complete, 1024-2047 with 100 bytes, and 2048-
// open-ended and empty. That gives 1124 valid bytes followed by zeros. If ranges are advertised,
// the job may send up to 2 ranged GETs for the unfinished slices before it falls back. If the HEAD
// refuses ranges, it sends none. Either way it ends with exactly one whole-file GET, sent last.
TEST_F(EntryHandlerTest, RangesIgnored_OneConnectionFromTheStartAndNoMultiSliceIndex) {
    const size_t size = 3000;
    struct Row {
        const char* name;
        bool headSaysNone; // the answer to the size request says "Accept-Ranges: none"
        size_t rangedGets; // at most
    };
    const Row rows[] = {
        {"ranges advertised, 200 answered", false, 2},
        {"ranges refused in the size answer", true, 0},
    };
    for (const Row& row : rows) {
        std::string name = "norange" + std::to_string(&row - rows) + ".bin";
        std::string path = "/pkg/" + name;
        std::string url = serve(path, size);
        std::string target = scratch.path(name);
        // Left by a job when the server still honoured ranges: three slices,
        // the first complete and the second begun.
        std::string partial = data.substr(0, 1124) + std::string(size - 1124, '\0');
        writeFile(target + ".tmp", partial);
        nlohmann::json index = {{"content_md5", ""},
                                {"file_size", size},
                                {"redirect_url", url},
                                {"slices",
                                 {{{"begin", 0}, {"capacity", 1024}, {"end", 1023}},
                                  {{"begin", 1024}, {"capacity", 100}, {"end", 2047}},
                                  {{"begin", 2048}, {"capacity", 0}, {"end", -1}}}},
                                {"target_tmp_file_path", target + ".tmp"},
                                {"update_time", 0},
                                {"url", url}};
        writeFile(target + ".zerodizo", std::string(SliceManager::kIndexHeader) + index.dump());
        server.setFaults("cdn", path, nlohmann::json::parse(R"([{"ignore_range": true, "times": 0}])"));
        // The HEAD body has exactly size bytes, so the length stays right while ranges are
        // refused.
        if (row.headSaysNone)
            server.setResponse("cdn", "HEAD", path, 200, std::string(size, 'a'), {{"Accept-Ranges", "none"}});

        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        // FIXED_SIZE 1024 with three threads matches the slice layout of the index written above.
        ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_FIXED_SIZE, 1024), SUCCESSED);
        ASSERT_EQ(downloader.setThreadNum(3), SUCCESSED);
        EXPECT_EQ(run(downloader, url, target), SUCCESSED) << row.name;
        EXPECT_TRUE(readFile(target) == data) << row.name;
        EXPECT_FALSE(exists(target + ".tmp")) << row.name;
        EXPECT_FALSE(exists(target + ".zerodizo")) << row.name;

        size_t ranged = 0;
        std::vector<StandinServer::Request> gets;
        for (const auto& request : requestsFor(server, "GET")) {
            if (request.path == path)
                gets.push_back(request);
        }
        for (const auto& request : gets)
            ranged += rangeOf(request).empty() ? 0 : 1;
        ASSERT_FALSE(gets.empty()) << row.name;
        EXPECT_LE(ranged, row.rangedGets) << row.name;
        EXPECT_EQ(gets.size() - ranged, 1u) << row.name << ": one whole-file request";
        EXPECT_EQ(rangeOf(gets.back()), "") << row.name;
    }
}

// SLICE_POLICY_UNSIZED never sends a HEAD and takes the total from the GET's length. At 250000
// B/s, 900000 bytes take about 3.6 s, which leaves time to pause after 50000 bytes. While paused,
// progress must not move over four reports, and CPU time must stay under 30% of wall time, so the
// job waits rather than loops. The resumed job must finish with the whole file.
TEST_F(EntryHandlerTest, Unsized_PauseHoldsWithoutSpinningAndResumeFinishes) {
    const int64_t size = 900000;
    std::string url = serve("/pkg/u.bin", static_cast<size_t>(size));
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setSlicePolicy(SLICE_POLICY_UNSIZED, 0), SUCCESSED);
    ASSERT_EQ(downloader.setMaxDownloadSpeed(250000), SUCCESSED);
    JobWatcher watcher(&downloader);
    std::shared_future<Result> future = downloader.start(url, scratch.path("u.bin"), watcher.onFinish(),
                                                         watcher.onProgress(), watcher.onSpeed());
    ASSERT_TRUE(watcher.waitForProgressAbove(50000));
    EXPECT_EQ(watcher.progress().back().first, size) << "the announced length is the total";
    // A speed is reported only when it changes: the drop to 0 needs a report
    // above 0 before it.
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.speeds_.empty() && watcher.speeds_.back() > 0; }));

    downloader.pause(false);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.speeds_.empty() && watcher.speeds_.back() == 0; }));
    ASSERT_TRUE(watcher.waitForMoreReports(1));
    int64_t held = watcher.progress().back().second;
    double cpuBefore = processCpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    // Four reports span the measured stretch, so the CPU figure covers several report periods of
    // the paused job.
    ASSERT_TRUE(watcher.waitForMoreReports(4));
    double cpu = processCpuSeconds() - cpuBefore;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    EXPECT_EQ(watcher.progress().back().second, held);
    EXPECT_LT(cpu, wall * 0.3) << "cpu " << cpu << " s in " << wall << " s paused";
    EXPECT_EQ(downloader.state(), DOWNLOAD_STATE_PAUSED);

    downloader.resume();
    ASSERT_EQ(future.wait_for(kTransferCeiling), std::future_status::ready);
    EXPECT_EQ(future.get(), SUCCESSED);
    EXPECT_TRUE(readFile(scratch.path("u.bin")) == data);
    EXPECT_EQ(requestsFor(server, "HEAD").size(), 0u);
}

// "hang" with "times": 0 makes every request stall, and three retries are allowed. The loop polls
// every 20 ms until the first request is logged, so stop lands during that attempt. The job must
// end within 20 s as CANCELED, and the log must show that no further attempt was made.
TEST_F(EntryHandlerTest, Stop_DuringTheFileInformationRequestCancels) {
    std::string url = serve("/pkg/hang.bin", 1000);
    server.setFaults("cdn", "/pkg/hang.bin", nlohmann::json::parse(R"([{"hang": true, "times": 0}])"));
    Downloader downloader;
    downloader.setNetworkConnectionTimeout(kConnectMs);
    ASSERT_EQ(downloader.setFetchFileInfoRetryTimes(3), SUCCESSED);
    std::shared_future<Result> future =
        downloader.start(url, scratch.path("hang.bin"), nullptr, nullptr, nullptr);
    auto deadline = std::chrono::steady_clock::now() + kTransferCeiling;
    while (server.requests("cdn").empty() && std::chrono::steady_clock::now() < deadline) {
        Sleep(20);
    }
    ASSERT_FALSE(server.requests("cdn").empty());
    downloader.stop();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), CANCELED);
    // The remaining attempts are not made.
    EXPECT_EQ(server.requests("cdn").size(), 1u);
}

// With no length and a slow drip, both a FIXED_COUNT job and an UNSIZED job fetch through one
// open-ended transfer. A positive reported speed shows bytes are flowing before stop is called.
// Because a cut transfer of unknown length cannot be resumed, cancelling must leave no target, no
// data file and no index.
TEST_F(EntryHandlerTest, Stop_MidTransferOfUnknownLengthCancelsWithoutATarget) {
    struct Row {
        const char* name;
        SlicePolicy policy;
        int64_t value;
    };
    const Row rows[] = {
        {"server gave no length", SLICE_POLICY_FIXED_COUNT, 2},
        {"unsized", SLICE_POLICY_UNSIZED, 0},
    };
    for (const Row& row : rows) {
        std::string name = "nolen" + std::to_string(&row - rows) + ".bin";
        std::string path = "/pkg/" + name;
        std::string url = serve(path, 400000);
        server.setFaults("cdn", path,
                         nlohmann::json::parse(R"([{"no_length": true, "drip": 20000, "times": 0}])"));
        Downloader downloader;
        downloader.setNetworkConnectionTimeout(kConnectMs);
        ASSERT_EQ(downloader.setSlicePolicy(row.policy, row.value), SUCCESSED);
        JobWatcher watcher(&downloader);
        std::string target = scratch.path(name);
        std::shared_future<Result> future =
            downloader.start(url, target, watcher.onFinish(), nullptr, watcher.onSpeed());
        ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.speeds_.empty() && watcher.speeds_.back() > 0; }))
            << row.name;
        downloader.stop();
        ASSERT_EQ(future.wait_for(kTransferCeiling), std::future_status::ready) << row.name;
        EXPECT_EQ(future.get(), CANCELED) << row.name;
        // Nothing tells a cut transfer of unknown length from a whole one,
        // and nothing of it can be resumed.
        EXPECT_FALSE(exists(target)) << row.name;
        EXPECT_FALSE(exists(target + ".tmp")) << row.name;
        EXPECT_FALSE(exists(target + ".zerodizo")) << row.name;
    }
}

// The context is built by hand and handed to EntryHandler::start, bypassing Downloader. The file's
// host name is resolved only through the listed DoH paths, and they never answer, so the file
// itself is never requested. currentDohUrl is asked first, then the list in order. The
// file-information path ends in FETCH_FILE_INFO_FAILED. The unsized transfer ends in
// RESOLVE_FAILED_NO_DOH once no server is left to try.
TEST_F(EntryHandlerTest, DohServers_TriedInTurnAfterResolveFailures) {
    // The DNS-over-HTTPS servers are paths of the stand-in that answer no
    // query, so every name resolution through them fails (libcurl code 6)
    // without asking the system resolver.
    const std::string first = server.url("cdn", "/doh-0");
    const std::string a = server.url("cdn", "/doh-a");
    const std::string b = server.url("cdn", "/doh-b");
    struct Row {
        const char* name;
        SlicePolicy policy;
        Result result;
    };
    const Row rows[] = {
        {"file information: one attempt per server", SLICE_POLICY_AUTO, FETCH_FILE_INFO_FAILED},
        {"unsized: the transfer restarts per server", SLICE_POLICY_UNSIZED, RESOLVE_FAILED_NO_DOH},
    };
    for (const Row& row : rows) {
        size_t before = server.requests("cdn").size();
        DownloadContext context;
        // The port is the server's real one, so any request that resolved would show up in the
        // same log under the file's path.
        context.url = "https://files.veltharion.invalid:" + std::to_string(server.port("cdn")) + "/pkg/d.bin";
        context.targetFilePath = scratch.path("doh" + std::to_string(&row - rows) + ".bin");
        context.networkConnectionTimeout = kConnectMs;
        context.fetchFileInfoRetryTimes = 2;
        context.slicePolicy = row.policy;
        context.dohUrlList = {a, b};
        context.currentDohUrl = first;
        Result code = UNKNOWN_ERROR;
        {
            EntryHandler handler;
            std::shared_future<Result> future = handler.start(&context);
            ASSERT_EQ(future.wait_for(kTransferCeiling), std::future_status::ready) << row.name;
            code = future.get();
        }
        EXPECT_EQ(code, row.result) << row.name;

        // Each server asked in turn (an A and an AAAA query each), and the
        // file itself never.
        std::vector<std::string> asked;
        std::vector<StandinServer::Request> all = server.requests("cdn");
        for (size_t i = before; i < all.size(); ++i) {
            // Consecutive requests to the same path are merged, so the A and AAAA queries to one
            // server count as a single entry.
            if (asked.empty() || asked.back() != all[i].path)
                asked.push_back(all[i].path);
        }
        EXPECT_EQ(asked, std::vector<std::string>({"/doh-0", "/doh-a", "/doh-b"})) << row.name;
    }
}
