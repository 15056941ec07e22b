/*
 * Drives a CButtonUI through synthetic events and paints inside test windows, checking the
 * notifications it sends, its state bits and control flags, its bound tab page, how it takes
 * attributes, and which image strip, colours and border it draws in each state. Each scenario
 * builds its own TestWindow and attaches the button as the manager's root, so notifications and
 * states never carry from one case to the next. Events go through Feed, which dispatches them in
 * order, because a click depends on the whole sequence of press, move and release.
 */
#include "CButtonUI.h"

#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "CTabLayoutUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::StripImage;
using control_test::TestWindow;
using SkinUI::CButtonUI;
using SkinUI::TUIEvent;

namespace {

// One synthetic input: the event type, the mouse point, and the virtual key for key events (0 for
// mouse events).
struct ButtonStep {
    int type;
    POINT mouse;
    WORD key;
};

// Dispatches each step in order straight to the control with 0 as wParam, so the result depends on
// the sequence: press inside, move out, release out gives no click, while moving back in before
// the release does.
void Feed(SkinUI::CControlUI* control, const std::vector<ButtonStep>& steps) {
    for (const ButtonStep& step : steps) {
        TUIEvent event = MakeEvent(step.type, step.mouse, 0, step.key);
        control->DispatchEvent(event);
    }
}

} // namespace

// One scenario per row: the events a button receives and the notifications
// that must come out of it.
TEST(CButtonUITest, ClicksOnlyOnAReleaseInside) {
    // Inside and outside the 100x30 rectangle the button is given: x 20 lies within 0..100, x 200
    // lies beyond it.
    const POINT in = {20, 10};
    const POINT out = {200, 10};
    struct Row {
        const char* label;
        // Up to two name/value attribute pairs; an empty initialiser leaves both null, and only
        // pairs with a non-null name are applied.
        const wchar_t* attributes[2][2];
        std::vector<ButtonStep> steps;
        // Whether exactly one click notification named play must arrive; otherwise none may
        // arrive.
        bool clicked;
    };
    const Row rows[] = {
        {"press and release inside",
         {},
         {{SkinUI::kEventButtonDown, in, 0}, {SkinUI::kEventButtonUp, in, 0}},
         true},
        {"leave while pressed and release outside",
         {},
         {{SkinUI::kEventButtonDown, in, 0},
          {SkinUI::kEventMouseMove, out, 0},
          {SkinUI::kEventButtonUp, out, 0}},
         false},
        {"leave and come back",
         {},
         {{SkinUI::kEventButtonDown, in, 0},
          {SkinUI::kEventMouseMove, out, 0},
          {SkinUI::kEventMouseMove, in, 0},
          {SkinUI::kEventButtonUp, in, 0}},
         true},
        {"pressed outside, released inside",
         {},
         {{SkinUI::kEventButtonDown, out, 0}, {SkinUI::kEventButtonUp, in, 0}},
         false},
        {"double click then release",
         {},
         {{SkinUI::kEventDblClick, in, 0}, {SkinUI::kEventButtonUp, in, 0}},
         true},
        {"disabled",
         {{L"enabled", L"false"}},
         {{SkinUI::kEventButtonDown, in, 0}, {SkinUI::kEventButtonUp, in, 0}},
         false},
        {"space", {}, {{SkinUI::kEventKeyDown, in, VK_SPACE}}, true},
        {"return", {}, {{SkinUI::kEventKeyDown, in, VK_RETURN}}, true},
        {"another key", {}, {{SkinUI::kEventKeyDown, in, 'A'}}, false},
        {"space without the keyboard",
         {{L"keyboard", L"false"}},
         {{SkinUI::kEventKeyDown, in, VK_SPACE}},
         false},
        {"space while disabled", {{L"enabled", L"false"}}, {{SkinUI::kEventKeyDown, in, VK_SPACE}}, false},
    };
    for (const Row& row : rows) {
        // A new window per row, so each row's expected list is compared only against its own
        // notifications.
        TestWindow window;
        ASSERT_NE(nullptr, window.Handle());
        CButtonUI* button = new CButtonUI;
        button->SetName(L"play");
        window.Manager().AttachRoot(button);
        button->SetPos(RECT{0, 0, 100, 30});
        for (const auto& attribute : row.attributes) {
            if (attribute[0] != nullptr)
                button->SetAttribute(attribute[0], attribute[1]);
        }
        Feed(button, row.steps);
        std::vector<Notification> expected;
        if (row.clicked)
            expected.push_back({L"click", L"play", 0, 0});
        EXPECT_EQ(expected, window.Notifications().received)
            << row.label << ": " << control_test::Describe(window.Notifications().received);
        // Whatever the outcome, no row may leave the button pushed or holding capture, including
        // rows where the press or key was ignored.
        EXPECT_EQ(0u, button->GetButtonState() & (CButtonUI::kStatePushed | CButtonUI::kStateCaptured))
            << row.label;
    }
}

TEST(CButtonUITest, StatesFollowTheMouseAndResetWhenEnabledAgain) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CButtonUI* button = new CButtonUI;
    window.Manager().AttachRoot(button);
    button->SetPos(RECT{0, 0, 100, 30});
    // Entering and then pressing inside sets the hot, pushed and captured bits together.
    Feed(button, {{SkinUI::kEventMouseEnter, {5, 5}, 0}, {SkinUI::kEventButtonDown, {5, 5}, 0}});
    EXPECT_EQ(CButtonUI::kStateHot | CButtonUI::kStatePushed | CButtonUI::kStateCaptured,
              button->GetButtonState());
    // Moving out while captured drops only the pushed bit; hot stays while capture is held.
    Feed(button, {{SkinUI::kEventMouseMove, {500, 5}, 0}});
    EXPECT_EQ(CButtonUI::kStateHot | CButtonUI::kStateCaptured, button->GetButtonState());
    button->SetEnabled(false);
    // Disabling replaces every other bit with the disabled one.
    EXPECT_EQ(CButtonUI::kStateDisabled, button->GetButtonState());
    button->SetEnabled(true);
    // Re-enabling clears all bits; the hot state is not restored even though the mouse last
    // entered.
    EXPECT_EQ(0u, button->GetButtonState());
    EXPECT_EQ(SkinUI::CControlUI::kFlagTabStop | SkinUI::CControlUI::kFlagSetCursor,
              button->GetControlFlags());
    button->SetKeyboardEnabled(false);
    EXPECT_EQ(SkinUI::CControlUI::kFlagSetCursor, button->GetControlFlags())
        << "no Tab stop without the keyboard";
}

TEST(CButtonUITest, ContextMenuStopsAtTheButton) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* parent = new SkinUI::CContainerUI;
    parent->SetName(L"parent");
    parent->SetContextMenuEnabled(true);
    window.Manager().AttachRoot(parent);
    CButtonUI* button = new CButtonUI;
    button->SetName(L"play");
    parent->Add(button);
    // Without its own menu attribute the button sends nothing, and the event does not reach the
    // parent even though the parent has context menus enabled.
    Feed(button, {{SkinUI::kEventContextMenu, {1, 1}, 0}});
    EXPECT_TRUE(window.Notifications().received.empty())
        << control_test::Describe(window.Notifications().received);
    // Once enabled, the menu notification is named for the button itself.
    button->SetAttribute(L"menu", L"true");
    Feed(button, {{SkinUI::kEventContextMenu, {1, 1}, 0}});
    std::vector<Notification> expected = {{L"menu", L"play", 0, 0}};
    EXPECT_EQ(expected, window.Notifications().received)
        << control_test::Describe(window.Notifications().received);
}

TEST(CButtonUITest, BoundTabPageIsSelectedAfterTheClick) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* root = new SkinUI::CContainerUI;
    window.Manager().AttachRoot(root);
    auto* pages = new SkinUI::CTabLayoutUI;
    pages->SetName(L"pages");
    root->Add(pages);
    pages->Add(new SkinUI::CControlUI);
    pages->Add(new SkinUI::CControlUI);
    window.Manager().InitControls(pages, root);
    CButtonUI* button = new CButtonUI;
    button->SetName(L"second");
    root->Add(button);
    // The index is set before the layout name and then again with -3; the test expects the
    // negative value to be ignored, so page 1 stays bound.
    button->SetAttribute(L"bindtabindex", L"1");
    button->SetAttribute(L"bindtablayoutname", L"pages");
    button->SetAttribute(L"bindtabindex", L"-3");
    ASSERT_EQ(0, pages->GetCurSel());
    // Activate must return true, switch the bound layout to page 1 and emit a click, which is the
    // first notification recorded.
    EXPECT_TRUE(button->Activate());
    EXPECT_EQ(1, pages->GetCurSel()) << "a negative index left the bound one";
    ASSERT_FALSE(window.Notifications().received.empty());
    EXPECT_EQ(L"click", window.Notifications().received.front().type);
}

TEST(CButtonUITest, FocusedFontOnlyUnderItsSkinSpelling) {
    CButtonUI button;
    // The button does not treat this name as its own, so it is stored among the custom attributes.
    button.SetAttribute(L"focusedfont", L"3");
    EXPECT_NE(nullptr, button.GetCustomAttribute(L"focusedfont"))
        << "the usual spelling is no button attribute";
    // Under this name nothing reaches the custom attributes, and the text style keeps its default
    // of centred, vertically centred single line.
    button.SetAttribute(L"focuedfont", L"3");
    EXPECT_EQ(nullptr, button.GetCustomAttribute(L"focuedfont"));
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), button.GetTextStyle());
}

// Render tests with a four-strip state image: red, green, blue, grey.
TEST(CButtonUITest, StateImageStripsByState) {
    // Four strips of 10x10 in the listed colours, in the order normal, hot, pushed, disabled.
    StripImage image(10, 10, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080});
    struct Row {
        const char* label;
        int count;
        std::vector<ButtonStep> steps;
        // Disabling happens after the events, so the disabled strip must win over any state they
        // set.
        bool disable;
        // Column sampled on row 10 of the painted 20x20 button.
        int x;
        DWORD expected;
    };
    const Row rows[] = {
        {"normal", 4, {}, false, 10, 0xFF0000},
        {"hot", 4, {{SkinUI::kEventMouseEnter, {5, 5}, 0}}, false, 10, 0x00FF00},
        {"pushed",
         4,
         {{SkinUI::kEventMouseEnter, {5, 5}, 0}, {SkinUI::kEventButtonDown, {5, 5}, 0}},
         false,
         10,
         0x0000FF},
        {"disabled", 4, {}, true, 10, 0x808080},
        // Two strips of 20: the second holds blue, then grey.
        {"two strips: pushed shows the hot strip",
         2,
         {{SkinUI::kEventButtonDown, {5, 5}, 0}},
         false,
         2,
         0x0000FF},
    };
    for (const Row& row : rows) {
        TestWindow window;
        ASSERT_NE(nullptr, window.Handle());
        CButtonUI* button = new CButtonUI;
        window.Manager().AttachRoot(button);
        button->SetPos(RECT{0, 0, 20, 20});
        // statecount sets how many equal-width strips the image is divided into, as the two-strip
        // row shows.
        button->SetAttribute(L"stateimage", L"strips.bmp");
        button->SetAttribute(L"statecount", std::to_wstring(row.count).c_str());
        Feed(button, row.steps);
        if (row.disable)
            button->SetEnabled(false);
        Dib dib(20, 20, 0xFF000000);
        button->Paint(dib.Dc(), RECT{0, 0, 20, 20}, nullptr);
        // Only the RGB bits are compared; the alpha byte is masked off.
        EXPECT_EQ(row.expected, dib.Pixel(row.x, 10) & 0xFFFFFF) << row.label;
    }
}

TEST(CButtonUITest, ModalOwnerShowsTheNormalImage) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    StripImage image(10, 10, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080});
    CButtonUI* button = new CButtonUI;
    window.Manager().AttachRoot(button);
    button->SetPos(RECT{0, 0, 20, 20});
    button->SetAttribute(L"stateimage", L"strips.bmp");
    button->SetAttribute(L"statecount", L"4");
    Feed(button, {{SkinUI::kEventMouseEnter, {5, 5}, 0}});
    // Disabling the owning window, as a modal dialog does, makes the hot button paint its normal
    // red strip.
    EnableWindow(window.Handle(), FALSE);
    Dib dib(20, 20, 0xFF000000);
    button->Paint(dib.Dc(), RECT{0, 0, 20, 20}, nullptr);
    EXPECT_EQ(0xFF0000u, dib.Pixel(10, 10) & 0xFFFFFF);
}

TEST(CButtonUITest, StateColoursForTextBackgroundAndBorder) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // Font 1 is Arial at 28, bold, so WWW covers well over the 20 pixels the counts below require.
    window.Manager().AddFont(1, L"Arial", 28, true, false, false);
    CButtonUI* button = new CButtonUI;
    window.Manager().AttachRoot(button);
    button->SetPos(RECT{0, 0, 120, 40});
    button->SetText(L"WWW");
    button->SetAttribute(L"font", L"1");
    button->SetAttribute(L"textcolor", L"#FF000000");
    button->SetAttribute(L"hottextcolor", L"#FFFF0000");
    button->SetAttribute(L"hotbkcolor", L"#FF00FF00");
    button->SetAttribute(L"bordercolor", L"#FF0000FF");
    button->SetAttribute(L"hotbordercolor", L"#FFFFFF00");
    button->SetAttribute(L"bordersize", L"1");
    // Counts pixels of one RGB value inside the 1-pixel border, rows 1..38 and columns 1..118, so
    // border pixels never count as text.
    auto count = [](const Dib& dib, DWORD rgb) {
        int n = 0;
        for (int y = 1; y < 39; ++y)
            for (int x = 1; x < 119; ++x)
                n += (dib.Pixel(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
        return n;
    };
    Dib normal(120, 40);
    button->Paint(normal.Dc(), RECT{0, 0, 120, 40}, nullptr);
    // Column 0 lies on the border; pixel 3,3 lies inside it but clear of the centred text.
    EXPECT_EQ(0x0000FFu, normal.Pixel(0, 20) & 0xFFFFFF) << "border";
    EXPECT_EQ(0xFFFFFFu, normal.Pixel(3, 3) & 0xFFFFFF) << "no background colour";
    EXPECT_GT(count(normal, 0x000000), 20);
    EXPECT_EQ(0, count(normal, 0xFF0000));

    // Entering switches text, background and border to their hot colours at the next paint.
    Feed(button, {{SkinUI::kEventMouseEnter, {5, 5}, 0}});
    Dib hot(120, 40);
    button->Paint(hot.Dc(), RECT{0, 0, 120, 40}, nullptr);
    EXPECT_EQ(0xFFFF00u, hot.Pixel(0, 20) & 0xFFFFFF) << "hot border";
    EXPECT_EQ(0x00FF00u, hot.Pixel(3, 3) & 0xFFFFFF) << "hot background";
    EXPECT_GT(count(hot, 0xFF0000), 20) << "hot text colour";
}
