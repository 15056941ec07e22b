#pragma once

#include "HashFunctions.h"
#include "StandinServer.h"
#include "StringUtils.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace downloader_test {

// Generous for transfers from the stand-in on a loaded machine.
constexpr auto kTransferCeiling = std::chrono::seconds(90);
// TLS handshakes with the stand-in on a loaded machine can outlast the 3 s default.
constexpr int kConnectMs = 30000;

inline std::string wideToUtf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr,
                            nullptr);
    return utf8;
}

inline void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// A fresh folder under the temp folder, with UTF-8 paths as the library takes
// them; removed with its content.
class Scratch {
public:
    Scratch() {
        static std::atomic<unsigned> counter{0};
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        wchar_t name[64] = {};
        _snwprintf(name, 63, L"vdl_%lu_%lu_%u", GetCurrentProcessId(), GetTickCount(), counter++);
        folder_ = std::wstring(temp) + name;
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    ~Scratch() { removeTree(folder_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // UTF-8 path of name inside the folder (name may hold backslashes).
    std::string path(const std::string& name) const { return wideToUtf8(folder_) + "\\" + name; }

private:
    std::wstring folder_;
};

inline bool exists(const std::string& path) {
    return GetFileAttributesW(DOWNLOADER::utf8ToUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string readFile(const std::string& path) {
    std::string content;
    FILE* file = _wfopen(DOWNLOADER::utf8ToUtf16(path).c_str(), L"rb");
    if (file == nullptr)
        return content;
    char block[4096];
    size_t read;
    while ((read = fread(block, 1, sizeof(block), file)) > 0)
        content.append(block, read);
    fclose(file);
    return content;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    FILE* file = _wfopen(DOWNLOADER::utf8ToUtf16(path).c_str(), L"wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// Bytes that differ from their neighbours, so a shifted write shows.
inline std::string pattern(size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
}

// The MD5 digest the library computes of bytes, through a file in scratch.
inline std::string md5Of(const Scratch& scratch, const std::string& bytes) {
    std::string path = scratch.path("md5-source.bin");
    writeFile(path, bytes);
    std::string digest;
    EXPECT_EQ(DOWNLOADER::md5OfFile(path, nullptr, digest), DOWNLOADER::SUCCESSED);
    DeleteFileW(DOWNLOADER::utf8ToUtf16(path).c_str());
    return digest;
}

// The request's Range header; empty when it has none.
inline std::string rangeOf(const StandinServer::Request& request) {
    for (const auto& field : request.headers) {
        if (DOWNLOADER::toLowerAscii(field.first) == "range")
            return field.second;
    }
    return "";
}

// Drives every transfer added to multi until none runs, with a generous
// ceiling; answers the codes of the finished transfers.
inline std::vector<CURLcode> runTransfers(CURLM* multi) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int running = 0;
    do {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    } while (running > 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(running, 0) << "transfers still running at the ceiling";
    std::vector<CURLcode> codes;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            codes.push_back(message->data.result);
    }
    return codes;
}

} // namespace downloader_test
