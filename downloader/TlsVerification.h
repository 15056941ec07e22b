#pragma once

#include <curl/curl.h>

#include <string>

namespace DOWNLOADER {

// Every transfer of the library verifies the server's certificate and host
// name. Trusted are the Windows certificate store and one CA file: caPath when
// the caller gave one, else the build's CA file.
bool applyTlsVerification(CURL* handle, const std::string& caPath);

} // namespace DOWNLOADER
