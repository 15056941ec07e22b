#include "UrlRequestCURL.h"

#include "ReservedPort.h"
#include "StandinServer.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using test_scratch::ReadBytes;
using test_scratch::ScratchFolder;

namespace {

std::string Header(const StandinServer::Request& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
        if (_stricmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return "<none>";
}

// Answers one plain-HTTP request with fixed bytes, for status lines the
// stand-in does not speak (HTTP/1.0).
class OneShotHttpServer {
public:
    explicit OneShotHttpServer(std::string answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        listen(listener_, 1);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~OneShotHttpServer() {
        closesocket(listener_);
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void Serve() {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            int got = recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        send(client, answer_.data(), static_cast<int>(answer_.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }

    std::string answer_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
};

TEST(UrlRequestCURLTest, GetRemoteFileSize_ResultsAndSizes) {
    StandinServer server;
    server.putFile("/pkg/a.7z", std::string(12345, 'a'));
    server.setFaults("cdn", "/moved/a.7z", {{{"redirect", "/pkg/a.7z"}, {"times", 0}}});
    ReservedPort closed;
    struct Row {
        const char* name;
        std::string url;
        int result;
        double size;
    } rows[] = {
        {"present file", server.url("cdn", "/pkg/a.7z"), 0, 12345},
        {"redirect is followed", server.url("cdn", "/moved/a.7z"), 0, 12345},
        {"404 leaves the size alone", server.url("cdn", "/pkg/none.7z"), 404, 7},
        {"unreachable host", closed.Url("/pkg/a.7z"), CURLE_COULDNT_CONNECT, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UrlRequestCURL request;
        double size = 7;
        EXPECT_EQ(request.GetRemoteFileSize(row.url, size), row.result);
        EXPECT_EQ(size, row.size);
    }
    for (const auto& logged : server.requests("cdn")) {
        EXPECT_EQ(logged.method, "HEAD");
        EXPECT_EQ(Header(logged, "User-Agent"), "Quenlora/1.0.0 (Windows; PC)");
    }
}

TEST(UrlRequestCURLTest, GetRemoteFileSize_StalledServerGivesUpAfterTheStallWindow) {
    StandinServer server;
    server.setFaults("cdn", "/pkg/a.7z", {{{"hang", true}}});
    UrlRequestCURL request;
    request.stallSeconds = 2;
    double size = 0;

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(request.GetRemoteFileSize(server.url("cdn", "/pkg/a.7z"), size), CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(size, -1);
}

TEST(UrlRequestCURLTest, GetToString_AppendsTheBodyWhateverTheStatusAndSendsTheHeaderList) {
    StandinServer server;
    server.setResponse("cdn", "GET", "/tool/conf.json", 200, "{\"a\":1}");
    UrlRequestCURL request;
    // The two-second default is for the player's machine, not a loaded test run.
    request.timeoutSeconds = 60;
    request.requestHeaders = curl_slist_append(request.requestHeaders, "X-Probe: 1");

    std::string body = "seen:";
    EXPECT_EQ(request.GetToString(server.url("cdn", "/tool/conf.json"), body), CURLE_OK);
    EXPECT_EQ(body, "seen:{\"a\":1}");
    std::string page;
    EXPECT_EQ(request.GetToString(server.url("cdn", "/tool/none.json"), page), CURLE_OK);
    EXPECT_NE(page.find("no file"), std::string::npos) << page;

    auto logged = server.requests("cdn");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(Header(logged[0], "X-Probe"), "1");
    EXPECT_EQ(Header(logged[0], "User-Agent"), "<none>");
}

TEST(UrlRequestCURLTest, GetToString_GivesUpOnASilentServerAfterTwoSeconds) {
    StandinServer server;
    server.setFaults("cdn", "/tool/conf.json", {{{"hang", true}}});
    UrlRequestCURL request;
    std::string body;

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(request.GetToString(server.url("cdn", "/tool/conf.json"), body), CURLE_OPERATION_TIMEDOUT);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(body, "");
}

TEST(UrlRequestCURLTest, DownloadToFile_WritesTheBodyAndTheStatus) {
    StandinServer server;
    server.putFile("/img/a.png", "png-bytes");
    ScratchFolder folder;
    UrlRequestCURL request;

    EXPECT_EQ(request.DownloadToFile(server.url("cdn", "/img/a.png"), folder.File(L"a.png")), CURLE_OK);
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(ReadBytes(folder.File(L"a.png")), "png-bytes");
    EXPECT_EQ(Header(server.requests("cdn").at(0), "User-Agent"), "Quenlora/1.0.0 (Windows; PC)");
}

TEST(UrlRequestCURLTest, DownloadToFile_ErrorPagesNeverBecomeTheFile) {
    StandinServer server;
    OneShotHttpServer http10("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone</html>");
    ScratchFolder folder;
    struct Row {
        const char* name;
        std::string url;
    } rows[] = {
        {"HTTP/1.1 404", server.url("cdn", "/img/none.png")},
        {"HTTP/1.0 404", http10.Url("/img/none.png")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UrlRequestCURL request;
        std::wstring path = folder.File(L"none.png");
        EXPECT_EQ(request.DownloadToFile(row.url, path), 404);
        EXPECT_EQ(request.status, 404);
        EXPECT_EQ(ReadBytes(path), "");
    }
}

TEST(UrlRequestCURLTest, DownloadToFile_MissingFolderOrStalledServer) {
    StandinServer server;
    server.putFile("/img/a.png", "png-bytes");
    server.setFaults("cdn", "/img/slow.png", {{{"hang", true}}});
    ScratchFolder folder;
    UrlRequestCURL request;
    request.stallSeconds = 2;

    EXPECT_EQ(request.DownloadToFile(server.url("cdn", "/img/a.png"), folder.File(L"no\\such\\a.png")), -1);
    EXPECT_EQ(request.DownloadToFile(server.url("cdn", "/img/slow.png"), folder.File(L"slow.png")),
              CURLE_OPERATION_TIMEDOUT);
}

} // namespace
