#pragma once

#include "WindowImplBase.h"

#include <windows.h>

#include <functional>
#include <map>

namespace SkinUI {
class CButtonUI;
}

// The modal prompt shown after the game's end when a newer game version was
// found: update at once (the main window's update download) or ignore. The
// creator runs it with ShowModal and deletes it.
class CGameUpdatePopDlg : public SkinUI::WindowImplBase {
public:
    // The prompt with its native window made over owner's; null without an
    // owner or when the window could not be made. Owned by the caller.
    static CGameUpdatePopDlg* CreatePopDlg(SkinUI::WindowImplBase* owner);

    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    ~CGameUpdatePopDlg() override;
    void InitWindow() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    const SkinUI::TNotifyMap* GetMessageMap() const override;

    void OnOkBtn(SkinUI::tagTNotifyUI& msg);
    void OnCancleBtn(SkinUI::tagTNotifyUI& msg);

    static const SkinUI::TNotifyMap kNotifyMap;

private:
    explicit CGameUpdatePopDlg(SkinUI::WindowImplBase* owner);

    std::map<SkinUI::CControlUI*, std::function<void(SkinUI::tagTNotifyUI&)>> m_clickHandlers;
    // Owned by the paint manager; null until the layout is attached.
    SkinUI::CButtonUI* btnCancel = nullptr;
    SkinUI::CButtonUI* btnUpdate = nullptr;
    SkinUI::WindowImplBase* m_pOwner = nullptr;
};
