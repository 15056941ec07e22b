#pragma once

#include <json/value.h>

#include <string>

class CCountData;
class CGameCilentRuntime;

// The VC-runtime cloud configuration: a JSON document on the content network
// that names, per game, the VC++ runtime version the game needs with its
// installer's address, and the game's log folder. This game's entries go
// into the runtime configuration store and "default.conf".
class CCloudConfiguration {
public:
    static CCloudConfiguration* GetInstance();

    CCloudConfiguration();
    CCloudConfiguration(const CCloudConfiguration&) = delete;
    CCloudConfiguration& operator=(const CCloudConfiguration&) = delete;

    // Fetches and stores on a thread of its own; returns at once. The
    // process joins that thread at exit before its singletons go.
    void GetVCCloudConf();
    // The same for another address and time-out (in seconds).
    void StartFetch(const std::string& url, long timeoutSeconds);
    // Joins the fetch threads started so far; each ends within its time-out.
    // The program calls it before it lets go of libcurl.
    static void JoinFetches();

    enum class FetchResult { kStored, kFetchFailed, kParseFailed };
    // The thread's work: fetch url (connection and whole-transfer time-out
    // in seconds), then store this game's entries into runtime. A failed
    // fetch is reported through reporter.
    FetchResult FetchAndStore(const std::string& url, CGameCilentRuntime& runtime, CCountData& reporter,
                              long timeoutSeconds = kFetchTimeoutSeconds) const;
    // Stores this game's entries of a parsed document. False, with nothing
    // changed, when the root is not an object or a value it reads has a type
    // that cannot be converted to the expected one.
    bool StoreDocument(const Json::Value& root, CGameCilentRuntime& runtime) const;

    static constexpr long kFetchTimeoutSeconds = 2;

    // The game's platform id.
    int gameId;
};
