/*
 * Compares the exact JSON text that CountLogToJson and CountEventToJson produce for fixed records,
 * and checks the time helpers FormatCountLogTime and CountTimestampNow. The expected strings are
 * matched byte for byte, so key order, escaping and the lack of any whitespace all count.
 * FixedLogRecord gives every field a distinct value, so the expected text shows where each field
 * lands and under which JSON name.
 */
#include "CountRecords.h"

#include <gtest/gtest.h>

#include <sys/timeb.h>

namespace {

// 通用 in UTF-8.
const char kChannel[] = "{\"ch\":\"\xE9\x80\x9A\xE7\x94\xA8\"}";

CountLogRecord FixedLogRecord() {
    CountLogRecord record;
    record.event_id = "launcher_mainInterface.game_start.click";
    record.base_board_serial = "BSN1";
    record.cpu_serial = "CPU1";
    record.game_id = "47203";
    record.downloader_key = "KEY1";
    record.mac_id = "00163E0A0B0C";
    record.system_uuid = "UUID1";
    record.launcher_version = "1.0.2.7";
    record.page_name = "launcher_mainInterface";
    record.log_time = "2026-12-12 11:05:03.  7";
    record.udid = "5f4dcc3b5aa765d61d8327deb882cf99";
    record.udid2 = "U2";
    record.os_version = "6.1.7601.24545";
    record.level = 2;
    record.log_id = "LOGID";
    record.trace_id = "TRACE";
    record.ts = 1765537503007;
    record.extensions = "{\"cost\":5}";
    record.log_type = "PRODUCT";
    record.ad_info = kChannel;
    record.media_click_id = "CLICK1";
    return record;
}

} // namespace

// Keys inside kvs are in byte order, and the output also holds project_name and an empty uid that
// the record does not set. downloader_key appears as bd_id and os_version as pf_ver. The JSON
// texts in extensions and ad_info are embedded as escaped strings, not as nested objects. level,
// log_id, trace_id and ts sit beside kvs.
TEST(CountRecordsTest, CountLogToJson_WritesSortedCompactKeysAndExtensionsAsOneString) {
    const std::string expected =
        "{\"logs\":[{\"kvs\":{"
        "\"ad_info\":\"{\\\"ch\\\":\\\"\xE9\x80\x9A\xE7\x94\xA8\\\"}\","
        "\"base_board_serial\":\"BSN1\","
        "\"bd_id\":\"KEY1\","
        "\"cpu_serial\":\"CPU1\","
        "\"event_id\":\"launcher_mainInterface.game_start.click\","
        "\"extensions\":\"{\\\"cost\\\":5}\","
        "\"game_id\":\"47203\","
        "\"launcher_version\":\"1.0.2.7\","
        "\"log_time\":\"2026-12-12 11:05:03.  7\","
        "\"log_type\":\"PRODUCT\","
        "\"mac_id\":\"00163E0A0B0C\","
        "\"media_click_id\":\"CLICK1\","
        "\"page_name\":\"launcher_mainInterface\","
        "\"pf_ver\":\"6.1.7601.24545\","
        "\"project_name\":\"ZAVadirevoza\","
        "\"system_uuid\":\"UUID1\","
        "\"udid\":\"5f4dcc3b5aa765d61d8327deb882cf99\","
        "\"udid2\":\"U2\","
        "\"uid\":\"\"},"
        "\"level\":2,\"log_id\":\"LOGID\",\"trace_id\":\"TRACE\",\"ts\":1765537503007}]}";
    EXPECT_EQ(CountLogToJson(FixedLogRecord()), expected);
}

// Upper-case keys sort before lower-case ones because 'A' to 'Z' are below 'a' to 'z' in byte
// order. logkey and logvaule are packed into AdditionalData as one escaped JSON string. level
// comes out as 1 although this record sets none, and an empty media_click_id is still written.
TEST(CountRecordsTest, CountEventToJson_PutsUpperCaseKeysFirstAndKeyValueAsOneString) {
    CountEventRecord record;
    record.log_id = "LOGID";
    record.trace_id = "TRACE";
    record.ts = 1765537503007;
    record.event_id = "game_launcher_log";
    record.system_uuid = "UUID1";
    record.mac_id = "00163E0A0B0C";
    record.cpu_serial = "CPU1";
    record.base_board_serial = "BSN1";
    record.downloader_key = "KEY1";
    record.game_id = "47203";
    record.launcher_version = "1.0.2.7";
    record.logkey = "download file failed: ";
    record.logvaule = "it's \xE9\x80\x9A";
    record.log_type = "CURSTOM";
    record.udid = "5f4dcc3b5aa765d61d8327deb882cf99";
    record.udid2 = "U2";
    record.os_version = "6.1";
    record.ad_info = kChannel;
    record.media_click_id = "";

    const std::string expected =
        "{\"logs\":[{\"kvs\":{"
        "\"AdditionalData\":\"{\\\"logkey\\\":\\\"download file failed: \\\",\\\"logvaule\\\":\\\"it's "
        "\xE9\x80\x9A\\\"}\","
        "\"BaseBoardSerial\":\"BSN1\","
        "\"CPUSerial\":\"CPU1\","
        "\"GameId\":\"47203\","
        "\"Guid\":\"KEY1\","
        "\"MacId\":\"00163E0A0B0C\","
        "\"ProjectName\":\"ZAVadirevoza\","
        "\"SystemUuid\":\"UUID1\","
        "\"Version\":\"1.0.2.7\","
        "\"ad_info\":\"{\\\"ch\\\":\\\"\xE9\x80\x9A\xE7\x94\xA8\\\"}\","
        "\"event_id\":\"game_launcher_log\","
        "\"log_type\":\"CURSTOM\","
        "\"media_click_id\":\"\","
        "\"pf_ver\":\"6.1\","
        "\"udid\":\"5f4dcc3b5aa765d61d8327deb882cf99\","
        "\"udid2\":\"U2\"},"
        "\"level\":1,\"log_id\":\"LOGID\",\"trace_id\":\"TRACE\",\"ts\":1765537503007}]}";
    EXPECT_EQ(CountEventToJson(record), expected);
}

// Milliseconds are right-aligned in three places and padded with spaces, not zeros: 7 gives "  7",
// 45 gives " 45", and 0 gives "  0".
TEST(CountRecordsTest, FormatCountLogTime_PadsMillisecondsWithSpaces) {
    struct Row {
        WORD milliseconds;
        const char* expected;
    } rows[] = {
        {7, "2026-03-04 05:06:07.  7"},
        {45, "2026-03-04 05:06:07. 45"},
        {999, "2026-03-04 05:06:07.999"},
        {0, "2026-03-04 05:06:07.  0"},
    };
    for (const Row& row : rows) {
        SYSTEMTIME time = {};
        time.wYear = 2026;
        time.wMonth = 3;
        time.wDay = 4;
        time.wHour = 5;
        time.wMinute = 6;
        time.wSecond = 7;
        time.wMilliseconds = row.milliseconds;
        EXPECT_EQ(FormatCountLogTime(time), row.expected) << "milliseconds " << row.milliseconds;
    }
}

// The result must fall between two _ftime64 readings, each turned into milliseconds as seconds *
// 1000 + millitm.
TEST(CountRecordsTest, CountTimestampNow_IsMillisecondsSince1970) {
    __timeb64 before = {};
    _ftime64(&before);
    int64_t now = CountTimestampNow();
    __timeb64 after = {};
    _ftime64(&after);
    EXPECT_GE(now, static_cast<int64_t>(before.time) * 1000 + before.millitm);
    EXPECT_LE(now, static_cast<int64_t>(after.time) * 1000 + after.millitm);
}
