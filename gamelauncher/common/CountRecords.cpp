/*
 * Turns the two event records into the collector's JSON and supplies the two time forms the
 * records carry. Each ...ToJson fills a "kvs" object from the record's fields. WriteEvent then
 * wraps that object, with the record's level, ids and timestamp, into the single entry of a "logs"
 * array and writes it compactly. FormatCountLogTime gives the text time and CountTimestampNow the
 * millisecond count.
 */
#include "CountRecords.h"

#include "JsonText.h"

#include <sys/timeb.h>

#include <cstdio>

namespace {

// The envelope both forms share: kvs is copied in whole, so the two forms differ only in that
// object. ts is stored as a 64-bit integer because a millisecond count since 1970 lies far above
// the 32-bit range.
std::string WriteEvent(const Json::Value& kvs, int32_t level, const std::string& logId,
                       const std::string& traceId, int64_t ts) {
    Json::Value log(Json::objectValue);
    log["log_id"] = logId;
    log["trace_id"] = traceId;
    log["level"] = level;
    log["ts"] = Json::Int64(ts);
    log["kvs"] = kvs;

    Json::Value root(Json::objectValue);
    root["logs"].append(log);
    return WriteJsonCompact(root);
}

} // namespace

std::string CountLogToJson(const CountLogRecord& record) {
    Json::Value kvs(Json::objectValue);
    kvs["event_id"] = record.event_id;
    // uid is always sent as an empty string; no record field feeds it.
    kvs["uid"] = "";
    // extensions stays a string holding JSON text, so the collector receives it quoted, not as a
    // nested object.
    kvs["extensions"] = record.extensions;
    kvs["game_id"] = record.game_id;
    kvs["launcher_version"] = record.launcher_version;
    kvs["page_name"] = record.page_name;
    kvs["log_time"] = record.log_time;
    kvs["udid"] = record.udid;
    kvs["udid2"] = record.udid2;
    kvs["bd_id"] = record.downloader_key;
    kvs["pf_ver"] = record.os_version;
    kvs["base_board_serial"] = record.base_board_serial;
    kvs["system_uuid"] = record.system_uuid;
    kvs["cpu_serial"] = record.cpu_serial;
    kvs["mac_id"] = record.mac_id;
    kvs["project_name"] = "ZAVadirevoza";
    kvs["log_type"] = record.log_type;
    kvs["ad_info"] = record.ad_info;
    kvs["media_click_id"] = record.media_click_id;
    return WriteEvent(kvs, record.level, record.log_id, record.trace_id, record.ts);
}

std::string CountEventToJson(const CountEventRecord& record) {
    Json::Value additional(Json::objectValue);
    additional["logkey"] = record.logkey;
    additional["logvaule"] = record.logvaule;

    Json::Value kvs(Json::objectValue);
    kvs["event_id"] = record.event_id;
    kvs["BaseBoardSerial"] = record.base_board_serial;
    kvs["SystemUuid"] = record.system_uuid;
    kvs["CPUSerial"] = record.cpu_serial;
    kvs["Guid"] = record.downloader_key;
    kvs["MacId"] = record.mac_id;
    kvs["GameId"] = record.game_id;
    kvs["ProjectName"] = "ZAVadirevoza";
    kvs["Version"] = record.launcher_version;
    kvs["log_type"] = record.log_type;
    kvs["udid"] = record.udid;
    kvs["udid2"] = record.udid2;
    kvs["pf_ver"] = record.os_version;
    kvs["ad_info"] = record.ad_info;
    kvs["media_click_id"] = record.media_click_id;
    // AdditionalData is sent the same way: the logkey and logvaule pair is first written to
    // compact JSON text, then stored as one string member.
    kvs["AdditionalData"] = WriteJsonCompact(additional);
    return WriteEvent(kvs, record.level, record.log_id, record.trace_id, record.ts);
}

std::string FormatCountLogTime(const SYSTEMTIME& time) {
    char text[64] = {};
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d.%3d", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

// The seconds are widened to 64 bits before the multiplication, so seconds times 1000 cannot
// overflow. Example: now.time 1000 and millitm 250 give 1000250.
int64_t CountTimestampNow() {
    __timeb64 now = {};
    _ftime64(&now);
    return static_cast<int64_t>(now.time) * 1000 + now.millitm;
}
