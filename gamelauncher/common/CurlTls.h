#pragma once

#include <curl/curl.h>

#include <string>

// Every transfer of the launcher verifies the server's certificate and host
// name, speaks only HTTP and HTTPS, and never follows a redirect from HTTPS
// to anything else. A forged answer could otherwise name a program that the
// launcher then runs. Trusted are the Windows certificate store and the one
// CA file the build names; one that cannot be read is logged here once and
// the Windows store trusted alone. CURLE_OK, or the code that says why the
// transfer must not run; the refusal is logged here, so callers pass the
// code on without logging again.
CURLcode ApplyTlsVerification(CURL* curl, const std::string& url);

// The CA file of the build: a bare name lies beside the executable, a full
// path is taken as it is. UTF-8, as libcurl expects file names here.
std::string BuildCaFilePath();
