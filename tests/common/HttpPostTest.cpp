#include "HttpPost.h"

#include "StandinServer.h"
#include "StopOnRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using Headers = StandinServer::Headers;

// Elapsed wall time in seconds, used for the time-out bounds.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The headers of the one request the api role received on path.
StandinServer::Request OnlyRequest(const StandinServer& server, const std::string& path) {
    std::vector<StandinServer::Request> requests = server.requests("api");
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty())
        return {};
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, path);
    return requests[0];
}

} // namespace

TEST(HttpPostTest, BuildFormPostHeaders_GivesTheFourHeadersThenTheUdids) {
    // The builders return ordered lists. There are four fixed headers, the UDID variant adds
    // X-UDID then X-UDID2, and the size argument becomes Content-Length as text.
    EXPECT_EQ(BuildFormPostHeaders(1234), (HttpHeaders{{"Content-Length", "1234"},
                                                       {"Content-Type", "application/x-www-form-urlencoded"},
                                                       {"X-Requested-With", "keep-alive"},
                                                       {"User-Agent", "Mozilla/5.0 VIVaduZIR"}}));
    EXPECT_EQ(BuildFormPostHeadersWithUdid("u-1", "U-2", 0),
              (HttpHeaders{{"Content-Length", "0"},
                           {"Content-Type", "application/x-www-form-urlencoded"},
                           {"X-Requested-With", "keep-alive"},
                           {"User-Agent", "Mozilla/5.0 VIVaduZIR"},
                           {"X-UDID", "u-1"},
                           {"X-UDID2", "U-2"}}));
    // The wide sign string goes into L-Sign unchanged.
    EXPECT_EQ(BuildTelemetryHeaders(L"q1w2+/=="), (HttpHeaders{{"L-App-Id", "L-PC-EVENT-TRACING-SDK"},
                                                               {"L-Topic-Id", "game.sdk.log"},
                                                               {"L-Sign", "q1w2+/=="}}));
}

TEST(HttpPostTest, FormPost_SendsHeadersInNameOrderAndTheExactBody) {
    StandinServer server;
    server.setResponse("api", "POST", "/form", 200, "{\"code\":0}", {{"X-Answer", " yes "}});
    const std::string body = "a=1&b=%E4%B8%AD&sign=0123456789abcdef0123456789abcdef";

    HttpResponse response =
        HttpPost(server.url("api", "/form"), "application/x-www-form-urlencoded", body,
                 BuildFormPostHeadersWithUdid("udid-1", "UDID-2", static_cast<int>(body.size())), 5);

    EXPECT_EQ(response.code, 200);
    EXPECT_EQ(response.body, "{\"code\":0}");
    // Response header values are stored without their surrounding spaces, and the status line
    // becomes a key whose value is present.
    EXPECT_EQ(response.headers["X-Answer"], "yes");
    EXPECT_EQ(response.headers["HTTP/1.1 200 OK"], "present");
    StandinServer::Request request = OnlyRequest(server, "/form");
    // The form headers replace the default User-Agent. The server sees them in this order, and the
    // body arrives byte for byte, percent escapes included.
    EXPECT_EQ(request.headers, (Headers{{"Host", server.host("api")},
                                        {"Accept", "*/*"},
                                        {"Content-Length", std::to_string(body.size())},
                                        {"Content-Type", "application/x-www-form-urlencoded"},
                                        {"User-Agent", "Mozilla/5.0 VIVaduZIR"},
                                        {"X-Requested-With", "keep-alive"},
                                        {"X-UDID", "udid-1"},
                                        {"X-UDID2", "UDID-2"}}));
    EXPECT_EQ(request.body, body);
}

TEST(HttpPostTest, TelemetryPost_KeepsTheLaunchersUserAgent) {
    StandinServer server;
    server.setResponse("collector", "POST", "/collector/api/report", 200, "ok");
    const std::string body = "{\"logs\":[]}";

    HttpResponse response = HttpPost(server.url("collector", "/collector/api/report"), "application/json",
                                     body, BuildTelemetryHeaders(L"c2lnbg=="), 3);

    EXPECT_EQ(response.code, 200);
    std::vector<StandinServer::Request> requests = server.requests("collector");
    ASSERT_EQ(requests.size(), 1u);
    // The telemetry headers carry no User-Agent, so the default one is sent, and the order differs
    // from the form case.
    EXPECT_EQ(requests[0].headers, (Headers{{"Host", server.host("collector")},
                                            {"User-Agent", "Quenlora/1.0.0 (Windows; PC)"},
                                            {"Accept", "*/*"},
                                            {"Content-Type", "application/json"},
                                            {"L-App-Id", "L-PC-EVENT-TRACING-SDK"},
                                            {"L-Sign", "c2lnbg=="},
                                            {"L-Topic-Id", "game.sdk.log"},
                                            {"Content-Length", std::to_string(body.size())}}));
    EXPECT_EQ(requests[0].body, body);
}

TEST(HttpPostTest, HeaderList_LaterPairWinsAndContentTypeArgumentOverrides) {
    StandinServer server;
    server.setResponse("api", "POST", "/dup", 200, "ok");
    const std::string body = "x=1";
    HttpHeaders headers = {{"Content-Length", "999"},
                           {"Content-Type", "text/plain"},
                           {"Content-Length", std::to_string(body.size())}};

    HttpResponse response = HttpPost(server.url("api", "/dup"), "application/json", body, headers, 5);

    EXPECT_EQ(response.code, 200);
    StandinServer::Request request = OnlyRequest(server, "/dup");
    // Of the two Content-Length pairs the later one is sent, and the content-type argument
    // replaces the list's text/plain.
    EXPECT_EQ(request.headers, (Headers{{"Host", server.host("api")},
                                        {"User-Agent", "Quenlora/1.0.0 (Windows; PC)"},
                                        {"Accept", "*/*"},
                                        {"Content-Length", "3"},
                                        {"Content-Type", "application/json"}}));
    EXPECT_EQ(request.body, body);
}

TEST(HttpPostTest, HttpStatuses_ComeBackAsTheCodeWithTheServersBody) {
    struct Row {
        int status;
        const char* body;
        Headers headers;
    };
    const Row rows[] = {
        {302, "moved", {{"Location", "/elsewhere"}}},
        {404, "no such thing", {}},
        {500, "broken", {}},
    };
    for (const Row& row : rows) {
        StandinServer server;
        server.setResponse("api", "POST", "/status", row.status, row.body, row.headers);

        // A status other than 2xx is not a transfer error: the code is the status and the body is
        // the server's text.
        HttpResponse response = HttpPost(server.url("api", "/status"), "application/json", "{}", {}, 5);

        EXPECT_EQ(response.code, row.status);
        EXPECT_EQ(response.body, row.body) << row.status;
        // A redirect is not followed: the server saw one request only.
        OnlyRequest(server, "/status");
    }
}

TEST(HttpPostTest, TransferErrors_GiveTheLibcurlCodeAndText) {
    StandinServer refusing;
    refusing.setRefusing("api", true);
    // One server presents a certificate from an unknown CA and the other a certificate for another
    // host. Both fail the verification that HttpPost applies.
    StandinServer unknownCa(true, StandinServer::Certificate::UnknownCa);
    StandinServer otherHost(true, StandinServer::Certificate::OtherHost);

    struct Row {
        const char* name;
        std::string url;
        int code;
    };
    const Row rows[] = {
        {"connection refused", refusing.url("api", "/x"), CURLE_COULDNT_CONNECT},
        {"certificate from an unknown CA", unknownCa.url("api", "/x"), CURLE_PEER_FAILED_VERIFICATION},
        {"certificate for another host", otherHost.url("api", "/x"), CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const Row& row : rows) {
        HttpResponse response = HttpPost(row.url, "application/json", "{}", {}, 5);

        EXPECT_EQ(response.code, row.code) << row.name;
        // The body carries libcurl's message for the same code, so a caller has readable text to
        // show.
        EXPECT_EQ(response.body, curl_easy_strerror(static_cast<CURLcode>(row.code))) << row.name;
    }
    // The refused handshakes never reached the HTTP layer.
    EXPECT_TRUE(unknownCa.requests().empty());
    EXPECT_TRUE(otherHost.requests().empty());
}

TEST(HttpPostTest, HangingServer_EndsWithTheTimeoutCodeAfterTheTimeout) {
    StandinServer server;
    server.setFaults("api", "/hang", nlohmann::json::array({{{"hang", true}}}));
    auto start = std::chrono::steady_clock::now();

    // The time-out is 2 s. The lower bound allows 0.1 s of clock slack, and the upper bound
    // catches a call that hangs.
    HttpResponse response = HttpPost(server.url("api", "/hang"), "application/json", "{}", {}, 2);

    double elapsed = SecondsSince(start);
    EXPECT_EQ(response.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(response.body, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 30.0);
}

TEST(HttpPostTest, SlowServer_IsAbandonedBelow30BytesPerSecondFor15Seconds) {
    StandinServer server;
    server.setResponse("api", "POST", "/slow", 200, std::string(4000, 'x'));
    // By the rate the stop test's note gives (400 bytes in 10 s), a drip of 10 sends 10 bytes a
    // second, so 4000 bytes would take 400 s. With a zero time-out, only the low-speed cut-off can
    // end the call near 15 s.
    server.setFaults("api", "/slow", nlohmann::json::array({{{"drip", 10}}}));
    auto start = std::chrono::steady_clock::now();

    HttpResponse response = HttpPost(server.url("api", "/slow"), "application/json", "{}", {}, 0);

    double elapsed = SecondsSince(start);
    EXPECT_EQ(response.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_GE(elapsed, 14.5);
    EXPECT_LT(elapsed, 60.0);
}

// A request held by a silent or a dripping server ends with libcurl's abort
// code within about a second of its stop request, long before its time-out.
TEST(HttpPostTest, StopRequest_EndsAHeldRequestWithinASecond) {
    StandinServer server;
    // 10 s at this rate, above the low-speed floor.
    server.setResponse("api", "POST", "/drip", 200, std::string(400, 'x'));
    server.setFaults("api", "/drip", nlohmann::json::array({{{"drip", 40}, {"times", 0}}}));
    server.setFaults("api", "/hang", nlohmann::json::array({{{"hang", true}, {"times", 0}}}));
    for (const char* path : {"/hang", "/drip"}) {
        SCOPED_TRACE(path);
        // The 60 s time-out means only the stop request can end the call this early. The flag it
        // sets must still be set afterwards.
        StopOnRequest stop(server, "api", path);

        HttpResponse response =
            HttpPost(server.url("api", path), "application/json", "{}", {}, 60, stop.Request());

        EXPECT_EQ(response.code, CURLE_ABORTED_BY_CALLBACK);
        EXPECT_TRUE(stop.Flag()->load());
        // The bound is 5 s, leaving slack over the intended second.
        EXPECT_LT(stop.SinceStop(), std::chrono::seconds(5));
    }
}

// An answer at the limit arrives whole; one byte more (announced), or more
// without a length, fails with the size code and libcurl's text for it. The
// default limit is 4 MiB.
TEST(HttpPostTest, AnswerLongerThanTheLimit_FailsWithTheSizeCode) {
    constexpr int64_t kLimit = 1024;
    StandinServer server;
    // /at is exactly the limit and /over is one byte more with its length announced. /unsized is
    // eight times the limit with no length, and /large is one byte over the default.
    server.setResponse("api", "POST", "/at", 200, std::string(kLimit, 'a'));
    server.setResponse("api", "POST", "/over", 200, std::string(kLimit + 1, 'o'));
    server.setResponse("api", "POST", "/unsized", 200, std::string(8 * kLimit, 'u'));
    server.setFaults("api", "/unsized", nlohmann::json::array({{{"no_length", true}, {"times", 0}}}));
    server.setResponse("api", "POST", "/large", 200, std::string(kMaxAnswerBytes + 1, 'l'));
    struct Row {
        const char* path;
        int64_t limit;
        int code;
    } rows[] = {
        {"/at", kLimit, 200},
        {"/over", kLimit, CURLE_FILESIZE_EXCEEDED},
        {"/unsized", kLimit, CURLE_FILESIZE_EXCEEDED},
        {"/large", kMaxAnswerBytes, CURLE_FILESIZE_EXCEEDED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // The default-limit row calls without a limit argument, so it checks the built-in default
        // rather than a value passed in.
        HttpResponse response =
            row.limit == kMaxAnswerBytes
                ? HttpPost(server.url("api", row.path), "application/json", "{}", {}, 60)
                : HttpPost(server.url("api", row.path), "application/json", "{}", {}, 60, {}, row.limit);

        EXPECT_EQ(response.code, row.code);
        if (row.code == 200) {
            EXPECT_EQ(response.body, std::string(kLimit, 'a'));
        } else {
            EXPECT_EQ(response.body, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
        }
    }
    // 4 << 20 is 4,194,304 bytes, that is 4 MiB.
    EXPECT_EQ(kMaxAnswerBytes, 4 << 20);
}
