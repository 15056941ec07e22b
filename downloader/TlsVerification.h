#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

namespace DOWNLOADER {

// Every transfer of the library verifies the server's certificate and host
// name, speaks only HTTP and HTTPS, and never follows a redirect from HTTPS
// to anything else. Trusted are the Windows certificate store and one CA
// file: caPath when the caller gave one, else the build's CA file; one that
// cannot be read is reported to errorOutput once and the Windows store
// trusted alone. CURLE_OK, or the code that says why the transfer must not
// run; the refusal is written to errorOutput here, so callers pass the code
// on without logging.
CURLcode applyTlsVerification(CURL* handle, const std::string& url, const std::string& caPath,
                              const std::function<void(const std::string&)>& errorOutput);

} // namespace DOWNLOADER
