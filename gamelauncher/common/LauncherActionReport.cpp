/*
 * Builds and sends one signed launcher action report. GatherLauncherActionValues collects the
 * eight values. LauncherActionSignatureInput joins them raw, in key order, with kSigningSalt, and
 * SignLauncherAction hashes that with MD5. BuildLauncherActionBody percent-encodes the same
 * values, in the same order, into a form body with the hash last, and PostLauncherAction posts it.
 * A change to the order or set of values in one step needs the same change in the other.
 */
#include "LauncherActionReport.h"

// First: libcurl's headers bring winsock2.h, which must come before windows.h.
#include "HttpPost.h"

#include "AdAttribution.h"
#include "ServiceHosts.h"
#include "CMD5.h"
#include "DeviceId.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UrlEncode.h"
#include "VersionUtils.h"

#include <ctime>
#include <utility>

namespace {

const wchar_t kGameId[] = L"47203";
const wchar_t kSigningSalt[] = L"4e9a0c7b21d5f8e3a6b09c1d7e2f54a8";
const wchar_t kUdid2SubKey[] = L"SOFTWARE\\VANTORIXVIVADUZIR";

// Converts to UTF-8 before encoding, so the body carries the same bytes that SignLauncherAction
// hashes.
std::string Encoded(const std::wstring& value) {
    return CURLEncode().Encode(WideToUtf8(value));
}

} // namespace

LauncherActionValues GatherLauncherActionValues(const std::wstring& udid, const std::wstring& actionType,
                                                long long now) {
    LauncherActionValues values;
    values.action_type = actionType;
    values.ad_info = kAdChannelRecord;
    values.udid2 = GetOrCreateUdid2(kUdid2SubKey);
    // Plain decimal with no padding; a now of 42 gives L"42".
    values.timestamp = FormatWide(L"%lld", now);
    values.downloader_version = GetFileVersionString(GetExePath());
    values.media_click_id = Utf8ToWide(GetMediaClickId());
    values.game_id = kGameId;
    values.udid = udid;
    return values;
}

std::wstring LauncherActionSignatureInput(const LauncherActionValues& values) {
    std::wstring joined =
        FormatWide(L"%s%s%s%s%s%s%s%s", values.action_type.c_str(), values.ad_info.c_str(),
                   values.downloader_version.c_str(), values.game_id.c_str(), values.media_click_id.c_str(),
                   values.timestamp.c_str(), values.udid.c_str(), values.udid2.c_str());
    // The salt goes after the joined values, with nothing between them.
    return FormatWide(L"%s%s", joined.c_str(), kSigningSalt);
}

std::string SignLauncherAction(const LauncherActionValues& values) {
    CMD5 md5;
    md5.UpdateString(WideToUtf8(LauncherActionSignatureInput(values)));
    return md5.ToHexString();
}

std::string BuildLauncherActionBody(const LauncherActionValues& values, const std::string& sign) {
    return "action_type=" + Encoded(values.action_type) + "&ad_info=" + Encoded(values.ad_info) +
           "&downloader_version=" + Encoded(values.downloader_version) +
           "&game_id=" + Encoded(values.game_id) + "&media_click_id=" + Encoded(values.media_click_id) +
           "&timestamp=" + Encoded(values.timestamp) + "&udid=" + Encoded(values.udid) +
           "&udid2=" + Encoded(values.udid2) + "&sign=" + sign;
}

int PostLauncherAction(const std::wstring& host, const LauncherActionValues& values,
                       std::string* answerBody) {
    // sign is appended without encoding, since it holds only hex digits.
    std::string body = BuildLauncherActionBody(values, SignLauncherAction(values));
    std::string url = WideToUtf8(FormatWide(L"https://%s/api/pcg/launcher/action", host.c_str()));
    HttpHeaders headers = BuildFormPostHeadersWithUdid(WideToUtf8(values.udid), WideToUtf8(values.udid2),
                                                       static_cast<int>(body.size()));
    HttpResponse response = HttpPost(url, "application/x-www-form-urlencoded", body, std::move(headers),
                                     kLauncherActionTimeoutSeconds);
    // The body is copied whatever the code, including after a failed transfer.
    if (answerBody != nullptr)
        *answerBody = response.body;
    return response.code;
}

int ReportLauncherAction(const std::wstring& udid, const std::wstring& actionType, std::string* answerBody) {
    // _time64 gives whole seconds since 1970, the unit the timestamp value expects.
    LauncherActionValues values =
        GatherLauncherActionValues(udid, actionType, static_cast<long long>(_time64(nullptr)));
    return PostLauncherAction(ApiHost(), values, answerBody);
}
