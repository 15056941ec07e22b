#pragma once

#include "WindowImplBase.h"

#include <windows.h>

#include <string>

namespace SkinUI {
class CButtonUI;
class CLabelUI;
} // namespace SkinUI

// The launcher's modal message box: a title, a message and either a plain
// acknowledgement or a choice between retrying and cancelling. The creator
// runs it with ShowModal, reads IsRetryChosen and deletes it.
class CErrorMsgWnd : public SkinUI::WindowImplBase {
public:
    CErrorMsgWnd(std::wstring title, std::wstring message, bool retryOffered);

    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    ~CErrorMsgWnd() override;
    void InitWindow() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    const SkinUI::TNotifyMap* GetMessageMap() const override;
    void Notify(SkinUI::tagTNotifyUI& msg) override;
    SkinUI::CControlUI* CreateControl(const wchar_t* tag) override;

    bool IsRetryChosen() const;

    static const SkinUI::TNotifyMap kNotifyMap;

private:
    // Owned by the paint manager; null until the layout is attached.
    SkinUI::CButtonUI* m_pBtnCancel = nullptr;
    SkinUI::CButtonUI* m_pBtnOk = nullptr;
    SkinUI::CLabelUI* m_pLbTitle = nullptr;
    SkinUI::CLabelUI* m_pLbMsg = nullptr;
    std::wstring m_strTitle;
    std::wstring m_strMessage;
    bool m_bRetryOffered = false;
    bool m_bRetryChosen = false;
};
