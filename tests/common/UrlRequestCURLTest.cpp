/*
 * Exercises UrlRequestCURL's three transfers, GetRemoteFileSize, GetToString and DownloadToFile,
 * against a local test server. The server's named hosts serve files, canned responses and per-path
 * faults such as redirects, hangs, slow drips, HTTP/1.0 answers and missing lengths. Each case
 * builds a fresh request and sets public fields (timeoutSeconds, stallSeconds, requestHeaders,
 * stopRequested) before the call. It then checks the libcurl or HTTP code returned and the side
 * effects: the size out-parameter, the appended body, the written file and what the server logged.
 * Together the cases require failed, stopped, oversized or untrusted transfers to return a
 * specific code and leave no file behind.
 */
#include "UrlRequestCURL.h"

#include "StandinServer.h"
#include "StopOnRequest.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using test_scratch::PathPresent;
using test_scratch::ReadBytes;
using test_scratch::ScratchFolder;

namespace {

// A stopped transfer ends within about a second; this leaves a loaded run
// room and stays far below the 30-second stall window.
constexpr auto kStopCeiling = std::chrono::seconds(5);

TEST(UrlRequestCURLTest, GetRemoteFileSize_ResultsAndSizes) {
    StandinServer server;
    server.putFile("/pkg/a.7z", std::string(12345, 'a'));
    server.setFaults("cdn", "/moved/a.7z", {{{"redirect", "/pkg/a.7z"}, {"times", 0}}});
    // The api host refuses connections, which gives CURLE_COULDNT_CONNECT rather than an HTTP
    // status.
    server.setRefusing("api", true);
    struct Row {
        const char* name;
        std::string url;
        int result;
        double size;
    } rows[] = {
        {"present file", server.url("cdn", "/pkg/a.7z"), 0, 12345},
        {"redirect is followed", server.url("cdn", "/moved/a.7z"), 0, 12345},
        {"404 leaves the size alone", server.url("cdn", "/pkg/none.7z"), 404, 7},
        {"unreachable host", server.url("api", "/pkg/a.7z"), CURLE_COULDNT_CONNECT, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UrlRequestCURL request;
        // size starts at 7 so the table can tell an untouched value from a reset one. A 404 keeps
        // 7, while a connection failure writes -1.
        double size = 7;
        EXPECT_EQ(request.GetRemoteFileSize(row.url, size), row.result);
        EXPECT_EQ(size, row.size);
    }
    // Every logged cdn request, including the redirect hop, must be a HEAD with the fixed
    // User-Agent. The size probe therefore never asks for a body.
    for (const auto& logged : server.requests("cdn")) {
        EXPECT_EQ(logged.method, "HEAD");
        EXPECT_EQ(RequestHeader(logged, "User-Agent"), "Quenlora/1.0.0 (Windows; PC)");
    }
}

TEST(UrlRequestCURLTest, GetRemoteFileSize_StalledServerGivesUpAfterTheStallWindow) {
    StandinServer server;
    server.setFaults("cdn", "/pkg/a.7z", {{{"hang", true}}});
    UrlRequestCURL request;
    // With the stall window cut to 2 s the hanging HEAD times out quickly. The 20 s bound fails
    // any run that ignored the field.
    request.stallSeconds = 2;
    double size = 0;

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(request.GetRemoteFileSize(server.url("cdn", "/pkg/a.7z"), size), CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // A timeout resets size to -1, unlike the 404 row above.
    EXPECT_EQ(size, -1);
}

TEST(UrlRequestCURLTest, GetToString_AppendsTheBodyWhateverTheStatusAndSendsTheHeaderList) {
    StandinServer server;
    server.setResponse("cdn", "GET", "/tool/conf.json", 200, "{\"a\":1}");
    UrlRequestCURL request;
    // The two-second default is for the player's machine, not a loaded test run.
    request.timeoutSeconds = 60;
    // curl_slist_append returns the new list head, so the result must be stored back into
    // requestHeaders.
    request.requestHeaders = curl_slist_append(request.requestHeaders, "X-Probe: 1");

    // The body starts as "seen:" to show that GetToString appends to the string instead of
    // replacing it.
    std::string body = "seen:";
    EXPECT_EQ(request.GetToString(server.url("cdn", "/tool/conf.json"), body), CURLE_OK);
    EXPECT_EQ(body, "seen:{\"a\":1}");
    std::string page;
    // A missing file still returns CURLE_OK with the server's error page as the body. GetToString
    // reports transport success, not the HTTP status.
    EXPECT_EQ(request.GetToString(server.url("cdn", "/tool/none.json"), page), CURLE_OK);
    EXPECT_NE(page.find("no file"), std::string::npos) << page;

    auto logged = server.requests("cdn");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(RequestHeader(logged[0], "X-Probe"), "1");
    // This GetToString request carries the extra header but no User-Agent, unlike the size and
    // download calls, which send the fixed one.
    EXPECT_EQ(RequestHeader(logged[0], "User-Agent"), "<none>");
}

TEST(UrlRequestCURLTest, GetToString_GivesUpOnASilentServerAfterTwoSeconds) {
    StandinServer server;
    server.setFaults("cdn", "/tool/conf.json", {{{"hang", true}}});
    // No timeoutSeconds is set here, so the default applies. The bounds below expect the call to
    // end no sooner than 2 s and well before 10 s.
    UrlRequestCURL request;
    std::string body;

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(request.GetToString(server.url("cdn", "/tool/conf.json"), body), CURLE_OPERATION_TIMEDOUT);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(10));
    // A timed-out read leaves the body empty.
    EXPECT_EQ(body, "");
}

TEST(UrlRequestCURLTest, DownloadToFile_WritesTheBodyAndTheStatus) {
    StandinServer server;
    server.putFile("/img/a.png", "png-bytes");
    ScratchFolder folder;
    UrlRequestCURL request;

    EXPECT_EQ(request.DownloadToFile(server.url("cdn", "/img/a.png"), folder.File(L"a.png")), CURLE_OK);
    // After DownloadToFile the HTTP status is kept in the status field.
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(ReadBytes(folder.File(L"a.png")), "png-bytes");
    EXPECT_EQ(RequestHeader(server.requests("cdn").at(0), "User-Agent"), "Quenlora/1.0.0 (Windows; PC)");
}

TEST(UrlRequestCURLTest, DownloadToFile_ErrorPagesNeverBecomeTheFile) {
    StandinServer server;
    // This path answers over HTTP/1.0 with a 404 and an HTML body, so the error path is checked
    // for both protocol versions.
    server.setFaults("cdn", "/img/old.png",
                     {{{"http10", true}, {"status", 404}, {"body", "<html>gone</html>"}}});
    ScratchFolder folder;
    struct Row {
        const char* name;
        std::string path;
    } rows[] = {
        {"HTTP/1.1 404", "/img/none.png"},
        {"HTTP/1.0 404", "/img/old.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UrlRequestCURL request;
        std::wstring path = folder.File(L"none.png");
        // On an HTTP error DownloadToFile returns the status itself (404), not a libcurl code, and
        // the error page must not land at path.
        EXPECT_EQ(request.DownloadToFile(server.url("cdn", row.path), path), 404);
        EXPECT_EQ(request.status, 404);
        EXPECT_FALSE(PathPresent(path));
    }
}

TEST(UrlRequestCURLTest, DownloadToFile_MissingFolderOrStalledServer) {
    StandinServer server;
    server.putFile("/img/a.png", "png-bytes");
    server.setFaults("cdn", "/img/slow.png", {{{"hang", true}}});
    ScratchFolder folder;
    UrlRequestCURL request;
    request.stallSeconds = 2;

    // A target folder that does not exist gives -1, which no libcurl code uses, so callers can
    // tell it from a transfer failure.
    EXPECT_EQ(request.DownloadToFile(server.url("cdn", "/img/a.png"), folder.File(L"no\\such\\a.png")), -1);
    EXPECT_EQ(request.DownloadToFile(server.url("cdn", "/img/slow.png"), folder.File(L"slow.png")),
              CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(PathPresent(folder.File(L"slow.png"))) << "a failed transfer left a file";
}

// Each operation held by a server that sends nothing, or one that drips its
// answer, ends with libcurl's abort code within about a second of its stop
// request, and a stopped download leaves no file.
TEST(UrlRequestCURLTest, StopRequest_EndsAHeldTransferWithinASecond) {
    StandinServer server;
    // 16 s at this rate: a transfer that ignored its stop would run to the
    // end and succeed.
    server.putFile("/img/drip.png", std::string(256, 'd'));
    server.setFaults("cdn", "/img/hang.png", {{{"hang", true}, {"times", 0}}});
    // The drip fault sends the 256-byte body slowly on every request, while the hang fault sends
    // nothing at all.
    server.setFaults("cdn", "/img/drip.png", {{{"drip", 16}, {"times", 0}}});
    ScratchFolder folder;
    std::wstring file = folder.File(L"held.png");
    using Operation = std::function<int(UrlRequestCURL&, const std::string&)>;
    Operation download = [&file](UrlRequestCURL& request, const std::string& url) {
        return request.DownloadToFile(url, file);
    };
    Operation read = [](UrlRequestCURL& request, const std::string& url) {
        std::string body;
        return request.GetToString(url, body);
    };
    Operation size = [](UrlRequestCURL& request, const std::string& url) {
        double bytes = 0;
        return request.GetRemoteFileSize(url, bytes);
    };
    struct Row {
        const char* name;
        const char* path;
        Operation operation;
        bool writesFile;
    } rows[] = {
        {"download, silent server", "/img/hang.png", download, true},
        {"download, dripping server", "/img/drip.png", download, true},
        {"read, silent server", "/img/hang.png", read, false},
        {"read, dripping server", "/img/drip.png", read, false},
        {"size, silent server", "/img/hang.png", size, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // stop supplies the flag the request polls. The test later checks that the flag was set
        // and that the call ended within kStopCeiling of that moment.
        StopOnRequest stop(server, "cdn", row.path);
        UrlRequestCURL request;
        // A 60 s total timeout and a 10 s stall window mean neither limit can end the call within
        // the ceiling. Only the stop can produce CURLE_ABORTED_BY_CALLBACK in time.
        request.timeoutSeconds = 60;
        // Keeps a run that ignored its stop short, still well above the ceiling.
        request.stallSeconds = 10;
        // The flag must be assigned before the call, because the operation reads it while the
        // transfer runs.
        request.stopRequested = stop.Request();
        EXPECT_EQ(row.operation(request, server.url("cdn", row.path)), CURLE_ABORTED_BY_CALLBACK);
        EXPECT_TRUE(stop.Flag()->load());
        EXPECT_LT(stop.SinceStop(), kStopCeiling);
        if (row.writesFile) {
            EXPECT_FALSE(PathPresent(file)) << "a stopped download left its file";
        }
    }
}

// A small limit against answers at it, one byte over it (refused by the
// announced length) and over it without a length (cut while arriving): the
// one at the limit arrives whole, the others fail with the size code and a
// download leaves no file.
TEST(UrlRequestCURLTest, SizeLimit_RefusesAnswersLongerThanTheLimit) {
    constexpr int64_t kLimit = 1024;
    StandinServer server;
    server.putFile("/doc/at.bin", std::string(kLimit, 'a'));
    server.putFile("/doc/over.bin", std::string(kLimit + 1, 'o'));
    server.putFile("/doc/unsized.bin", std::string(8 * kLimit, 'u'));
    server.setFaults("cdn", "/doc/unsized.bin", {{{"no_length", true}, {"times", 0}}});
    ScratchFolder folder;
    struct Row {
        const char* path;
        int result;
    } rows[] = {
        {"/doc/at.bin", CURLE_OK},
        {"/doc/over.bin", CURLE_FILESIZE_EXCEEDED},
        {"/doc/unsized.bin", CURLE_FILESIZE_EXCEEDED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        UrlRequestCURL request;
        request.timeoutSeconds = 60;
        std::wstring path = folder.File(L"doc.bin");
        // The third argument is the size limit. The same limit is given to GetToString below.
        EXPECT_EQ(request.DownloadToFile(server.url("cdn", row.path), path, kLimit), row.result);
        // The file exists exactly when the download succeeded. at.bin is kept, and both over-limit
        // answers leave nothing.
        EXPECT_EQ(PathPresent(path), row.result == CURLE_OK);
        std::string body;
        EXPECT_EQ(request.GetToString(server.url("cdn", row.path), body, kLimit), row.result);
        // Even a refused read never holds more than kLimit bytes, so the cut happens before the
        // buffer passes the limit.
        EXPECT_LE(body.size(), static_cast<size_t>(kLimit));
        if (row.result == CURLE_OK) {
            EXPECT_EQ(ReadBytes(path), std::string(kLimit, 'a'));
            EXPECT_EQ(body, std::string(kLimit, 'a'));
        }
    }
}

// Without a limit of its own a read stops at 4 MiB; a download has none.
TEST(UrlRequestCURLTest, SizeLimit_ReadsStopAtFourMebibytesByDefault) {
    StandinServer server;
    // One byte past kMaxAnswerBytes (4 << 20 = 4194304 bytes) is enough to trip the default read
    // limit.
    server.putFile("/doc/large.bin", std::string(kMaxAnswerBytes + 1, 'l'));
    ScratchFolder folder;
    UrlRequestCURL request;
    request.timeoutSeconds = 60;

    std::string body;
    EXPECT_EQ(kMaxAnswerBytes, 4 << 20);
    EXPECT_EQ(request.GetToString(server.url("cdn", "/doc/large.bin"), body), CURLE_FILESIZE_EXCEEDED);
    // The same body downloads without error, since DownloadToFile applies no cap unless one is
    // given.
    EXPECT_EQ(request.DownloadToFile(server.url("cdn", "/doc/large.bin"), folder.File(L"large.bin")),
              CURLE_OK);
}

// Each operation against a downgrade to http://, a redirect to ftp:// and a
// certificate for another host name: refused with the code that says why,
// nothing fetched in clear text, and no file left behind.
TEST(UrlRequestCURLTest, Trust_RefusedTransfersSayWhyAndLeaveNothing) {
    StandinServer server;
    StandinServer otherHost(true, StandinServer::Certificate::OtherHost);
    otherHost.putFile("/img/a.png", "png-bytes");
    StandinServer plain(false);
    plain.putFile("/img/a.png", "png-bytes");
    server.setFaults("cdn", "/img/to-http.png",
                     {{{"redirect", plain.url("cdn", "/img/a.png")}, {"times", 0}}});
    server.setFaults("cdn", "/img/to-ftp.png",
                     {{{"redirect", "ftp://" + plain.host("cdn") + "/img/a.png"}, {"times", 0}}});
    struct Row {
        const char* name;
        std::string url;
        int code;
    } rows[] = {
        {"redirect to http", server.url("cdn", "/img/to-http.png"), CURLE_UNSUPPORTED_PROTOCOL},
        {"redirect to ftp", server.url("cdn", "/img/to-ftp.png"), CURLE_UNSUPPORTED_PROTOCOL},
        {"certificate for another host", otherHost.url("cdn", "/img/a.png"), CURLE_PEER_FAILED_VERIFICATION},
    };
    ScratchFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UrlRequestCURL request;
        request.timeoutSeconds = 60;
        // size starts at 7 so the -1 check proves that a refused transfer resets it.
        double size = 7;
        EXPECT_EQ(request.GetRemoteFileSize(row.url, size), row.code);
        EXPECT_EQ(size, -1);
        std::string body;
        EXPECT_EQ(request.GetToString(row.url, body), row.code);
        EXPECT_EQ(body, "");
        std::wstring path = folder.File(L"a.png");
        EXPECT_EQ(request.DownloadToFile(row.url, path), row.code);
        EXPECT_FALSE(PathPresent(path));
    }
    // An empty log on plain proves both redirects were refused before leaving https. An empty log
    // on otherHost proves the handshake failed before any HTTP was sent.
    EXPECT_TRUE(plain.requests().empty()) << "a transfer left https";
    EXPECT_TRUE(otherHost.requests().empty()) << "a refused handshake reached HTTP";
}

} // namespace
