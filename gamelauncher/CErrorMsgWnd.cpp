/*
 * Runs the launcher's modal message box. The constructor stores the title, the message and whether
 * a retry is offered. InitWindow runs once the skin's layout is attached: it finds the two buttons
 * and two labels, fills in the labels and sets up the buttons by the retry flag. Clicks reach
 * OnClick through the notify map, which closes the box with an ok or cancel result and records a
 * retry choice only when a retry was offered. HandleMessage lets AnswerDialogMessage see each
 * message before the base does.
 */
#include "CErrorMsgWnd.h"

#include "CButtonUI.h"
#include "CLabelUI.h"
#include "DialogMessages.h"

#include <utility>

using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::CLabelUI;
using SkinUI::NotifyEntry;
using SkinUI::NotifyMapEnd;
using SkinUI::tagTNotifyUI;
using SkinUI::TNotifyMap;
using SkinUI::TNotifyMapEntry;
using SkinUI::WindowImplBase;

namespace {

// Modal results the creator may read; it goes by IsRetryChosen instead.
constexpr UINT kCloseOk = 1;
constexpr UINT kCloseCancel = 2;

// The entry calls OnClick through the virtual slot, so the override runs.
const TNotifyMapEntry kEntries[] = {
    NotifyEntry(L"click", L"", &CErrorMsgWnd::OnClick),
    NotifyMapEnd(),
};

} // namespace

// The base's map is linked in as the parent of this window's own entries.
const TNotifyMap CErrorMsgWnd::kNotifyMap = {&WindowImplBase::kNotifyMap, kEntries};

CErrorMsgWnd::CErrorMsgWnd(std::wstring title, std::wstring message, bool retryOffered)
    : m_strTitle(std::move(title)), m_strMessage(std::move(message)), m_bRetryOffered(retryOffered) {}

CErrorMsgWnd::~CErrorMsgWnd() = default;

const wchar_t* CErrorMsgWnd::GetWindowClassName() const {
    return L"CErrorMsgWnd";
}

LRESULT CErrorMsgWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // A message that AnswerDialogMessage answers returns its result at once and never reaches the
    // base's handling.
    if (AnswerDialogMessage(manager_, message, wParam, lParam, result))
        return result;
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void CErrorMsgWnd::InitWindow() {
    // Each lookup may yield null, so every use below is guarded.
    m_pBtnCancel = FindDialogControl<CButtonUI>(manager_, L"btnCancel", L"Button");
    m_pBtnOk = FindDialogControl<CButtonUI>(manager_, L"btnOk", L"Button");
    m_pLbTitle = FindDialogControl<CLabelUI>(manager_, L"lbTitle", L"Label");
    m_pLbMsg = FindDialogControl<CLabelUI>(manager_, L"lbMsg", L"Label");

    if (m_pLbTitle != nullptr)
        m_pLbTitle->SetText(m_strTitle.c_str());
    if (m_pLbMsg != nullptr)
        m_pLbMsg->SetText(m_strMessage.c_str());

    // With a retry offered, both buttons show: Cancel gets the cancel label and Ok the retry
    // label. Otherwise Cancel is hidden and Ok keeps the skin's own text, so one button
    // acknowledges.
    if (m_bRetryOffered) {
        if (m_pBtnCancel != nullptr) {
            m_pBtnCancel->SetVisible(true);
            m_pBtnCancel->SetText(L"取消");
        }
        if (m_pBtnOk != nullptr)
            m_pBtnOk->SetText(L"重试");
    } else if (m_pBtnCancel != nullptr) {
        m_pBtnCancel->SetVisible(false);
    }
    CenterWindow();
}

void CErrorMsgWnd::OnClick(tagTNotifyUI& msg) {
    // The base's close, minimise and maximise buttons do not apply here.
    if (msg.sender == nullptr)
        return;
    // Cancel leaves m_bRetryChosen false. Ok sets it only in retry mode, so a plain
    // acknowledgement never reads as a retry.
    if (msg.sender == m_pBtnCancel) {
        Close(kCloseCancel);
    } else if (msg.sender == m_pBtnOk) {
        if (m_bRetryOffered)
            m_bRetryChosen = true;
        Close(kCloseOk);
    }
}

const wchar_t* CErrorMsgWnd::GetSkinFile() {
    return L"XML_MSG_BOX";
}

LRESULT CErrorMsgWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    // Unhandled, WM_TIMER included, so the paint manager still drives the
    // controls' timers.
    handled = false;
    return 0;
}

const TNotifyMap* CErrorMsgWnd::GetMessageMap() const {
    return &kNotifyMap;
}

void CErrorMsgWnd::Notify(tagTNotifyUI& msg) {
    WindowImplBase::Notify(msg);
}

CControlUI* CErrorMsgWnd::CreateControl(const wchar_t* tag) {
    return WindowImplBase::CreateControl(tag);
}

// Stays false until Ok is pressed in retry mode; it is read after ShowModal returns.
bool CErrorMsgWnd::IsRetryChosen() const {
    return m_bRetryChosen;
}
