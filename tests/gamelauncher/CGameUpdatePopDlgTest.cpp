// The game-update prompt made over an owner window: no prompt without an
// owner, and only its two buttons act on a click.
#include "CGameUpdatePopDlg.h"

#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An owner with a skin of its own; the prompt only needs its window.
class OwnerWindow : public SkinUI::WindowImplBase {
public:
    const wchar_t* GetWindowClassName() const override { return L"GameUpdatePopDlgTestOwner"; }
    const wchar_t* GetSkinFile() override { return L"XML_MSG_BOX"; }
};

TEST(CGameUpdatePopDlgTest, NoOwnerGivesNoPrompt) {
    EXPECT_EQ(CGameUpdatePopDlg::CreatePopDlg(nullptr), nullptr);
}

TEST(CGameUpdatePopDlgTest, AClickOnAnyOtherControlDoesNothing) {
    OwnerWindow owner;
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 0, 400, 300), nullptr);
    std::unique_ptr<CGameUpdatePopDlg> dialog(CGameUpdatePopDlg::CreatePopDlg(&owner));
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    EXPECT_EQ(GetParent(window) != nullptr ? GetParent(window) : GetWindow(window, GW_OWNER),
              owner.GetHWND());
    for (const wchar_t* name : {L"lbTitle", L"lbUpdateTips", L"tabdlg"}) {
        SkinUI::CControlUI* control = dialog->GetPaintManager()->FindControl(name);
        ASSERT_NE(control, nullptr) << name;
        SkinUI::tagTNotifyUI msg = {};
        msg.sender = control;
        dialog->OnClick(msg);
        dialogtest::PumpUntil([] { return false; }, 100);
        EXPECT_TRUE(IsWindow(window)) << "a click on " << name << " closed the prompt";
    }
    DestroyWindow(window);
    DestroyWindow(owner.GetHWND());
}

} // namespace
