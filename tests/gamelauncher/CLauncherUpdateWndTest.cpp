// The self-update's checks on their own: which package addresses become a
// file in the temporary folder, and when a downloaded package counts as the
// one the version answer announced.
#include <winsock2.h>

#include "CLauncherUpdateWnd.h"

#include "CMD5.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(CLauncherUpdateWndTest, OnlyHttpAddressesEndingInAPlainFileNameBecomeATempFile) {
    const std::wstring& temp = CLauncherUpdateWnd::TempFolder();
    ASSERT_FALSE(temp.empty());
    ASSERT_EQ(temp.back(), L'\\');
    struct Row {
        const char* url;
        const wchar_t* file; // null: refused
    } rows[] = {
        {"https://cdn.example/launcher/VeltharionLauncher-9.0.0.0.exe", L"VeltharionLauncher-9.0.0.0.exe"},
        {"http://127.0.0.1:8080/a/b/setup.exe", L"setup.exe"},
        {"file:///C:/windows/notepad.exe", nullptr},
        {"ftp://cdn.example/setup.exe", nullptr},
        {"https://cdn.example/launcher/", nullptr},
        {"https://cdn.example/..", nullptr},
        {"https://cdn.example/launcher/..\\..\\evil.exe", nullptr},
        {"https://cdn.example/CON.exe", nullptr},
        {"https://cdn.example/setup.exe?v=2", nullptr},
        {"https://cdn.example/setup.exe.", nullptr},
        {"https:///setup.exe", nullptr},
        {"setup.exe", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        std::wstring path = CLauncherUpdateWnd::PackagePathFor(row.url);
        EXPECT_EQ(path, row.file != nullptr ? temp + row.file : std::wstring());
    }
}

TEST(CLauncherUpdateWndTest, PackageMatchesOnlyWithTheAnnouncedSizeAndMd5) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = FormatWide(L"%supdate_check_%lu.exe", folder, GetCurrentProcessId());
    const std::string bytes = "MZ the new launcher";
    {
        std::ofstream out(path.c_str(), std::ios::binary);
        out << bytes;
    }
    const std::string md5 = Md5Hex(bytes);
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    struct Row {
        const char* name;
        std::string md5;
        std::string size;
        const wchar_t* differs; // null: matches
    } rows[] = {
        {"as announced", md5, std::to_string(bytes.size()), nullptr},
        {"announced in capitals", upper, std::to_string(bytes.size()), nullptr},
        {"other md5", Md5Hex(bytes + "!"), std::to_string(bytes.size()), L"MD5不一致"},
        {"one byte more announced", md5, std::to_string(bytes.size() + 1), L"大小不一致"},
        {"size not a number", md5, "19 bytes", L"大小不一致"},
    };
    std::atomic<LONG> running{0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherPackage package{{}, row.md5, row.size};
        std::wstring mismatch = CLauncherUpdateWnd::PackageMismatch(path, package, running);
        if (row.differs == nullptr) {
            EXPECT_EQ(mismatch, L"");
        } else {
            EXPECT_EQ(mismatch.rfind(row.differs, 0), 0u) << WideToUtf8(mismatch);
        }
    }
    LauncherPackage announced{{}, md5, std::to_string(bytes.size())};
    DeleteFileW(path.c_str());
    EXPECT_EQ(CLauncherUpdateWnd::PackageMismatch(path, announced, running).rfind(L"大小不一致", 0), 0u)
        << "a package that is gone matches nothing";
}

} // namespace
