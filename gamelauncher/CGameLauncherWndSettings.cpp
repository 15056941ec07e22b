// The main window's side of the settings dialog: the modal dialog over the
// main window, then the saved settings applied and the dialog's request for
// a version check or a repair posted.
#include "CGameLauncherWnd.h"

#include "CControlUI.h"
#include "CGameCilentRuntime.h"
#include "CSettingWnd.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "ServerNames.h"
#include "SystemUtils.h"
#include "TextUtils.h"

#include <memory>

namespace {

// WS_VISIBLE | WS_OVERLAPPEDWINDOW.
constexpr DWORD kSettingWindowStyle = 0x10CF0000;

} // namespace

// Runs the settings dialog modally and reads its three results only after ShowModal returns. It
// then restores the window state and either finishes a close requested in the meantime, or applies
// the saved settings and posts at most one follow-up request. A version check takes precedence
// over a repair when both were asked for.
void CGameLauncherWnd::OnSettingBtn() {
    const char* const kFunction = "CGameLauncherWnd::OnSettingBtn";
    const bool idle = m_bIdle != 0;
    LAUNCHER_LOG(kFunction, std::wstring(L"展示设置弹框,允许更新状态：") + (idle ? L"1" : L"0"));
    m_pPluginWnd->SetVisible(true);

    CGameCilentRuntime* store = CGameCilentRuntime::GetInstance();
    // The executable's name comes from the server: looked for only inside
    // the install folder.
    const std::string& exe = m_packageInfo.game_exe;
    // The game counts as running only when the executable name is non-empty, the install folder is
    // known, the name passes the relative-path check against that folder, and a process with that
    // image path is found. Failing any one of these tests counts as "not running".
    const bool gameRunning = !exe.empty() && !store->gamesavepath.empty() &&
                             IsSafeRelativePath(exe, store->gamesavepath) &&
                             FindProcessByImagePath(store->gamesavepath + Utf8ToWide(exe)) != 0;
    // For example, an idle launcher with the game still open passes false, so the dialog is told
    // that updates are not allowed.
    const bool updatesAllowed = idle && !gameRunning;

    auto dialog = std::make_unique<CSettingWnd>();
    dialog->SetInitData(m_strLauncherVersion, Utf8ToWide(m_packageInfo.game_version), updatesAllowed,
                        Utf8ToWide(m_extraInfo.texts[5]), Utf8ToWide(m_extraInfo.texts[6]), m_llStartTime);
    m_hSettingWnd = dialog->Create(window_, L"设置", kSettingWindowStyle, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    bool saved = false;
    bool recheck = false;
    bool repair = false;
    // If the dialog window could not be made, all three flags stay false and the code below only
    // restores state.
    if (m_hSettingWnd != nullptr) {
        dialog->ShowModal();
        saved = dialog->NeedHandleConfig();
        recheck = dialog->m_bVersionCheckRequested;
        repair = dialog->m_bRepairRequested;
    }
    // ShowLauncherUpdateWnd clears this flag before posting WM_CLOSE to this dialog, so the flag
    // is set again here once the dialog is gone.
    m_bCanClose = true;
    dialog.reset();
    m_hSettingWnd = nullptr;
    m_pPluginWnd->SetVisible(false);
    LAUNCHER_LOG(kFunction, L"设置弹框已经关闭");

    // A close requested while the dialog was open wins: the saved settings are not applied and no
    // check or repair is posted.
    if (m_bClosing) {
        Close(1);
        return;
    }
    if (saved)
        HandleSettingConfig();
    if (recheck)
        ::PostMessageW(window_, WM_LAUNCHER_RECHECK, 0, 0);
    else if (repair)
        ::PostMessageW(window_, WM_LAUNCHER_REPAIR, 0, 0);
}

void CGameLauncherWnd::HandleSettingConfig() {
    const char* const kFunction = "CGameLauncherWnd::HandleSettingConfig";
    CGameCilentRuntime* store = CGameCilentRuntime::GetInstance();
    if (!store->speed_limit.empty()) {
        LAUNCHER_LOG(kFunction, L"处理设置限速：" + store->speed_limit);
        const int64_t limit = SettingSpeedLimitKB();
        m_llSpeedLimitKB = limit;
        m_downloader.SetSpeedLimit(limit);
        // The limit is held in KB, while the multi-part downloader takes bytes. For example, 512
        // KB shifted left by 10 gives 524288.
        if (m_pMultiDownloader)
            m_pMultiDownloader->setSpeedLimit(limit << 10);
    }
    // Only the exact text "true" turns auto-start on; any other value, including an empty one,
    // removes it.
    if (store->auto_start == L"true") {
        LAUNCHER_LOG(kFunction, L"处理设置开机启动");
        CSettingWnd::SetAutoRun(true);
    } else {
        LAUNCHER_LOG(kFunction, L"处理删除开机启动");
        CSettingWnd::SetAutoRun(false);
    }
}

int64_t CGameLauncherWnd::SettingSpeedLimitKB() {
    const std::wstring& text = CGameCilentRuntime::GetInstance()->speed_limit;
    // A value of zero from SpeedLimitKB means no limit and is returned as 0; any other value goes
    // through the dialog's clamp.
    return SpeedLimitKB(text) == 0 ? 0 : CSettingWnd::ClampSpeedLimit(text);
}
