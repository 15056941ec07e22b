#include "TrustedStore.h"

#include "CurlHandle.h"
#include "StandinServer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string toUtf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes - 1));
    return utf8;
}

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
        folder_ = std::wstring(temp) + L"证书_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(counter++) + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        file_ = folder_ + L"根证书.pem";
        copied_ = CopyFileW(toWide(StandinServer::caFile()).c_str(), file_.c_str(), FALSE) != FALSE;
    }
    ~CaCopy() {
        DeleteFileW(file_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    bool copied() const { return copied_; }
    std::string utf8Path() const { return toUtf8(file_); }
    std::string missingPath() const { return toUtf8(folder_ + L"missing.pem"); }

private:
    std::wstring folder_;
    std::wstring file_;
    bool copied_ = false;
};

CURLcode headRequest(const std::string& url, const std::string& caFile) {
    UniqueCurlEasy curl(curl_easy_init());
    if (!curl)
        return CURLE_FAILED_INIT;
    if (!TlsTrust::applyVerification(curl.get(), caFile))
        return CURLE_BAD_FUNCTION_ARGUMENT;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    return curl_easy_perform(curl.get());
}

} // namespace

// Each row is a fresh handle and connection over the stores built by the rows
// before it, so a refusal in between must not leave a store changed.
TEST(TrustedStoreTest, ApplyVerification_TrustsTheWindowsStoreAndTheGivenCaFileOnly) {
    StandinServer trusted;
    trusted.putFile("/ok.txt", "ok");
    StandinServer unknownCa(true, StandinServer::Certificate::UnknownCa);
    unknownCa.putFile("/ok.txt", "ok");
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
    EXPECT_EQ(trusted.requests().size(), 4u);
}

TEST(TrustedStoreTest, TrustedStore_BuiltOncePerFileWhenManyThreadsAskAtOnce) {
    CaCopy copy;
    ASSERT_TRUE(copy.copied());
    const std::string files[] = {StandinServer::caFile(), copy.utf8Path()};
    constexpr int kThreads = 8;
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
