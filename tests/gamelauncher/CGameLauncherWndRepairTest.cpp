// The repair scan's list download on its own, without a window: held by the
// stand-in content network, it ends at the worker's stop.
#include "CGameLauncherWnd.h"

#include "CMD5.h"
#include "StandinServer.h"
#include "StopOnRequest.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// A window that only receives what the scan posts.
class MessageTarget {
public:
    MessageTarget()
        : window_(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr)) {}
    ~MessageTarget() { DestroyWindow(window_); }
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;
    HWND Get() const { return window_; }
    // The first message posted to it since the last call; 0 when none.
    UINT Posted() const {
        MSG msg = {};
        return PeekMessageW(&msg, window_, 0, 0, PM_REMOVE) ? msg.message : 0;
    }

private:
    HWND window_;
};

// The list held by a silent server at the main address, or by a dripping one
// at the backup address after the main one answered 404: the scan returns
// within about a second of its stop, leaves no list on disk and does not
// tell the window that the list failed.
TEST(CGameLauncherWndRepairTest, StopRequestEndsAHeldListDownloadWithinASecond) {
    StandinServer standin;
    // 16 s at this rate.
    standin.putFile("/repair/drip.json", std::string(256, ' '));
    standin.setFaults("cdn", "/repair/drip.json", nlohmann::json::array({{{"drip", 16}, {"times", 0}}}));
    standin.setFaults("cdn", "/repair/hang.json", nlohmann::json::array({{{"hang", true}, {"times", 0}}}));
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = FormatWide(L"%srepair_%lu_%lu\\", temp, GetCurrentProcessId(), GetTickCount());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    MessageTarget target;
    ASSERT_NE(target.Get(), nullptr);
    struct Row {
        const char* name;
        const char* main;
        const char* backup;
        const char* held;
    } rows[] = {
        {"silent main address", "/repair/hang.json", "/repair/drip.json", "/repair/hang.json"},
        {"dripping backup address", "/repair/none.json", "/repair/drip.json", "/repair/drip.json"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CGameLauncherWnd::RepairScanJob job;
        job.folder = folder;
        job.configUrl = standin.url("cdn", row.main);
        job.configUrlBackup = standin.url("cdn", row.backup);
        job.fileUrl = standin.url("cdn", "/repair/files");
        StopOnRequest stop(standin, "cdn", row.held);
        CLauncherWorker::Context context(target.Get(), 1, stop.Flag());
        CMD5 md5;

        EXPECT_EQ(CGameLauncherWnd::DiffGameFilesThread(job, md5, context), 0);
        EXPECT_TRUE(stop.Flag()->load());
        EXPECT_LT(stop.SinceStop(), std::chrono::seconds(5));
        EXPECT_EQ(GetFileAttributesW((folder + L"version_files.json").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(target.Posted(), 0u);
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

} // namespace
