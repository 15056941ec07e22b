#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <string>

namespace TlsTrust {

// Turns on peer and host verification for the handle and has each of its TLS
// connections check the server against trustedStore(caFile). False when
// libcurl refused an option.
bool applyVerification(CURL* handle, const std::string& caFile);

// The certificates of the Windows "ROOT" store that may sign server
// certificates, plus those of caFile (a UTF-8 path; none when empty). Built
// once per process and file and kept until the process ends; a CA file that
// cannot be read leaves the Windows certificates alone, as it did when
// libcurl read it per connection. Null when nothing at all would be trusted.
X509_STORE* trustedStore(const std::string& caFile);

// The build's CA file: a bare name lies beside the executable, a full path is
// taken as it is. UTF-8, as libcurl expects file names here.
std::string buildCaFilePath();

} // namespace TlsTrust
