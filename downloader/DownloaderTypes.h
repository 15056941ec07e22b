#pragma once

#include "DownloaderExport.h"

#include <cstdint>

namespace DOWNLOADER {

enum Result {
    SUCCESSED = 0,
    UNKNOWN_ERROR = 10001,
    INVALID_URL = 10002,
    INVALID_INDEX_FORMAT = 10003,
    INVALID_TARGET_FILE_PATH = 10004,
    INVALID_THREAD_NUM = 10005,
    INVALID_HASH_POLICY = 10006,
    INVALID_SLICE_POLICY = 10007,
    INVALID_NETWORK_CONN_TIMEOUT = 10008,
    INVALID_NETWORK_READ_TIMEOUT = 10009,
    INVALID_FETCH_FILE_INFO_RETRY_TIMES = 10010,
    ALREADY_DOWNLOADING = 10011,
    CANCELED = 10012,
    RENAME_TMP_FILE_FAILED = 10013,
    OPEN_INDEX_FILE_FAILED = 10014,
    TMP_FILE_EXPIRED = 10015,
    INIT_CURL_FAILED = 10016,
    INIT_CURL_MULTI_FAILED = 10017,
    SET_CURL_OPTION_FAILED = 10018,
    ADD_CURL_HANDLE_FAILED = 10019,
    CREATE_TARGET_FILE_FAILED = 10020,
    CREATE_TMP_FILE_FAILED = 10021,
    OPEN_TMP_FILE_FAILED = 10022,
    URL_DIFFERENT = 10023,
    TMP_FILE_SIZE_ERROR = 10024,
    TMP_FILE_CANNOT_RW = 10025,
    FLUSH_TMP_FILE_FAILED = 10026,
    UPDATE_INDEX_FILE_FAILED = 10027,
    SLICE_DOWNLOAD_FAILED = 10028,
    HASH_VERIFY_NOT_PASS = 10029,
    CALCULATE_HASH_FAILED = 10030,
    FETCH_FILE_INFO_FAILED = 10031,
    UNSURE_DOWNLOAD_COMPLETED = 10032,
    REDIRECT_URL_DIFFERENT = 10033,
    // An unsized job whose host name did not resolve with no DNS-over-HTTPS
    // server left to try; it has no text of its own.
    RESOLVE_FAILED_NO_DOH = 10035,
};

// The name of a result code; codes without a name give "UNKNOWN_ERROR".
DOWNLOADER_API const char* GetResultString(int code);

enum DownloadState : int32_t {
    DOWNLOAD_STATE_IDLE = 0,
    DOWNLOAD_STATE_DOWNLOADING = 1,
    DOWNLOAD_STATE_PAUSED = 2,
};

enum SlicePolicy : int32_t {
    // One slice up to 15 MiB, 10 MiB slices above.
    SLICE_POLICY_AUTO = 0,
    // Slices of the policy value in bytes.
    SLICE_POLICY_FIXED_SIZE = 1,
    // The policy value is the number of slices.
    SLICE_POLICY_FIXED_COUNT = 2,
    // No size query: one open-ended transfer.
    SLICE_POLICY_UNSIZED = 3,
};

enum HashVerifyPolicy : int32_t {
    HASH_VERIFY_ALWAYS = 0,
    HASH_VERIFY_IF_NO_SIZE = 1,
    // Any value other than the two above never verifies.
    HASH_VERIFY_NEVER = 2,
};

enum HashType : int32_t {
    HASH_TYPE_MD5 = 0,
    HASH_TYPE_CRC32 = 1,
    HASH_TYPE_SHA1 = 2,
    HASH_TYPE_SHA256 = 3,
};

} // namespace DOWNLOADER
