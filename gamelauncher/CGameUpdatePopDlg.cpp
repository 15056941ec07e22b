// The main window first: its download headers need winsock2.h before windows.h.
#include "CGameLauncherWnd.h"

#include "CGameUpdatePopDlg.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CTabLayoutUI.h"
#include "JsonText.h"
#include "LauncherLog.h"
#include "LauncherResources.h"
#include "DialogMessages.h"

#include <json/value.h>

using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::NotifyEntry;
using SkinUI::NotifyMapEnd;
using SkinUI::tagTNotifyUI;
using SkinUI::TNotifyMap;
using SkinUI::TNotifyMapEntry;
using SkinUI::WindowImplBase;

namespace {

// Both buttons close the prompt with this same code.
constexpr UINT kCloseDone = 1;

// Every click goes to OnClick, which picks the handler by sender.
const TNotifyMapEntry kEntries[] = {
    NotifyEntry(L"click", L"", &CGameUpdatePopDlg::OnClick),
    NotifyMapEnd(),
};

// The extensions are written from a null Json::Value.
void Report(const wchar_t* eventId) {
    // The compact writing of a null value.
    CCountData::GetInstance()->PostLogData_New(true, eventId, L"launcher_mainInterface",
                                               WriteJsonCompact(Json::Value()));
}

} // namespace

const TNotifyMap CGameUpdatePopDlg::kNotifyMap = {&WindowImplBase::kNotifyMap, kEntries};

// The window is made with zero position and size; InitWindow centres it. If Create fails, the
// object is deleted here and the caller gets null.
CGameUpdatePopDlg* CGameUpdatePopDlg::CreatePopDlg(WindowImplBase* owner) {
    if (owner == nullptr)
        return nullptr;
    CGameUpdatePopDlg* dialog = new CGameUpdatePopDlg(owner);
    if (dialog->Create(owner->GetHWND(), LanguageText(L"HINT").c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                       WS_EX_WINDOWEDGE, 0, 0, 0, 0) == nullptr) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

CGameUpdatePopDlg::CGameUpdatePopDlg(WindowImplBase* owner) : m_pOwner(owner) {}

CGameUpdatePopDlg::~CGameUpdatePopDlg() {
    // Only the pointer is dropped; the owner is never deleted by the prompt.
    m_pOwner = nullptr;
}

const wchar_t* CGameUpdatePopDlg::GetWindowClassName() const {
    return L"CGameUpdatePopDlg";
}

const wchar_t* CGameUpdatePopDlg::GetSkinFile() {
    return L"XML_GAME_UPDATE_POP_DLG";
}

const TNotifyMap* CGameUpdatePopDlg::GetMessageMap() const {
    return &kNotifyMap;
}

LRESULT CGameUpdatePopDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    // Dialog queries are answered first; every other message goes to the base window.
    if (AnswerDialogMessage(manager_, message, wParam, lParam, answer))
        return answer;
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void CGameUpdatePopDlg::InitWindow() {
    LAUNCHER_LOG("CGameUpdatePopDlg::InitWindow", L"初始化下载器更新界面");
    // Controls are looked up by name. A missing one stays null and gets no click handler, so
    // clicks on it are ignored.
    btnCancel = FindDialogControl<CButtonUI>(manager_, L"btnCancel", L"Button");
    btnUpdate = FindDialogControl<CButtonUI>(manager_, L"btnUpdate", L"Button");
    auto* tabs = FindDialogControl<SkinUI::CTabLayoutUI>(manager_, L"tabdlg", L"TabLayout");
    if (tabs != nullptr)
        tabs->SelectItem(0);
    if (btnCancel != nullptr)
        m_clickHandlers.emplace(btnCancel, [this](tagTNotifyUI& msg) { OnCancleBtn(msg); });
    if (btnUpdate != nullptr)
        m_clickHandlers.emplace(btnUpdate, [this](tagTNotifyUI& msg) { OnOkBtn(msg); });
    CenterWindow();
}

void CGameUpdatePopDlg::OnClick(tagTNotifyUI& msg) {
    // Senders that are not in the map, such as other controls in the layout, do nothing.
    auto handler = m_clickHandlers.find(msg.sender);
    if (handler != m_clickHandlers.end())
        handler->second(msg);
}

void CGameUpdatePopDlg::OnCancleBtn(tagTNotifyUI&) {
    LAUNCHER_LOG("CGameUpdatePopDlg::OnCancleBtn", L"退出更新弹窗");
    Report(L"launcher_mainInterface.game_update_dlg.cancel");
    Close(kCloseDone);
}

void CGameUpdatePopDlg::OnOkBtn(tagTNotifyUI&) {
    LAUNCHER_LOG("CGameUpdatePopDlg::OnOkBtn", L"更新弹窗确认更新");
    Report(L"launcher_mainInterface.game_update_dlg.click");
    // The download starts only when the owner really is the main window. The idle flag is cleared
    // atomically first, so code that reads m_bIdle, such as the settings button, sees the launcher
    // as busy from then on.
    if (auto* main = dynamic_cast<CGameLauncherWnd*>(m_pOwner)) {
        InterlockedExchange(&main->m_bIdle, 0);
        main->StartDownload(true);
    }
    // The prompt closes whether or not the download was started.
    Close(kCloseDone);
}
