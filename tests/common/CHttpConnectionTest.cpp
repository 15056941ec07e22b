#include "CHttpConnection.h"

#include "StandinServer.h"

#include <gtest/gtest.h>

#include <string>

TEST(CHttpConnectionTest, OnHeader_StoresTrimmedNamesAndValues) {
    struct Row {
        const char* line;
        const char* name; // nullptr: nothing stored
        const char* value;
    };
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK", "present"},
        {"Content-Type: text/plain\r\n", "Content-Type", "text/plain"},
        {"  X-Spaced \t:  a b  \r\n", "X-Spaced", "a b"},
        {"Location: https://h:8443/x?a=b\r\n", "Location", "https://h:8443/x?a=b"},
        {"X-Empty:\r\n", "X-Empty", ""},
        {"  bare words  \r\n", "bare words", "present"},
        {"\r\n", nullptr, nullptr},
        {"   \r\n", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        HttpResponse response;
        std::string line = row.line;

        // The callback must return size times count, here 1 * line.size(), or curl treats the
        // transfer as failed.
        size_t taken = CHttpConnection::OnHeader(&line[0], 1, line.size(), &response);

        EXPECT_EQ(taken, line.size()) << row.line;
        if (row.name == nullptr) {
            EXPECT_TRUE(response.headers.empty()) << row.line;
        } else {
            ASSERT_EQ(response.headers.size(), 1u) << row.line;
            EXPECT_EQ(response.headers.begin()->first, row.name) << row.line;
            EXPECT_EQ(response.headers.begin()->second, row.value) << row.line;
        }
    }
}

TEST(CHttpConnectionTest, OnHeader_LaterHeaderOfTheSameNameWins) {
    HttpResponse response;
    std::string first = "Set-Thing: 1\r\n";
    std::string second = "Set-Thing: 2\r\n";
    // Names keep their case, so "set-thing" becomes its own key while the second "Set-Thing"
    // replaces the first.
    std::string otherCase = "set-thing: 3\r\n";

    CHttpConnection::OnHeader(&first[0], 1, first.size(), &response);
    CHttpConnection::OnHeader(&second[0], 1, second.size(), &response);
    CHttpConnection::OnHeader(&otherCase[0], 1, otherCase.size(), &response);

    EXPECT_EQ(response.headers["Set-Thing"], "2");
    EXPECT_EQ(response.headers["set-thing"], "3");
}

TEST(CHttpConnectionTest, OnWrite_AppendsEveryByte) {
    HttpResponse response;
    // The embedded NUL checks that bytes are copied by count, not as a C string.
    std::string part1("ab\0c", 4);
    std::string part2 = "defg";

    EXPECT_EQ(CHttpConnection::OnWrite(&part1[0], 1, part1.size(), &response), 4u);
    // Two elements of two bytes each: 2 * 2 = 4 bytes are appended and returned.
    EXPECT_EQ(CHttpConnection::OnWrite(&part2[0], 2, 2, &response), 4u);

    EXPECT_EQ(response.body, std::string("ab\0cdefg", 8));
}

// A connection asked to follow redirects still never leaves https, so the
// body is not posted again in clear text.
TEST(CHttpConnectionTest, FollowedRedirects_StayOnHttps) {
    StandinServer server;
    // Built with false, this server listens without https, and the final check relies on it
    // receiving nothing.
    StandinServer plain(false);
    // Status 307 keeps the POST method and body on the redirected request. One target is an
    // absolute http address; the other is a relative path on the same https host.
    server.setFaults("api", "/to-http", {{{"redirect", plain.url("api", "/form")}, {"status", 307}}});
    server.setFaults("api", "/to-https", {{{"redirect", "/form"}, {"status", 307}}});
    server.setResponse("api", "POST", "/form", 200, "taken");
    struct Row {
        const char* path;
        int code;
        std::string body;
    } rows[] = {
        {"/to-http", CURLE_UNSUPPORTED_PROTOCOL, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
        {"/to-https", 200, "taken"},
    };
    for (const Row& row : rows) {
        CHttpConnection connection(server.url("api", ""));
        connection.SetTimeout(60);
        // Up to three redirects are followed.
        connection.SetFollowRedirects(true, 3);
        const std::string body = "a=1";
        HttpResponse response = connection.Post(row.path, body);
        // A refused redirect comes back as the curl error code in response.code and
        // curl_easy_strerror's text in the body, instead of an HTTP status.
        EXPECT_EQ(response.code, row.code) << row.path;
        EXPECT_EQ(response.body, row.body) << row.path;
    }
    EXPECT_TRUE(plain.requests().empty()) << "the request left https";
}
