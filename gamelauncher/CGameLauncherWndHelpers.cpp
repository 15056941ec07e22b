// The main window's click dispatcher and the helpers its flows share: the
// one visible action button, the message box, the tray menu, the progress
// reset, the taskbar progress and the status events.
#include "CGameLauncherWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CErrorMsgWnd.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "CTrayWnd.h"
#include "GameIdentity.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "TextUtils.h"

#include <json/value.h>

namespace {

// The overlapped window style with WS_VISIBLE that the pop-ups are made with.
constexpr DWORD kPopupStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
// The tray menu's size in pixels; it opens above the cursor.
constexpr int kTrayMenuWidth = 100;
constexpr int kTrayMenuHeight = 60;

Json::Value BoxEventExtensions(const std::wstring& title, const std::wstring& message, bool offerRetry,
                               int64_t cost) {
    Json::Value extensions(Json::objectValue);
    extensions["title"] = WideToUtf8(title);
    extensions["value"] = WideToUtf8(message);
    extensions["bretry"] = offerRetry;
    extensions["cost"] = static_cast<Json::Int64>(cost);
    return extensions;
}

} // namespace

void CGameLauncherWnd::OnClick(SkinUI::tagTNotifyUI& msg) {
    const char* const kFunction = "CGameLauncherWnd::OnClick";
    SkinUI::CControlUI* sender = msg.sender;
    if (sender == nullptr)
        return;
    if (sender == m_pBtnClose) {
        LAUNCHER_LOG(kFunction, L"点击关闭按钮");
        const std::wstring& closeType = CGameCilentRuntime::GetInstance()->close_type;
        if (!closeType.empty() && closeType != L"2") {
            ::ShowWindow(window_, SW_HIDE);
            m_trayIcon.CreateTrayIcon(window_, IDI_LAUNCHER, kGameTitle);
        } else {
            Close(1);
        }
    } else if (sender == m_pBtnMin) {
        LAUNCHER_LOG(kFunction, L"点击最小化按钮");
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (sender == m_pBtnChoosePath) {
        LAUNCHER_LOG(kFunction, L"点击选择游戏安装路径按钮");
        OnChoosePathBtnClick();
    } else if (sender == m_pMobileTips) {
        OnMobileTipsBtnClick();
    } else if (sender == m_pWebPayBtn) {
        OnWebPayBtnClick();
    } else if (sender == m_pBtnStartGame) {
        OnStartGameBtnClick(Utf8ToWide(m_packageInfo.game_exe));
    } else if (sender == m_pBtnSetting) {
        LAUNCHER_LOG(kFunction, L"点击设置按钮");
        OnSettingBtn();
    } else {
        OnPackageDownloadClick(sender);
    }
}

void CGameLauncherWnd::ShowActionButton(SkinUI::CControlUI* button) {
    SkinUI::CControlUI* const buttons[] = {m_pBtnDownload,   m_pBtnStopDownload, m_pBtnContinueDownload,
                                           m_pBtnUpdateGame, m_pBtnStopUpdate,   m_pBtnStartGame,
                                           m_pBtnCannotDown};
    for (SkinUI::CControlUI* each : buttons)
        each->SetVisible(false);
    if (button != nullptr)
        button->SetVisible(true);
}

void CGameLauncherWnd::ShowMessageBox(std::wstring title, std::wstring message, bool closeMainWindow,
                                      bool offerRetry, bool retryRepairs) {
    CCountData* reporter = CCountData::GetInstance();
    reporter->PostLogData_New(true, L"launcher_mainInterface.download_error.show", L"launcher_mainInterface",
                              WriteJsonCompact(BoxEventExtensions(title, message, offerRetry, CostMs())));

    if (m_hSettingWnd != nullptr && IsWindow(m_hSettingWnd)) {
        m_bCanClose = false;
        ::PostMessageW(m_hSettingWnd, WM_CLOSE, 0, 0);
    }

    if (IsIconic(window_))
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    else
        ::ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);

    m_pPluginWnd->SetVisible(true);

    // A box opened while another one is open (a message handled inside the
    // first box's loop) hands the handle back when it ends, so a close of the
    // main window still finds the first box and waits for it.
    HWND outerBox = m_hMsgBoxWnd;
    CErrorMsgWnd* box = new CErrorMsgWnd(title, message, offerRetry);
    box->Create(window_, L"错误弹框", kPopupStyle, WS_EX_WINDOWEDGE, 0, 0, 0, 0);
    m_hMsgBoxWnd = box->GetHWND();
    box->CenterWindow();
    box->ShowModal();

    bool retry = box->IsRetryChosen();
    m_bCanClose = true;
    delete box;
    m_pPluginWnd->SetVisible(false);
    m_hMsgBoxWnd = outerBox;

    if (closeMainWindow)
        Close(1);
    if (m_bClosing) {
        Close(1);
        return;
    }
    if (!retry)
        return;
    ::PostMessageW(window_, retryRepairs ? WM_LAUNCHER_REPAIR : WM_LAUNCHER_RECHECK, 0, 0);
    reporter->PostLogData_New(true, L"launcher_mainInterface.try_again.click", L"launcher_mainInterface",
                              WriteJsonCompact(BoxEventExtensions(title, message, offerRetry, CostMs())));
}

void CGameLauncherWnd::ShowTrayMenu(int x, int y) {
    // Held here through its creation, so a window that is refused or never
    // made leaves the object to be deleted here, once; from then on the menu
    // deletes itself when its window is gone.
    CTrayWnd* menu = new CTrayWnd(window_);
    menu->SetHeldByMaker(true);
    HWND menuWindow =
        menu->Create(window_, L"托盘菜单", kPopupStyle, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
    if (menuWindow == nullptr) {
        delete menu;
        return;
    }
    menu->SetHeldByMaker(false);
    menu->ShowWindow(true, true);
    SetForegroundWindow(menuWindow);
    MoveWindow(menuWindow, x, y - kTrayMenuHeight, kTrayMenuWidth, kTrayMenuHeight, FALSE);
    SetWindowPos(menuWindow, HWND_TOPMOST, x, y - kTrayMenuHeight, kTrayMenuWidth, kTrayMenuHeight,
                 SWP_SHOWWINDOW);
}

void CGameLauncherWnd::ResetProgressUi() {
    m_pLabelRemind->SetVisible(false);
    m_pLabelSpeedText->SetVisible(false);
    m_pLabelSpeed->SetText(L"");
    m_pLabelTime->SetText(L"");
    m_pLabelPercent->SetText(L"");
    m_pDownProgress->SetValue(0);
    m_pUncompressProgress->SetVisible(false);
    m_pDownProgress->SetVisible(false);
    m_pLabelUncompress->SetVisible(false);
    m_pLabelRepairGame->SetVisible(false);
    m_pRepairDetail->SetVisible(false);
    m_pBtnStartGame->SetEnabled(false);
    ShowActionButton(m_pBtnStartGame);
    InterlockedExchange(&m_bIdle, 1);
    FlashWindow(window_, TRUE);
    SetTaskbarProgressState(TBPF_NOPROGRESS);
}

void CGameLauncherWnd::SetTaskbarProgressState(TBPFLAG state) {
    if (m_pTaskbarList != nullptr)
        m_pTaskbarList->SetProgressState(window_, state);
}

void CGameLauncherWnd::SetTaskbarProgressValue(ULONGLONG value) {
    if (m_pTaskbarList != nullptr)
        m_pTaskbarList->SetProgressValue(window_, value, 100);
}

void CGameLauncherWnd::ReportStatus(int status, std::string statusText) {
    ReportStatusEvent(m_llStartTime, status, statusText);
}

void CGameLauncherWnd::ReportStatusEvent(int64_t startTime, int status, const std::string& statusText) {
    Json::Value extensions(Json::objectValue);
    extensions["launcher_version"] = kLauncherVersion;
    extensions["status"] = status;
    extensions["status_msg"] = statusText;
    extensions["cost"] = static_cast<Json::Int64>(LauncherNowMs() - startTime);
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_mainInterface.0.show",
                                               L"launcher_mainInterface", WriteJsonCompact(extensions));
}

void CGameLauncherWnd::ReportDownloadDetail() {
    // The timer belongs to the main window and the label to the UI thread:
    // a download thread hands the work over.
    if (GetWindowThreadProcessId(window_, nullptr) != GetCurrentThreadId()) {
        ::PostMessageW(window_, kDownloadDetailMessage, 0, 0);
        return;
    }
    ::SetTimer(window_, TIMER_DOWNLOAD_STATS, 5000, nullptr);
    std::wstring speedText = m_pLabelSpeed->GetText().GetData();
    if (speedText == L"0Kb/s" || speedText.empty() || m_downloader.speed < 0.000001)
        return;
    SendDownloadStatistics();
}
