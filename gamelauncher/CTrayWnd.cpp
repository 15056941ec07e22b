/*
 * The tray icon's pop-up menu window. HandleMessage answers a test build's control query first,
 * closes the menu on focus loss or Escape, and swallows caption double clicks. Once the layout
 * exists, InitWindow finds the two menu buttons. kNotifyMap then routes click notifications to
 * OnClick, which posts the chosen command to the main window and closes the menu. OnFinalMessage
 * deletes the object unless SetHeldByMaker is in force.
 */
#include "CTrayWnd.h"

#include "CButtonUI.h"
#include "LauncherMessages.h"
#include "TestControlQuery.h"

using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::NotifyEntry;
using SkinUI::NotifyMapEnd;
using SkinUI::tagTNotifyUI;
using SkinUI::TNotifyMap;
using SkinUI::TNotifyMapEntry;
using SkinUI::WindowImplBase;

namespace {

// Close codes; nothing waits for them, the command goes by message.
constexpr UINT kCloseOpen = 1;
constexpr UINT kCloseExit = 2;
constexpr UINT kCloseDismissed = 1;

// Routes click notifications to OnClick, and NotifyMapEnd ends the table. kNotifyMap below links
// this table to the base class's map.
const TNotifyMapEntry kEntries[] = {
    NotifyEntry(L"click", L"", &CTrayWnd::OnClick),
    NotifyMapEnd(),
};

// The button view of the named control, taken through GetInterface. It is null when no control has
// that name.
CButtonUI* FindButton(SkinUI::CPaintManagerUI& manager, const wchar_t* name) {
    CControlUI* control = manager.FindControl(name);
    return control != nullptr ? static_cast<CButtonUI*>(control->GetInterface(L"Button")) : nullptr;
}

} // namespace

const TNotifyMap CTrayWnd::kNotifyMap = {&WindowImplBase::kNotifyMap, kEntries};

CTrayWnd::CTrayWnd(HWND mainWindow) : m_hMainWnd(mainWindow) {}

CTrayWnd::~CTrayWnd() = default;

const wchar_t* CTrayWnd::GetWindowClassName() const {
    return L"CTrayWnd";
}

LRESULT CTrayWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The control query is answered before anything else, so a query never dismisses the menu.
    if (AnswerControlQuery(manager_, message, wParam, lParam, result))
        return result;
    // A click anywhere else or Escape dismisses the menu without a command.
    if (message == WM_KILLFOCUS || (message == WM_KEYDOWN && wParam == VK_ESCAPE))
        Close(kCloseDismissed);
    else if (message == WM_NCLBUTTONDBLCLK)
        return 0;
    // Escape and focus loss still reach the base after Close, so the base's own handling of them
    // is kept. A caption double click returned above and never gets here.
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void CTrayWnd::OnFinalMessage(HWND window) {
    // The base goes first: after delete this, no member may be touched.
    WindowImplBase::OnFinalMessage(window);
    // Nobody holds the menu once it is shown.
    if (!m_bHeldByMaker)
        delete this;
}

void CTrayWnd::InitWindow() {
    // Either pointer stays null if the skin lacks that name, and OnClick then matches no sender to
    // it.
    m_pMenuOpen = FindButton(manager_, L"menu_open");
    m_pMenuExit = FindButton(manager_, L"menu_exit");
}

void CTrayWnd::OnClick(tagTNotifyUI& msg) {
    if (msg.sender == nullptr)
        return;
    int command = 0;
    UINT closeCode = 0;
    if (msg.sender == m_pMenuExit) {
        command = TRAY_COMMAND_EXIT;
        closeCode = kCloseExit;
    } else if (msg.sender == m_pMenuOpen) {
        command = TRAY_COMMAND_SHOW;
        closeCode = kCloseOpen;
    } else {
        // A click on any other control leaves the menu open and posts nothing.
        return;
    }
    // The command is posted rather than sent, so this handler never waits for the main window to
    // act on it before closing.
    m_nLastCommand = command;
    ::PostMessageW(m_hMainWnd, WM_LAUNCHER_TRAY_COMMAND, static_cast<WPARAM>(command), 0);
    Close(closeCode);
}

const wchar_t* CTrayWnd::GetSkinFile() {
    return L"XML_TRAY_WND";
}

LRESULT CTrayWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

const TNotifyMap* CTrayWnd::GetMessageMap() const {
    return &kNotifyMap;
}

void CTrayWnd::Notify(tagTNotifyUI& msg) {
    WindowImplBase::Notify(msg);
}

CControlUI* CTrayWnd::CreateControl(const wchar_t* tag) {
    return WindowImplBase::CreateControl(tag);
}
