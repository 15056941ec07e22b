// libcurl's headers first: they bring winsock2.h, which must precede windows.h.
#include "CountDataTestSupport.h"

#include "CCloudConfiguration.h"
#include "CGameCilentRuntime.h"
#include "CSettingsFile.h"
#include "ReservedPort.h"

#include <memory>

using count_test::kReportPath;
using count_test::LogEntry;
using count_test::WaitUntil;
using test_scratch::ReadBytes;
using test_scratch::ScratchDocuments;
using test_scratch::ScratchRegistryKey;
using Result = CCloudConfiguration::FetchResult;

namespace {

const char kConfigPath[] = "/tool/pcgame/vc_redist_config.json";

class CCloudConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = std::make_unique<CGameCilentRuntime>();
        reporter = std::make_unique<CCountData>(count_test::StandinOptions(standin, documents, registry));
        reporter->Init();
    }

    Result Fetch(const std::string& document, int status = 200) {
        standin.setResponse("cdn", "GET", kConfigPath, status, document);
        // Beyond the launcher's two seconds: a TLS handshake under Wine on a
        // loaded machine can take longer.
        return configuration.FetchAndStore(standin.url("cdn", kConfigPath), *runtime, *reporter, 60);
    }
    // The scratch documents folder's default.conf, where the runtime saves the cloud
    // configuration.
    std::wstring DefaultConf() const { return documents.Path() + L"QMTR\\default.conf"; }
    // Opens the file again for every lookup, so it reports what is on disk, not what the runtime
    // holds in memory.
    std::string Saved(const char* section, const char* key) const {
        bool read = false;
        CSettingsFile file(DefaultConf(), read);
        return file.GetValue(section, key);
    }

    StandinServer standin;
    ScratchDocuments documents;
    ScratchRegistryKey registry;
    std::unique_ptr<CGameCilentRuntime> runtime;
    std::unique_ptr<CCountData> reporter;
    CCloudConfiguration configuration;
};

} // namespace

TEST_F(CCloudConfigurationTest, GameId_IsThePlatformIdAsANumber) {
    // 47203 is the game id that entries must carry to apply in every test below.
    EXPECT_EQ(configuration.gameId, 47203);
}

TEST_F(CCloudConfigurationTest, MatchingEntries_AreStoredAndSaved) {
    // Only entries whose gameId is 47203 apply. The other game's entries come first in each list,
    // so the match has to be found among them.
    const char document[] = R"({
        "VC_redist": [
            {"gameId": 1, "switch": 0, "version1": 1, "version2": 2, "version3": 3, "version4": 4,
             "download_url": "https://other/vc.exe"},
            {"gameId": 47203, "switch": 1, "version1": 14, "version2": 38, "version3": 33130, "version4": 7,
             "download_url": "https://cdn.example/vc_\u901a.exe"}
        ],
        "Game_log": [
            {"gameId": 1, "switch": 0, "logPath": "other"},
            {"gameId": 47203, "switch": 1, "logPath": "Saved\\Logs"}
        ]
    })";
    ASSERT_EQ(Fetch(document), Result::kStored);
    auto requests = standin.requests("cdn");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kConfigPath);
    // The configuration fetch is the one launcher transfer that names no agent.
    EXPECT_EQ(RequestHeader(requests[0], "User-Agent"), "<none>");

    EXPECT_EQ(runtime->vcSwitch, 1);
    EXPECT_EQ(runtime->vcVersion1, 14);
    EXPECT_EQ(runtime->vcVersion2, 38);
    EXPECT_EQ(runtime->vcVersion3, 33130);
    EXPECT_EQ(runtime->vcVersion4, 7);
    EXPECT_EQ(runtime->vcDownloadUrl, L"https://cdn.example/vc_\u901a.exe");
    EXPECT_EQ(runtime->gameLogSwitch.load(), 1);
    EXPECT_EQ(runtime->gameLogPath, "Saved\\Logs");

    EXPECT_EQ(Saved("VC_REDIST", "switch"), "1");
    EXPECT_EQ(Saved("VC_REDIST", "version2"), "38");
    EXPECT_EQ(Saved("VC_REDIST", "version3"), "33130");
    EXPECT_EQ(Saved("VC_REDIST", "version4"), "7");
    // default.conf keeps the URL in UTF-8, so U+901A appears as its three bytes E9 80 9A.
    EXPECT_EQ(Saved("VC_REDIST", "download_url"), "https://cdn.example/vc_\xE9\x80\x9A.exe");
    EXPECT_EQ(Saved("GAME_LOG", "path"), "Saved\\Logs");
    EXPECT_EQ(Saved("GAME_LOG", "switch"), "1");
}

TEST_F(CCloudConfigurationTest, MatchingEntryWithoutSomeKeys_ReadsThemAsZeroAndEmpty) {
    // Missing keys read as 0, or as empty for the URL. version3's 2.0 is a whole number written as
    // a float and is accepted as 2.
    ASSERT_EQ(Fetch(R"({"VC_redist": [{"gameId": 47203, "version1": 15, "version3": 2.0}]})"),
              Result::kStored);
    EXPECT_EQ(runtime->vcSwitch, 0);
    EXPECT_EQ(runtime->vcVersion1, 15);
    EXPECT_EQ(runtime->vcVersion2, 0);
    EXPECT_EQ(runtime->vcVersion3, 2);
    EXPECT_EQ(runtime->vcVersion4, 0);
    EXPECT_EQ(runtime->vcDownloadUrl, L"");
    EXPECT_EQ(Saved("VC_REDIST", "switch"), "0");
    EXPECT_EQ(Saved("VC_REDIST", "version1"), "15");
}

TEST_F(CCloudConfigurationTest, OtherGamesEntries_LeaveTheStoreAndTheFileAlone) {
    // A known path is saved to disk first, with SaveCloudConfig run while gameLogMutex is held.
    runtime->gameLogPath = "kept";
    {
        std::lock_guard<std::mutex> lock(runtime->gameLogMutex);
        runtime->SaveCloudConfig();
    }
    // The file's bytes before the fetch, compared afterwards to show the fetch did not rewrite it.
    std::string before = ReadBytes(DefaultConf());
    int version3 = runtime->vcVersion3;
    std::wstring url = runtime->vcDownloadUrl;

    // Game_log may also be an object whose members are entries; this form still counts as stored.
    ASSERT_EQ(Fetch(R"({"VC_redist": [{"gameId": 1, "switch": 0, "version3": 9}],
                        "Game_log": {"a": {"gameId": 1, "switch": 1, "logPath": "x"}, "b": {"gameId": 47203}}})"),
              Result::kStored);
    EXPECT_EQ(runtime->vcVersion3, version3);
    EXPECT_EQ(runtime->vcDownloadUrl, url);
    // Only other games' log entries: the path empties in memory, not on disk.
    EXPECT_EQ(runtime->gameLogPath, "");
    EXPECT_EQ(ReadBytes(DefaultConf()), before);

    runtime->gameLogPath = "kept";
    // An empty Game_log array leaves the in-memory path as it was, unlike the object form above.
    ASSERT_EQ(Fetch(R"({"Game_log": []})"), Result::kStored);
    EXPECT_EQ(runtime->gameLogPath, "kept");
}

TEST_F(CCloudConfigurationTest, UnexpectedDocuments_AreParseFailuresThatChangeNothingAndSendNoEvent) {
    struct Row {
        const char* name;
        int status;
        const char* document;
    } rows[] = {
        {"error page", 404, "<html><body>404 Not Found</body></html>"},
        {"comment", 200, "// x\n{\"VC_redist\": []}"},
        {"array root", 200, "[1, 2]"},
        {"switch as text", 200,
         R"({"VC_redist": [{"gameId": 47203, "switch": "on", "version1": 1, "download_url": "u"}]})"},
        {"version as object", 200, R"({"VC_redist": [{"gameId": 47203, "switch": 1, "version4": {}}]})"},
        {"download_url as array", 200,
         R"({"VC_redist": [{"gameId": 47203, "switch": 1, "download_url": []}]})"},
        {"gameId as text", 200, R"({"VC_redist": [{"gameId": "47203", "switch": 1}]})"},
        {"VC_redist as object", 200, R"({"VC_redist": {"gameId": 47203}})"},
        {"Game_log element a number", 200, R"({"Game_log": [5]})"},
        {"logPath as object", 200, R"({"Game_log": [{"gameId": 47203, "switch": 1, "logPath": {}}]})"},
        {"matching VC entry, then a bad log entry", 200,
         R"({"VC_redist": [{"gameId": 47203, "switch": 0, "version1": 99}],
             "Game_log": [{"gameId": 47203, "switch": "x", "logPath": "p"}]})"},
    };
    runtime->gameLogPath = "kept";
    std::string before = ReadBytes(DefaultConf());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Fetch(row.document, row.status), Result::kParseFailed);
        // vcVersion1 is expected to be 14 before any fetch and must stay so through every row,
        // including the last, whose VC entry alone would set it to 99.
        EXPECT_EQ(runtime->vcVersion1, 14);
        EXPECT_EQ(runtime->gameLogPath, "kept");
        EXPECT_EQ(ReadBytes(DefaultConf()), before);
    }
    reporter.reset(); // waits for any sender thread
    // A parse failure sends no event, unlike the failed fetch in the next test.
    EXPECT_TRUE(standin.requests("collector").empty());
}

TEST_F(CCloudConfigurationTest, FailedFetch_IsReportedWithANullExtensionsText) {
    // The URL points at a port with no server answering, so the transfer itself fails.
    ReservedPort nowhere;
    int version1 = runtime->vcVersion1;
    // No time limit is passed, so FetchAndStore's default applies.
    EXPECT_EQ(configuration.FetchAndStore(nowhere.Url(kConfigPath), *runtime, *reporter),
              Result::kFetchFailed);
    EXPECT_EQ(runtime->vcVersion1, version1);

    // The failure event is sent on another thread, so the test polls the collector until it
    // arrives.
    ASSERT_TRUE(WaitUntil([&] { return !standin.requests("collector").empty(); }));
    Json::Value log = LogEntry(standin.requests("collector")[0].body);
    EXPECT_EQ(log["kvs"]["event_id"], "launcher_mainInterface.show_launcher.req_cloud_config_failed.api");
    EXPECT_EQ(log["kvs"]["page_name"], "launcher_mainInterface");
    // extensions carries the four-character text "null", not a JSON null or an empty string.
    EXPECT_EQ(log["kvs"]["extensions"], "null");
}

// The fetch thread still runs when the process leaves main: the process
// waits for it before its singletons go, so the answer is stored.
TEST(CCloudConfigurationExitTest, FetchRunningAtExit_EndsBeforeTheProcess) {
    StandinServer standin;
    ScratchDocuments documents;
    ScratchRegistryKey registry;
    const std::string document =
        R"({"VC_redist": [{"gameId": 47203, "switch": 1, "version1": 14, "version2": 40,)"
        R"( "version3": 33810, "version4": 0, "download_url": "https://cdn.example/vc.exe"}]})";
    standin.setResponse("cdn", "GET", kConfigPath, 200, document);
    // About two seconds for the whole answer.
    standin.setFaults("cdn", kConfigPath, nlohmann::json::parse(R"([{"drip": 64}])"));
    CountDataOptions options = count_test::StandinOptions(standin, documents, registry);
    // Path() ends in a separator, and the folder is passed without it.
    std::wstring documentsFolder = documents.Path().substr(0, documents.Path().size() - 1);
    // The helper receives both collector URLs, the documents folder, the registry subkey, the
    // trace-id mapping name and the config URL. Paths are quoted because they may contain spaces.
    count_test::HelperProcess helper(L"cloud-exit " + options.collectors[0] + L" " + options.collectors[1] +
                                     L" \"" + documentsFolder + L"\" \"" + registry.SubKey() + L"\" " +
                                     options.traceIdMappingName + L" " +
                                     Utf8ToWide(standin.url("cdn", kConfigPath)));
    // Exit code 0 means the helper process ended cleanly even though its fetch was still receiving
    // data when main returned.
    ASSERT_EQ(helper.Wait(), 0u);
    bool read = false;
    // The helper process wrote this file. Finding the new values shows that its fetch completed
    // and stored its answer before the process ended.
    CSettingsFile saved(documents.Path() + L"QMTR\\default.conf", read);
    EXPECT_EQ(saved.GetValue("VC_REDIST", "version3"), "33810");
    EXPECT_EQ(saved.GetValue("VC_REDIST", "download_url"), "https://cdn.example/vc.exe");
}
