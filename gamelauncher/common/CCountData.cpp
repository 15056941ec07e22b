// First: libcurl's headers bring winsock2.h, which must come before windows.h.
#include "HttpPost.h"
#include "UrlRequestCURL.h"

#include "CCountData.h"

#include "AdAttribution.h"
#include "ServiceHosts.h"
#include "CFailedLogStore.h"
#include "CLogger.h"
#include "CMD5.h"
#include "CRegistryHelper.h"
#include "CountRecords.h"
#include "DeviceId.h"
#include "DigestUtils.h"
#include "FirstPaintGate.h"
#include "GameIdentity.h"
#include "LauncherStatics.h"
#include "PathUtils.h"
#include "SystemUtils.h"
#include "TextUtils.h"
#include "VersionUtils.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// PassGetOrCreateUdid2 receives this fixed sub key in Init, whatever options_.registrySubKey says,
// so every reporter gets its udid2 from the same place.
const wchar_t kUdid2SubKey[] = L"SOFTWARE\\VANTORIXVIVADUZIR";
// Every event that MakeKeyValueEvent builds gets this as its event_id, so key-value events differ
// only in logkey and logvaule.
const char kKeyValueEventId[] = "game_launcher_log";
// PendingPosts shows this step for a thread still blocked in FirstPaintGate::Wait, which tells it
// apart from a thread that is slow to send.
const char kWaitingForFirstPaint[] = "waiting for the main window's first paint";

// Long enough for an event thread to try both collectors once.
constexpr auto kShutdownCeiling = std::chrono::seconds(11);
// The resend thread waits this long between two rows. It waits on threadsChanged, so StopThreads
// ends the pause at once.
constexpr auto kResendPause = std::chrono::milliseconds(1000);
// A post that could not be sent waits this long at most for the store.
constexpr auto kStoreLockCeiling = std::chrono::seconds(5);

// Keeps the trailing separator: "C:\\G\\LOG\\log.db" gives "C:\\G\\LOG\\". A bare "log.db" gives
// an empty string, and Init then creates no folder.
std::wstring StoreFolder(const std::wstring& storePath) {
    size_t slash = storePath.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : storePath.substr(0, slash + 1);
}

} // namespace

// What the reporter shares with its threads. The threads hold it by a
// shared pointer, so it outlives a reporter that stopped waiting for them.
struct CCountData::Shared {
    // Set once in Init before any thread starts and only read afterwards, so SendToCollectors
    // walks it without a lock.
    std::vector<std::wstring> collectors;

    // Held across the store's disk writes, which a loaded disk can make slow;
    // a post waits for it a bounded time only.
    std::timed_mutex storeMutex;
    // Init opens it before any thread exists. After that, every use holds storeMutex, including
    // the destructor's Close.
    CFailedLogStore store;

    // Guards runningThreads, stopping, running and lastId. threadsChanged is signalled when a
    // thread leaves and when stopping is set.
    std::mutex threadsMutex;
    std::condition_variable threadsChanged;
    // Counts the threads between EnterThread and LeaveThread. Stop and wait calls are done when it
    // reaches 0.
    int runningThreads = 0;
    // Only StopThreads sets it, and nothing clears it. From then on EnterThread refuses new
    // threads and the resend loop ends.
    bool stopping = false;
    // What each counted thread does, so a wait that runs out can say which
    // one is late and where.
    struct Running {
        std::string what;
        std::string step;
        ULONGLONG started = 0;
    };
    // EnterThread inserts and LeaveThread erases under the same lock that changes runningThreads,
    // so its size always equals that count.
    std::map<uint64_t, Running> running;
    // Pre-incremented, so the first id is 1 and 0 stays free to mean "no counted thread".
    uint64_t lastId = 0;
};

// ImportInstallerEvents looks up one registry value of this name under options_.registrySubKey, in
// this order.
const wchar_t* const CCountData::kInstallerEventNames[6] = {
    L"downloader_install.home_page.show",       L"downloader_install.install_now.click",
    L"downloader_install.install_succeed.show", L"downloader_install.run_now.click",
    L"downloader_install.update.click",         L"downloader_install.agreement.click",
};

CountDataOptions CountDataOptions::Default() {
    CountDataOptions options;
    options.collectors = {FormatWide(L"https://%s", CollectorHost().c_str()),
                          FormatWide(L"https://%s", CollectorBackupHost().c_str())};
    // If the documents folder cannot be found, storePath stays empty and Init opens no store.
    // Events that no collector takes are then lost.
    std::wstring gameFolder = GetDocumentsSubDir(FormatWide(L"\\%s\\", kGameCode).c_str());
    if (!gameFolder.empty())
        options.storePath = gameFolder + L"LOG\\" + L"log.db";
    options.registrySubKey = FormatWide(L"SOFTWARE\\%s", kGameCode);
    options.traceIdMappingName = FormatWide(L"GAME_LAUNCHER_TRACEID_%s", kGameId);
    return options;
}

CCountData* CCountData::GetInstance() {
    // The lambda runs only when the holder has no reporter yet, and Init finishes before the
    // pointer is handed out.
    return g_countDataHolder.Get([] {
        auto reporter = std::make_unique<CCountData>();
        reporter->Init();
        return reporter;
    });
}

CCountData::CCountData() : CCountData(CountDataOptions::Default()) {}

CCountData::CCountData(CountDataOptions options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

CCountData::~CCountData() {
    StopThreads();

    // StopThreads must come first. Taking storeMutex here makes Close wait for a thread that is in
    // the middle of a store operation.
    std::lock_guard<std::timed_mutex> storeLock(shared_->storeMutex);
    shared_->store.Close();
}

void CCountData::StopThreads() {
    std::unique_lock<std::mutex> threadsLock(shared_->threadsMutex);
    // Setting stopping under the lock before notify_all means a resend thread in its pause sees it
    // when it wakes.
    shared_->stopping = true;
    shared_->threadsChanged.notify_all();
    // Returns after kShutdownCeiling even if threads remain. Those keep Shared alive through their
    // shared pointer.
    shared_->threadsChanged.wait_for(threadsLock, kShutdownCeiling,
                                     [this] { return shared_->runningThreads == 0; });
}

bool CCountData::WaitForPendingPosts(std::chrono::milliseconds ceiling) {
    std::unique_lock<std::mutex> threadsLock(shared_->threadsMutex);
    // The predicate is checked before any wait, so with no threads running this returns true at
    // once.
    return shared_->threadsChanged.wait_for(threadsLock, ceiling,
                                            [this] { return shared_->runningThreads == 0; });
}

std::vector<std::string> CCountData::PendingPosts() const {
    std::lock_guard<std::mutex> threadsLock(shared_->threadsMutex);
    std::vector<std::string> lines;
    // Each line gives elapsed time as now minus started: a thread started at tick 1000 and read at
    // 7012 shows "6012 ms".
    ULONGLONG now = GetTickCount64();
    for (const auto& [id, thread] : shared_->running)
        lines.push_back(thread.what + ": " + thread.step + ", " + std::to_string(now - thread.started) +
                        " ms");
    return lines;
}

void CCountData::Init() {
    // Runs before any sender or resend thread can use libcurl.
    EnsureCurlGlobalInit();

    identity_.systemUuid = GetSystemUuid();
    identity_.macAddress = GetMacAddress();
    identity_.cpuId = GetCpuId();
    identity_.baseBoardSerial = GetBaseBoardSerial();

    identity_.downloaderKey.clear();
    std::wstring key;
    DWORD type = 0;
    // A missing or unreadable value leaves downloaderKey empty.
    if (CRegistryHelper().ReadString(options_.registrySubKey, L"downloader_key", key, type) == ERROR_SUCCESS)
        identity_.downloaderKey = key;

    identity_.traceId = NewGuidString();
    // The returned handle is kept in traceIdMapping_ until the reporter is destroyed.
    traceIdMapping_ = WriteSharedMemoryString(Utf8ToWide(identity_.traceId), options_.traceIdMappingName);

    identity_.udid2 = GetOrCreateUdid2(kUdid2SubKey);
    // The inputs are concatenated in a fixed order, so the same machine always gives the same
    // udid.
    identity_.udid = Md5Hex(WideToUtf8(identity_.baseBoardSerial + identity_.cpuId + identity_.macAddress +
                                       identity_.systemUuid));
    identity_.osVersion = GetOsVersion();
    identity_.launcherVersion = GetFileVersionString(GetExePath());

    g_collectorList = options_.collectors;
    // Threads use this copy, not options_, which stays with the reporter object.
    shared_->collectors = options_.collectors;

    if (options_.storePath.empty())
        return;
    std::wstring folder = StoreFolder(options_.storePath);
    if (!folder.empty())
        CreateDirectoryTree(folder);
    // If opening fails, no resend thread starts either, and StoreEvent returns false for every
    // event.
    if (!shared_->store.Open(options_.storePath))
        return;

    // The thread is counted before it is created, so StopThreads cannot miss a thread that is
    // about to start. An id of 0 means stopping has begun.
    uint64_t id = EnterThread(*shared_, "resend of stored events");
    if (id == 0)
        return;
    try {
        std::thread(&CCountData::ResendThread, shared_, options_.registrySubKey, id).detach();
    } catch (const std::system_error& error) {
        LOG_INFO_A(std::string("telemetry: no resend thread: ") + error.what());
        // Without this, the failed thread would stay counted and StopThreads would wait the whole
        // ceiling.
        LeaveThread(*shared_, id);
    }
}

bool CCountData::PostLogData_New(bool async, const std::wstring& eventId, const std::wstring& pageName,
                                 const std::string& extensions) {
    CLogger::GetInstance().WriteW(2, __FILE__, __LINE__, "CCountData::PostLogData_New", eventId);
    // The timeout only applies to synchronous sends. PostThread always uses kEventTimeoutSeconds.
    return Post(async, MakeLogEvent(eventId, pageName, extensions), kEventTimeoutSeconds,
                "event " + WideToUtf8(eventId));
}

bool CCountData::PostLogData(bool async, const std::wstring& key, const std::wstring& value) {
    // A synchronous key-value post waits up to 3 s per collector. With the two default collectors
    // that is 6 s at most.
    return Post(async, MakeKeyValueEvent(key, value), kKeyValueTimeoutSeconds, "key " + WideToUtf8(key));
}

std::string CCountData::MakeLogEvent(const std::wstring& eventId, const std::wstring& pageName,
                                     const std::string& extensions) const {
    // Ad info and the media click id are read fresh on each call. The identity fields come from
    // Init.
    CountLogRecord record;
    record.level = 2;
    record.log_id = NewGuidString();
    record.trace_id = identity_.traceId;
    record.ts = CountTimestampNow();
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    record.log_time = FormatCountLogTime(now);
    record.event_id = WideToUtf8(eventId);
    record.page_name = WideToUtf8(pageName);
    record.extensions = extensions;
    record.base_board_serial = WideToUtf8(identity_.baseBoardSerial);
    record.cpu_serial = WideToUtf8(identity_.cpuId);
    record.downloader_key = WideToUtf8(identity_.downloaderKey);
    record.mac_id = WideToUtf8(identity_.macAddress);
    record.system_uuid = WideToUtf8(identity_.systemUuid);
    record.launcher_version = WideToUtf8(identity_.launcherVersion);
    record.udid = identity_.udid;
    record.udid2 = WideToUtf8(identity_.udid2);
    record.os_version = WideToUtf8(identity_.osVersion);
    record.game_id = WideToUtf8(kGameId);
    record.log_type = "PRODUCT";
    record.ad_info = GetAdInfoUtf8();
    record.media_click_id = GetMediaClickId();
    return CountLogToJson(record);
}

std::string CCountData::MakeKeyValueEvent(const std::wstring& key, const std::wstring& value) const {
    CountEventRecord record;
    record.level = 1;
    record.log_id = NewGuidString();
    record.trace_id = identity_.traceId;
    record.ts = CountTimestampNow();
    record.event_id = kKeyValueEventId;
    record.system_uuid = WideToUtf8(identity_.systemUuid);
    record.mac_id = WideToUtf8(identity_.macAddress);
    record.cpu_serial = WideToUtf8(identity_.cpuId);
    record.base_board_serial = WideToUtf8(identity_.baseBoardSerial);
    record.downloader_key = WideToUtf8(identity_.downloaderKey);
    record.game_id = WideToUtf8(kGameId);
    record.launcher_version = WideToUtf8(identity_.launcherVersion);
    record.logkey = WideToUtf8(key);
    record.logvaule = WideToUtf8(value);
    record.log_type = "CURSTOM";
    record.udid = identity_.udid;
    record.udid2 = WideToUtf8(identity_.udid2);
    record.os_version = WideToUtf8(identity_.osVersion);
    record.ad_info = GetAdInfoUtf8();
    record.media_click_id = GetMediaClickId();
    return CountEventToJson(record);
}

// On the asynchronous path it returns true whether the event went to a thread, into the store, or
// nowhere.
bool CCountData::Post(bool async, std::string text, int timeoutSeconds, const std::string& what) {
    if (async) {
        if (uint64_t id = EnterThread(*shared_, what)) {
            try {
                // A copy: a thread that cannot be made must leave the text
                // here to be stored.
                std::thread(&CCountData::PostThread, shared_, text, id).detach();
                return true;
            } catch (const std::system_error& error) {
                LOG_INFO_A(std::string("telemetry: no sender thread: ") + error.what());
                LeaveThread(*shared_, id);
            }
        }
        // No thread to send it: keep it for the next start instead.
        StoreEvent(*shared_, text);
        return true;
    }
    // Sends on the caller's thread with id 0, so no step is noted and PendingPosts never lists it.
    if (SendToCollectors(*shared_, text, timeoutSeconds, 0))
        return true;
    return StoreEvent(*shared_, text);
}

void CCountData::PostThread(std::shared_ptr<Shared> shared, std::string text, uint64_t id) {
    NoteStep(*shared, id, kWaitingForFirstPaint);
    FirstPaintGate::Wait();
    // Passing id lets PendingPosts show "waiting for the store" while the lock is contended.
    if (!SendToCollectors(*shared, text, kEventTimeoutSeconds, id))
        StoreEvent(*shared, text, id);
    // Runs on every path, so the count always drops even when the event is lost.
    LeaveThread(*shared, id);
}

void CCountData::ResendThread(std::shared_ptr<Shared> shared, std::wstring registrySubKey, uint64_t id) {
    NoteStep(*shared, id, kWaitingForFirstPaint);
    FirstPaintGate::Wait();
    NoteStep(*shared, id, "importing the installer's events");
    ImportInstallerEvents(*shared, registrySubKey);
    for (;;) {
        CFailedLogStore::Row row;
        {
            NoteStep(*shared, id, "reading the store");
            std::lock_guard<std::timed_mutex> lock(shared->storeMutex);
            // Ends the loop when the store is empty, or when the destructor has already closed it.
            if (!shared->store.IsOpen() || !shared->store.First(row))
                break;
        }
        // The store lock is not held while sending, so posts can store events meanwhile.
        if (SendToCollectors(*shared, row.text, kResendTimeoutSeconds, id)) {
            NoteStep(*shared, id, "deleting a sent event");
            std::lock_guard<std::timed_mutex> lock(shared->storeMutex);
            // A row that was not sent stays in the store and is tried again after the pause, as
            // long as stopping is unset.
            shared->store.Delete(row);
        }
        NoteStep(*shared, id, "pausing between events");
        std::unique_lock<std::mutex> threadsLock(shared->threadsMutex);
        // Returns true only when stopping is set. A timeout alone moves on to the next row.
        if (shared->threadsChanged.wait_for(threadsLock, kResendPause, [&] { return shared->stopping; }))
            break;
    }
    LeaveThread(*shared, id);
}

void CCountData::ImportInstallerEvents(Shared& shared, const std::wstring& registrySubKey) {
    CRegistryHelper registry;
    for (const wchar_t* name : kInstallerEventNames) {
        std::wstring text;
        DWORD type = 0;
        if (registry.ReadString(registrySubKey, name, text, type) != ERROR_SUCCESS)
            continue;
        // The value is the installer's only copy of the event: it goes only
        // once the store holds the event.
        if (!text.empty() && !StoreEvent(shared, WideToUtf8(text), 0))
            continue;
        UniqueRegKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, registrySubKey.c_str(), 0, KEY_ALL_ACCESS, key.put()) ==
            ERROR_SUCCESS)
            RegDeleteValueW(key.get(), name);
    }
}

bool CCountData::SendToCollectors(Shared& shared, const std::string& text, int timeoutSeconds, uint64_t id) {
    // The signature covers the exact body text and is computed once for all collectors.
    std::wstring signature = Utf8ToWide(Sha256Base64(text));
    for (const std::wstring& collector : shared.collectors) {
        std::string url = WideToUtf8(FormatWide(L"%s/collector/api/report", collector.c_str()));
        NoteStep(shared, id, "sending to " + url);
        try {
            HttpResponse response =
                HttpPost(url, "application/json", text, BuildTelemetryHeaders(signature), timeoutSeconds);
            // Only status 200 counts. Any other code, or a failed request, moves on to the next
            // collector in order.
            if (response.code == 200)
                return true;
        } catch (const std::exception&) {
            // No libcurl handle for this attempt: the next collector may fare better.
        }
    }
    return false;
}

bool CCountData::StoreEvent(Shared& shared, const std::string& text, uint64_t id) {
    NoteStep(shared, id, "waiting for the store");
    std::unique_lock<std::timed_mutex> lock(shared.storeMutex, std::defer_lock);
    // After kStoreLockCeiling (5 s) the event is dropped rather than blocking the poster any
    // longer.
    if (!lock.try_lock_for(kStoreLockCeiling)) {
        LOG_INFO_A("telemetry: the store stayed busy, event not kept");
        return false;
    }
    NoteStep(shared, id, "storing the event");
    // False when the store was never opened or has already been closed.
    return shared.store.IsOpen() && shared.store.Insert(text);
}

uint64_t CCountData::EnterThread(Shared& shared, const std::string& what) {
    std::lock_guard<std::mutex> lock(shared.threadsMutex);
    // Once StopThreads has run, every caller gets 0 and starts no thread.
    if (shared.stopping)
        return 0;
    ++shared.runningThreads;
    uint64_t id = ++shared.lastId;
    shared.running[id] = Shared::Running{what, "starting", GetTickCount64()};
    return id;
}

void CCountData::LeaveThread(Shared& shared, uint64_t id) {
    std::lock_guard<std::mutex> lock(shared.threadsMutex);
    --shared.runningThreads;
    shared.running.erase(id);
    // Wakes StopThreads and WaitForPendingPosts so they check the count again.
    shared.threadsChanged.notify_all();
}

void CCountData::NoteStep(Shared& shared, uint64_t id, std::string step) {
    // Id 0 covers synchronous sends and the store calls made while importing installer events.
    if (id == 0)
        return;
    std::lock_guard<std::mutex> lock(shared.threadsMutex);
    auto found = shared.running.find(id);
    if (found != shared.running.end())
        found->second.step = std::move(step);
}
