#pragma once

// libcurl's headers (through UrlDownloaderCURL.h) bring winsock2.h, which
// must come before windows.h.
#include <winsock2.h>

#include "LauncherWorker.h"
#include "UniqueHandle.h"
#include "UrlDownloaderCURL.h"
#include "WindowImplBase.h"

#include <windows.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SkinUI {
class CButtonUI;
class CLabelUI;
class CProgressUI;
class CTabLayoutUI;
} // namespace SkinUI

// The new launcher package as the version answer announces it.
struct LauncherPackage {
    // The main address, then the backup; either may be empty.
    std::vector<std::string> urls;
    std::string md5;
    std::string size;
};

// The self-update window: offers the newer launcher, downloads its package
// on a worker thread, checks it against the announced size and MD5 and
// starts it with "/S=update". The creator runs it with ShowModal, reads
// ShouldCloseLauncher and deletes it.
class CLauncherUpdateWnd : public SkinUI::WindowImplBase {
public:
    CLauncherUpdateWnd(std::wstring versionText, LauncherPackage package, int64_t startTime);
    ~CLauncherUpdateWnd() override;

    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    const SkinUI::TNotifyMap* GetMessageMap() const override;

    LRESULT OnTimer(WPARAM timerId, bool& handled);

    // The downloader's percent callback and stop query (download thread).
    void OnDownloadProgress(int percent);
    int IsDownloadStopped();

    // Set by the cancel button and once the new package was started.
    bool ShouldCloseLauncher() const { return m_bCloseLauncher; }
    // Stops the download and waits for it once, up to ceilingMs (what is
    // left of the launcher's close when it closes); a run that outlives the
    // wait is let go, holding its own state, for the close's end to look at.
    // The destructor waits only when this was not called. False when the
    // run outlived the wait.
    bool StopDownload(DWORD ceilingMs);

    static const SkinUI::TNotifyMap kNotifyMap;
    static constexpr UINT_PTR TIMER_RUN_PACKAGE = 21;

    // What the download thread shares with the window. The thread holds it
    // until it ends, so a thread that outlives the window's wait never
    // touches freed memory; it reaches the window only by posting.
    struct DownloadState {
        HWND window = nullptr;
        LauncherPackage package;
        UrlDownloaderCURL downloader;
        std::atomic<LONG> stop{0};
        // Written by the thread before it posts success or failure; read by
        // the window only after that message.
        std::wstring targetPath;
        std::wstring failureText;
        // The checked package, open with only reading shared from before its
        // check until its process was started, so that what was checked is
        // what runs: nobody can write, replace or delete it meanwhile.
        // Handed over like the texts above; closed by the window.
        UniqueFile heldPackage;
    };
    // The thread's body: two passes over the addresses, each package checked
    // before success is posted.
    static void DownloadGameClientThread(DownloadState& state, const CLauncherWorker::Context& context);
    // The folder the package is downloaded into, with a final backslash.
    static const std::wstring& TempFolder();
    // The local path for an address, or empty (logged) when the address is
    // not one the launcher transfers from or its last segment is not a plain
    // file name.
    static std::wstring PackagePathFor(const std::string& url);
    // Opens the file for reading with only reading shared and checks the
    // announced size and MD5 through that handle. Empty when it matches,
    // and then held keeps the handle open; otherwise the text that says
    // what differs (or why the file could not be opened) and held is empty.
    static std::wstring CheckAndHoldPackage(const std::wstring& path, const LauncherPackage& package,
                                            const std::atomic<LONG>& stop, UniqueFile& held);

private:
    void OnUpdateClick();
    void OnCancelClick();
    void OnAutoSelfUpdate();
    void ShowProgress(int percent);
    void OnDownloadSucceeded();
    void OnDownloadFailed();
    void RunPackage();
    void ReportCost(const wchar_t* eventId, int64_t at, const bool* autoUpdate = nullptr);
    void SetTaskbarState(TBPFLAG state);

    bool m_bCloseLauncher = false;
    bool m_bAutoUpdate = false;
    // Owned by the paint manager.
    SkinUI::CButtonUI* m_pBtnCancel = nullptr;
    SkinUI::CButtonUI* m_pBtnUpdate = nullptr;
    SkinUI::CLabelUI* m_pLbUpdateVersion = nullptr;
    SkinUI::CTabLayoutUI* m_pTabDlg = nullptr;
    SkinUI::CProgressUI* m_pProgress = nullptr;
    SkinUI::CLabelUI* m_pLbProgress = nullptr;
    std::wstring m_strVersionText;
    std::wstring m_strProgressFormat;
    std::shared_ptr<DownloadState> m_pDownload;
    ITaskbarList3* m_pTaskbarList = nullptr;
    int64_t m_llStartTime = 0;
    int64_t m_llClickTime = 0;
    int64_t m_llSuccessTime = 0;
    int64_t m_llRunTime = 0;
    // Last: it is stopped and joined before the state above goes.
    CLauncherWorker m_downloadWorker{"launcher update"};
};
