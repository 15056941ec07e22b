/*
 * Sends one POST through a CHttpConnection set up for that call. It also builds the header lists
 * used by the form requests and the telemetry requests.
 */
#include "HttpPost.h"

#include "TextUtils.h"

HttpResponse HttpPost(const std::string& url, const std::string& contentType, const std::string& body,
                      HttpHeaders headers, int timeout, const CurlStopRequest& stopRequested,
                      int64_t maxAnswerBytes) {
    // A connection made per call means timeout, stop request, size limit and headers never carry
    // over from one request to the next.
    CHttpConnection connection("");
    connection.SetTimeout(timeout);
    connection.SetStopRequest(stopRequested);
    connection.SetMaxBodyBytes(maxAnswerBytes);
    for (const auto& [name, value] : headers)
        connection.SetHeader(name, value);
    // Content-Type is set after the caller's headers.
    connection.SetHeader("Content-Type", contentType);
    return connection.Post(url, body);
}

HttpHeaders BuildFormPostHeaders(int contentLength) {
    // contentLength is printed in decimal, so the caller passes the byte length of the body that
    // is sent.
    return {
        {"Content-Length", WideToUtf8(FormatWide(L"%d", contentLength))},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"X-Requested-With", "keep-alive"},
        {"User-Agent", "Mozilla/5.0 VIVaduZIR"},
    };
}

HttpHeaders BuildFormPostHeadersWithUdid(const std::string& udid, const std::string& udid2,
                                         int contentLength) {
    // The two id headers come after the four form headers.
    HttpHeaders headers = BuildFormPostHeaders(contentLength);
    headers.emplace_back("X-UDID", udid);
    headers.emplace_back("X-UDID2", udid2);
    return headers;
}

HttpHeaders BuildTelemetryHeaders(const std::wstring& signature) {
    // signature is converted from UTF-16 to UTF-8 for the header.
    return {
        {"L-App-Id", "L-PC-EVENT-TRACING-SDK"},
        {"L-Topic-Id", "game.sdk.log"},
        {"L-Sign", WideToUtf8(signature)},
    };
}
