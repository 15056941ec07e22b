/*
 * Shows the Visual C++ runtime prompt and its confirm window, starts the runtime installer, and
 * checks the installed runtime files against a required version. Both windows share
 * CVCRedistWndBase. It routes dialog messages through AnswerDialogMessage, looks up the buttons
 * and the tab, and leaves every other message to the paint manager. Each subclass's OnClick sets
 * the result field, posts a usage event for most buttons and closes with an update or cancel code.
 * StartInstaller tries three ways in turn and stops at the first that works: the installer itself,
 * the browser, then the configured download address.
 */
#include "CLauncherVCRedistUpdateWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CTabLayoutUI.h"
#include "JsonText.h"
#include "LauncherLog.h"
#include "PathUtils.h"
#include "ServerNames.h"
#include "ServiceHosts.h"
#include "SystemUtils.h"
#include "DialogMessages.h"
#include "TextUtils.h"

#include <json/value.h>
#include <shellapi.h>

#include <mutex>
#include <vector>

using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::NotifyEntry;
using SkinUI::NotifyMapEnd;
using SkinUI::tagTNotifyUI;
using SkinUI::TNotifyMap;
using SkinUI::TNotifyMapEntry;
using SkinUI::WindowImplBase;

namespace {

// Close codes: 1 after an update click, 2 after ignore, refuse or the close button; the modal
// answer itself is kept in the result field.
constexpr UINT kCloseUpdate = 1;
constexpr UINT kCloseCancel = 2;
const wchar_t kPage[] = L"launcher_vcredist_update";

// An empty control name makes the entry match every control's click, so one OnClick tells the
// buttons apart by pointer.
const TNotifyMapEntry kPromptEntries[] = {
    NotifyEntry(L"click", L"", &CLauncherVCRedistUpdateWnd::OnClick),
    NotifyMapEnd(),
};
const TNotifyMapEntry kConfirmEntries[] = {
    NotifyEntry(L"click", L"", &CLauncherVCRedistUpdateConfirmWnd::OnClick),
    NotifyMapEnd(),
};

// extensions is already serialized JSON text, and stays empty when omitted.
void Report(const wchar_t* eventId, const std::string& extensions = std::string()) {
    CCountData::GetInstance()->PostLogData_New(true, eventId, kPage, extensions);
}

// ShellExecuteW reports success with a value above 32 and an error code at or below it, so 33
// counts as started and 2 does not.
bool ShellStarted(HINSTANCE result) {
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// The installer "VC_redist\VC_redist.x64.exe" beside the launcher; when it
// cannot be started, the same path through Internet Explorer, then the
// configured download address in the browser. The prompt and the confirm
// window differ only in their log lines.
void StartInstaller(const char* function, bool prompt) {
    LAUNCHER_LOG(function, L"开启拉起VCRedist进行安装");
    std::wstring path = GetExeDirWithoutSlash() + L"\\VC_redist\\" + L"VC_redist.x64.exe";
    if (ShellStarted(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL))) {
        LAUNCHER_LOG(function, L"VCRedist安装程序启动成功：" + path);
        return;
    }
    if (prompt)
        LAUNCHER_LOG(function, FormatWide(L"ShellExecute:Open: %s 启动失败，错误码:%u", path.c_str(),
                                          static_cast<unsigned>(GetLastError())));
    // A test build can name another program, so no real browser starts.
    std::wstring browser = TestHookVariable(L"VELTHARION_TEST_IEXPLORE");
    if (browser.empty())
        browser = L"iexplore";
    // Second try: the installer path is passed as the browser program's argument rather than
    // opened directly.
    if (ShellStarted(
            ShellExecuteW(nullptr, nullptr, browser.c_str(), path.c_str(), nullptr, SW_SHOWNORMAL))) {
        LAUNCHER_LOG(function, L"VCRedist安装程序启动成功：" + path);
        return;
    }
    const wchar_t* format =
        prompt ? L"ShellExecute:iexplore: %s 启动失败，错误码:%u" : L"%s 启动失败，错误码:%u";
    LAUNCHER_LOG(function, FormatWide(format, path.c_str(), static_cast<unsigned>(GetLastError())));

    // Last resort: the configured download address is copied while vcMutex is held, so the lock
    // covers only the copy and not the check or the shell call.
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    std::wstring url;
    {
        std::lock_guard<std::mutex> lock(runtime->vcMutex);
        url = runtime->vcDownloadUrl;
    }
    // Like every link: only a web address reaches the shell.
    if (!IsSafeAddress(WideToUtf8(url))) {
        LAUNCHER_LOG(function, L"VC下载地址不是网页地址，不打开：" + url);
        return;
    }
    LAUNCHER_LOG(function, L"打开VC下载地址：" + url);
    if (TestHookVariable(L"VELTHARION_TEST_NO_BROWSER") != L"1")
        OpenUrl(url);
}

// Splits a packed version DWORD into its 16-bit halves: 917544 (14 * 65536 + 40) gives 14 for the
// high half and 40 for the low half.
int ReadVersionPart(DWORD value, bool high) {
    return static_cast<int>(high ? HIWORD(value) : LOWORD(value));
}

} // namespace

bool VCRuntimeFileNeedsUpdate(const std::wstring& path, const std::array<int, 4>& required,
                              std::wstring& localText) {
    const char* const kFunction = "CGameLauncherWnd::IsVCRedistNeedUpdate";
    DWORD ignored = 0;
    // A zero size means the file is missing or has no version resource, and either way it counts
    // as needing an update.
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        LAUNCHER_LOG(kFunction, L"无法获取文件版本信息大小（文件异常或者不存在）");
        return true;
    }
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        LAUNCHER_LOG(kFunction, L"无法获取文件版本信息（文件异常或者不存在）");
        return true;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root block "\\" yields the fixed file info; a null or short answer is treated like a
    // missing version.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        LAUNCHER_LOG(kFunction, L"无法获取版本信息结构体（文件异常或者不存在）");
        return true;
    }
    std::array<int, 4> local = {
        ReadVersionPart(info->dwFileVersionMS, true), ReadVersionPart(info->dwFileVersionMS, false),
        ReadVersionPart(info->dwFileVersionLS, true), ReadVersionPart(info->dwFileVersionLS, false)};
    // Set as soon as the version is read, so it is filled even when the file turns out current.
    localText = FormatWide(L"%d.%d.%d.%d", local[0], local[1], local[2], local[3]);
    LAUNCHER_LOG(kFunction, path + L"'s version:" + localText);
    for (size_t i = 0; i < local.size(); ++i) {
        if (local[i] != required[i])
            return local[i] < required[i];
    }
    return false;
}

bool VCRuntimeNeedsUpdate(const std::vector<std::wstring>& paths, const std::array<int, 4>& required,
                          std::wstring& localText) {
    // An empty list gives false and leaves localText untouched; each file whose version is read
    // overwrites localText, so on true it holds the outdated file's version when that could be
    // read.
    for (const std::wstring& path : paths) {
        if (VCRuntimeFileNeedsUpdate(path, required, localText))
            return true;
    }
    return false;
}

LRESULT CVCRedistWndBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    // Messages that AnswerDialogMessage answers never reach the base class.
    if (AnswerDialogMessage(manager_, message, wParam, lParam, answer))
        return answer;
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void CVCRedistWndBase::InitWindow() {
    LAUNCHER_LOG("CLauncherVCRedistUpdateWnd::InitWindow", L"初始化VCRedist更新界面");
    // A lookup may leave null when the layout lacks the control; the click handlers compare
    // pointers, so a missing button simply never matches.
    btnCancel = FindDialogControl<CButtonUI>(manager_, L"btnCancel", L"Button");
    btnUpdate = FindDialogControl<CButtonUI>(manager_, L"btnUpdate", L"Button");
    btnClose = FindDialogControl<CButtonUI>(manager_, L"btnClose", L"Button");
    tabdlg = FindDialogControl<SkinUI::CTabLayoutUI>(manager_, L"tabdlg", L"TabLayout");
    if (tabdlg != nullptr)
        tabdlg->SelectItem(0);
    CenterWindow();
}

LRESULT CVCRedistWndBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    // Unhandled, WM_TIMER included, so the paint manager still drives the
    // controls' timers.
    handled = false;
    return 0;
}

void CVCRedistWndBase::Notify(tagTNotifyUI& msg) {
    WindowImplBase::Notify(msg);
}

CControlUI* CVCRedistWndBase::CreateControl(const wchar_t* tag) {
    return WindowImplBase::CreateControl(tag);
}

const TNotifyMap CLauncherVCRedistUpdateWnd::kNotifyMap = {&WindowImplBase::kNotifyMap, kPromptEntries};

CLauncherVCRedistUpdateWnd::~CLauncherVCRedistUpdateWnd() = default;

const wchar_t* CLauncherVCRedistUpdateWnd::GetWindowClassName() const {
    return L"CLauncherVCRedistUpdateWnd";
}

const wchar_t* CLauncherVCRedistUpdateWnd::GetSkinFile() {
    return L"XML_VCREDIST_UPDATE_MSG_BOX";
}

const TNotifyMap* CLauncherVCRedistUpdateWnd::GetMessageMap() const {
    return &kNotifyMap;
}

void CLauncherVCRedistUpdateWnd::OnClick(tagTNotifyUI& msg) {
    const char* const kFunction = "CLauncherVCRedistUpdateWnd::OnClick";
    if (msg.sender == nullptr)
        return;
    // Only the ignore button posts an event; the close button sets the same IGNORE result
    // silently.
    if (msg.sender == btnCancel) {
        LAUNCHER_LOG(kFunction, L"点击忽略VCRedist更新按钮");
        Report(L"launcher_vcredist_update.update_ignore.click");
        result = VCREDIST_RESULT_IGNORE;
        Close(kCloseCancel);
    } else if (msg.sender == btnClose) {
        LAUNCHER_LOG(kFunction, L"点击关闭VCRedist更新按钮");
        result = VCREDIST_RESULT_IGNORE;
        Close(kCloseCancel);
    } else if (msg.sender == btnUpdate) {
        LAUNCHER_LOG(kFunction, L"点击升级VCRedist按钮");
        Report(L"launcher_vcredist_update.update_immediately.click");
        // The result is set before the installer is tried, so which fallback worked, or whether
        // none did, does not change what the creator reads.
        result = VCREDIST_RESULT_UPGRADE;
        LauncherVCRedistInstaller();
        Close(kCloseUpdate);
    }
}

void CLauncherVCRedistUpdateWnd::LauncherVCRedistInstaller() {
    StartInstaller("CLauncherVCRedistUpdateWnd::LauncherVCRedistInstaller", true);
}

const TNotifyMap CLauncherVCRedistUpdateConfirmWnd::kNotifyMap = {&WindowImplBase::kNotifyMap,
                                                                  kConfirmEntries};

CLauncherVCRedistUpdateConfirmWnd::~CLauncherVCRedistUpdateConfirmWnd() = default;

const wchar_t* CLauncherVCRedistUpdateConfirmWnd::GetWindowClassName() const {
    return L"CLauncherVCRedistUpdateConfirmWnd";
}

const wchar_t* CLauncherVCRedistUpdateConfirmWnd::GetSkinFile() {
    return L"XML_VCREDIST_UPDATE_CONFIRM_BOX";
}

const TNotifyMap* CLauncherVCRedistUpdateConfirmWnd::GetMessageMap() const {
    return &kNotifyMap;
}

void CLauncherVCRedistUpdateConfirmWnd::OnClick(tagTNotifyUI& msg) {
    const char* const kFunction = "CLauncherVCRedistUpdateConfirmWnd::OnClick";
    if (msg.sender == nullptr)
        return;
    if (msg.sender == btnCancel) {
        LAUNCHER_LOG(kFunction, L"点击忽略VCRedist更新按钮");
        Json::Value extensions(Json::objectValue);
        // The scene value travels with the refusal event under the key "type".
        extensions["type"] = scene;
        Report(L"launcher_vcredist_update.refuse.click", WriteJsonCompact(extensions));
        result = VCREDIST_RESULT_REFUSE;
        Close(kCloseCancel);
    } else if (msg.sender == btnClose) {
        LAUNCHER_LOG(kFunction, L"点击关闭VCRedist更新按钮");
        result = VCREDIST_RESULT_REFUSE;
        Close(kCloseCancel);
    } else if (msg.sender == btnUpdate) {
        LAUNCHER_LOG(kFunction, L"点击升级VCRedist按钮");
        Report(L"launcher_vcredist_update.agree.click");
        result = VCREDIST_RESULT_CONFIRM_UPGRADE;
        LauncherVCRedistInstaller();
        Close(kCloseUpdate);
    }
}

void CLauncherVCRedistUpdateConfirmWnd::LauncherVCRedistInstaller() {
    StartInstaller("CLauncherVCRedistUpdateConfirmWnd::LauncherVCRedistInstaller", false);
}
