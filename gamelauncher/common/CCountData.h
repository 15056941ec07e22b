#pragma once

#include "UniqueHandle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Where a reporter sends, stores and publishes. The launcher's one reporter
// uses Default(); tests point their own at a stand-in and scratch places.
struct CountDataOptions {
    // Collector base addresses ("https://host"), tried in this order.
    std::vector<std::wstring> collectors;
    // The offline store's file; empty for none. Its folder is created.
    std::wstring storePath;
    // HKEY_CURRENT_USER key of "downloader_key" and the installer's events.
    std::wstring registrySubKey;
    // Name of the shared memory that hands the trace id to the game.
    std::wstring traceIdMappingName;

    static CountDataOptions Default();
};

// Who is reporting: gathered once by Init, only read afterwards.
struct CountIdentity {
    std::wstring systemUuid;
    std::wstring macAddress;
    std::wstring cpuId;
    std::wstring baseBoardSerial;
    std::wstring downloaderKey;
    std::string udid;    // MD5 of serial, processor id, MAC and UUID
    std::string traceId; // new for each run
    std::wstring osVersion;
    std::wstring launcherVersion;
    std::wstring udid2;
};

// The telemetry reporter: turns each report into one JSON event, posts it to
// the first collector that takes it, and keeps events no collector took in
// the offline store, from which a thread started by Init sends them again
// until the store is empty. Both Post operations may be called from any
// thread after Init.
class CCountData {
public:
    // The process's reporter, made and initialised on the first call.
    static CCountData* GetInstance();

    CCountData();
    explicit CCountData(CountDataOptions options);
    // Waits a bounded time for the sender threads, then closes the store;
    // a thread still running afterwards finds it closed and keeps away.
    ~CCountData();
    CCountData(const CCountData&) = delete;
    CCountData& operator=(const CCountData&) = delete;

    // Gathers the identity, publishes the trace id, opens the store and
    // starts the resend thread. Called once.
    void Init();

    // An event of the event form; extensions is a JSON object text sent as
    // one string. Asynchronous calls return true at once. A synchronous one
    // returns false only when no collector took the event and it could not
    // be stored either.
    bool PostLogData_New(bool async, const std::wstring& eventId, const std::wstring& pageName,
                         const std::string& extensions);
    // A "game_launcher_log" event carrying a key and a value.
    bool PostLogData(bool async, const std::wstring& key, const std::wstring& value);

    const CountIdentity& Identity() const { return identity_; }

    // Waits up to ceiling until no event thread (nor the resend thread)
    // runs; false when some still run then.
    bool WaitForPendingPosts(std::chrono::milliseconds ceiling);
    // One line per thread still running: what it sends, the step it is in
    // and for how long, e.g. "event a.b.c: sending to https://host, 6012 ms".
    std::vector<std::string> PendingPosts() const;
    // Starts no more threads, stops the resend thread and waits a bounded
    // time for the running ones. The program calls it before it returns, so
    // that no send is still in flight while the C runtime and the TLS library
    // are torn down.
    void StopThreads();

    static constexpr int kEventTimeoutSeconds = 5;
    static constexpr int kKeyValueTimeoutSeconds = 3;
    static constexpr int kResendTimeoutSeconds = 3;

    // The value names of the installer's events, in the order they are read.
    static const wchar_t* const kInstallerEventNames[6];

private:
    struct Shared;

    std::string MakeLogEvent(const std::wstring& eventId, const std::wstring& pageName,
                             const std::string& extensions) const;
    std::string MakeKeyValueEvent(const std::wstring& key, const std::wstring& value) const;

    bool Post(bool async, std::string text, int timeoutSeconds, const std::string& what);

    static void PostThread(std::shared_ptr<Shared> shared, std::string text, uint64_t id);
    static void ResendThread(std::shared_ptr<Shared> shared, std::wstring registrySubKey, uint64_t id);
    static void ImportInstallerEvents(Shared& shared, const std::wstring& registrySubKey);
    // id names the counted thread whose step is noted (0: none).
    static bool SendToCollectors(Shared& shared, const std::string& text, int timeoutSeconds, uint64_t id);
    static bool StoreEvent(Shared& shared, const std::string& text, uint64_t id = 0);
    // Counts a thread in before it starts and returns its id; 0 when the
    // reporter is shutting down.
    static uint64_t EnterThread(Shared& shared, const std::string& what);
    static void LeaveThread(Shared& shared, uint64_t id);
    static void NoteStep(Shared& shared, uint64_t id, std::string step);

    CountDataOptions options_;
    CountIdentity identity_;
    UniqueKernelHandle traceIdMapping_;
    std::shared_ptr<Shared> shared_;
};
