#pragma once

#include "CHttpConnection.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Extra request headers, name and value, in the order they were added.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One POST of body with the given content type and headers, on a connection
// of its own. A later header of the same name replaces an earlier one; the
// content type argument replaces any "Content-Type" of the list. timeout is
// in seconds, 0 for none. Transfer errors come back in the response's code:
// CURLE_ABORTED_BY_CALLBACK once stopRequested says so,
// CURLE_FILESIZE_EXCEEDED for an answer longer than maxAnswerBytes (0: no
// limit). Only a failure to make a libcurl handle throws
// (std::runtime_error).
HttpResponse HttpPost(const std::string& url, const std::string& contentType, const std::string& body,
                      HttpHeaders headers, int timeout, const CurlStopRequest& stopRequested = {},
                      int64_t maxAnswerBytes = kMaxAnswerBytes);

// Headers of a form POST to the launcher web API.
HttpHeaders BuildFormPostHeaders(int contentLength);
// The same, then the device ids "X-UDID" and "X-UDID2".
HttpHeaders BuildFormPostHeadersWithUdid(const std::string& udid, const std::string& udid2,
                                         int contentLength);
// Headers of a telemetry event: application, topic and the body's signature.
HttpHeaders BuildTelemetryHeaders(const std::wstring& signature);
