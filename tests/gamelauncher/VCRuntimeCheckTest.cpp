// The VC++ runtime check over a folder of runtime files: each file's version
// resource against the configured version.
#include "CLauncherVCRedistUpdateWnd.h"

#include "PathUtils.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The launcher program carries version 3.0.16.0; copies of it stand in for
// runtime files of that version. They are named apart from the runtime's own
// names: Wine answers the version of its built-in library for those.
const std::wstring kVersioned = L"VeltharionLauncher.exe";

class VCRuntimeCheckTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = FormatWide(L"%svc_runtime_%lu", GetExeDir().c_str(), GetCurrentProcessId());
        fs::create_directories(fs::path(folder_));
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(fs::path(folder_), error);
    }

    void Put(const wchar_t* name, bool versioned) {
        std::wstring path = folder_ + L"\\" + name;
        if (versioned) {
            ASSERT_TRUE(CopyFileW((GetExeDir() + kVersioned).c_str(), path.c_str(), FALSE)) << GetLastError();
        } else {
            std::ofstream(path.c_str(), std::ios::binary) << "no program, no version";
        }
    }

    std::vector<std::wstring> Paths() const {
        return {folder_ + L"\\runtime_a.dll", folder_ + L"\\runtime_b.dll"};
    }

    std::wstring folder_;
};

TEST_F(VCRuntimeCheckTest, TheFirstDifferingNumberDecidesAndAnEqualVersionNeedsNoUpdate) {
    struct Row {
        std::array<int, 4> required;
        bool needed;
    };
    const Row rows[] = {
        {{3, 0, 16, 0}, false}, {{3, 0, 15, 9}, false}, {{2, 99, 99, 99}, false}, {{3, 0, 16, 1}, true},
        {{3, 1, 0, 0}, true},   {{4, 0, 0, 0}, true},   {{3, 0, 17, 0}, true},
    };
    Put(L"runtime_a.dll", true);
    Put(L"runtime_b.dll", true);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.required));
        std::wstring local;
        EXPECT_EQ(VCRuntimeNeedsUpdate(Paths(), row.required, local), row.needed);
        EXPECT_EQ(local, L"3.0.16.0");
    }
}

// A file that is missing or has no version resource counts as too old; the
// local version reported is that of the last file read.
TEST_F(VCRuntimeCheckTest, AMissingOrUnversionedFileNeedsAnUpdate) {
    const std::array<int, 4> required = {3, 0, 16, 0};
    struct Row {
        const char* name;
        int first; // 0 missing, 1 versioned, 2 no version
        int second;
        const wchar_t* local;
    };
    const Row rows[] = {
        {"both missing", 0, 0, L""},
        {"second missing", 1, 0, L"3.0.16.0"},
        {"first without version", 2, 1, L""},
        {"second without version", 1, 2, L"3.0.16.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::wstring& path : Paths())
            DeleteFileW(path.c_str());
        if (row.first != 0)
            Put(L"runtime_a.dll", row.first == 1);
        if (row.second != 0)
            Put(L"runtime_b.dll", row.second == 1);
        std::wstring local;
        EXPECT_TRUE(VCRuntimeNeedsUpdate(Paths(), required, local));
        EXPECT_EQ(local, row.local);
    }
}

} // namespace
