/*
 * Drives UrlDownloaderCURL::DownloadFileResumable against StandinServer instances that serve
 * files, log every request and play per-path fault scripts: cut connections, ignored Range, hangs,
 * redirects, error statuses and bad certificates. Each test checks the bytes on disk, the
 * errorCode, httpError and errorText fields, and the exact request sequence. That sequence is a
 * HEAD size query, then a GET whose Range starts at the local file's length. Later tests cover
 * cancelCallback, Abort from another thread, the stall timeout and speed limits measured on disk.
 * The last ones feed UpdateProgress a fixed clock.
 */
#include "UrlDownloaderCURL.h"

#include "StandinServer.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using test_scratch::ReadBytes;
using test_scratch::ScratchFolder;
using test_scratch::WriteBytes;

namespace {

// Every request, HEAD and GET alike, must carry exactly this User-Agent.
const char kUserAgent[] = "Quenlora/1.0.0 (Windows; PC)";

// Deterministic bytes that vary with position, so a wrong Range start or a misplaced append shows
// up as a content mismatch, not just a size mismatch.
std::string PackageBytes(size_t size) {
    std::string bytes(size, '\0');
    unsigned value = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        value = (value ^ static_cast<unsigned>(i)) * 16777619u;
        bytes[i] = static_cast<char>(value >> 24);
    }
    return bytes;
}

// Size on disk without opening the file: the downloader holds it unshared.
long long SizeOnDisk(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // Joins the two 32-bit halves of the size. The -1 above means the file is not there.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// "METHOD path Range" of each request, for exact comparisons.
std::vector<std::string> Summary(const StandinServer& server) {
    std::vector<std::string> lines;
    for (const auto& request : server.requests("cdn"))
        lines.push_back(request.method + " " + request.path + " " + RequestHeader(request, "Range"));
    return lines;
}

// Polls every 20 ms. It returns false once ceiling has passed, so a failed wait ends in an
// assertion rather than a hang.
template <typename Predicate> bool WaitFor(Predicate predicate, std::chrono::milliseconds ceiling) {
    auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The HEAD size query takes the first action of a fault script; this one
// changes nothing for it.
const nlohmann::json kPassHead = {{"ignore_range", true}};

// Fields are built in declaration order: target is computed from folder, so folder must come
// first. The downloader is destroyed before the folder is removed and before the server stops.
class UrlDownloaderCURLTest : public ::testing::Test {
protected:
    std::wstring Url(const std::string& path) const { return Utf8ToWide(server.url("cdn", path)); }

    StandinServer server;
    ScratchFolder folder;
    // Only tests that write a leftover create pkg themselves. The first resume test relies on the
    // download to create it.
    std::wstring target = folder.File(L"pkg\\game.7z");
    UrlDownloaderCURL downloader;
};

TEST_F(UrlDownloaderCURLTest, Resume_AfterADroppedTransferSendsRangeAndRebuildsTheFile) {
    const std::string content = PackageBytes(200000);
    server.putFile("/pkg/game.7z", content);
    // The HEAD takes the passing first action and the first GET is cut after 70000 bytes. The
    // second attempt's requests then succeed unfaulted.
    server.setFaults("cdn", "/pkg/game.7z", {kPassHead, {{"drop_after", 70000}}});

    EXPECT_FALSE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0));
    // A cut transfer is a curl error, not an HTTP one, and the 70000 bytes received become the
    // resume point.
    EXPECT_EQ(downloader.errorCode, CURLE_PARTIAL_FILE);
    EXPECT_FALSE(downloader.httpError);
    ASSERT_EQ(ReadBytes(target), content.substr(0, 70000)) << "the bytes received stay on disk";

    ASSERT_TRUE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0))
        << WideToUtf8(downloader.errorText);
    EXPECT_EQ(ReadBytes(target), content);
    // The second attempt asks for the size again and resumes with bytes=70000-, the length on
    // disk.
    EXPECT_EQ(Summary(server), (std::vector<std::string>{
                                   "HEAD /pkg/game.7z <none>",
                                   "GET /pkg/game.7z <none>",
                                   "HEAD /pkg/game.7z <none>",
                                   "GET /pkg/game.7z bytes=70000-",
                               }));
    for (const auto& request : server.requests("cdn"))
        EXPECT_EQ(RequestHeader(request, "User-Agent"), kUserAgent) << request.method;
}

TEST_F(UrlDownloaderCURLTest, CompleteLocalFile_AsksOnlyForTheSize) {
    const std::string content = PackageBytes(5000);
    server.putFile("/pkg/game.7z", content);
    CreateDirectoryW(folder.File(L"pkg").c_str(), nullptr);
    WriteBytes(target, content);

    // The local length already equals the HEAD size, so no GET is sent.
    ASSERT_TRUE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0));
    EXPECT_EQ(Summary(server), (std::vector<std::string>{"HEAD /pkg/game.7z <none>"}));
}

// Each row leaves something on disk first, then downloads; the file must end
// up byte-identical to the remote one with exactly the requests listed.
TEST_F(UrlDownloaderCURLTest, LocalLeftovers_EndInTheRemoteFile) {
    const std::string content = PackageBytes(30000);
    // Each row holds a local leftover, a fault script (null for none) and the expected Summary.
    struct Row {
        const char* name;
        std::string local;
        nlohmann::json faults;
        std::vector<std::string> requests;
    } rows[] = {
        {"longer local file is replaced",
         PackageBytes(40000),
         nullptr,
         {"HEAD /pkg/game.7z <none>", "GET /pkg/game.7z <none>"}},
        {"server ignoring Range restarts at byte 0",
         content.substr(0, 1000),
         {kPassHead, {{"ignore_range", true}}},
         {"HEAD /pkg/game.7z <none>", "GET /pkg/game.7z bytes=1000-"}},
        {"no announced length: a longer local file leaves no tail",
         PackageBytes(40000),
         {{{"no_length", true}, {"times", 2}}},
         {"HEAD /pkg/game.7z <none>", "GET /pkg/game.7z <none>"}},
        {"empty local file downloads whole",
         std::string(),
         nullptr,
         {"HEAD /pkg/game.7z <none>", "GET /pkg/game.7z <none>"}},
    };
    // Row one: 40000 local bytes exceed the 30000 remote ones, so no Range is sent and the file is
    // cut to the remote size. Row two: the GET asks bytes=1000- but gets the whole body from 0,
    // which must overwrite rather than append. Row three: no length is announced on HEAD or GET,
    // yet bytes 30000 to 39999 of the old file must not survive.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh server for each row, so Summary sees only that row's requests. The shared target
        // is rewritten with the row's leftover.
        StandinServer rowServer;
        rowServer.putFile("/pkg/game.7z", content);
        if (!row.faults.is_null())
            rowServer.setFaults("cdn", "/pkg/game.7z", row.faults);
        CreateDirectoryW(folder.File(L"pkg").c_str(), nullptr);
        WriteBytes(target, row.local);

        std::wstring url = Utf8ToWide(rowServer.url("cdn", "/pkg/game.7z"));
        ASSERT_TRUE(downloader.DownloadFileResumable(url, target, 0)) << WideToUtf8(downloader.errorText);
        EXPECT_EQ(ReadBytes(target), content);
        EXPECT_EQ(Summary(rowServer), row.requests);
    }
}

TEST_F(UrlDownloaderCURLTest, RangeAnsweredFromAnotherOffset_DownloadsAgainFromByteZero) {
    // Canned answers travel as JSON text: printable bytes only.
    std::string content(8000, 'a');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i * 7 % 26);
    // A broken cache: 206 for every request, always from byte 0.
    server.setResponse("cdn", "GET", "/pkg/game.7z", 206, content, {{"Content-Range", "bytes 0-7999/8000"}});
    CreateDirectoryW(folder.File(L"pkg").c_str(), nullptr);
    WriteBytes(target, std::string(1000, 'x'));

    // The 206 answer starts at byte 0 while bytes=1000- was asked for. The mismatched start must
    // lead to a second GET without Range instead of a file with the first 1000 bytes twice.
    ASSERT_TRUE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0))
        << WideToUtf8(downloader.errorText);
    EXPECT_EQ(ReadBytes(target), content);
    EXPECT_EQ(Summary(server),
              (std::vector<std::string>{"HEAD /pkg/game.7z <none>", "GET /pkg/game.7z bytes=1000-",
                                        "GET /pkg/game.7z <none>"}));
}

TEST_F(UrlDownloaderCURLTest, Redirect_SizeQueryAndDownloadFollowIt) {
    const std::string content = PackageBytes(9000);
    server.putFile("/pkg/game.7z", content);
    server.setFaults("cdn", "/old/game.7z", {{{"redirect", "/pkg/game.7z"}, {"times", 0}}});
    CreateDirectoryW(folder.File(L"pkg").c_str(), nullptr);
    WriteBytes(target, content.substr(0, 4000));

    // Both the HEAD and the GET follow the redirect, and the Range header goes along: both GET
    // lines carry bytes=4000-.
    ASSERT_TRUE(downloader.DownloadFileResumable(Url("/old/game.7z"), target, 0))
        << WideToUtf8(downloader.errorText);
    EXPECT_EQ(ReadBytes(target), content);
    EXPECT_EQ(Summary(server), (std::vector<std::string>{
                                   "HEAD /old/game.7z <none>",
                                   "HEAD /pkg/game.7z <none>",
                                   "GET /old/game.7z bytes=4000-",
                                   "GET /pkg/game.7z bytes=4000-",
                               }));
}

TEST_F(UrlDownloaderCURLTest, SizeQueryNotFound_GivesStatusAndServerErrorText) {
    // With no file on the server, the HEAD's 404 becomes errorCode with httpError set, and no
    // target file is created.
    EXPECT_FALSE(downloader.DownloadFileResumable(Url("/pkg/missing.7z"), target, 0));
    EXPECT_EQ(downloader.errorCode, 404);
    EXPECT_TRUE(downloader.httpError);
    EXPECT_EQ(downloader.errorText, L"下载服务器出错.(404)");
    EXPECT_FALSE(test_scratch::PathPresent(target));
}

TEST_F(UrlDownloaderCURLTest, ErrorPageOnDownload_NeverReachesThePartialFile) {
    const std::string content = PackageBytes(6000);
    server.putFile("/pkg/game.7z", content);
    server.setFaults("cdn", "/pkg/game.7z", {kPassHead, {{"status", 503}, {"body", "<html>busy</html>"}}});
    CreateDirectoryW(folder.File(L"pkg").c_str(), nullptr);
    WriteBytes(target, content.substr(0, 1000));

    // The error page's body must not be appended to the 1000 kept bytes. errorText holds the
    // status and the requested start, printed as a floating value.
    EXPECT_FALSE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0));
    EXPECT_EQ(downloader.errorCode, 503);
    EXPECT_TRUE(downloader.httpError);
    EXPECT_EQ(downloader.errorText, L"下载服务器出错.(503) Range: 1000.000000- ");
    EXPECT_EQ(ReadBytes(target), content.substr(0, 1000));
}

TEST_F(UrlDownloaderCURLTest, TargetThatCannotBeOpened_GivesTheWin32Error) {
    server.putFile("/pkg/game.7z", PackageBytes(3000));
    // A folder where the file should go.
    ASSERT_TRUE(CreateDirectoryW(folder.File(L"pkg").c_str(), nullptr));
    // The target path is a directory, so opening it for writing fails after the HEAD. errorCode
    // then holds a Win32 code rather than a curl or HTTP code, and no GET is sent.
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));

    EXPECT_FALSE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0));
    EXPECT_EQ(downloader.errorCode, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(downloader.httpError);
    EXPECT_EQ(Summary(server), (std::vector<std::string>{"HEAD /pkg/game.7z <none>"}));
}

TEST_F(UrlDownloaderCURLTest, UnreachableHost_FailsAtTheSizeQuery) {
    // Connections to the cdn host are refused, so the HEAD fails and the generic size-failure text
    // is reported.
    server.setRefusing("cdn", true);
    std::wstring url = Url("/pkg/game.7z");

    EXPECT_FALSE(downloader.DownloadFileResumable(url, target, 0));
    EXPECT_EQ(downloader.errorCode, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(downloader.httpError);
    EXPECT_EQ(downloader.errorText, L"get size failure!");
}

// Refusals name their cause in errorCode; nothing is fetched in clear text
// (so no https address travels along as Referer), and the target stays as it was.
TEST_F(UrlDownloaderCURLTest, Trust_RefusedTransfersSayWhyAndFetchNothingInClearText) {
    const std::string content = PackageBytes(5000);
    // plain is built with false and serves the clear-text address that every redirect below points
    // to. Its request log must stay empty.
    StandinServer plain(false);
    plain.putFile("/pkg/game.7z", content);
    StandinServer otherHost(true, StandinServer::Certificate::OtherHost);
    otherHost.putFile("/pkg/game.7z", content);
    StandinServer unknownCa(true, StandinServer::Certificate::UnknownCa);
    unknownCa.putFile("/pkg/game.7z", content);
    server.putFile("/get/to-http.7z", content);
    const std::string clear = plain.url("cdn", "/pkg/game.7z");
    // Redirects the size query to http or ftp, and a download to http only after a passing HEAD.
    server.setFaults("cdn", "/size/to-http.7z", {{{"redirect", clear}, {"times", 0}}});
    server.setFaults("cdn", "/size/to-ftp.7z",
                     {{{"redirect", "ftp://" + plain.host("cdn") + "/pkg/game.7z"}, {"times", 0}}});
    server.setFaults("cdn", "/get/to-http.7z", {kPassHead, {{"redirect", clear}, {"times", 0}}});
    struct Row {
        const char* name;
        std::string url;
        int code;
        std::wstring text;
    } rows[] = {
        {"size query redirected to http", server.url("cdn", "/size/to-http.7z"), CURLE_UNSUPPORTED_PROTOCOL,
         L"get size failure!"},
        {"size query redirected to ftp", server.url("cdn", "/size/to-ftp.7z"), CURLE_UNSUPPORTED_PROTOCOL,
         L"get size failure!"},
        {"download redirected to http", server.url("cdn", "/get/to-http.7z"), CURLE_UNSUPPORTED_PROTOCOL,
         Utf8ToWide(curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL))},
        {"certificate for another host", otherHost.url("cdn", "/pkg/game.7z"), CURLE_PEER_FAILED_VERIFICATION,
         L"get size failure!"},
        {"certificate from an unknown CA", unknownCa.url("cdn", "/pkg/game.7z"),
         CURLE_PEER_FAILED_VERIFICATION, L"get size failure!"},
    };
    CreateDirectoryW(folder.File(L"pkg").c_str(), nullptr);
    // Only the download row fails at the GET, so its text is curl's own message instead of the
    // size-failure text. The leftover is rewritten before each row and must come out unchanged.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes(target, content.substr(0, 1000));
        EXPECT_FALSE(downloader.DownloadFileResumable(Utf8ToWide(row.url), target, 0));
        EXPECT_EQ(downloader.errorCode, row.code);
        EXPECT_FALSE(downloader.httpError);
        EXPECT_EQ(downloader.errorText, row.text);
        EXPECT_EQ(ReadBytes(target), content.substr(0, 1000));
    }
    // Called without a host, requests() covers every host on that server.
    EXPECT_TRUE(plain.requests().empty()) << "a transfer left https";
    EXPECT_TRUE(otherHost.requests().empty()) << "a refused handshake reached HTTP";
}

TEST_F(UrlDownloaderCURLTest, CancelCallback_EndsWithCode42AndKeepsTheBytesForTheNextResume) {
    const std::string content = PackageBytes(300000);
    server.putFile("/pkg/game.7z", content);
    // The HEAD passes and the GET is slowed with drip, giving cancelCallback time to see the file
    // grow.
    server.setFaults("cdn", "/pkg/game.7z", {kPassHead, {{"drip", 100000}}});
    // Returns 1 once 20000 bytes are on disk. SizeOnDisk avoids opening the file the downloader
    // holds.
    downloader.cancelCallback = [this] { return SizeOnDisk(target) >= 20000 ? 1 : 0; };

    EXPECT_FALSE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0));
    // Cancelling gives code 42 and the URL in errorText, and keeps every byte already written.
    EXPECT_EQ(downloader.errorCode, 42);
    EXPECT_EQ(downloader.errorText, L"User cancel current download thread! (" + Url("/pkg/game.7z") + L")");
    std::string kept = ReadBytes(target);
    ASSERT_GE(kept.size(), 20000u);
    ASSERT_LT(kept.size(), content.size());
    EXPECT_EQ(kept, content.substr(0, kept.size()));

    // Without clearing it, the callback would cancel the second call at once, since the file
    // already exceeds 20000 bytes.
    downloader.cancelCallback = nullptr;
    ASSERT_TRUE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0));
    EXPECT_EQ(ReadBytes(target), content);
    // The resume starts at exactly the length kept on disk.
    EXPECT_EQ(Summary(server).back(), "GET /pkg/game.7z bytes=" + std::to_string(kept.size()) + "-");
}

// Runs one download on a worker thread, as the launcher's windows do; a test
// that ends early aborts it.
class DownloadThread {
public:
    // The lambda captures this, so the object must stay in place. thread_ is declared last, so
    // downloader_, finished_ and result_ exist before the thread starts.
    DownloadThread(UrlDownloaderCURL& downloader, std::wstring url, std::wstring path, int64_t speedKB)
        : downloader_(downloader), thread_([this, url, path, speedKB] {
              result_ = downloader_.DownloadFileResumable(url, path, speedKB);
              finished_ = true;
          }) {}
    // Abort runs before join, so a hung transfer cannot keep the destructor waiting. join happens
    // in every case.
    ~DownloadThread() {
        if (!finished_)
            downloader_.Abort();
        thread_.join();
    }
    bool Finished() const { return finished_; }
    bool Result() const { return result_; }

private:
    UrlDownloaderCURL& downloader_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> result_{false};
    std::thread thread_;
};

TEST_F(UrlDownloaderCURLTest, Abort_FromAnotherThreadEndsAWaitingTransferAtOnce) {
    server.putFile("/pkg/game.7z", PackageBytes(50000));
    server.setFaults("cdn", "/pkg/game.7z", {kPassHead, {{"hang", true}}});
    DownloadThread download(downloader, Url("/pkg/game.7z"), target, 0);
    // Two logged requests, the HEAD and the hung GET, mean the transfer is waiting on the server.
    ASSERT_TRUE(WaitFor([&] { return server.requests("cdn").size() == 2; }, std::chrono::seconds(30)));

    auto aborted = std::chrono::steady_clock::now();
    downloader.Abort();
    ASSERT_TRUE(WaitFor([&] { return download.Finished(); }, std::chrono::seconds(30)));
    auto took = std::chrono::steady_clock::now() - aborted;

    EXPECT_FALSE(download.Result());
    EXPECT_EQ(downloader.errorCode, 42);
    EXPECT_EQ(downloader.errorText, L"User cancel current download thread! (" + Url("/pkg/game.7z") + L")");
    // Left alone, the hung transfer would run into the 30-second stall window.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(UrlDownloaderCURLTest, StalledServer_EndsWithTimeoutAfterTheStallWindow) {
    server.putFile("/pkg/game.7z", PackageBytes(50000));
    server.setFaults("cdn", "/pkg/game.7z", {kPassHead, {{"hang", true}}});
    // With a 2-second window, the bounds of 2 and 20 seconds leave slack for a loaded machine.
    downloader.stallSeconds = 2;

    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0));
    auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(downloader.errorCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(downloader.errorText.empty());
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(UrlDownloaderCURLTest, SpeedLimitSetDuringTheSizeQuery_HoldsForTheDownload) {
    server.putFile("/pkg/game.7z", PackageBytes(200 * 1024));
    std::vector<std::string> seenAtChange;
    bool changed = false;
    // The first cancel test comes while the size query is still under way.
    downloader.cancelCallback = [&] {
        if (!changed) {
            changed = true;
            seenAtChange = Summary(server);
            downloader.SetSpeedLimit(50);
        }
        return 0;
    };

    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(downloader.DownloadFileResumable(Url("/pkg/game.7z"), target, 0))
        << WideToUtf8(downloader.errorText);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Every request logged when the limit changed is a HEAD, so the change came before the
    // download began.
    for (const std::string& request : seenAtChange)
        EXPECT_EQ(request.rfind("HEAD ", 0), 0u) << request;
    // 200 KiB at 50 KiB/s take four seconds; unlimited, a fraction of one.
    EXPECT_GE(seconds, 3.0);
}

// Bytes a second on disk over a window that starts now.
double MeasureRate(const std::wstring& path, std::chrono::milliseconds window) {
    long long before = SizeOnDisk(path);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(start + window);
    long long after = SizeOnDisk(path);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Divides by the time actually elapsed, not by window, since sleep_until can overshoot.
    return (after - before) / seconds;
}

TEST_F(UrlDownloaderCURLTest, SpeedLimit_HeldOverTenSecondsAndChangedWhileRunning) {
    const std::string content = PackageBytes(4 * 1024 * 1024);
    server.putFile("/pkg/game.7z", content);
    // 4 MiB at 100 KiB/s would take about 41 s. The two windows move about 1000 KiB plus 2200 KiB,
    // so the download is still running through both.
    DownloadThread download(downloader, Url("/pkg/game.7z"), target, 100);
    // Measure from the first bytes on: connecting is not part of the rate.
    ASSERT_TRUE(WaitFor([&] { return SizeOnDisk(target) > 0; }, std::chrono::seconds(30)));

    double limited = MeasureRate(target, std::chrono::seconds(10));
    // A tolerance of 10 %: 102400 ± 10240 bytes a second.
    EXPECT_NEAR(limited, 100 * 1024, 100 * 1024 * 0.10);

    downloader.SetSpeedLimit(400);
    // Measured from the change: pacing starts afresh there, so a late burst
    // cannot catch up on time lost before it, and a loaded machine's stalls
    // do not show up as an overshoot.
    double raised = MeasureRate(target, std::chrono::milliseconds(5500));
    EXPECT_NEAR(raised, 400 * 1024, 400 * 1024 * 0.10);

    // Lifting the limit lets the remaining bytes finish within the 60-second wait.
    downloader.SetSpeedLimit(0);
    ASSERT_TRUE(WaitFor([&] { return download.Finished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(download.Result()) << WideToUtf8(downloader.errorText);
    EXPECT_EQ(ReadBytes(target), content);
}

// Progress samples with a fixed clock. A fresh object's sampler starts at 0 ms.
TEST(UrlDownloaderCURLProgressTest, UpdateProgress_SpeedRemainingTimeAndPercent) {
    // Worked rows: plain has 1000000 bytes in 1000 ms, so speed is 1000000/s, 3 s remain for the
    // other 3000000, and 1000000/4000000 is 25 %. Resumed has 524288 bytes in 2000 ms, so speed is
    // 262144/s and (1048576-524288)/262144 gives 2 s. The percent counts the offset:
    // (1048576+524288)/2097152 is 75 %.
    struct Row {
        const char* name;
        bool batchMode;
        double batchTotal, batchDoneBefore, resumeOffset;
        double announced, received, nowMs;
        double speed, remaining;
        int percent;
    } rows[] = {
        {"within 500 ms nothing changes", false, 0, 0, 0, 1000, 400, 499, 0, 0, -1},
        {"plain", false, 0, 0, 0, 4000000, 1000000, 1000, 1000000, 3, 25},
        {"resumed: offset counts in the percent", false, 0, 0, 1048576, 1048576, 524288, 2000, 262144, 2, 75},
        {"batch: over all files", true, 10000000, 4000000, 0, 2000000, 1000000, 1000, 1000000, 5, 50},
    };
    // Batch row: (4000000+1000000)/10000000 is 50 %, and the 5000000 bytes left over all files at
    // 1000000/s take 5 s. In the first row, 499 ms is below the 500 ms sampling step, so nothing
    // is set.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UrlDownloaderCURL downloader;
        std::vector<int> percents;
        downloader.percentCallback = [&](int percent) { percents.push_back(percent); };
        downloader.batchMode = row.batchMode;
        downloader.batchTotal = row.batchTotal;
        downloader.batchDoneBefore = row.batchDoneBefore;
        downloader.resumeOffset = row.resumeOffset;

        downloader.UpdateProgress(row.announced, row.received, row.nowMs, 500);

        EXPECT_DOUBLE_EQ(downloader.speed, row.speed);
        EXPECT_DOUBLE_EQ(downloader.remainingSeconds, row.remaining);
        if (row.percent < 0)
            EXPECT_TRUE(percents.empty());
        else
            EXPECT_EQ(percents, std::vector<int>{row.percent});
    }
}

TEST(UrlDownloaderCURLProgressTest, UpdateProgress_PercentOnChangeOrOnceASecond) {
    UrlDownloaderCURL downloader;
    std::vector<int> percents;
    downloader.percentCallback = [&](int percent) { percents.push_back(percent); };

    downloader.UpdateProgress(1000, 100, 1000, 100);  // 10%, first notification
    downloader.UpdateProgress(1000, 105, 1600, 700);  // still 10%, within the second
    downloader.UpdateProgress(1000, 108, 2200, 1150); // still 10%, a second later: forced
    downloader.UpdateProgress(1000, 200, 2800, 1700); // 20%
    downloader.UpdateProgress(1000, 205, 3000, 1900); // below 500 ms: no sample

    EXPECT_EQ(percents, (std::vector<int>{10, 10, 20}));
    // done stays 200 because the last call came only 200 ms after the previous sample.
    EXPECT_DOUBLE_EQ(downloader.done, 200);
    EXPECT_DOUBLE_EQ(downloader.total, 1000);
}

TEST(UrlDownloaderCURLProgressTest, UpdateProgress_ClockSetBackRestartsTheSampling) {
    UrlDownloaderCURL downloader;
    std::vector<int> percents;
    downloader.percentCallback = [&](int percent) { percents.push_back(percent); };
    const double hour = 3600.0 * 1000;

    downloader.UpdateProgress(1000, 100, 10 * hour, 100);        // 10%
    downloader.UpdateProgress(1000, 200, 9 * hour, 700);         // an hour back: no sample
    // After the clock went back, sampling restarted from 9 hours with 200 bytes. One second later
    // 300 bytes gives 100/s and (1000-300)/100, which is 7 s, and 30 % is notified.
    downloader.UpdateProgress(1000, 300, 9 * hour + 1000, 1300); // a second after that

    EXPECT_EQ(percents, (std::vector<int>{10, 30}));
    EXPECT_DOUBLE_EQ(downloader.speed, 100);
    EXPECT_DOUBLE_EQ(downloader.remainingSeconds, 7);
}

} // namespace
