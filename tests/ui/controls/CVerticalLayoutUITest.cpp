/*
 * Checks where vertical and horizontal layouts place their children. RunCases builds a fresh
 * layout for each table row from attribute strings, adds plain controls as children, sets the
 * layout's position and compares each child's rectangle, tracing the row label on failure. Other
 * tests cover a minimum height that overflows into a scroll bar, controls that report their own
 * size through MeasureSize, and dragging a layout's separator strip with the DPI scale set to 144,
 * treated as 150 percent.
 */
#include "CVerticalLayoutUI.h"

#include "CDpiScaler.h"
#include "CHorizontalLayoutUI.h"
#include "CScrollBarUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::MakeEvent;
using control_test::TestWindow;
using SkinUI::CControlUI;
using SkinUI::CHorizontalLayoutUI;
using SkinUI::CVerticalLayoutUI;

namespace {

// A control that wants a measured size, as a label does.
class MeasuredControl : public CControlUI {
public:
    explicit MeasuredControl(SIZE wanted) : wanted_(wanted) {}
    // Returns the same size whatever room is offered.
    SIZE MeasureSize(SIZE) override { return wanted_; }

private:
    SIZE wanted_;
};

struct LayoutCase {
    const char* label;
    const wchar_t* layout;                 // attributes of the layout
    std::vector<const wchar_t*> children;  // attributes of each child
    std::vector<RECT> expected;            // each child's rectangle
};

// Layout is the layout class under test; each child is allocated with new and handed to the layout
// by Add, and only as many children are checked as the row has expected rectangles.
template <class Layout> void RunCases(const std::vector<LayoutCase>& cases, RECT position) {
    for (const LayoutCase& row : cases) {
        SCOPED_TRACE(row.label);
        Layout layout;
        layout.ApplyAttributeList(row.layout);
        for (const wchar_t* attributes : row.children) {
            CControlUI* child = new CControlUI;
            child->ApplyAttributeList(attributes);
            layout.Add(child);
        }
        layout.SetPos(position);
        for (size_t i = 0; i < row.expected.size(); ++i) {
            RECT pos = layout.GetItemAt(static_cast<int>(i))->GetPos();
            const RECT& want = row.expected[i];
            // On a mismatch the message prints the actual left, top, right and bottom.
            EXPECT_TRUE(EqualRect(&pos, &want))
                << "child " << i << ": " << pos.left << "," << pos.top << "," << pos.right << "," << pos.bottom;
        }
    }
}

} // namespace

// Worked on 200 by 100. Fixed heights 20 and 30 leave 50 for the stretching child, and child
// padding 5 adds two gaps, leaving 40. Two fixed 20s centred leave 30 above. Inset 10 with padding
// 5,3,5,2 puts the first child at 15,13 to 185,33, and the next starts 2 below it. A 50-wide child
// aligned right with right padding 4 ends at 196. Minheight 70 overrides the 50 the child would
// share, leaving 30.
TEST(CVerticalLayoutUITest, StackingTable) {
    const std::vector<LayoutCase> cases = {
        {"fixed and one stretching", L"", {L"height=\"20\"", L"height=\"30\"", L""},
         {{0, 0, 200, 20}, {0, 20, 200, 50}, {0, 50, 200, 100}}},
        {"child padding", L"childpadding=\"5\"", {L"height=\"20\"", L"height=\"30\"", L""},
         {{0, 0, 200, 20}, {0, 25, 200, 55}, {0, 60, 200, 100}}},
        {"two stretching share 101", L"", {L"", L""}, {{0, 0, 200, 50}, {0, 50, 200, 101}}},
        {"vcenter without stretching", L"childvalign=\"vcenter\"", {L"height=\"20\"", L"height=\"20\""},
         {{0, 30, 200, 50}, {0, 50, 200, 70}}},
        {"bottom without stretching", L"childvalign=\"bottom\"", {L"height=\"20\""}, {{0, 80, 200, 100}}},
        {"inset and padding", L"inset=\"10,10,10,10\"", {L"height=\"20\" padding=\"5,3,5,2\"", L""},
         {{15, 13, 185, 33}, {10, 35, 190, 90}}},
        {"centred width", L"childalign=\"center\"", {L"height=\"20\" width=\"50\""}, {{75, 0, 125, 20}}},
        {"right aligned", L"childalign=\"right\"", {L"height=\"20\" width=\"50\" padding=\"0,0,4,0\""},
         {{146, 0, 196, 20}}},
        {"minimum beats the share", L"", {L"minheight=\"70\"", L""}, {{0, 0, 200, 70}, {0, 70, 200, 100}}},
        {"float takes no part", L"", {L"float=\"true\" pos=\"5,5,25,25\"", L""},
         {{5, 5, 25, 25}, {0, 0, 200, 100}}},
        {"hidden child skipped", L"", {L"visible=\"false\" height=\"40\"", L""},
         {{0, 0, 0, 0}, {0, 0, 200, 100}}},
    };
    // Two stretching children share 101 pixels.
    std::vector<LayoutCase> odd = {cases[2]};
    // At 101 pixels the two stretching children get 50 and 51, so the leftover pixel goes to the
    // last one.
    RunCases<CVerticalLayoutUI>(odd, RECT{0, 0, 200, 101});
    std::vector<LayoutCase> rest(cases.begin(), cases.end());
    // Index 2 is the 101-pixel row already run above; the remaining rows use a 100-pixel layout.
    rest.erase(rest.begin() + 2);
    RunCases<CVerticalLayoutUI>(rest, RECT{0, 0, 200, 100});
}

// A child whose minimum height of 150 exceeds the 100-pixel layout keeps its 150 and makes the
// vertical scroll bar visible.
TEST(CVerticalLayoutUITest, MinimumOverflowShowsTheBar) {
    CVerticalLayoutUI layout;
    layout.SetAttribute(L"vscrollbar", L"true");
    CControlUI* big = new CControlUI;
    big->SetMinHeight(150);
    layout.Add(big);
    layout.SetPos(RECT{0, 0, 100, 100});
    EXPECT_TRUE(layout.GetVerticalScrollBar()->IsVisible());
    EXPECT_EQ(150, big->GetHeight());
}

// The vertical layout keeps the measured 18 pixels instead of stretching its only child to 100.
TEST(CVerticalLayoutUITest, MeasuredChildKeepsItsHeight) {
    CVerticalLayoutUI vertical;
    MeasuredControl* label = new MeasuredControl(SIZE{0, 18});
    vertical.Add(label);
    vertical.SetPos(RECT{0, 0, 100, 100});
    EXPECT_EQ(18, label->GetHeight());

    CHorizontalLayoutUI horizontal;
    horizontal.SetAttribute(L"inset", L"0,5,0,5");
    MeasuredControl* other = new MeasuredControl(SIZE{30, 18});
    horizontal.Add(other);
    horizontal.SetPos(RECT{0, 0, 100, 50});
    EXPECT_EQ(30, other->GetWidth());
    // The measured height 18 is not kept here: 50 minus the 5-pixel top and bottom insets gives
    // 40.
    EXPECT_EQ(40, other->GetHeight()) << "a horizontal layout fills the inner height";
}

// Worked on 100 by 60. Two 20-wide children centred leave 30 on the left. With insets of 10 top
// and bottom the inner height is 40, and a 20-high child centres at 20 to 40 whatever its top and
// bottom padding, though its left padding of 10 still moves it to x 10. Bottom alignment subtracts
// a bottom padding of 5 from 60, giving 35 to 55.
TEST(CHorizontalLayoutUITest, StackingTable) {
    const std::vector<LayoutCase> cases = {
        {"fixed and one stretching", L"", {L"width=\"20\"", L"width=\"30\"", L""},
         {{0, 0, 20, 60}, {20, 0, 50, 60}, {50, 0, 100, 60}}},
        {"child padding", L"childpadding=\"5\"", {L"width=\"20\"", L"width=\"30\"", L""},
         {{0, 0, 20, 60}, {25, 0, 55, 60}, {60, 0, 100, 60}}},
        {"centred without stretching", L"childalign=\"center\"", {L"width=\"20\"", L"width=\"20\""},
         {{30, 0, 50, 60}, {50, 0, 70, 60}}},
        {"right without stretching", L"childalign=\"right\"", {L"width=\"20\""}, {{80, 0, 100, 60}}},
        {"vcenter ignores paddings", L"inset=\"0,10,0,10\" childvalign=\"vcenter\"",
         {L"width=\"20\" height=\"20\" padding=\"10,10,10,10\""}, {{10, 20, 30, 40}}},
        {"bottom", L"childvalign=\"bottom\"", {L"width=\"20\" height=\"20\" padding=\"0,0,0,5\""},
         {{0, 35, 20, 55}}},
        {"float takes no part", L"", {L"float=\"true\" pos=\"5,5,25,25\"", L""}, {{5, 5, 25, 25}, {0, 0, 100, 60}}},
    };
    RunCases<CHorizontalLayoutUI>(cases, RECT{0, 0, 100, 60});
}

// A splitter strip dragged at 150 percent: the layout follows the mouse, and
// its stored height stays in layout units so the next layout does not grow it.
TEST(CVerticalLayoutUITest, SeparatorDragAtHighDpi) {
    // With the scale at 144 the 100-unit panel is laid out at 150 pixels, which the assertion
    // below relies on.
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    window.Manager().GetDpiScaler()->SetScale(144);
    CVerticalLayoutUI* root = new CVerticalLayoutUI;
    window.Manager().AttachRoot(root);
    CVerticalLayoutUI* panel = new CVerticalLayoutUI;
    panel->ApplyAttributeList(L"height=\"100\" sepheight=\"4\" sepimm=\"true\"");
    root->Add(panel);
    root->Add(new CControlUI);
    root->SetPos(RECT{0, 0, 300, 600});
    ASSERT_EQ(150, panel->GetHeight());
    EXPECT_EQ(CControlUI::kFlagSetCursor, panel->GetControlFlags());

    // The strip is the panel's last 4 pixels, 146 to 150, so the press at y 148 lands on it.
    RECT strip = panel->GetSeparatorRect(false);
    EXPECT_EQ(146, strip.top);
    SkinUI::TUIEvent down = MakeEvent(SkinUI::kEventButtonDown, {10, 148});
    panel->DispatchEvent(down);
    // Three moves of 10 pixels each, 30 in all; with sepimm set the size follows each move, and
    // the root is laid out again after each one.
    for (int y = 158; y <= 178; y += 10) {
        SkinUI::TUIEvent move = MakeEvent(SkinUI::kEventMouseMove, {10, y});
        panel->DispatchEvent(move);
        root->SetPos(root->GetPos());
    }
    SkinUI::TUIEvent up = MakeEvent(SkinUI::kEventButtonUp, {10, 178});
    panel->DispatchEvent(up);
    root->SetPos(root->GetPos());
    EXPECT_EQ(180, panel->GetHeight()) << "30 pixels more, not 30 scaled again";
    // Laying out once more must not scale the stored height again.
    root->SetPos(root->GetPos());
    EXPECT_EQ(180, panel->GetHeight()) << "another layout keeps the height";
}

TEST(CHorizontalLayoutUITest, SeparatorDragAtTheLeftEdgeHonoursTheMaximum) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    window.Manager().GetDpiScaler()->SetScale(144);
    CHorizontalLayoutUI* root = new CHorizontalLayoutUI;
    window.Manager().AttachRoot(root);
    root->Add(new CControlUI);
    CHorizontalLayoutUI* side = new CHorizontalLayoutUI;
    // The negative sepwidth puts the strip on the panel's left edge, where the press at x 451
    // lands; width 100 and maxwidth 120 become 150 and 180 pixels.
    side->ApplyAttributeList(L"width=\"100\" maxwidth=\"120\" sepwidth=\"-4\"");
    root->Add(side);
    root->SetPos(RECT{0, 0, 600, 300});
    // In the 600-pixel row the stretching first child takes 450, so the side panel spans 450 to
    // 600.
    ASSERT_EQ(150, side->GetWidth());
    ASSERT_EQ(450, side->GetX());

    SkinUI::TUIEvent down = MakeEvent(SkinUI::kEventButtonDown, {451, 10});
    side->DispatchEvent(down);
    // Without immediate mode the drag shows an overlay strip until release.
    SkinUI::TUIEvent move = MakeEvent(SkinUI::kEventMouseMove, {411, 10});
    side->DispatchEvent(move);
    EXPECT_EQ(150, side->GetWidth()) << "not resized before the release";
    // Dragging from 451 to 351 would widen the panel by 100 pixels to 250, but maxwidth 120 caps
    // it at 180.
    SkinUI::TUIEvent further = MakeEvent(SkinUI::kEventMouseMove, {351, 10});
    side->DispatchEvent(further);
    SkinUI::TUIEvent up = MakeEvent(SkinUI::kEventButtonUp, {351, 10});
    side->DispatchEvent(up);
    root->SetPos(root->GetPos());
    EXPECT_EQ(180, side->GetWidth()) << "held at its maximum, 120 at 150 percent";
}
