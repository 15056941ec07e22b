// The main window first: its download headers need winsock2.h before windows.h.
#include "CGameLauncherWnd.h"

#include "CSettingWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CEditUI.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CListUI.h"
#include "COptionUI.h"
#include "DialogMessages.h"
#include "GameIdentity.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherResources.h"
#include "PathUtils.h"
#include "ServiceHosts.h"
#include "SystemUtils.h"
#include "TextUtils.h"

#include <json/value.h>

#include <shellapi.h>

#include <algorithm>
#include <utility>

using SkinUI::CButtonUI;
using SkinUI::CCheckBoxUI;
using SkinUI::CControlUI;
using SkinUI::CEditUI;
using SkinUI::CLabelUI;
using SkinUI::CListUI;
using SkinUI::COptionUI;
using SkinUI::NotifyEntry;
using SkinUI::NotifyMapEnd;
using SkinUI::tagTNotifyUI;
using SkinUI::TNotifyMap;
using SkinUI::TNotifyMapEntry;
using SkinUI::WindowImplBase;

namespace {

// The one close code for every way out; callers tell outcomes apart by NeedHandleConfig and the
// request flags instead.
constexpr UINT kCloseDone = 1;
// Bounds that ClampSpeedLimit applies to a typed limit; the stored value "0" means no limit and
// never passes through them.
constexpr int kMinSpeedKB = 100;
constexpr int kMaxSpeedKB = 10240;
// The version section is taken as shown once this much of the resource
// section has scrolled past.
constexpr int kVersionSectionLead = 50;
const wchar_t kPage[] = L"launcher_settingNew";
// InitData reads autorun only from the user's Run key, while SetAutoRun writes both the user key
// and the machine key under Wow6432Node.
const wchar_t kUserRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kUserRunKeyWrite[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kMachineRunKey[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kUserTermsPath[] = L"/agreement/userterms/9564/661270641bbf94003cb411b9";
const wchar_t kPrivacyPath[] = L"/agreement/privacy/9564/661270641bbf94003cb411ba";

// A test build with VELTHARION_TEST_NO_BROWSER=1 starts neither the browser
// nor Explorer: a test's clicks leave no program behind.
bool ShellStartsAllowed() {
    return TestHookVariable(L"VELTHARION_TEST_NO_BROWSER") != L"1";
}

// Every handler is called through the virtual slot where it has one, so the
// most derived override runs.
const TNotifyMapEntry kEntries[] = {
    NotifyEntry(L"click", L"", &CSettingWnd::OnClick),
    NotifyEntry(L"killfocus", L"", &CSettingWnd::OnSpeedLimitKillFocus),
    NotifyEntry(L"selectchanged", L"selGeneral", &CSettingWnd::OnSelGeneral),
    NotifyEntry(L"selectchanged", L"selResource", &CSettingWnd::OnSelResource),
    NotifyEntry(L"selectchanged", L"selVersion", &CSettingWnd::OnSelVersion),
    NotifyEntry(L"scroll", L"", &CSettingWnd::OnScroll),
    NotifyMapEnd(),
};

// These helpers accept null because any FindDialogControl lookup may fail when the layout lacks
// the control.
bool IsChecked(const COptionUI* option) {
    return option != nullptr && option->IsSelected();
}

void Check(CCheckBoxUI* box, bool checked) {
    if (box != nullptr)
        box->SetCheck(checked);
}

void SetLabel(CControlUI* label, const std::wstring& text) {
    if (label != nullptr)
        label->SetText(text.c_str());
}

// A null control gives empty text, which callers treat as "nothing typed".
std::wstring TextOf(const CControlUI* control) {
    return control != nullptr ? std::wstring(control->GetText().GetData()) : std::wstring();
}

std::wstring AgreementPage(const wchar_t* path) {
    return L"https://" + ApiHost() + path;
}

} // namespace

const TNotifyMap CSettingWnd::kNotifyMap = {&WindowImplBase::kNotifyMap, kEntries};

CSettingWnd::CSettingWnd() = default;

CSettingWnd::~CSettingWnd() = default;

const wchar_t* CSettingWnd::GetWindowClassName() const {
    return L"CSettingWnd";
}

const wchar_t* CSettingWnd::GetSkinFile() {
    return L"XML_SET";
}

const TNotifyMap* CSettingWnd::GetMessageMap() const {
    return &kNotifyMap;
}

LRESULT CSettingWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (AnswerDialogMessage(manager_, message, wParam, lParam, answer))
        return answer;
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

LRESULT CSettingWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    // Everything goes on to the paint manager, its control timers included.
    handled = false;
    return 0;
}

// InitWindow calls InitData, which reads these fields, so this must run before the window is
// created or the labels show empty versions.
void CSettingWnd::SetInitData(std::wstring launcherVersion, std::wstring latestGameVersion,
                              bool updatesAllowed, std::wstring userAgreementUrl, std::wstring privacyUrl,
                              int64_t startTime) {
    m_strLauncherVersion = std::move(launcherVersion);
    m_strLatestGameVersion = std::move(latestGameVersion);
    m_bUpdatesAllowed = updatesAllowed;
    m_strUserAgreementUrl =
        userAgreementUrl.empty() ? AgreementPage(kUserTermsPath) : std::move(userAgreementUrl);
    m_strPrivacyUrl = privacyUrl.empty() ? AgreementPage(kPrivacyPath) : std::move(privacyUrl);
    m_llStartTime = startTime;
}

// True only once the OK button has run OnOkBtn and saved the configuration; cancel and close leave
// it false.
bool CSettingWnd::NeedHandleConfig() {
    LAUNCHER_LOG("CSettingWnd::NeedHandleConfig", L"配置文件改动需要处理");
    return m_bOkPressed;
}

// The parsed value is clamped to [100, 10240]: a value of 50 becomes 100, 20000 becomes 10240, and
// 500 stays 500.
int CSettingWnd::ClampSpeedLimit(const std::wstring& text) {
    int64_t value = CGameLauncherWnd::SpeedLimitKB(text);
    return static_cast<int>(std::clamp<int64_t>(value, kMinSpeedKB, kMaxSpeedKB));
}

void CSettingWnd::InitWindow() {
    LAUNCHER_LOG("CSettingWnd::InitWindow", L"初始化设置弹框");
    SkinUI::CPaintManagerUI& m = manager_;
    btnClose = FindDialogControl<CButtonUI>(m, L"btnClose", L"Button");
    btnCancel = FindDialogControl<CButtonUI>(m, L"btnCancel", L"Button");
    btnOk = FindDialogControl<CButtonUI>(m, L"btnOk", L"Button");
    liSetting = FindDialogControl<CListUI>(m, L"liSetting", L"List");
    elGeneral = m.FindControl(L"elGeneral");
    elResource = m.FindControl(L"elResource");
    elVersion = m.FindControl(L"elVersion");
    selGeneral = FindDialogControl<COptionUI>(m, L"selGeneral", L"Option");
    selResource = FindDialogControl<COptionUI>(m, L"selResource", L"Option");
    selVersion = FindDialogControl<COptionUI>(m, L"selVersion", L"Option");
    cbAutoStart = FindDialogControl<CCheckBoxUI>(m, L"cbAutoStart", L"CheckBox");
    showAfterGame = FindDialogControl<CCheckBoxUI>(m, L"showAfterGame", L"CheckBox");
    cbMinimizeSys = FindDialogControl<CCheckBoxUI>(m, L"cbMinimizeSys", L"CheckBox");
    cbQuitLauncher = FindDialogControl<CCheckBoxUI>(m, L"cbQuitLauncher", L"CheckBox");
    cbSpeedNon = FindDialogControl<CCheckBoxUI>(m, L"cbSpeedNon", L"CheckBox");
    cbSpeedVal = FindDialogControl<CCheckBoxUI>(m, L"cbSpeedVal", L"CheckBox");
    edSpeedVal = FindDialogControl<CEditUI>(m, L"edSpeedVal", L"Edit");
    lbGameFolder = FindDialogControl<CLabelUI>(m, L"lbGameFolder", L"Label");
    launcher_version = FindDialogControl<CLabelUI>(m, L"launcher_version", L"Label");
    game_version = FindDialogControl<CLabelUI>(m, L"game_version", L"Label");
    btnFindLocalGame = FindDialogControl<CButtonUI>(m, L"btnFindLocalGame", L"Button");
    btnRepairGame = FindDialogControl<CButtonUI>(m, L"btnRepairGame", L"Button");
    btnUpgradeGame = FindDialogControl<CButtonUI>(m, L"btnUpgradeGame", L"Button");
    btnOpenLogDir = FindDialogControl<CButtonUI>(m, L"btnOpenLogDir", L"Button");
    btnOpenGameLogDir = FindDialogControl<CButtonUI>(m, L"btnOpenGameLogDir", L"Button");
    btnUserAgreement = FindDialogControl<CButtonUI>(m, L"btnUserAgreement", L"Button");
    btnPrivacyTerms = FindDialogControl<CButtonUI>(m, L"btnPrivacyTerms", L"Button");
    // All three sections stay visible in one scrolling list; the selectors scroll to a section
    // instead of switching pages, and the scroll math uses their heights.
    for (CControlUI* section : {elGeneral, elResource, elVersion}) {
        if (section != nullptr)
            section->SetVisible(true);
    }
    InitData();
    CenterWindow();
}

// Besides filling the controls, this writes defaults into the shared runtime store (auto_start,
// close_type "2", speed_limit "0") without saving them.
void CSettingWnd::InitData() {
    const char* const kFunction = "CSettingWnd::InitData";
    CGameCilentRuntime* store = CGameCilentRuntime::GetInstance();

    HKEY run = nullptr;
    bool autoStart = false;
    // Autorun counts as on when a value named kGameCode exists in the user's Run key, whatever its
    // content; a key that cannot be opened counts as off.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserRunKey, 0, KEY_READ, &run) == ERROR_SUCCESS) {
        autoStart = RegQueryValueExW(run, kGameCode, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(run);
    }
    Check(cbAutoStart, autoStart);
    store->auto_start = autoStart ? L"true" : L"false";
    LAUNCHER_LOG(kFunction, autoStart ? L"开启启动：TRUE" : L"开启启动：FALSE");

    // Empty means first run and checks the box; "true" checks it; any other text leaves the box as
    // the layout set it.
    if (store->start_after_game.empty()) {
        Check(showAfterGame, true);
        LAUNCHER_LOG(kFunction, L"初始化游戏退出后启动：TRUE");
    } else if (store->start_after_game == L"true") {
        LAUNCHER_LOG(kFunction, L"游戏退出后启动：TRUE");
        Check(showAfterGame, true);
    }

    // Anything other than "1", including an unexpected value, selects quitting the launcher on
    // close.
    if (store->close_type.empty()) {
        store->close_type = L"2";
        LAUNCHER_LOG(kFunction, L"初始化关闭退出启动器");
    }
    if (store->close_type == L"1") {
        Check(cbMinimizeSys, true);
        LAUNCHER_LOG(kFunction, L"关闭到托盘");
    } else {
        Check(cbQuitLauncher, true);
        LAUNCHER_LOG(kFunction, L"初始化关闭退出E");
    }

    if (store->speed_limit.empty()) {
        store->speed_limit = L"0";
        LAUNCHER_LOG(kFunction, L"初始化限速0");
    }
    // "0" means unlimited, so the edit is cleared rather than showing 0.
    if (store->speed_limit == L"0") {
        LAUNCHER_LOG(kFunction, L"设置限速0");
        Check(cbSpeedNon, true);
        SetLabel(edSpeedVal, std::wstring());
    } else {
        Check(cbSpeedVal, true);
        SetLabel(edSpeedVal, store->speed_limit);
        LAUNCHER_LOG(kFunction, L"设置限速" + store->speed_limit);
    }

    SetLabel(lbGameFolder, store->gamesavepath);

    std::wstring launcherText =
        FormatWide(LanguageText(L"LUANCHER_VERSION").c_str(), m_strLauncherVersion.c_str());
    SetLabel(launcher_version, launcherText);
    LAUNCHER_LOG(kFunction, L"设置显示下载器版本" + launcherText);

    // With no installed version the label shows "无" in its place.
    std::wstring installed = store->gameversion.empty() ? std::wstring(L"无") : store->gameversion;
    std::wstring gameText = FormatWide(LanguageText(L"LUANCHER_UPDATE_VERSION").c_str(), installed.c_str(),
                                       m_strLatestGameVersion.c_str());
    SetLabel(game_version, gameText);
    LAUNCHER_LOG(kFunction, L"设置显示游戏版本" + gameText);

    if (btnUpgradeGame != nullptr)
        btnUpgradeGame->SetEnabled(m_bUpdatesAllowed);
    LAUNCHER_LOG(kFunction, std::wstring(L"设置游戏更新按钮：") + (m_bUpdatesAllowed ? L"1" : L"0"));

    m_strGameLogDir = store->GetGameLogDir();
    // The game log button is disabled when its folder is missing, so OpenGameLogPath only runs for
    // an existing folder.
    if (!DirectoryExists(m_strGameLogDir)) {
        if (btnOpenGameLogDir != nullptr)
            btnOpenGameLogDir->SetEnabled(false);
        LAUNCHER_LOG(kFunction, L"设置游戏日志目录不存在：隐藏打开游戏日志按钮" + m_strGameLogDir);
    }

    // Repair is offered only on the latest version with updates allowed: installed "1.2" against
    // latest "1.3" leaves it disabled.
    if (btnRepairGame != nullptr)
        btnRepairGame->SetEnabled(store->gameversion == m_strLatestGameVersion && m_bUpdatesAllowed);
}

void CSettingWnd::OnClick(tagTNotifyUI& msg) {
    CControlUI* sender = msg.sender;
    if (sender == nullptr)
        return;
    // Closing this way leaves m_bOkPressed false, so nothing typed is saved.
    if (sender == btnClose || sender == btnCancel) {
        Close(kCloseDone);
    } else if (sender == btnOk) {
        OnOkBtn();
    } else if (sender == btnUpgradeGame) {
        // Nothing is started here: the flag is set, the click is reported and the window closes.
        m_bVersionCheckRequested = true;
        ReportClick(L"launcher_settingNew.game_update.click");
        Close(kCloseDone);
    } else if (sender == btnRepairGame) {
        m_bRepairRequested = true;
        ReportClick(L"launcher_settingNew.gameResource_repair.click");
        Close(kCloseDone);
    } else if (sender == btnFindLocalGame) {
        OpenGameInstallPath();
        ReportClick(L"launcher_settingNew.open_install_dir.click");
    } else if (sender == btnOpenLogDir) {
        OpenLauncherLogPath();
        ReportClick(L"launcher_settingNew.export_downloaderLog.click");
    } else if (sender == btnOpenGameLogDir) {
        OpenGameLogPath();
        ReportClick(L"launcher_settingNew.export_gameLog.click", "path", WideToUtf8(m_strGameLogDir));
    } else if (sender == btnUserAgreement) {
        // The address is logged and reported even when the test variable keeps the browser from
        // opening.
        if (ShellStartsAllowed())
            OpenUrl(m_strUserAgreementUrl);
        LAUNCHER_LOG("CSettingWnd::OnClick", L"点击用户协议: " + m_strUserAgreementUrl);
        ReportClick(L"launcher_settingNew.agreement.click", "agreement_type", "user_terms");
    } else if (sender == btnPrivacyTerms) {
        if (ShellStartsAllowed())
            OpenUrl(m_strPrivacyUrl);
        LAUNCHER_LOG("CSettingWnd::OnClick", L"点击隐私政策: " + m_strPrivacyUrl);
        ReportClick(L"launcher_settingNew.agreement.click", "agreement_type", "privacy");
    }
}

// With extraKey null only the cost goes out; cost is the milliseconds since the start time given
// to SetInitData.
void CSettingWnd::ReportClick(const wchar_t* eventId, const char* extraKey, const std::string& extraValue) {
    Json::Value extensions(Json::objectValue);
    if (extraKey != nullptr)
        extensions[extraKey] = extraValue;
    extensions["cost"] = static_cast<Json::Int64>(LauncherNowMs() - m_llStartTime);
    CCountData::GetInstance()->PostLogData_New(true, eventId, kPage, WriteJsonCompact(extensions));
}

void CSettingWnd::OnOkBtn() {
    const char* const kFunction = "CSettingWnd::OnOkBtn";
    LAUNCHER_LOG(kFunction, L"点击设置界面确定按钮");
    m_bOkPressed = true;
    CGameCilentRuntime* store = CGameCilentRuntime::GetInstance();

    store->auto_start = IsChecked(cbAutoStart) ? L"true" : L"false";
    LAUNCHER_LOG(kFunction, L"开机启动：" + store->auto_start);
    store->start_after_game = IsChecked(showAfterGame) ? L"true" : L"false";
    LAUNCHER_LOG(kFunction, L"游戏退出后启动：" + store->start_after_game);
    store->close_type = IsChecked(cbMinimizeSys) ? L"1" : L"2";
    LAUNCHER_LOG(kFunction, L"关闭是否最小化到托盘：" + store->close_type);

    // A checked limit with an empty edit stores "0", the same as no limit; otherwise the typed
    // text is clamped, so "50" is stored as "100".
    const bool limited = IsChecked(cbSpeedVal);
    if (limited) {
        std::wstring text = TextOf(edSpeedVal);
        if (!text.empty()) {
            store->speed_limit = std::to_wstring(ClampSpeedLimit(text));
            LAUNCHER_LOG(kFunction, L"设置限速：" + store->speed_limit);
        } else {
            store->speed_limit = L"0";
        }
    } else {
        LAUNCHER_LOG(kFunction, L"设置限速0");
        store->speed_limit = L"0";
    }

    // The store fields above are saved before the event is posted, so a failing report cannot
    // leave them unsaved.
    store->SaveConfig();
    LAUNCHER_LOG(kFunction, L"保存配置文件");

    Json::Value extensions(Json::objectValue);
    extensions["is_auto_run"] = IsChecked(cbAutoStart) ? 1 : 0;
    extensions["is_quitGame_pop"] = IsChecked(showAfterGame) ? 1 : 0;
    extensions["close_setting"] = IsChecked(cbMinimizeSys) ? 1 : 0;
    // Reports the checkbox itself, so a checked box with an empty edit sends true alongside a
    // value parsed from "0".
    extensions["is_download_speedLimit"] = limited;
    extensions["speedLimit_value"] =
        static_cast<Json::Int64>(CGameLauncherWnd::SpeedLimitKB(store->speed_limit));
    extensions["cost"] = static_cast<Json::Int64>(LauncherNowMs() - m_llStartTime);
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_settingNew.setting_confirm.click", kPage,
                                               WriteJsonCompact(extensions));
    Close(kCloseDone);
}

// Explorer gets the folder as its argument; the shell result is not checked, so the callers' log
// lines are written whether or not it opened.
void CSettingWnd::OpenFolder(const std::wstring& folder) {
    if (ShellStartsAllowed())
        ::ShellExecuteW(nullptr, L"open", L"explorer.exe", folder.c_str(), nullptr, SW_SHOWNORMAL);
}

void CSettingWnd::OpenGameInstallPath() {
    const std::wstring& folder = CGameCilentRuntime::GetInstance()->gamesavepath;
    // With no game folder configured nothing opens and nothing is logged.
    if (folder.empty())
        return;
    OpenFolder(folder);
    LAUNCHER_LOG("CSettingWnd::OpenGameInstallPath", L"打开游戏安装路径：" + folder);
}

void CSettingWnd::OpenLauncherLogPath() {
    std::wstring folder = GetExeDir() + L"LauncherLog\\";
    OpenFolder(folder);
    LAUNCHER_LOG("CSettingWnd::OpenLauncherLogPath", L"打开下载器日志路径：" + folder);
}

void CSettingWnd::OpenGameLogPath() {
    OpenFolder(m_strGameLogDir);
    LAUNCHER_LOG("CSettingWnd::OpenGameLogPath", L"打开游戏日志路径：" + m_strGameLogDir);
}

// Only the speed edit is clamped when it loses focus; an empty edit is left for OnOkBtn to store
// as no limit.
void CSettingWnd::OnSpeedLimitKillFocus(tagTNotifyUI& msg) {
    if (edSpeedVal == nullptr || msg.sender != edSpeedVal)
        return;
    std::wstring text = TextOf(edSpeedVal);
    if (text.empty())
        return;
    edSpeedVal->SetText(std::to_wstring(ClampSpeedLimit(text)).c_str());
}

void CSettingWnd::OnSelGeneral(tagTNotifyUI&) {
    // m_bScrolling is set while OnScroll selects an option, so a selection it triggers does not
    // scroll the list back.
    if (liSetting == nullptr || m_bScrolling)
        return;
    // ScrollBy is relative, so minus the current position lands at the top.
    liSetting->ScrollBy(0, -liSetting->GetScrollPos().cy);
}

void CSettingWnd::OnSelResource(tagTNotifyUI&) {
    if (liSetting == nullptr || elGeneral == nullptr || m_bScrolling)
        return;
    // Scrolls to the start of the resource section: with general 300 high and position 120, it
    // scrolls by 180 to reach 300.
    liSetting->ScrollBy(0, elGeneral->GetHeight() - liSetting->GetScrollPos().cy);
}

void CSettingWnd::OnSelVersion(tagTNotifyUI&) {
    if (liSetting == nullptr || elGeneral == nullptr || elResource == nullptr || m_bScrolling)
        return;
    liSetting->ScrollBy(0, elGeneral->GetHeight() + elResource->GetHeight() - liSetting->GetScrollPos().cy);
}

void CSettingWnd::OnScroll(tagTNotifyUI&) {
    // The same flag keeps a nested scroll notification from re-entering while an option is being
    // selected.
    if (liSetting == nullptr || elGeneral == nullptr || elResource == nullptr || m_bScrolling)
        return;
    m_bScrolling = true;
    // A scroll takes the focus off the speed edit, so its value is clamped.
    if (edSpeedVal != nullptr && manager_.GetFocus() == edSpeedVal)
        liSetting->SetFocus();
    const int y = liSetting->GetScrollPos().cy;
    const int general = elGeneral->GetHeight();
    const int resource = elResource->GetHeight();
    COptionUI* shown = selVersion;
    // With general 300 and resource 400 high: y 299 marks general, y 649 marks resource, and y 650
    // (750 - 50) already marks version.
    if (y < general)
        shown = selGeneral;
    else if (y < general + resource - kVersionSectionLead)
        shown = selResource;
    if (shown != nullptr)
        shown->Select(true, false);
    m_bScrolling = false;
}

void CSettingWnd::SetAutoRun(bool enable) {
    const char* const kFunction = "CSettingWnd::SetAutoRun";
    // The executable path is quoted so that a path with spaces is still read as one program by the
    // Run entry.
    const std::wstring quoted = L"\"" + GetExePath() + L"\"";
    const struct {
        HKEY root;
        const wchar_t* path;
    } keys[] = {{HKEY_CURRENT_USER, kUserRunKeyWrite}, {HKEY_LOCAL_MACHINE, kMachineRunKey}};
    for (const auto& key : keys) {
        HKEY run = nullptr;
        // A key that cannot be opened is logged and skipped, so the other key is still written.
        if (RegOpenKeyExW(key.root, key.path, 0, KEY_ALL_ACCESS, &run) != ERROR_SUCCESS) {
            LAUNCHER_LOG(kFunction, std::wstring(L"打开自启注册表失败，注册表路径：") + key.path);
            continue;
        }
        LONG result = ERROR_SUCCESS;
        if (enable) {
            // The size counts the closing null: a 10-character quoted path needs (10 + 1) * 2 = 22
            // bytes.
            const DWORD bytes = static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t));
            result = RegSetValueExW(run, kGameCode, 0, REG_SZ, reinterpret_cast<const BYTE*>(quoted.c_str()),
                                    bytes);
        } else {
            // Turning autorun off deletes the value; the return code is logged for either branch.
            result = RegDeleteValueW(run, kGameCode);
        }
        RegCloseKey(run);
        LAUNCHER_LOG(kFunction,
                     FormatWide(L"自启操作注册表，是否开机启动：%s 返回值: %ld 启动器路径%s 注册表路径：%s",
                                enable ? L"true" : L"false", result, quoted.c_str(), key.path));
    }
}
