#pragma once

// libcurl's headers (through StandinServer's users) bring winsock2.h, which
// must come before windows.h.
#include <winsock2.h>

#include "CCountData.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace count_test {

constexpr char kReportPath[] = "/collector/api/report";
constexpr auto kCeiling = std::chrono::seconds(60);

// Polls the condition until it holds or the ceiling passes.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds ceiling = kCeiling) {
    auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A reporter's options against the stand-in's two collector endpoints, with
// a store under the scratch Documents and a scratch registry key.
inline CountDataOptions StandinOptions(const StandinServer& standin,
                                       const test_scratch::ScratchDocuments& documents,
                                       const test_scratch::ScratchRegistryKey& registry) {
    CountDataOptions options;
    options.collectors = {L"https://" + Utf8ToWide(standin.host("collector")),
                          L"https://" + Utf8ToWide(standin.host("collector_backup"))};
    options.storePath = documents.Path() + L"QMTR\\LOG\\log.db";
    options.registrySubKey = registry.SubKey();
    options.traceIdMappingName = test_scratch::UniqueName(L"VT_TRACEID_");
    return options;
}

// The store's rows in order, read over a connection of the test's own.
inline std::vector<std::string> StoredEvents(const std::wstring& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(WideToUtf8(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "select logvalue from FailedLog order by rowid", -1, &statement, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.emplace_back(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                              static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline std::vector<std::string> Bodies(const std::vector<StandinServer::Request>& requests) {
    std::vector<std::string> bodies;
    for (const StandinServer::Request& request : requests)
        bodies.push_back(request.body);
    return bodies;
}

// Each text once, in order of first appearance: a resend pass may repeat one.
inline std::vector<std::string> Unique(const std::vector<std::string>& texts) {
    std::vector<std::string> unique;
    for (const std::string& text : texts) {
        if (std::find(unique.begin(), unique.end(), text) == unique.end())
            unique.push_back(text);
    }
    return unique;
}

// The one "logs" entry of an event text; a null value when it is not one.
inline Json::Value LogEntry(const std::string& body) {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(body, root) || !root.isObject() || !root["logs"].isArray() || root["logs"].size() != 1)
        return Json::Value();
    return root["logs"][0];
}

// The helper executable that lies beside the tests, killed if still running
// when the object goes.
class HelperProcess {
public:
    explicit HelperProcess(const std::wstring& arguments) {
        std::wstring command = L"\"" + GetExeDir() + L"common_test_helper.exe\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info_))
            ADD_FAILURE() << "cannot start the helper: error " << GetLastError();
    }
    ~HelperProcess() {
        if (info_.hProcess != nullptr) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(info_.hProcess, 99);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    DWORD Id() const { return info_.dwProcessId; }
    // The exit code, or STILL_ACTIVE when it did not end within the ceiling.
    DWORD Wait(std::chrono::milliseconds ceiling = kCeiling) const {
        DWORD code = STILL_ACTIVE;
        if (info_.hProcess != nullptr &&
            WaitForSingleObject(info_.hProcess, static_cast<DWORD>(ceiling.count())) == WAIT_OBJECT_0)
            GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_ = {};
};

} // namespace count_test
