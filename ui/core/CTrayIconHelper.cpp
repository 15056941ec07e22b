/*
 * Keeps one NOTIFYICONDATAW between calls: CreateTrayIcon fills it and adds or modifies the icon,
 * DeleteTrayIcon removes with the same data, and OnTaskbarCreated adds it again. wanted_ records
 * the caller's intent, added_ the shell's acceptance. Every shell call goes through one
 * process-wide function pointer that tests may swap.
 */
#include "CTrayIconHelper.h"

#include "CLogger.h"
#include "CPaintManagerUI.h"

namespace SkinUI {

namespace {

// Shared by every helper in the process.
CTrayIconHelper::ShellNotifyFn g_shellNotify = Shell_NotifyIconW;

UINT TaskbarCreatedMessage() {
    // Registered on first use only; a result of 0 makes OnTaskbarCreated match no message.
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

} // namespace

void CTrayIconHelper::SetShellNotify(ShellNotifyFn notify) {
    g_shellNotify = notify != nullptr ? notify : Shell_NotifyIconW;
}

// WM_USER + 1 is the callback message until a nonzero one is given.
CTrayIconHelper::CTrayIconHelper() : callbackMessage_(WM_USER + 1), iconData_{} {}

void CTrayIconHelper::CreateTrayIcon(HWND window, UINT iconId, const wchar_t* toolTip, UINT message) {
    if (window == nullptr || iconId == 0)
        return;
    if (message != 0)
        callbackMessage_ = message;
    icon_ = LoadIconW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(iconId));

    // An icon already shown is changed in place: adding it twice fails.
    const bool modify = added_ && iconData_.hWnd == window && iconData_.uID == iconId;
    iconData_ = {};
    // The version-3 size tells the shell which fields of the structure to read.
    iconData_.cbSize = NOTIFYICONDATAW_V3_SIZE;
    iconData_.hWnd = window;
    iconData_.uID = iconId;
    iconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    iconData_.uCallbackMessage = callbackMessage_;
    iconData_.hIcon = icon_;
    if (toolTip != nullptr)
        lstrcpynW(iconData_.szTip, toolTip, ARRAYSIZE(iconData_.szTip));
    wanted_ = true;
    // When modifying fails the icon is added instead.
    if (modify && g_shellNotify(NIM_MODIFY, &iconData_))
        return;
    AddToShell();
}

bool CTrayIconHelper::AddToShell() {
    added_ = g_shellNotify(NIM_ADD, &iconData_) != FALSE;
    if (!added_)
        LOG_INFO(L"The tray icon could not be added; it is added again when the taskbar restarts");
    return added_;
}

void CTrayIconHelper::DeleteTrayIcon() {
    // The flags and the callback message are reset whatever the shell answers, even when the icon
    // was never added.
    g_shellNotify(NIM_DELETE, &iconData_);
    added_ = false;
    wanted_ = false;
    callbackMessage_ = WM_USER + 1;
}

bool CTrayIconHelper::OnTaskbarCreated(UINT message) {
    const UINT taskbarCreated = TaskbarCreatedMessage();
    if (taskbarCreated == 0 || message != taskbarCreated)
        return false;
    // The new shell knows no icon of ours.
    if (wanted_)
        AddToShell();
    return true;
}

} // namespace SkinUI
