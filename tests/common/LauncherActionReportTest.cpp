/*
 * Tests the launcher action report. The signature input is built from the gathered values and a
 * fixed salt. PostLauncherAction sends the values as a URL-encoded form to a local StandinServer,
 * which recomputes the sign. A hanging server ends in a curl timeout with no retry, and
 * GatherLauncherActionValues fills in the run's identity. FixedValues supplies one set of values
 * whose digest and encoded body are known in advance, so any change in field order, encoding or
 * salt shows as a mismatch.
 */
#include "LauncherActionReport.h"

// libcurl's headers first: they bring winsock2.h, which must precede windows.h.
#include <curl/curl.h>

#include "AdAttribution.h"
#include "DeviceId.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// The form-encoded kOrdinaryRecord, as the ad_info value must appear in the request body. The
// reserved-characters test checks the server's decoded ad_info against kOrdinaryRecord itself.
const char kEncodedRecord[] =
    "%7B%22ad_pkg_id%22%3A0%2C%22type%22%3A%223%22%2C%22track_game_id%22%3A%2247203%22%2C%22track_ad_channel_"
    "id"
    "%22%3A%22240%22%2C%22track_ad_pkg_id%22%3A%223542%22%2C%22track_ad_f%22%3A%"
    "22c83b1f06e9a2475db4e0f91a6c7d2e"
    "58%22%2C%22track_ad_channel_name%22%3A%22%E9%80%9A%E7%94%A8CPA%E6%B8%A0%E9%81%93%22%2C%22id%22%"
    "3A2076572628"
    "887117825%2C%22source_pkg_md5%22%3A%22f6a85b0c7fa6dbaf14888bc9f7b160f5%22%2C%22overseas_channel%22%3A%"
    "220%22"
    "%2C%22platform_pkg_type%22%3A%22PC%22%2C%22pc_internet_channel%22%3A%220%22%7D";

// The ordinary package's channel record, whatever this build's is.
const wchar_t kOrdinaryRecord[] =
    L"{\"ad_pkg_id\":0,\"type\":\"3\",\"track_game_id\":\"47203\",\"track_ad_channel_id\":\"240\","
    L"\"track_ad_pkg_id\":\"3542\",\"track_ad_f\":\"c83b1f06e9a2475db4e0f91a6c7d2e58\","
    L"\"track_ad_channel_name\":\"\u901A\u7528CPA\u6E20\u9053\",\"id\":2076572628887117825,"
    L"\"source_pkg_md5\":\"f6a85b0c7fa6dbaf14888bc9f7b160f5\",\"overseas_channel\":\"0\","
    L"\"platform_pkg_type\":\"PC\",\"pc_internet_channel\":\"0\"}";

// The signature input ends with udid2 followed by this value. Both are 32 characters, which is why
// the test compares the last 64 characters of the input.
const wchar_t kSalt[] = L"4e9a0c7b21d5f8e3a6b09c1d7e2f54a8";

// media_click_id is empty, so the signature test can show that the fields around it join with
// nothing in between.
LauncherActionValues FixedValues() {
    LauncherActionValues values;
    values.action_type = L"start";
    values.ad_info = kOrdinaryRecord;
    values.udid2 = L"9C1F0A2B3D4E5F60718293A4B5C6D7E8";
    values.timestamp = L"1712345678";
    values.downloader_version = L"1.0.2.7";
    values.media_click_id = L"";
    values.game_id = L"47203";
    values.udid = L"5f4dcc3b5aa765d61d8327deb882cf99";
    return values;
}

const char kActionPath[] = "/api/pcg/launcher/action";

} // namespace

TEST(LauncherActionReportTest, Signature_IsMd5OfTheRawValuesInKeyOrderAndTheSalt) {
    LauncherActionValues values = FixedValues();

    std::wstring input = LauncherActionSignatureInput(values);

    // rfind with position 0 checks that the input starts with the action type followed directly by
    // the record.
    EXPECT_EQ(input.rfind(L"start{\"ad_pkg_id\":0,", 0), 0u);
    EXPECT_NE(input.find(L"1.0.2.747203"
                         L"1712345678"),
              std::wstring::npos)
        << "no click id between them";
    EXPECT_EQ(input.substr(input.size() - 64), values.udid2 + kSalt);
    // Reference digest computed outside the launcher (Python's hashlib).
    EXPECT_EQ(SignLauncherAction(values), "ad7cb77c27da915d7ea083e6ff831cec");
}

// The body lists the percent-encoded fields in the same alphabetical order as the signature input,
// with sign last. The server recomputes the sign from the decoded fields and reports the result as
// sign_matched.
TEST(LauncherActionReportTest, Post_SendsTheExactFormAndTheServersSignCheckMatches) {
    StandinServer server;
    LauncherActionValues values = FixedValues();
    std::string answer;

    int code = PostLauncherAction(Utf8ToWide(server.host("api")), values, &answer);

    EXPECT_EQ(code, 200);
    nlohmann::json parsed = nlohmann::json::parse(answer);
    EXPECT_EQ(parsed["code"], 0);
    EXPECT_EQ(parsed["data"]["sign_matched"], true) << answer;
    std::vector<StandinServer::Request> requests = server.requests("api");
    ASSERT_EQ(requests.size(), 1u);
    const std::string body = std::string("action_type=start&ad_info=") + kEncodedRecord +
                             "&downloader_version=1.0.2.7&game_id=47203&media_click_id=&timestamp=1712345678"
                             "&udid=5f4dcc3b5aa765d61d8327deb882cf99&udid2=9C1F0A2B3D4E5F60718293A4B5C6D7E8"
                             "&sign=ad7cb77c27da915d7ea083e6ff831cec";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kActionPath);
    EXPECT_EQ(requests[0].body, body);
    // The header list is compared whole, so an extra or missing header fails. X-UDID and X-UDID2
    // repeat udid and udid2, and Content-Length must equal the body's byte count.
    EXPECT_EQ(requests[0].headers,
              (StandinServer::Headers{{"Host", server.host("api")},
                                      {"Accept", "*/*"},
                                      {"Content-Length", std::to_string(body.size())},
                                      {"Content-Type", "application/x-www-form-urlencoded"},
                                      {"User-Agent", "Mozilla/5.0 VIVaduZIR"},
                                      {"X-Requested-With", "keep-alive"},
                                      {"X-UDID", "5f4dcc3b5aa765d61d8327deb882cf99"},
                                      {"X-UDID2", "9C1F0A2B3D4E5F60718293A4B5C6D7E8"}}));
}

// Values holding the form's own reserved characters reach the server intact,
// so its recomputed sign still matches.
TEST(LauncherActionReportTest, Post_ReservedCharactersInValuesKeepTheSignValid) {
    StandinServer server;
    LauncherActionValues values = FixedValues();
    // Each value carries characters that would split or alter a form field if sent raw: +, &, =,
    // space, %, / and a non-ASCII character.
    values.media_click_id = L"a+b&c=d %e/\u4E2D";
    values.udid = L"u&d=i+d";
    values.downloader_version = L"1.0 beta%";
    std::string answer;

    int code = PostLauncherAction(Utf8ToWide(server.host("api")), values, &answer);

    EXPECT_EQ(code, 200);
    nlohmann::json parsed = nlohmann::json::parse(answer);
    EXPECT_EQ(parsed["data"]["sign_matched"], true) << answer;
    EXPECT_EQ(parsed["data"]["fields"]["media_click_id"], WideToUtf8(values.media_click_id));
    EXPECT_EQ(parsed["data"]["fields"]["udid"], "u&d=i+d");
    EXPECT_EQ(parsed["data"]["fields"]["downloader_version"], "1.0 beta%");
    EXPECT_EQ(parsed["data"]["fields"]["ad_info"], WideToUtf8(kOrdinaryRecord));
    std::string body = server.requests("api").at(0).body;
    // + becomes %2B, & %26, = %3D, space %20 rather than +, % %25 and / %2F, and the non-ASCII
    // character becomes its UTF-8 bytes in %XX form.
    EXPECT_NE(body.find("&media_click_id=a%2Bb%26c%3Dd%20%25e%2F%E4%B8%AD&"), std::string::npos) << body;
}

// setFaults makes the server hold the single request open. The post must give up after
// kLauncherActionTimeoutSeconds, with 0.1 s slack for timer granularity. It returns
// CURLE_OPERATION_TIMEDOUT with curl's own error text in answer. The 30 s bound fails a post that
// never times out.
TEST(LauncherActionReportTest, Post_HangingServerGivesTheTimeoutCodeAfterFiveSeconds) {
    StandinServer server;
    server.setFaults("api", kActionPath, nlohmann::json::array({{{"hang", true}}}));
    std::string answer;
    auto start = std::chrono::steady_clock::now();

    int code = PostLauncherAction(Utf8ToWide(server.host("api")), FixedValues(), &answer);

    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(answer, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    EXPECT_GE(elapsed, kLauncherActionTimeoutSeconds - 0.1);
    EXPECT_LT(elapsed, 30.0);
    EXPECT_EQ(server.requests("api").size(), 1u) << "no second try";
}

// 4102444800 is larger than a signed 32-bit value and comes back as its exact decimal text. udid2
// equals what a later GetOrCreateUdid2 call on the same key returns, so the value is stored and
// reused, not made anew per call.
TEST(LauncherActionReportTest, Gather_TakesTheRunsIdentityAndFormatsTheTime) {
    LauncherActionValues values = GatherLauncherActionValues(L"device-1", L"start", 4102444800LL);

    EXPECT_EQ(values.action_type, L"start");
    EXPECT_EQ(values.udid, L"device-1");
    EXPECT_EQ(values.timestamp, L"4102444800");
    EXPECT_EQ(values.game_id, L"47203");
    EXPECT_EQ(values.ad_info, kAdChannelRecord);
    EXPECT_EQ(values.udid2, GetOrCreateUdid2(L"SOFTWARE\\VANTORIXVIVADUZIR"));
    EXPECT_EQ(values.udid2.size(), 32u);
    EXPECT_EQ(values.media_click_id, Utf8ToWide(GetMediaClickId()));
}
