#pragma once

#include <curl/curl.h>

#include <string>

// Every HTTPS transfer of the launcher verifies the server's certificate and
// host name. A forged answer could otherwise name a program that the launcher
// then runs. Trusted are the Windows certificate store and the one CA file the
// build names.
bool ApplyTlsVerification(CURL* curl);

// The CA file of the build: a bare name lies beside the executable, a full
// path is taken as it is. UTF-8, as libcurl expects file names here.
std::string BuildCaFilePath();
