#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The values of one event of the event form, UTF-8, until it is written as
// JSON. The comment names the "kvs" key where it differs from the field.
struct CountLogRecord {
    std::string event_id;
    std::string base_board_serial;
    std::string cpu_serial;
    std::string game_id;
    std::string downloader_key; // "bd_id"
    std::string mac_id;
    std::string system_uuid;
    std::string launcher_version;
    std::string page_name;
    std::string log_time;
    std::string udid;
    std::string udid2;
    std::string os_version; // "pf_ver"
    int32_t level = 1;
    std::string log_id;
    std::string trace_id;
    int64_t ts = 0;         // milliseconds since 1970
    std::string extensions; // JSON text, sent as one string
    std::string log_type;
    std::string ad_info;
    std::string media_click_id;
};

// The values of one "game_launcher_log" event of the key-and-value form.
struct CountEventRecord {
    std::string log_id;
    std::string trace_id;
    int32_t level = 1;
    int64_t ts = 0;
    std::string event_id;
    std::string system_uuid;
    std::string mac_id;
    std::string cpu_serial;
    std::string base_board_serial;
    std::string downloader_key; // "Guid"
    std::string game_id;
    std::string launcher_version; // "Version"
    std::string logkey;
    std::string logvaule;
    std::string log_type;
    std::string udid;
    std::string udid2;
    std::string os_version; // "pf_ver"
    std::string ad_info;
    std::string media_click_id;
};

// The event text as the collector receives it: {"logs":[{...}]}, compact,
// members sorted by the bytes of their keys.
std::string CountLogToJson(const CountLogRecord& record);
std::string CountEventToJson(const CountEventRecord& record);

// "%d-%02d-%02d %02d:%02d:%02d.%3d" of a local time: milliseconds padded
// with spaces, not zeros.
std::string FormatCountLogTime(const SYSTEMTIME& time);
// Milliseconds since 1970 UTC of one clock reading.
int64_t CountTimestampNow();
