#include "TrustedStore.h"

#include "CurlHandle.h"
#include "StandinServer.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Uses two passes: the first call returns the size including the terminator, the second fills the
// buffer, and the terminator is then cut off.
std::string toUtf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes - 1));
    return utf8;
}

// Makes the same two passes, but from the ANSI code page in which StandinServer::caFile returns
// its path, so the result can go to CopyFileW.
std::wstring toWide(const std::string& ansi) {
    int chars = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], chars);
    wide.resize(static_cast<size_t>(chars - 1));
    return wide;
}

// A copy of the stand-in's CA under a Chinese folder name, as a player's
// install folder may have; removed with its folder.
class CaCopy {
public:
    CaCopy() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        static std::atomic<unsigned> counter{0};
        // The process id and a counter shared by every CaCopy keep folders apart, both between
        // test processes and between copies in one process. For example, process 1234 gives
        // ..._1234_0 and then ..._1234_1.
        folder_ = std::wstring(temp) + L"证书_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(counter++) + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        file_ = folder_ + L"根证书.pem";
        // If the folder could not be made, the copy into it fails too, and copied() reports false.
        copied_ = CopyFileW(toWide(StandinServer::caFile()).c_str(), file_.c_str(), FALSE) != FALSE;
    }
    ~CaCopy() {
        // missing.pem is deleted as well because fillMissing may have created it, and the folder
        // can only be removed once it is empty.
        DeleteFileW(file_.c_str());
        DeleteFileW(missingFile().c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    bool copied() const { return copied_; }
    // The rows hand this UTF-8 path to applyVerification and expect it to be accepted.
    std::string utf8Path() const { return toUtf8(file_); }
    std::string missingPath() const { return toUtf8(missingFile()); }
    // Puts the CA where missingPath() points.
    bool fillMissing() const { return CopyFileW(file_.c_str(), missingFile().c_str(), FALSE) != FALSE; }

private:
    // The constructor never creates this file, so missingPath names a file that does not exist
    // until fillMissing.
    std::wstring missingFile() const { return folder_ + L"missing.pem"; }

    std::wstring folder_;
    std::wstring file_;
    bool copied_ = false;
};

// A HEAD request that follows redirects, as the launcher's size queries do.
CURLcode headRequest(const std::string& url, const std::string& caFile) {
    // Verification is applied before any other option. Its failure code is returned as it is, so a
    // row can expect that code instead of a transfer result. NOBODY makes the request a HEAD, and
    // FOLLOWLOCATION lets the redirect rows find out which redirects TlsTrust lets through.
    UniqueCurlEasy curl(curl_easy_init());
    if (!curl)
        return CURLE_FAILED_INIT;
    CURLcode code = TlsTrust::applyVerification(curl.get(), url, caFile);
    if (code != CURLE_OK)
        return code;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    return curl_easy_perform(curl.get());
}

// The stand-in's CA, read from its file, as the only Windows certificate;
// counts how often the Windows store is read.
std::atomic<int> g_windowsStoreReads{0};

std::vector<X509*> standinCaAsWindowsRoot() {
    // The read is counted before the file is opened, so a failed read counts too. The list is
    // empty when the file cannot be opened or parsed.
    ++g_windowsStoreReads;
    std::vector<X509*> roots;
    if (FILE* file = std::fopen(StandinServer::caFile().c_str(), "r")) {
        if (X509* ca = PEM_read_X509(file, nullptr, nullptr, nullptr))
            roots.push_back(ca);
        std::fclose(file);
    }
    return roots;
}

// A CA file with one self-signed certificate that signed nothing the tests
// serve.
class UnrelatedCaFile {
public:
    UnrelatedCaFile() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = toUtf8(temp) + "unrelated-ca-" + std::to_string(GetCurrentProcessId()) + ".pem";
        // Builds a P-256 key and a version-3 certificate (value 2) valid for one hour, whose
        // issuer equals its subject, and signs it with its own key using SHA-256. written() stays
        // false if any step fails.
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        if (key == nullptr || certificate == nullptr)
            return;
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Unrelated test CA"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509_set_pubkey(certificate, key);
        if (X509_sign(certificate, key, EVP_sha256()) > 0) {
            if (FILE* file = std::fopen(path_.c_str(), "w")) {
                written_ = PEM_write_X509(file, certificate) == 1;
                std::fclose(file);
            }
        }
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    ~UnrelatedCaFile() { std::remove(path_.c_str()); }
    bool written() const { return written_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool written_ = false;
};

} // namespace

// The Windows store is read only when a chain needs more than the CA file,
// and then once; what it holds is trusted beside the CA file as before.
TEST(TrustedStoreTest, ApplyVerification_ReadsTheWindowsStoreOnlyForAChainTheCaFileDoesNotCover) {
    // The source can only be swapped before the Windows store is first read in this process, so
    // the test skips when another test got there first.
    if (!TlsTrust::setWindowsRootsSource(&standinCaAsWindowsRoot))
        GTEST_SKIP() << "another test of this process read the Windows store first";
    StandinServer trusted;
    trusted.putFile("/ok.txt", "ok");
    StandinServer unknownCa(true, StandinServer::Certificate::UnknownCa);
    unknownCa.putFile("/ok.txt", "ok");
    UnrelatedCaFile unrelated;
    ASSERT_TRUE(unrelated.written());

    // The trusted server's chain ends at the CA file itself, so the Windows source must not be
    // asked.
    EXPECT_EQ(headRequest(trusted.url("cdn", "/ok.txt"), StandinServer::caFile()), CURLE_OK);
    EXPECT_EQ(g_windowsStoreReads, 0) << "the CA file alone vouched for the server";
    EXPECT_EQ(headRequest(trusted.url("cdn", "/ok.txt"), unrelated.path()), CURLE_OK)
        << "the Windows store vouches for the server";
    // The unknown CA is in neither the file nor the Windows source, so the handshake is refused.
    EXPECT_EQ(headRequest(unknownCa.url("cdn", "/ok.txt"), unrelated.path()), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(headRequest(trusted.url("cdn", "/ok.txt"), ""), CURLE_OK) << "the Windows store alone";
    // Three requests needed the Windows roots, yet they were read once.
    EXPECT_EQ(g_windowsStoreReads, 1);
    EXPECT_FALSE(TlsTrust::setWindowsRootsSource(&standinCaAsWindowsRoot))
        << "a source changed after the read";
}

// Each row is a fresh handle and connection over the stores built by the rows
// before it, so a refusal in between must not leave a store changed.
TEST(TrustedStoreTest, ApplyVerification_TrustsTheWindowsStoreAndTheGivenCaFileOnly) {
    // Each Certificate kind gets its own instance, so each row picks the certificate it meets by
    // the server it calls.
    StandinServer trusted;
    trusted.putFile("/ok.txt", "ok");
    StandinServer unknownCa(true, StandinServer::Certificate::UnknownCa);
    unknownCa.putFile("/ok.txt", "ok");
    StandinServer otherHost(true, StandinServer::Certificate::OtherHost);
    otherHost.putFile("/ok.txt", "ok");
    CaCopy copy;
    ASSERT_TRUE(copy.copied());

    struct Row {
        const char* name;
        std::string url;
        std::string caFile;
        CURLcode expected;
    };
    const Row rows[] = {
        {"stand-in CA file", trusted.url("cdn", "/ok.txt"), StandinServer::caFile(), CURLE_OK},
        {"unknown CA with the stand-in CA file", unknownCa.url("cdn", "/ok.txt"), StandinServer::caFile(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"stand-in CA file again", trusted.url("cdn", "/ok.txt"), StandinServer::caFile(), CURLE_OK},
        {"caller's copy under a Chinese name", trusted.url("cdn", "/ok.txt"), copy.utf8Path(), CURLE_OK},
        {"unknown CA with the caller's copy", unknownCa.url("cdn", "/ok.txt"), copy.utf8Path(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"trusted CA, certificate for another host name", otherHost.url("cdn", "/ok.txt"),
         StandinServer::caFile(), CURLE_PEER_FAILED_VERIFICATION},
        {"Windows store alone", trusted.url("cdn", "/ok.txt"), "", CURLE_PEER_FAILED_VERIFICATION},
        {"CA file that does not exist", trusted.url("cdn", "/ok.txt"), copy.missingPath(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"stand-in CA file after the others", trusted.url("cdn", "/ok.txt"), StandinServer::caFile(),
         CURLE_OK},
    };
    for (const Row& row : rows) {
        CURLcode code = headRequest(row.url, row.caFile);
        EXPECT_EQ(code, row.expected) << row.name << ": " << curl_easy_strerror(code);
    }
    EXPECT_TRUE(unknownCa.requests().empty()) << "a refused handshake reached HTTP";
    EXPECT_TRUE(otherHost.requests().empty()) << "a refused handshake reached HTTP";
    // Only the four rows against the trusted server with a readable, matching CA file may reach
    // HTTP. The other rows, the missing file and the Windows store alone included, fail in the
    // handshake.
    EXPECT_EQ(trusted.requests().size(), 4u);
}

TEST(TrustedStoreTest, ApplyVerification_OnlyHttpAndHttpsAndNoRedirectOutOfHttps) {
    StandinServer secure;
    secure.putFile("/ok.txt", "ok");
    StandinServer plain(false);
    plain.putFile("/ok.txt", "ok");
    plain.putFile("/clear.txt", "what a downgrade would fetch");
    const std::string clear = "127.0.0.1:" + std::to_string(plain.port("cdn")) + "/clear.txt";
    secure.setFaults("cdn", "/to-http", {{{"redirect", "http://" + clear}, {"times", 0}}});
    secure.setFaults("cdn", "/to-ftp", {{{"redirect", "ftp://" + clear}, {"times", 0}}});
    secure.setFaults("cdn", "/to-https", {{{"redirect", "/ok.txt"}, {"times", 0}}});
    plain.setFaults("cdn", "/to-https", {{{"redirect", secure.url("cdn", "/ok.txt")}, {"times", 0}}});
    plain.setFaults("cdn", "/to-http", {{{"redirect", "/ok.txt"}, {"times", 0}}});
    std::string secureTo = secure.url("cdn", "/to-http");

    struct Row {
        const char* name;
        std::string url;
        CURLcode expected;
    };
    const Row rows[] = {
        {"https to http", secureTo, CURLE_UNSUPPORTED_PROTOCOL},
        {"HTTPS in capitals to http", "HTTPS" + secureTo.substr(5), CURLE_UNSUPPORTED_PROTOCOL},
        {"https to ftp", secure.url("cdn", "/to-ftp"), CURLE_UNSUPPORTED_PROTOCOL},
        {"https to https", secure.url("cdn", "/to-https"), CURLE_OK},
        {"http to https", plain.url("cdn", "/to-https"), CURLE_OK},
        {"http to http", plain.url("cdn", "/to-http"), CURLE_OK},
        {"ftp itself", "ftp://" + clear, CURLE_UNSUPPORTED_PROTOCOL},
        {"a local file", "file:///C:/windows/win.ini", CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const Row& row : rows) {
        CURLcode code = headRequest(row.url, StandinServer::caFile());
        EXPECT_EQ(code, row.expected) << row.name << ": " << curl_easy_strerror(code);
    }
    // A redirect that left https would show up in the plain instance's log as a request for
    // /clear.txt.
    for (const StandinServer::Request& request : plain.requests())
        EXPECT_NE(request.path, "/clear.txt") << "a redirect left https";
}

// Protocols that are not built in cannot be reached by any handle, whatever
// its options say.
TEST(TrustedStoreTest, Libcurl_SpeaksHttpAndHttpsOnly) {
    std::set<std::string> protocols;
    // curl_version_info lists the built-in protocol names in a null-terminated array, and the set
    // must hold exactly http and https.
    for (const char* const* name = curl_version_info(CURLVERSION_NOW)->protocols; *name != nullptr; ++name)
        protocols.insert(*name);
    EXPECT_EQ(protocols, (std::set<std::string>{"http", "https"}));
}

TEST(TrustedStoreTest, TrustedStore_UnreadableCaFileIsReportedOnceAndReadWhenItAppears) {
    StandinServer trusted;
    trusted.putFile("/ok.txt", "ok");
    CaCopy copy;
    ASSERT_TRUE(copy.copied());
    const std::string path = copy.missingPath();

    // Asking for a missing file's store still returns a store, and the error text names the path.
    std::string first;
    EXPECT_NE(TlsTrust::trustedStore(path, &first), nullptr) << "the Windows store is still trusted";
    EXPECT_NE(first.find(path), std::string::npos) << first;
    std::string second;
    // The failed request and the second lookup both come after the first report; an empty second
    // message shows the report is not repeated.
    EXPECT_EQ(headRequest(trusted.url("cdn", "/ok.txt"), path), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(TlsTrust::trustedStore(path, &second), nullptr);
    EXPECT_EQ(second, "") << "reported again";

    // Once the file exists, the next request reads it and verifies, so a missing file is not
    // remembered as empty.
    ASSERT_TRUE(copy.fillMissing());
    EXPECT_EQ(headRequest(trusted.url("cdn", "/ok.txt"), path), CURLE_OK) << "the file that appeared is read";
}

// Eight threads each ask at once for the stores of two files with the same content but different
// paths. Each file must get one store, the two files must get different stores, and a later call
// must return the first store again.
TEST(TrustedStoreTest, TrustedStore_BuiltOncePerFileWhenManyThreadsAskAtOnce) {
    CaCopy copy;
    ASSERT_TRUE(copy.copied());
    const std::string files[] = {StandinServer::caFile(), copy.utf8Path()};
    constexpr int kThreads = 8;
    // seen[f][i] is written only by thread i, so the vectors are sized before the threads start
    // and need no lock.
    std::vector<X509_STORE*> seen[2];
    for (auto& perFile : seen)
        perFile.resize(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int f = 0; f < 2; ++f)
                seen[f][i] = TlsTrust::trustedStore(files[f]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int f = 0; f < 2; ++f) {
        ASSERT_NE(seen[f][0], nullptr) << files[f];
        EXPECT_EQ(std::set<X509_STORE*>(seen[f].begin(), seen[f].end()).size(), 1u) << files[f];
    }
    EXPECT_NE(seen[0][0], seen[1][0]) << "two CA files share one store";
    EXPECT_EQ(TlsTrust::trustedStore(files[0]), seen[0][0]);
}
