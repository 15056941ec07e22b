/*
 * Tests option buttons and check boxes driven by simulated mouse presses. It covers exclusive
 * selection within a manager-held group, toggling when there is no group, auto-check on the press,
 * notifications from the `selected` attribute, and selected colours during painting. Each test
 * attaches a container root to a `TestWindow` and adds controls through `AddOption`. It then
 * compares the notifications the window recorded, read through `Received`, with an expected list.
 * A check box reports 1 in the first number when it becomes checked and 0 when it is cleared.
 */
#include "COptionUI.h"

#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::Received;
using control_test::TestWindow;
using SkinUI::CCheckBoxUI;
using SkinUI::COptionUI;
using SkinUI::TUIEvent;

namespace {

// Sends a press and a release at (5, 5). That point lies inside the 50 by 20 bounds that
// `AddOption` gives, so the pair counts as a click.
void Click(SkinUI::CControlUI* control) {
    TUIEvent down = MakeEvent(SkinUI::kEventButtonDown, POINT{5, 5});
    control->DispatchEvent(down);
    TUIEvent up = MakeEvent(SkinUI::kEventButtonUp, POINT{5, 5});
    control->DispatchEvent(up);
}

template <class T> T* AddOption(TestWindow& window, SkinUI::CContainerUI* root, const wchar_t* name) {
    T* option = new T;
    option->SetName(name);
    root->Add(option);
    // The position is set after the control joins the root, and every click helper here depends on
    // these bounds.
    option->SetPos(RECT{0, 0, 50, 20});
    return option;
}

} // namespace

TEST(COptionUITest, GroupSelectsOneMemberAndNotifiesOnlyIt) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* root = new SkinUI::CContainerUI;
    window.Manager().AttachRoot(root);
    COptionUI* first = AddOption<COptionUI>(window, root, L"first");
    COptionUI* second = AddOption<COptionUI>(window, root, L"second");
    first->SetGroup(L"pages");
    // The group can be joined either by calling `SetGroup` or by setting the `group` attribute.
    // Both paths reach the same manager-held group, which counts two members.
    second->SetAttribute(L"group", L"pages");
    ASSERT_NE(nullptr, window.Manager().GetOptionGroup(L"pages"));
    EXPECT_EQ(2, window.Manager().GetOptionGroup(L"pages")->GetSize());

    Click(first);
    Click(second);
    // Clicking the option that is already selected gives only "click". There is no
    // "selectchanged", and the option that loses the selection is never notified.
    Click(second);
    std::vector<Notification> expected = {
        {L"click", L"first", 0, 0},          {L"selectchanged", L"first", 0, 0}, {L"click", L"second", 0, 0},
        {L"selectchanged", L"second", 0, 0}, {L"click", L"second", 0, 0},
    };
    EXPECT_EQ(expected, Received(window)) << control_test::Describe(Received(window));
    EXPECT_FALSE(first->IsSelected());
    EXPECT_TRUE(second->IsSelected());
    EXPECT_EQ(0u, first->GetButtonState() & CCheckBoxUI::kStateSelected);
    EXPECT_NE(0u, second->GetButtonState() & CCheckBoxUI::kStateSelected);

    // Passing null removes only this option. The group stays registered with its one remaining
    // member.
    second->SetGroup(nullptr);
    EXPECT_EQ(1, window.Manager().GetOptionGroup(L"pages")->GetSize()) << "a null name leaves the group";
}

TEST(COptionUITest, UngroupedOptionAndCheckBoxToggle) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* root = new SkinUI::CContainerUI;
    window.Manager().AttachRoot(root);
    COptionUI* option = AddOption<COptionUI>(window, root, L"option");
    CCheckBoxUI* box = AddOption<CCheckBoxUI>(window, root, L"box");
    Click(option);
    // With no group, a second click clears the option. Both changes notify, and an option reports
    // 0 either way, unlike the check box below.
    Click(option);
    Click(box);
    Click(box);
    std::vector<Notification> expected = {
        {L"click", L"option", 0, 0}, {L"selectchanged", L"option", 0, 0},
        {L"click", L"option", 0, 0}, {L"selectchanged", L"option", 0, 0},
        {L"click", L"box", 0, 0},    {L"selectchanged", L"box", 1, 0},
        {L"click", L"box", 0, 0},    {L"selectchanged", L"box", 0, 0},
    };
    EXPECT_EQ(expected, Received(window)) << control_test::Describe(Received(window));
    EXPECT_FALSE(option->IsSelected());
    EXPECT_FALSE(box->IsSelected());
}

TEST(COptionUITest, AutoCheckTogglesOnThePress) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* root = new SkinUI::CContainerUI;
    window.Manager().AttachRoot(root);
    CCheckBoxUI* box = AddOption<CCheckBoxUI>(window, root, L"box");
    // The attribute sets the check box's own flag and is also kept as a custom attribute.
    box->SetAttribute(L"EnableAutoCheck", L"true");
    EXPECT_TRUE(box->IsAutoCheck());
    EXPECT_NE(nullptr, box->GetCustomAttribute(L"EnableAutoCheck")) << "the option side keeps it too";
    TUIEvent down = MakeEvent(SkinUI::kEventButtonDown, POINT{5, 5});
    box->DispatchEvent(down);
    // With auto-check, the selection flips on the press rather than on the release.
    EXPECT_TRUE(box->IsSelected()) << "toggled on the press";
    TUIEvent up = MakeEvent(SkinUI::kEventButtonUp, POINT{5, 5});
    // The release reports "checkclick" instead of "click", and no second "selectchanged" follows
    // it.
    box->DispatchEvent(up);
    // At x = 500 the press falls outside the 50-pixel-wide bounds. It produces no notification and
    // leaves the pushed bit clear.
    TUIEvent outside = MakeEvent(SkinUI::kEventButtonDown, POINT{500, 5});
    box->DispatchEvent(outside);
    std::vector<Notification> expected = {{L"selectchanged", L"box", 1, 0}, {L"checkclick", L"box", 0, 0}};
    EXPECT_EQ(expected, Received(window)) << control_test::Describe(Received(window));
    EXPECT_EQ(0u, box->GetButtonState() & CCheckBoxUI::kStatePushed);
    box->SetCheck(false);
    EXPECT_FALSE(box->IsSelected());
    // A check box answers the "option" interface with itself.
    EXPECT_EQ(box, box->GetInterface(L"option"));
}

TEST(COptionUITest, SelectedAttributeNotifiesWhileBuilding) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* root = new SkinUI::CContainerUI;
    window.Manager().AttachRoot(root);
    COptionUI* option = AddOption<COptionUI>(window, root, L"option");
    // The option is attached to a manager, so setting the attribute notifies at once.
    option->SetAttribute(L"selected", L"true");
    std::vector<Notification> expected = {{L"selectchanged", L"option", 0, 0}};
    EXPECT_EQ(expected, Received(window)) << control_test::Describe(Received(window));

    COptionUI loose;
    loose.Select(true);
    // With no manager there is no one to notify, so only the selected flag changes.
    EXPECT_TRUE(loose.IsSelected()) << "without a manager only the flag changes";
}

TEST(COptionUITest, SelectedColoursPaintOnlyWhileSelected) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // A large bold font makes "WWW" cover well over 20 pixels, so the red count is a clear signal.
    window.Manager().AddFont(1, L"Arial", 28, true, false, false);
    auto* root = new SkinUI::CContainerUI;
    window.Manager().AttachRoot(root);
    COptionUI* option = AddOption<COptionUI>(window, root, L"option");
    option->SetPos(RECT{0, 0, 120, 40});
    option->SetText(L"WWW");
    option->SetAttribute(L"font", L"1");
    option->SetAttribute(L"bkcolor", L"#FF00FF00");
    option->SetAttribute(L"textcolor", L"#FF000000");
    option->SetAttribute(L"selectedtextcolor", L"#FFFF0000");
    // Paints onto a fresh white bitmap each time. It samples the pixel at (2, 2), away from the
    // text, as the background, and counts pure red pixels as selected text.
    auto paint = [&](DWORD* corner) {
        Dib dib(120, 40, 0xFFFFFFFF);
        option->Paint(dib.Dc(), RECT{0, 0, 120, 40}, nullptr);
        *corner = dib.Pixel(2, 2) & 0xFFFFFF;
        int red = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                red += (dib.Pixel(x, y) & 0xFFFFFF) == 0xFF0000 ? 1 : 0;
        return red;
    };
    DWORD corner = 0;
    EXPECT_EQ(0, paint(&corner));
    // When not selected, the green background fills the option and the black text gives no red.
    EXPECT_EQ(0x00FF00u, corner);
    option->Select(true);
    EXPECT_GT(paint(&corner), 20) << "selected text colour";
    EXPECT_EQ(0xFFFFFFu, corner) << "no selected background colour: none at all";
    EXPECT_EQ(0xFF000000u, option->GetTextColor()) << "the label colour comes back after the paint";

    option->SetEnabled(false);
    // Disabling and re-enabling keeps the selected flag. The paint that follows shows the normal
    // text colour.
    option->SetEnabled(true);
    EXPECT_TRUE(option->IsSelected());
    EXPECT_EQ(0, paint(&corner)) << "re-enabled: normal text colour until selected again";
}
