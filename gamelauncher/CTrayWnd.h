#pragma once

#include "WindowImplBase.h"

#include <windows.h>

namespace SkinUI {
class CButtonUI;
}

// The tray icon's pop-up menu. It is not modal: it closes itself when it
// loses the focus, on Escape or after a choice, passes the choice to the
// main window as WM_LAUNCHER_TRAY_COMMAND and deletes itself once its native
// window is gone, so the creator keeps no pointer to it.
class CTrayWnd : public SkinUI::WindowImplBase {
public:
    explicit CTrayWnd(HWND mainWindow);

    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;
    ~CTrayWnd() override;
    void InitWindow() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    // While held, the end of the window leaves the object to its maker: a
    // window refused during its creation ends before Create returns.
    void SetHeldByMaker(bool held) { m_bHeldByMaker = held; }

    const SkinUI::TNotifyMap* GetMessageMap() const override;
    void Notify(SkinUI::tagTNotifyUI& msg) override;
    SkinUI::CControlUI* CreateControl(const wchar_t* tag) override;

    static const SkinUI::TNotifyMap kNotifyMap;

private:
    // Owned by the paint manager; null until the layout is attached.
    SkinUI::CButtonUI* m_pMenuOpen = nullptr;
    SkinUI::CButtonUI* m_pMenuExit = nullptr;
    // 0 none yet, else the TRAY_COMMAND_* posted.
    int m_nLastCommand = 0;
    HWND m_hMainWnd = nullptr;
    bool m_bHeldByMaker = false;
};
