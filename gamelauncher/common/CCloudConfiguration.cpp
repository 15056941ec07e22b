#include "CCloudConfiguration.h"

// First: libcurl's headers bring winsock2.h, which must come before windows.h.
#include "UrlRequestCURL.h"

#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CLogger.h"
#include "FirstPaintGate.h"
#include "GameIdentity.h"
#include "JsonText.h"
#include "LauncherStatics.h"
#include "TextUtils.h"

#include <cwchar>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct VcEntry {
    int vcSwitch = 0;
    int version[4] = {};
    std::string downloadUrl;
};

struct GameLogEntry {
    int logSwitch = 0;
    std::string path;
};

bool IsInt(const Json::Value& value) {
    return value.isConvertibleTo(Json::intValue);
}

bool IsText(const Json::Value& value) {
    return value.isConvertibleTo(Json::stringValue);
}

// The first "VC_redist" element of the game. False on a wrongly typed value
// that would have to be read.
bool FindVcEntry(const Json::Value& root, int gameId, bool& found, VcEntry& entry) {
    found = false;
    const Json::Value& list = root["VC_redist"];
    if (list.isNull())
        return true;
    if (!list.isArray())
        return false;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& element = list[i];
        if (!element.isObject() && !element.isNull())
            return false;
        if (!IsInt(element["gameId"]))
            return false;
        if (element["gameId"].asInt() != gameId)
            continue;
        const char* const versionKeys[4] = {"version1", "version2", "version3", "version4"};
        if (!IsInt(element["switch"]) || !IsText(element["download_url"]))
            return false;
        entry.vcSwitch = element["switch"].asInt();
        for (int part = 0; part < 4; ++part) {
            if (!IsInt(element[versionKeys[part]]))
                return false;
            entry.version[part] = element[versionKeys[part]].asInt();
        }
        entry.downloadUrl = element["download_url"].asString();
        found = true;
        return true;
    }
    return true;
}

// Walks "Game_log" (an array or an object) for the game's element. present
// tells whether there was a non-empty list to walk.
bool FindGameLogEntry(const Json::Value& root, int gameId, bool& present, bool& found, GameLogEntry& entry) {
    present = false;
    found = false;
    if (!root.isMember("Game_log"))
        return true;
    const Json::Value& list = root["Game_log"];
    if (!list.isArray() && !list.isObject())
        return true;
    present = !list.empty();
    for (const Json::Value& element : list) {
        if (element.isNull())
            continue;
        if (!element.isObject())
            return false;
        if (!element.isMember("gameId") || !element.isMember("switch") || !element.isMember("logPath"))
            continue;
        if (!IsInt(element["gameId"]))
            return false;
        if (element["gameId"].asInt() != gameId)
            continue;
        if (!IsInt(element["switch"]) || !IsText(element["logPath"]))
            return false;
        entry.logSwitch = element["switch"].asInt();
        entry.path = element["logPath"].asString();
        found = true;
        return true;
    }
    return true;
}

// The fetch threads, joined when the process exits. Made on the first fetch,
// after the logger and the singletons a fetch uses, and so destroyed before
// them: a fetch never writes into an object that is already gone. A fetch
// ends within its time-out.
class FetchThreads {
public:
    static FetchThreads& Instance() {
        static FetchThreads threads;
        return threads;
    }
    ~FetchThreads() { JoinAll(); }
    void JoinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& thread : threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    void Add(std::thread thread) {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    FetchThreads() = default;

    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

} // namespace

void CCloudConfiguration::JoinFetches() {
    FetchThreads::Instance().JoinAll();
}

CCloudConfiguration* CCloudConfiguration::GetInstance() {
    return g_cloudConfigurationHolder.Get();
}

CCloudConfiguration::CCloudConfiguration() : gameId(static_cast<int>(std::wcstol(kGameId, nullptr, 10))) {}

void CCloudConfiguration::GetVCCloudConf() {
    StartFetch(g_vcRedistConfigUrl, kFetchTimeoutSeconds);
}

void CCloudConfiguration::StartFetch(const std::string& url, long timeoutSeconds) {
    // Everything the thread uses exists before the list of threads to join,
    // which therefore goes first at exit.
    CLogger::GetInstance();
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    CCountData* reporter = CCountData::GetInstance();
    FetchThreads& threads = FetchThreads::Instance();
    // Called from the main window's initialisation: a thread that cannot be
    // made must not throw through the window procedure. The store then keeps
    // what "default.conf" holds.
    try {
        threads.Add(std::thread([this, url, timeoutSeconds, runtime, reporter] {
            FirstPaintGate::Wait();
            FetchAndStore(url, *runtime, *reporter, timeoutSeconds);
        }));
    } catch (const std::system_error& error) {
        LOG_INFO_A(std::string("no VC cloud configuration thread: ") + error.what());
    }
}

CCloudConfiguration::FetchResult CCloudConfiguration::FetchAndStore(const std::string& url,
                                                                    CGameCilentRuntime& runtime,
                                                                    CCountData& reporter,
                                                                    long timeoutSeconds) const {
    std::string body;
    UrlRequestCURL request;
    request.timeoutSeconds = timeoutSeconds;
    if (request.GetToString(url, body) != 0) {
        LOG_INFO(L"VC云配请求失败!");
        reporter.PostLogData_New(true, L"launcher_mainInterface.show_launcher.req_cloud_config_failed.api",
                                 L"launcher_mainInterface", WriteJsonCompact(Json::Value()));
        return FetchResult::kFetchFailed;
    }
    LOG_INFO(L"VC云配请求成功!");

    Json::Value root;
    if (!ParseJsonStrict(body, root) || !StoreDocument(root, runtime)) {
        LOG_INFO(L"VC云配解析失败!");
        return FetchResult::kParseFailed;
    }
    return FetchResult::kStored;
}

bool CCloudConfiguration::StoreDocument(const Json::Value& root, CGameCilentRuntime& runtime) const {
    if (!root.isObject())
        return false;

    bool vcFound = false;
    VcEntry vc;
    bool logPresent = false;
    bool logFound = false;
    GameLogEntry log;
    if (!FindVcEntry(root, gameId, vcFound, vc) || !FindGameLogEntry(root, gameId, logPresent, logFound, log))
        return false;

    // SaveCloudConfig writes both blocks, so each save holds both locks.
    if (vcFound) {
        std::scoped_lock lock(runtime.vcMutex, runtime.gameLogMutex);
        runtime.vcSwitch = vc.vcSwitch;
        runtime.vcVersion1 = vc.version[0];
        runtime.vcVersion2 = vc.version[1];
        runtime.vcVersion3 = vc.version[2];
        runtime.vcVersion4 = vc.version[3];
        runtime.vcDownloadUrl = Utf8ToWide(vc.downloadUrl);
        runtime.SaveCloudConfig();
    }
    if (logFound) {
        runtime.gameLogSwitch = log.logSwitch;
        std::scoped_lock lock(runtime.vcMutex, runtime.gameLogMutex);
        runtime.gameLogPath = log.path;
        runtime.SaveCloudConfig();
    } else if (logPresent) {
        // Another game's entries only: the path empties in memory, and
        // "default.conf" keeps it until the next save.
        std::lock_guard<std::mutex> lock(runtime.gameLogMutex);
        runtime.gameLogPath.clear();
    }
    return true;
}
