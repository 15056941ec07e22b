#include "TrustedStore.h"

#include "BuildConfig.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace TlsTrust {

namespace {

constexpr const char* kServerAuthOid = "1.3.6.1.5.5.7.3.1";

bool isHttps(const std::string& url) {
    static const char kScheme[] = "https://";
    if (url.size() < sizeof(kScheme) - 1)
        return false;
    for (size_t i = 0; i + 1 < sizeof(kScheme); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i])
            return false;
    }
    return true;
}

bool isFullPath(const std::string& path) {
    return (path.size() > 2 && path[1] == ':') || (path.size() > 1 && path[0] == '\\' && path[1] == '\\');
}

std::string exeFolderUtf8() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            size_t slash = path.rfind(L'\\');
            if (slash == std::wstring::npos)
                return std::string();
            path.resize(slash + 1);
            int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr,
                                            0, nullptr, nullptr);
            std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
            if (bytes > 0)
                WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &utf8[0], bytes,
                                    nullptr, nullptr);
            return utf8;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool isValidNow(PCCERT_CONTEXT cert) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return CompareFileTime(&cert->pCertInfo->NotBefore, &now) <= 0 &&
           CompareFileTime(&now, &cert->pCertInfo->NotAfter) <= 0;
}

// A key usage extension, when present, must allow signing certificates.
bool maySignCertificates(PCCERT_CONTEXT cert) {
    BYTE usage[2] = {};
    SetLastError(0);
    if (CertGetIntendedKeyUsage(cert->dwCertEncodingType, cert->pCertInfo, usage, sizeof(usage)))
        return (usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE) != 0;
    return GetLastError() == 0;
}

// Windows keeps allowed uses both in the certificate and as store properties;
// the call reads both. No list at all means every use.
bool servesServerAuth(PCCERT_CONTEXT cert) {
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(cert, 0, nullptr, &size) || size == 0)
        return false;
    std::vector<BYTE> buffer(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!CertGetEnhancedKeyUsage(cert, 0, usage, &size))
        return false;
    if (usage->cUsageIdentifier == 0)
        return static_cast<HRESULT>(GetLastError()) == CRYPT_E_NOT_FOUND;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::string(usage->rgpszUsageIdentifier[i]) == kServerAuthOid)
            return true;
    }
    return false;
}

std::vector<X509*> readWindowsRoots() {
    std::vector<X509*> roots;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
        return roots;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        if (cert->pbCertEncoded == nullptr || !isValidNow(cert) || !maySignCertificates(cert) ||
            !servesServerAuth(cert))
            continue;
        const unsigned char* encoded = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &encoded, static_cast<long>(cert->cbCertEncoded));
        if (x509 != nullptr)
            roots.push_back(x509);
    }
    CertCloseStore(store, 0);
    return roots;
}

// Stores are never freed: connections of any thread may hold them until the
// process ends, and OpenSSL's own clean-up at exit may already have run.
struct StoreCache {
    std::mutex mutex;
    std::map<std::string, X509_STORE*> stores;
    // CA files whose failure to load was reported once.
    std::set<std::string> reportedUnreadable;
};

StoreCache& cache() {
    static StoreCache* instance = new StoreCache;
    return *instance;
}

// Reading the Windows store costs a few hundred milliseconds under Wine, so
// it is read once, when a chain first needs a certificate that the CA file
// does not hold; a server the CA file vouches for never waits for it.
struct WindowsRoots {
    std::mutex mutex;
    bool read = false;
    std::vector<X509*> certificates;
    std::vector<X509*> (*source)() = &readWindowsRoots;
};

WindowsRoots& windowsRoots() {
    static WindowsRoots* instance = new WindowsRoots;
    return *instance;
}

const std::vector<X509*>& windowsRootCertificates() {
    WindowsRoots& roots = windowsRoots();
    std::lock_guard<std::mutex> lock(roots.mutex);
    if (!roots.read) {
        roots.certificates = roots.source();
        roots.read = true;
    }
    return roots.certificates;
}

// OpenSSL asks a store's lookups for a subject it has no certificate of.
// The first ask puts every Windows certificate into the store, so that the
// chain search, which looks in the store itself after a lookup answered,
// sees them all, and later asks are answered from the store.
int findWindowsRoot(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found) {
    if (type != X509_LU_X509 || name == nullptr)
        return 0;
    const std::vector<X509*>& roots = windowsRootCertificates();
    {
        static std::mutex adding;
        std::lock_guard<std::mutex> lock(adding);
        if (X509_LOOKUP_get_method_data(lookup) == nullptr) {
            // A duplicate of a CA file's certificate is refused, and harmless.
            for (X509* root : roots)
                X509_STORE_add_cert(X509_LOOKUP_get_store(lookup), root);
            X509_LOOKUP_set_method_data(lookup, lookup);
        }
    }
    for (X509* root : roots) {
        if (X509_NAME_cmp(X509_get_subject_name(root), name) != 0)
            continue;
        if (X509_OBJECT_set1_X509(found, root) != 1)
            return 0;
        // OpenSSL takes its own reference of the answer as well.
        X509_free(root);
        return 1;
    }
    return 0;
}

X509_LOOKUP_METHOD* windowsRootLookup() {
    static X509_LOOKUP_METHOD* method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("Windows ROOT store, read on first use");
        if (made != nullptr)
            X509_LOOKUP_meth_set_get_by_subject(made, &findWindowsRoot);
        return made;
    }();
    return method;
}

// A store of the given certificates; with lateRoots, the Windows store's
// certificates join when a chain first needs one of them.
X509_STORE* newStore(const std::vector<X509*>& certificates, bool lateRoots) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr)
        return nullptr;
    // Intermediates in the trusted set count as anchors and trusted issuers
    // are preferred over those the server sends, as libcurl set it up before.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    for (X509* certificate : certificates)
        X509_STORE_add_cert(store, certificate); // a duplicate of an earlier one is refused, and harmless
    if (lateRoots &&
        (windowsRootLookup() == nullptr || X509_STORE_add_lookup(store, windowsRootLookup()) == nullptr)) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

// OpenSSL's reason for the last failure on this thread, which is then
// cleared so that no later TLS error message of libcurl picks it up.
std::string takeOpenSslError() {
    unsigned long error = ERR_peek_last_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    std::string text = reason != nullptr ? reason : "unknown reason";
    ERR_clear_error();
    return text;
}

// Called with the cache locked. Only a store that holds what it should is
// remembered, so a CA file that appears later is still read.
X509_STORE* findOrBuild(StoreCache& entries, const std::string& caFile, std::string* caFileProblem) {
    auto found = entries.stores.find(caFile);
    if (found != entries.stores.end())
        return found->second;
    if (caFile.empty()) {
        const std::vector<X509*>& roots = windowsRootCertificates();
        X509_STORE* store = roots.empty() ? nullptr : newStore(roots, false);
        if (store != nullptr)
            entries.stores.emplace(caFile, store);
        return store;
    }
    X509_STORE* store = newStore({}, true);
    if (store == nullptr)
        return nullptr;
    if (X509_STORE_load_file(store, caFile.c_str()) == 1) {
        entries.stores.emplace(caFile, store);
        return store;
    }
    std::string reason = takeOpenSslError();
    X509_STORE_free(store);
    // Servers with public certificates still verify; those that only the
    // file vouches for fail, and the one report says why.
    if (caFileProblem != nullptr && entries.reportedUnreadable.insert(caFile).second)
        *caFileProblem = "CA file " + caFile + " cannot be read (" + reason +
                         "); only the Windows certificate store is trusted";
    return findOrBuild(entries, std::string(), nullptr);
}

CURLcode useTrustedStore(CURL*, void* sslContext, void* store) {
    if (store == nullptr)
        return CURLE_SSL_CACERT_BADFILE;
    // The verify store checks the server's chain. The context's own store is
    // left to libcurl, which writes its settings into it per connection, so
    // the shared one is only ever read.
    if (SSL_CTX_set1_verify_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store)) !=
        1)
        return CURLE_OUT_OF_MEMORY;
    return CURLE_OK;
}

} // namespace

X509_STORE* trustedStore(const std::string& caFile, std::string* caFileProblem) {
    StoreCache& entries = cache();
    std::lock_guard<std::mutex> lock(entries.mutex);
    return findOrBuild(entries, caFile, caFileProblem);
}

CURLcode applyVerification(CURL* handle, const std::string& url, const std::string& caFile,
                           std::string* caFileProblem) {
    X509_STORE* store = trustedStore(caFile, caFileProblem);
    if (store == nullptr)
        return CURLE_SSL_CACERT_BADFILE;
    const char* redirects = isHttps(url) ? "https" : "http,https";
    CURLcode code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Importing the Windows store and reading the CA file per connection cost
    // far more than the transfers of small files: libcurl loads nothing
    // itself and the connection gets the store built once.
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, 0L);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &useTrustedStore);
    if (code == CURLE_OK)
        code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store));
    return code;
}

bool setWindowsRootsSource(std::vector<X509*> (*source)()) {
    WindowsRoots& roots = windowsRoots();
    std::lock_guard<std::mutex> lock(roots.mutex);
    if (roots.read)
        return false;
    roots.source = source;
    return true;
}

std::string buildCaFilePath() {
    std::string caFile = BuildConfig::kCaFile;
    if (caFile.empty() || isFullPath(caFile))
        return caFile;
    return exeFolderUtf8() + caFile;
}

} // namespace TlsTrust
