/*
 * Exercises the HTTPS test server run by the harness, with requests made through libcurl,
 * verifying the peer and host name against the build's CA file. The tests cover that verification,
 * a fault script that answers a scripted status before the configured answer, the exact headers a
 * form POST carries, and the version-check endpoint's sign check. fetch performs one blocking
 * request and returns curl's result code, the HTTP status and the body. Each test then reads back
 * what the server recorded through requests().
 */
#include "CMD5.h"
#include "CurlHandle.h"
#include "StandinServer.h"
#include "UrlEncode.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// status stays 0 when no HTTP response arrived, as after a failed handshake.
struct Transfer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl write callback: any return other than size*count makes curl abort the transfer, so a
// failed append returns 0 instead of letting an exception cross the C library.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    try {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

// One request verified the way the launcher verifies: peer and host name,
// trusting caFile when given.
Transfer fetch(const std::string& url, const std::string& caFile, const std::string* form = nullptr) {
    Transfer result;
    UniqueCurlEasy curl(curl_easy_init());
    if (!curl) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // VERIFYPEER 1 checks the certificate chain and VERIFYHOST 2 requires the URL's host name to
    // match the certificate; with caFile empty curl uses its default CA store, which is what makes
    // the no-CA test fail.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    if (form != nullptr) {
        // POSTFIELDS makes the request a POST and is not copied by curl, so form must outlive
        // curl_easy_perform; the explicit size means the body need not be null-terminated.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
    }
    // NOPROXY "*" sends every host direct, ignoring any proxy set in the environment; NOSIGNAL
    // keeps curl from using signals for its timeouts.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result.body);
    result.code = curl_easy_perform(handle);
    // Read even after a failed transfer, which leaves status at 0.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

} // namespace

TEST(StandinHarnessTest, Https_VerifiesWithTheBuildsCaFile) {
    StandinServer server;
    server.putFile("/pkg/hello.txt", "hello, launcher");

    Transfer got = fetch(server.url("cdn", "/pkg/hello.txt"), StandinServer::caFile());

    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code) << "; CA file " << StandinServer::caFile();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "hello, launcher");
}

TEST(StandinHarnessTest, Https_FailsVerificationWithoutTheCaFile) {
    StandinServer server;
    server.putFile("/pkg/hello.txt", "hello, launcher");

    Transfer got = fetch(server.url("cdn", "/pkg/hello.txt"), "");

    // The failed handshake leaves the body empty as well.
    EXPECT_EQ(got.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.body, "");
    // The handshake failed, so no request reached the stand-in's HTTP layer.
    EXPECT_TRUE(server.requests().empty());
}

TEST(StandinHarnessTest, FaultScript_Answers503ThenTheCannedAnswer) {
    StandinServer server;
    const std::string path = "/api/pcg/config/pkgVerCheck/v2";
    server.setResponse("api", "POST", path, 200, R"({"code":0})", {{"Content-Type", "application/json"}});
    // The fault list holds one entry, so only the first request is answered 503 and the second
    // falls through to the answer set above.
    server.setFaults("api", path, nlohmann::json::parse(R"([{"status": 503}])"));
    const std::string form = "a=1&b=2";

    Transfer first = fetch(server.url("api", path), StandinServer::caFile(), &form);
    Transfer second = fetch(server.url("api", path), StandinServer::caFile(), &form);

    ASSERT_EQ(first.code, CURLE_OK) << curl_easy_strerror(first.code);
    ASSERT_EQ(second.code, CURLE_OK) << curl_easy_strerror(second.code);
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, R"({"code":0})");

    // Compared as a whole map, so any extra header fails; Content-Length 7 is the byte count of
    // "a=1&b=2", and curl sends the form-urlencoded type by default for POSTFIELDS.
    const StandinServer::Headers expectedHeaders = {
        {"Host", server.host("api")},
        {"Accept", "*/*"},
        {"Content-Length", "7"},
        {"Content-Type", "application/x-www-form-urlencoded"},
    };
    const std::vector<StandinServer::Request> got = server.requests("api");
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].method, "POST") << "request " << i;
        EXPECT_EQ(got[i].path, path) << "request " << i;
        EXPECT_EQ(got[i].headers, expectedHeaders) << "request " << i;
        EXPECT_EQ(got[i].body, form) << "request " << i;
    }
    // Requests are logged per host name, so the api calls leave the cdn log empty.
    EXPECT_TRUE(server.requests("cdn").empty());
}

namespace {

// The version check's form, signed the launcher's way: MD5 of the
// percent-encoded concatenation of the four values, then the salt.
std::string signedVersionCheck(const std::string& key, const std::string& version,
                               const std::string& timestamp, bool spoilSign) {
    // Only the four joined values are percent-encoded; the fixed salt is appended after encoding,
    // and the MD5 of the whole is written as hex.
    std::string signInput =
        CURLEncode().Encode(key + version + "47203" + timestamp) + "4e9a0c7b21d5f8e3a6b09c1d7e2f54a8";
    CMD5 md5;
    md5.Update(signInput.data(), signInput.size());
    std::string sign = md5.ToHexString();
    // Flipping the first hex digit ('0' becomes '1', anything else becomes '0') always changes the
    // sign while keeping it hex.
    if (spoilSign)
        sign[0] = sign[0] == '0' ? '1' : '0';
    return "downloader_key=" + key + "&downloader_version=" + version +
           "&game_id=47203&timestamp=" + timestamp + "&sign=" + sign;
}

} // namespace

TEST(StandinHarnessTest, VersionCheck_AnswersTheDemoSettingAndLogsTheSignCheck) {
    StandinServer server;
    // setDemo returns the setting it stores, and the version check answers from it under data.
    nlohmann::json setting =
        server.setDemo({{"game_version", "1.0.0"}, {"patches", nlohmann::json::array()}});
    EXPECT_EQ(setting["game_version"], "1.0.0");
    const std::string path = "/api/pcg/config/pkgVerCheck/v2";
    const std::string good = signedVersionCheck("k*1", "3.0.16.0", "1765500000", false);
    const std::string bad = signedVersionCheck("k*1", "3.0.16.0", "1765500000", true);

    Transfer accepted = fetch(server.url("api", path), StandinServer::caFile(), &good);
    Transfer refused = fetch(server.url("api", path), StandinServer::caFile(), &bad);

    ASSERT_EQ(accepted.code, CURLE_OK) << curl_easy_strerror(accepted.code);
    ASSERT_EQ(accepted.status, 200);
    nlohmann::json answer = nlohmann::json::parse(accepted.body);
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(answer["data"]["game_version"], "1.0.0");
    EXPECT_TRUE(answer["data"]["diff_packages"].empty());
    EXPECT_EQ(answer["data"]["game_package"]["package_url"], server.url("cdn", "/pkg/Veltharion-1.0.0.7z"));
    // A bad sign still gets HTTP 200; the refusal shows only in a nonzero code field.
    ASSERT_EQ(refused.status, 200);
    EXPECT_NE(nlohmann::json::parse(refused.body)["code"], 0);

    const std::vector<StandinServer::Request> got = server.requests("api");
    ASSERT_EQ(got.size(), 2u);
    // signMatched holds the server's verdict per request, in order: the good form first, the
    // spoiled one second.
    EXPECT_EQ(got[0].signMatched, std::optional<bool>(true));
    EXPECT_EQ(got[1].signMatched, std::optional<bool>(false));
}
