// libcurl's headers first: they bring winsock2.h, which must precede windows.h.
#include "CountDataTestSupport.h"

#include "BuildConfig.h"
#include "CCountData.h"
#include "CFailedLogStore.h"
#include "CMD5.h"
#include "CRegistryHelper.h"
#include "DeviceId.h"
#include "DigestUtils.h"
#include "FirstPaintGate.h"
#include "JsonText.h"
#include "LauncherStatics.h"

#include <sys/timeb.h>

#include <algorithm>
#include <memory>

using count_test::Bodies;
using count_test::kReportPath;
using count_test::LogEntry;
using count_test::StoredEvents;
using count_test::Unique;
using count_test::WaitUntil;
using test_scratch::ScratchDocuments;
using test_scratch::ScratchRegistryKey;

namespace {

// Wall-clock milliseconds since the epoch, on the same scale as an event's ts, so a post can be
// bracketed in time.
int64_t NowMs() {
    __timeb64 now = {};
    _ftime64(&now);
    return static_cast<int64_t>(now.time) * 1000 + now.millitm;
}

// Extensions and a value holding a quote and Chinese text (通用渠道).
const char kAwkwardExtensions[] = "{\"note\":\"it's \xE9\x80\x9A\xE7\x94\xA8\xE6\xB8\xA0\xE9\x81\x93\"}";
// A wide value with an apostrophe and Chinese characters, to check quoting and UTF-8 conversion in
// AdditionalData.
const wchar_t kAwkwardValue[] = L"it's \u901a\u7528";

class CCountDataTest : public ::testing::Test {
protected:
    std::unique_ptr<CCountData> MakeReporter() { return MakeReporter(Options()); }
    // Init runs before the reporter is handed back, so every test's reporter already has its
    // identity.
    std::unique_ptr<CCountData> MakeReporter(const CountDataOptions& options) {
        auto reporter = std::make_unique<CCountData>(options);
        reporter->Init();
        return reporter;
    }
    CountDataOptions Options() const { return count_test::StandinOptions(standin, documents, registry); }
    // The SQLite file where undelivered events wait, taken from the same options the reporters
    // use.
    std::wstring StorePath() const { return Options().storePath; }

    // With times 0 the fault applies to every request, so both collectors keep failing for the
    // rest of the test.
    void FailBoth(int status = 500) {
        standin.setFaults("collector", kReportPath, {{{"status", status}, {"times", 0}}});
        standin.setFaults("collector_backup", kReportPath, {{{"status", status}, {"times", 0}}});
    }

    StandinServer standin;
    ScratchDocuments documents;
    ScratchRegistryKey registry;
};

} // namespace

TEST_F(CCountDataTest, PostLogData_New_SendsTheSignedEventToThePrimaryCollector) {
    // downloader_key is written before the reporter starts because it appears in events as bd_id
    // and as Guid.
    CRegistryHelper().WriteString(registry.SubKey(), L"downloader_key", L"KEY-1");
    auto reporter = MakeReporter();
    const CountIdentity& id = reporter->Identity();

    // before and after bracket the call, so the event's ts must fall between them.
    int64_t before = NowMs();
    ASSERT_TRUE(reporter->PostLogData_New(false, L"launcher_mainInterface.game_start.click",
                                          L"launcher_mainInterface", "{\"cost\":5}"));
    int64_t after = NowMs();

    // A synchronous post has finished sending when it returns, so its request is already recorded.
    auto requests = standin.requests("collector");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(standin.requests("collector_backup").empty());
    const StandinServer::Request& request = requests[0];
    EXPECT_EQ(request.path, kReportPath);
    EXPECT_EQ(RequestHeader(request, "Content-Type"), "application/json");
    EXPECT_EQ(RequestHeader(request, "L-App-Id"), "L-PC-EVENT-TRACING-SDK");
    EXPECT_EQ(RequestHeader(request, "L-Topic-Id"), "game.sdk.log");
    // L-Sign is the base64 SHA-256 of the exact body bytes.
    EXPECT_EQ(RequestHeader(request, "L-Sign"), Sha256Base64(request.body));

    Json::Value log = LogEntry(request.body);
    ASSERT_TRUE(log.isObject()) << request.body;
    // Compact with sorted keys: writing the parsed event again gives the same bytes.
    Json::Value root;
    root["logs"].append(log);
    EXPECT_EQ(WriteJsonCompact(root), request.body);

    EXPECT_EQ(log["level"], 2);
    EXPECT_EQ(log["trace_id"].asString(), id.traceId);
    EXPECT_EQ(log["log_id"].asString().size(), 32u);
    EXPECT_GE(log["ts"].asInt64(), before);
    EXPECT_LE(log["ts"].asInt64(), after);
    const Json::Value& kvs = log["kvs"];
    // kvs holds exactly 19 members, so an extra or a missing field fails here.
    EXPECT_EQ(kvs.size(), 19u);
    EXPECT_EQ(kvs["extensions"], "{\"cost\":5}");
    EXPECT_EQ(kvs["uid"], "");
    EXPECT_EQ(kvs["event_id"], "launcher_mainInterface.game_start.click");
    EXPECT_EQ(kvs["page_name"], "launcher_mainInterface");
    EXPECT_EQ(kvs["game_id"], "47203");
    EXPECT_EQ(kvs["project_name"], "ZAVadirevoza");
    EXPECT_EQ(kvs["log_type"], "PRODUCT");
    EXPECT_EQ(kvs["bd_id"], "KEY-1");
    EXPECT_EQ(kvs["udid"].asString(), id.udid);
    EXPECT_EQ(kvs["udid2"].asString(), WideToUtf8(id.udid2));
    EXPECT_EQ(kvs["mac_id"].asString(), WideToUtf8(id.macAddress));
    EXPECT_EQ(kvs["system_uuid"].asString(), WideToUtf8(id.systemUuid));
    EXPECT_EQ(kvs["cpu_serial"].asString(), WideToUtf8(id.cpuId));
    EXPECT_EQ(kvs["base_board_serial"].asString(), WideToUtf8(id.baseBoardSerial));
    EXPECT_EQ(kvs["log_time"].asString().size(), 23u);

    // PostLogData builds the older custom event: level 1, a fixed event_id, the key and value
    // folded into AdditionalData as JSON text, Guid in place of bd_id, and no page_name.
    ASSERT_TRUE(reporter->PostLogData(false, L"LuancherStart", kAwkwardValue));
    requests = standin.requests("collector");
    ASSERT_EQ(requests.size(), 2u);
    log = LogEntry(requests[1].body);
    EXPECT_EQ(log["level"], 1);
    EXPECT_EQ(log["trace_id"].asString(), id.traceId);
    EXPECT_EQ(log["kvs"]["event_id"], "game_launcher_log");
    EXPECT_EQ(log["kvs"]["log_type"], "CURSTOM");
    EXPECT_EQ(log["kvs"]["Guid"], "KEY-1");
    EXPECT_EQ(log["kvs"]["AdditionalData"].asString(),
              "{\"logkey\":\"LuancherStart\",\"logvaule\":\"" + WideToUtf8(kAwkwardValue) + "\"}");
    EXPECT_FALSE(log["kvs"].isMember("page_name"));
    // Both posts reached the primary, so nothing went to the store.
    EXPECT_TRUE(StoredEvents(StorePath()).empty());
}

TEST_F(CCountDataTest, Identity_UdidIsStableAndTheTraceIdNewForEachReporter) {
    auto first = MakeReporter();
    auto second = MakeReporter();
    const CountIdentity& id = first->Identity();
    EXPECT_EQ(id.cpuId, GetCpuId());
    EXPECT_EQ(id.macAddress, GetMacAddress());
    // udid is the MD5 hex of the base-board serial, CPU id, MAC address and system UUID, joined in
    // that order and converted to UTF-8.
    EXPECT_EQ(id.udid, Md5Hex(WideToUtf8(id.baseBoardSerial + id.cpuId + id.macAddress + id.systemUuid)));
    EXPECT_EQ(id.udid, second->Identity().udid);
    EXPECT_EQ(id.udid2, second->Identity().udid2);
    // udid2 lives under a fixed registry subkey rather than the scratch one, so both reporters
    // share it.
    EXPECT_EQ(id.udid2, GetOrCreateUdid2(L"SOFTWARE\\VANTORIXVIVADUZIR"));
    EXPECT_EQ(id.traceId.size(), 32u);
    EXPECT_NE(id.traceId, second->Identity().traceId);
    EXPECT_TRUE(id.downloaderKey.empty()); // no value in the scratch key
}

TEST_F(CCountDataTest, PrimaryFailing_TheSecondaryGetsTheSameEvent) {
    struct Row {
        const char* name;
        nlohmann::json primaryFault; // null: refuse connections
        size_t primaryRequests;
    } rows[] = {
        {"primary answers 500", {{"status", 500}, {"times", 0}}, 1},
        {"primary refuses", nullptr, 0},
        {"primary hangs past the time-out", {{"hang", true}, {"times", 0}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh server for each row keeps the request counts of the rows apart.
        StandinServer server;
        if (row.primaryFault.is_null())
            server.setRefusing("collector", true);
        else
            server.setFaults("collector", kReportPath, nlohmann::json::array({row.primaryFault}));
        auto reporter = MakeReporter(count_test::StandinOptions(server, documents, registry));

        EXPECT_TRUE(reporter->PostLogData_New(false, L"a.b.c", L"a", "{}"));
        auto backup = server.requests("collector_backup");
        ASSERT_EQ(backup.size(), 1u);
        EXPECT_EQ(LogEntry(backup[0].body)["kvs"]["event_id"], "a.b.c");
        auto primary = server.requests("collector");
        ASSERT_EQ(primary.size(), row.primaryRequests);
        if (!primary.empty()) {
            // The backup gets the same body bytes as the primary, so one signature serves both.
            EXPECT_EQ(primary[0].body, backup[0].body);
        }
        // Destroying the reporter ends its threads before the store is inspected.
        reporter.reset();
        EXPECT_TRUE(StoredEvents(StorePath()).empty());
    }
}

TEST_F(CCountDataTest, BothFailing_TheEventWaitsInFailedLog) {
    FailBoth();
    auto reporter = MakeReporter();

    EXPECT_TRUE(reporter->PostLogData_New(false, L"a.b.sync", L"a", kAwkwardExtensions));
    // Unique removes repeats, since a resend pass may post the same stored event again.
    auto posted = Unique(Bodies(standin.requests("collector")));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(Unique(Bodies(standin.requests("collector_backup"))), posted);
    // The store holds exactly the body that was posted.
    EXPECT_EQ(StoredEvents(StorePath()), posted);

    // An asynchronous call answers at once and stores what it could not send.
    standin.setRefusing("collector", true);
    standin.setRefusing("collector_backup", true);
    EXPECT_TRUE(reporter->PostLogData(true, L"key", kAwkwardValue));
    // The asynchronous post stores its event from another thread, so the test waits for the second
    // row.
    ASSERT_TRUE(WaitUntil([&] { return StoredEvents(StorePath()).size() >= 2; }));
    std::vector<std::string> stored = StoredEvents(StorePath());
    ASSERT_EQ(stored.size(), 2u);
    // Stored events keep the order in which they were inserted.
    EXPECT_EQ(stored[0], posted[0]);
    EXPECT_EQ(LogEntry(stored[1])["kvs"]["AdditionalData"],
              "{\"logkey\":\"key\",\"logvaule\":\"" + WideToUtf8(kAwkwardValue) + "\"}")
        << stored[1];
}

TEST_F(CCountDataTest, NoStore_AnUndeliveredSynchronousEventIsReportedAsFailed) {
    FailBoth();
    CountDataOptions options = Options();
    options.storePath.clear();
    auto reporter = MakeReporter(options);
    // With no store, a synchronous event that both collectors reject is lost, so the call returns
    // false. The asynchronous call still returns true because it answers before sending.
    EXPECT_FALSE(reporter->PostLogData_New(false, L"a.b.c", L"a", "{}"));
    EXPECT_FALSE(reporter->PostLogData(false, L"k", L"v"));
    EXPECT_TRUE(reporter->PostLogData(true, L"k", L"v"));
}

TEST_F(CCountDataTest, LaterStart_SendsStoredEventsAndDeletesOnlyThoseDelivered) {
    FailBoth();
    {
        auto first = MakeReporter();
        ASSERT_TRUE(first->PostLogData_New(false, L"a.b.one", L"a", kAwkwardExtensions));
        ASSERT_TRUE(first->PostLogData(false, L"two", kAwkwardValue));
        ASSERT_TRUE(first->PostLogData_New(false, L"a.b.three", L"a", "{}"));
    }
    // What was posted, in order; a resend pass of the first start may have
    // repeated the first event.
    std::vector<std::string> events = Unique(Bodies(standin.requests("collector")));
    ASSERT_EQ(events.size(), 3u);
    ASSERT_EQ(StoredEvents(StorePath()), events);

    // Second start: the secondary takes the first event, then fails.
    StandinServer second;
    second.setFaults("collector", kReportPath, {{{"status", 500}, {"times", 0}}});
    // The backup answers 200 once, then 500 for every later request. The first stored event is
    // delivered and the next one fails.
    second.setFaults("collector_backup", kReportPath, {{{"status", 200}}, {{"status", 500}, {"times", 0}}});
    {
        auto reporter = MakeReporter(count_test::StandinOptions(second, documents, registry));
        // Three backup requests are expected: the first event delivered, then the second event
        // failing and being taken again.
        ASSERT_TRUE(WaitUntil([&] { return second.requests("collector_backup").size() >= 3; }));
    }
    auto resent = second.requests("collector_backup");
    EXPECT_EQ(resent[0].body, events[0]);
    EXPECT_EQ(RequestHeader(resent[0], "L-Sign"), Sha256Base64(events[0]));
    EXPECT_EQ(resent[1].body, events[1]);
    EXPECT_EQ(resent[2].body, events[1]); // the failed one is taken again
    // Only the delivered event was deleted; the undelivered ones stay, in their original order.
    EXPECT_EQ(StoredEvents(StorePath()), std::vector<std::string>(events.begin() + 1, events.end()));

    // Third start: the primary checks every signature and takes the rest.
    StandinServer third;
    {
        auto reporter = MakeReporter(count_test::StandinOptions(third, documents, registry));
        // An empty store means every resent event was delivered and deleted.
        ASSERT_TRUE(WaitUntil([&] { return StoredEvents(StorePath()).empty(); }));
    }
    EXPECT_EQ(Bodies(third.requests("collector")),
              std::vector<std::string>(events.begin() + 1, events.end()));
}

TEST_F(CCountDataTest, LaterStart_SendsTwoIdenticalStoredEventsOnceAndRemovesBoth) {
    // These bodies go straight into the store, bypassing the reporter; twice is inserted two
    // times.
    const std::string twice = "{\"logs\":[{\"kvs\":{\"event_id\":\"twice\"}}]}";
    const std::string once = "{\"logs\":[{\"kvs\":{\"event_id\":\"once\"}}]}";
    {
        std::wstring storePath = StorePath();
        CreateDirectoryTree(storePath.substr(0, storePath.find_last_of(L'\\') + 1));
        CFailedLogStore store;
        ASSERT_TRUE(store.Open(storePath));
        ASSERT_TRUE(store.Insert(twice));
        ASSERT_TRUE(store.Insert(once));
        ASSERT_TRUE(store.Insert(twice));
    }
    {
        auto reporter = MakeReporter();
        ASSERT_TRUE(WaitUntil([&] { return StoredEvents(StorePath()).empty(); }));
    }
    // The repeated body is posted only once, and the store still ends empty.
    EXPECT_EQ(Bodies(standin.requests("collector")), (std::vector<std::string>{twice, once}));
}

TEST_F(CCountDataTest, DefaultOptions_NameTheLaunchersCollectorsStoreKeyAndMapping) {
    CountDataOptions options = CountDataOptions::Default();
    EXPECT_EQ(options.collectors,
              (std::vector<std::wstring>{std::wstring(L"https://") + BuildConfig::kCollectorHost,
                                         std::wstring(L"https://") + BuildConfig::kCollectorBackupHost}));
    // Default places the store under the current documents folder, here the scratch one.
    EXPECT_EQ(options.storePath, documents.Path() + L"QMTR\\LOG\\log.db");
    EXPECT_EQ(options.registrySubKey, L"SOFTWARE\\QMTR");
    EXPECT_EQ(options.traceIdMappingName, L"GAME_LAUNCHER_TRACEID_47203");
}

TEST_F(CCountDataTest, InstallerEvents_MoveIntoTheStoreAndOutOfTheRegistry) {
    FailBoth();
    // An installer event as it sits in the reporter's registry subkey: a value named by its event
    // id that holds a full report body.
    std::wstring event = L"{\"logs\":[{\"kvs\":{\"event_id\":\"downloader_install.update.click\",\"x\":\"" +
                         std::wstring(kAwkwardValue) + L"\"}}]}";
    CRegistryHelper registryHelper;
    registryHelper.WriteString(registry.SubKey(), L"downloader_install.update.click", event);
    // An empty value is removed too, yet the store ends with only the non-empty event, so empty
    // values are dropped rather than stored.
    registryHelper.WriteString(registry.SubKey(), L"downloader_install.home_page.show", L"");
    // A value with an unrelated name must survive the sweep.
    registryHelper.WriteString(registry.SubKey(), L"unrelated", L"stays");

    auto reporter = MakeReporter();
    auto present = [&](const wchar_t* name) {
        std::wstring text;
        DWORD type = 0;
        return registryHelper.ReadString(registry.SubKey(), name, text, type) == ERROR_SUCCESS;
    };
    ASSERT_TRUE(WaitUntil([&] {
        return !present(L"downloader_install.update.click") && !present(L"downloader_install.home_page.show");
    }));
    EXPECT_TRUE(present(L"unrelated"));
    EXPECT_EQ(StoredEvents(StorePath()), std::vector<std::string>{WideToUtf8(event)});
    // The resend thread posts it as the installer wrote it.
    ASSERT_TRUE(WaitUntil([&] { return !standin.requests("collector").empty(); }));
    // The event is posted byte for byte as read from the registry, not rebuilt.
    EXPECT_EQ(standin.requests("collector")[0].body, WideToUtf8(event));
}

TEST_F(CCountDataTest, InstallerEvent_StaysInTheRegistryWhenTheStoreCannotTakeIt) {
    FailBoth();
    std::wstring storePath = StorePath();
    CreateDirectoryTree(storePath.substr(0, storePath.find_last_of(L'\\') + 1));
    // Another connection holds the file locked, so every statement of the
    // reporter's store fails once its busy time-out ends.
    sqlite3* blocker = nullptr;
    // The blocker creates the FailedLog table and then holds an exclusive transaction, so every
    // write by the reporter meets the lock.
    ASSERT_EQ(sqlite3_open(WideToUtf8(storePath).c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "create table FailedLog( logvalue TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    CRegistryHelper().WriteString(registry.SubKey(), L"downloader_install.run_now.click", L"{\"e\":1}");

    // Destroying the reporter waits for its resend thread to end.
    MakeReporter().reset();
    // The lock is released only after the reporter is gone, so every attempt during its life
    // failed.
    sqlite3_exec(blocker, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);

    std::wstring text;
    DWORD type = 0;
    EXPECT_EQ(
        CRegistryHelper().ReadString(registry.SubKey(), L"downloader_install.run_now.click", text, type),
        ERROR_SUCCESS);
    // The registry value is unchanged, so an installer event leaves the registry only once the
    // store has taken it.
    EXPECT_EQ(text, L"{\"e\":1}");
    // Read after the rollback: nothing reached the store.
    EXPECT_TRUE(StoredEvents(storePath).empty());
}

TEST_F(CCountDataTest, TraceId_IsReadFromSharedMemoryByASecondProcess) {
    CountDataOptions options = Options();
    auto reporter = MakeReporter(options);
    test_scratch::ScratchFolder folder;
    std::wstring out = folder.File(L"traceid.txt");

    // The helper process opens the named mapping and writes the trace id it finds into the file,
    // while this process's reporter keeps the mapping alive.
    count_test::HelperProcess helper(L"read-traceid " + options.traceIdMappingName + L" \"" + out + L"\"");
    ASSERT_EQ(helper.Wait(), 0u);
    EXPECT_EQ(test_scratch::ReadBytes(out), reporter->Identity().traceId);
}

TEST_F(CCountDataTest, Shutdown_WaitsForSenderThreadsBeforeClosingTheStore) {
    // The primary hangs on every request and the backup answers 500, so the asynchronous post
    // fails over and then has to be stored.
    standin.setFaults("collector", kReportPath, {{{"hang", true}, {"times", 0}}});
    standin.setFaults("collector_backup", kReportPath, {{{"status", 500}, {"times", 0}}});
    auto reporter = MakeReporter();
    ASSERT_TRUE(reporter->PostLogData(true, L"late", L"1"));
    ASSERT_TRUE(WaitUntil([&] { return !standin.requests("collector").empty(); }));
    // The sender is inside its five-second post; the destructor waits for it
    // to fail over and store the event before the store closes.
    reporter.reset();
    std::vector<std::string> stored = StoredEvents(StorePath());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(LogEntry(stored[0])["kvs"]["AdditionalData"], "{\"logkey\":\"late\",\"logvaule\":\"1\"}");
}

// A post that is late says which one it is and where it waits, so a test
// whose wait for the posts runs out can name it.
TEST_F(CCountDataTest, LatePost_IsNamedWithTheStepItIsIn) {
    // Only one primary request hangs. The backup has no fault, so the failed-over post succeeds.
    standin.setFaults("collector", kReportPath, {{{"hang", true}, {"times", 1}}});
    auto reporter = MakeReporter();
    // Lets any start-up posts finish, so the only pending post later is "late".
    ASSERT_TRUE(reporter->WaitForPendingPosts(std::chrono::seconds(30)));
    EXPECT_TRUE(reporter->PendingPosts().empty());
    ASSERT_TRUE(reporter->PostLogData(true, L"late", L"1"));
    ASSERT_TRUE(WaitUntil([&] { return !standin.requests("collector").empty(); }));
    // 200 ms ends while the primary is still hanging, so the wait reports false with the post
    // still pending.
    EXPECT_FALSE(reporter->WaitForPendingPosts(std::chrono::milliseconds(200)));
    std::vector<std::string> pending = reporter->PendingPosts();
    ASSERT_EQ(pending.size(), 1u);
    // The pending description begins with the key, the step and the target URL, and it also
    // carries a time in milliseconds.
    EXPECT_EQ(pending[0].rfind("key late: sending to https://" + standin.host("collector") + kReportPath, 0),
              0u)
        << pending[0];
    EXPECT_NE(pending[0].find(" ms"), std::string::npos) << pending[0];
    // The hung post ends at its time-out and goes to the second collector.
    EXPECT_TRUE(reporter->WaitForPendingPosts(std::chrono::seconds(30)));
    EXPECT_TRUE(reporter->PendingPosts().empty());
}

// Until the launcher's main window first painted, an asynchronous event
// waits; a synchronous one (a second instance's last word) goes at once.
TEST_F(CCountDataTest, AsyncEvent_WaitsForTheMainWindowsFirstPaint) {
    auto reporter = MakeReporter();
    ASSERT_TRUE(reporter->WaitForPendingPosts(std::chrono::seconds(30)));
    // After Expect, asynchronous events wait until Open is called.
    FirstPaintGate::Expect();
    ASSERT_TRUE(reporter->PostLogData(true, L"early", L"1"));
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<std::string> pending = reporter->PendingPosts();
        return pending.size() == 1 &&
               pending[0].rfind("key early: waiting for the main window's first paint", 0) == 0;
    }));
    // The synchronous post goes out at once while the early one waits, so the collector sees it
    // first.
    ASSERT_TRUE(reporter->PostLogData(false, L"at once", L"2"));
    auto requests = standin.requests("collector");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(LogEntry(requests[0].body)["kvs"]["AdditionalData"],
              "{\"logkey\":\"at once\",\"logvaule\":\"2\"}");

    FirstPaintGate::Open();
    // Open releases the waiting event, which is then sent rather than stored.
    ASSERT_TRUE(reporter->WaitForPendingPosts(std::chrono::seconds(30)));
    requests = standin.requests("collector");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(LogEntry(requests[1].body)["kvs"]["AdditionalData"],
              "{\"logkey\":\"early\",\"logvaule\":\"1\"}");
    EXPECT_TRUE(StoredEvents(StorePath()).empty());
}

// Leaving main while event threads are still in their TLS exchanges: the
// process must end cleanly, not crash in a library torn down under them.
TEST_F(CCountDataTest, ProcessEndingWhileEventsAreSent_EndsWithCodeZero) {
    CountDataOptions options = Options();
    // The documents path without its trailing separator, as the helper takes it.
    std::wstring documentsFolder = documents.Path().substr(0, documents.Path().size() - 1);
    // Several rounds: the threads must be caught mid-exchange at least once.
    for (int round = 0; round < 8; ++round) {
        count_test::HelperProcess helper(
            L"post-exit " + options.collectors[0] + L" " + options.collectors[1] + L" \"" + documentsFolder +
            L"\" \"" + registry.SubKey() + L"\" " + test_scratch::UniqueName(L"VT_TRACEID_") + L" 6");
        // Every round must end with exit code 0; the round number is reported when one does not.
        ASSERT_EQ(helper.Wait(), 0u) << "round " << round;
    }
}
