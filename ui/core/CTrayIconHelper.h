#pragma once

#include <windows.h>
#include <shellapi.h>

namespace SkinUI {

// One icon of a window in the taskbar's notification area.
class CTrayIconHelper {
public:
    using ShellNotifyFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

    CTrayIconHelper();
    CTrayIconHelper(const CTrayIconHelper&) = delete;
    CTrayIconHelper& operator=(const CTrayIconHelper&) = delete;

    // message 0 keeps the current callback message. A tooltip longer than
    // the tip field is cut to fit.
    void CreateTrayIcon(HWND window, UINT iconId, const wchar_t* toolTip = nullptr, UINT message = 0);
    void DeleteTrayIcon();
    // The window passes its messages here: when the shell restarted
    // ("TaskbarCreated") an icon that was wanted is added again. True for
    // that message.
    bool OnTaskbarCreated(UINT message);
    // The shell accepted the icon and it has not been deleted since.
    bool IsAdded() const { return added_; }

    // Tests only: the shell call behind the helper (null restores the real one).
    static void SetShellNotify(ShellNotifyFn notify);

private:
    bool AddToShell();

    bool added_ = false;
    UINT callbackMessage_;
    HICON icon_ = nullptr;
    NOTIFYICONDATAW iconData_;
    // CreateTrayIcon was called and DeleteTrayIcon not since, whatever the
    // shell answered.
    bool wanted_ = false;
};

} // namespace SkinUI
