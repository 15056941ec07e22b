/*
 * Turns a result code into the name of its Result enumerator, for log lines and for callers that
 * show a code to a user. Any code without a case of its own gets the default text.
 */
#include "DownloaderTypes.h"

namespace DOWNLOADER {

// Takes a plain int, so a code kept as an integer needs no cast to Result first. The returned
// pointer is to a string literal, which lives as long as the process and must not be freed.
const char* GetResultString(int code) {
    switch (code) {
    case SUCCESSED:
        return "SUCCESSED";
    case INVALID_URL:
        return "INVALID_URL";
    case INVALID_INDEX_FORMAT:
        return "INVALID_INDEX_FORMAT";
    case INVALID_TARGET_FILE_PATH:
        return "INVALID_TARGET_FILE_PATH";
    case INVALID_THREAD_NUM:
        return "INVALID_THREAD_NUM";
    case INVALID_HASH_POLICY:
        return "INVALID_HASH_POLICY";
    case INVALID_SLICE_POLICY:
        return "INVALID_SLICE_POLICY";
    case INVALID_NETWORK_CONN_TIMEOUT:
        return "INVALID_NETWORK_CONN_TIMEOUT";
    case INVALID_NETWORK_READ_TIMEOUT:
        return "INVALID_NETWORK_READ_TIMEOUT";
    case INVALID_FETCH_FILE_INFO_RETRY_TIMES:
        return "INVALID_FETCH_FILE_INFO_RETRY_TIMES";
    case ALREADY_DOWNLOADING:
        return "ALREADY_DOWNLOADING";
    case CANCELED:
        return "CANCELED";
    case RENAME_TMP_FILE_FAILED:
        return "RENAME_TMP_FILE_FAILED";
    case OPEN_INDEX_FILE_FAILED:
        return "OPEN_INDEX_FILE_FAILED";
    case TMP_FILE_EXPIRED:
        return "TMP_FILE_EXPIRED";
    case INIT_CURL_FAILED:
        return "INIT_CURL_FAILED";
    case INIT_CURL_MULTI_FAILED:
        return "INIT_CURL_MULTI_FAILED";
    case SET_CURL_OPTION_FAILED:
        return "SET_CURL_OPTION_FAILED";
    case ADD_CURL_HANDLE_FAILED:
        return "ADD_CURL_HANDLE_FAILED";
    case CREATE_TARGET_FILE_FAILED:
        return "CREATE_TARGET_FILE_FAILED";
    case CREATE_TMP_FILE_FAILED:
        return "CREATE_TMP_FILE_FAILED";
    case OPEN_TMP_FILE_FAILED:
        return "OPEN_TMP_FILE_FAILED";
    case URL_DIFFERENT:
        return "URL_DIFFERENT";
    case TMP_FILE_SIZE_ERROR:
        return "TMP_FILE_SIZE_ERROR";
    case TMP_FILE_CANNOT_RW:
        return "TMP_FILE_CANNOT_RW";
    case FLUSH_TMP_FILE_FAILED:
        return "FLUSH_TMP_FILE_FAILED";
    case UPDATE_INDEX_FILE_FAILED:
        return "UPDATE_INDEX_FILE_FAILED";
    case SLICE_DOWNLOAD_FAILED:
        return "SLICE_DOWNLOAD_FAILED";
    case HASH_VERIFY_NOT_PASS:
        return "HASH_VERIFY_NOT_PASS";
    case CALCULATE_HASH_FAILED:
        return "CALCULATE_HASH_FAILED";
    case FETCH_FILE_INFO_FAILED:
        return "FETCH_FILE_INFO_FAILED";
    case UNSURE_DOWNLOAD_COMPLETED:
        return "UNSURE_DOWNLOAD_COMPLETED";
    case REDIRECT_URL_DIFFERENT:
        return "REDIRECT_URL_DIFFERENT";
    // Reached by UNKNOWN_ERROR itself, by RESOLVE_FAILED_NO_DOH (10035) and by any unlisted value
    // such as 10034, so the text alone cannot tell these apart.
    default:
        return "UNKNOWN_ERROR";
    }
}

} // namespace DOWNLOADER
