#pragma once

#include <string>

// The values of one launcher action report, as they are signed.
struct LauncherActionValues {
    std::wstring action_type;
    std::wstring ad_info; // the channel record, raw JSON
    std::wstring udid2;
    std::wstring timestamp; // seconds since 1970
    std::wstring downloader_version;
    std::wstring media_click_id;
    std::wstring game_id;
    std::wstring udid;
};

// Reports a launcher action ("start") to the launcher web API's host of the
// build: one signed form POST with a 5-second time-out and no retry. Returns
// the answer's code as HttpPost gives it and copies the answer's body into
// *answerBody when given.
int ReportLauncherAction(const std::wstring& udid, const std::wstring& actionType, std::string* answerBody);

// The steps of ReportLauncherAction.
// The values at the time now (seconds since 1970).
LauncherActionValues GatherLauncherActionValues(const std::wstring& udid, const std::wstring& actionType,
                                                long long now);
// The raw values in key order, nothing between them, then the signing salt.
std::wstring LauncherActionSignatureInput(const LauncherActionValues& values);
// MD5 of the signature input's UTF-8 bytes, 32 lowercase hex digits.
std::string SignLauncherAction(const LauncherActionValues& values);
// The form body in UTF-8, every value percent-encoded so that the server
// reads back exactly the values that were signed, "sign" last.
std::string BuildLauncherActionBody(const LauncherActionValues& values, const std::string& sign);
// Signs and posts the values to https://host/api/pcg/launcher/action.
int PostLauncherAction(const std::wstring& host, const LauncherActionValues& values, std::string* answerBody);

constexpr int kLauncherActionTimeoutSeconds = 5;
