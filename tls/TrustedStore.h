#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <string>
#include <vector>

namespace TlsTrust {

// Sets the handle up for a transfer of url: TLS peer and host verification
// against trustedStore(caFile) on each of its connections, HTTP and HTTPS as
// the only protocols, and redirects of an https url to https only (so no
// Referer reaches a weaker scheme either). CURLE_OK, or why the transfer must
// not run: CURLE_SSL_CACERT_BADFILE when nothing at all would be trusted,
// else the code of the option libcurl refused. caFileProblem as for
// trustedStore.
CURLcode applyVerification(CURL* handle, const std::string& url, const std::string& caFile,
                           std::string* caFileProblem = nullptr);

// The certificates of the Windows "ROOT" store that may sign server
// certificates, plus those of caFile (a UTF-8 path; none when empty). Built
// once per process and file and kept until the process ends. A CA file that
// cannot be read leaves the Windows certificates alone (it is tried again at
// the next call); the first time, *caFileProblem (when given) says so for
// the caller's log. Null when nothing at all would be trusted.
X509_STORE* trustedStore(const std::string& caFile, std::string* caFileProblem = nullptr);

// Where the Windows store's certificates come from; tests give their own.
// False, and nothing changes, once they were read.
bool setWindowsRootsSource(std::vector<X509*> (*source)());

// The build's CA file: a bare name lies beside the executable, a full path is
// taken as it is. UTF-8, as libcurl expects file names here.
std::string buildCaFilePath();

} // namespace TlsTrust
