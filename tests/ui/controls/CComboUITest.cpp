/*
 * Checks combo selection rules, keyboard and wheel navigation, measuring and attributes, and how
 * the drop-down arrow picks its image strip. MakeCombo builds a combo as the window's root with
 * rows c0, c1 and so on, each carrying user data data0, data1 and so on, then clears the recorded
 * notifications so that only what the test itself does is compared.
 */
#include "CComboUI.h"

#include "CListElementUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CComboBoxUI;
using SkinUI::CComboUI;
using SkinUI::CListLabelElementUI;

namespace {

// Defaults to CComboUI; the arrow test passes CComboBoxUI.
template <class Combo = CComboUI> Combo* MakeCombo(TestWindow& window, int rows) {
    auto* combo = new Combo;
    combo->SetName(L"combo");
    window.Manager().AttachRoot(combo);
    for (int i = 0; i < rows; ++i) {
        auto* row = new CListLabelElementUI;
        std::wstring name = L"c" + std::to_wstring(i);
        row->SetName(name.c_str());
        row->SetText(name.c_str());
        row->SetUserData((L"data" + std::to_wstring(i)).c_str());
        row->SetFixedHeight(30);
        combo->Add(row);
    }
    // 120 wide and 30 tall, set after the rows are added.
    combo->SetPos(RECT{10, 10, 130, 40});
    window.Notifications().received.clear();
    return combo;
}

} // namespace

TEST(CComboUITest, SelectionClampsCopiesUserDataAndReportsThePrevious) {
    TestWindow window;
    CComboUI* combo = MakeCombo(window, 3);
    // 7 with three rows clamps to index 2 and copies that row's text and user data onto the combo.
    EXPECT_TRUE(combo->SelectItem(7)) << "past the end: the last row";
    EXPECT_EQ(2, combo->GetCurSel());
    EXPECT_EQ(L"data2", std::wstring(combo->GetUserData().GetData()));
    EXPECT_EQ(L"c2", std::wstring(combo->GetText().GetData()));
    // Reselecting the current row returns true but sends no notification, as the expected list
    // shows.
    EXPECT_TRUE(combo->SelectItem(2)) << "the current row again";
    EXPECT_TRUE(combo->SelectItem(0));
    // -1 returns false yet clears the selection and text and deselects the row, without a
    // notification.
    EXPECT_FALSE(combo->SelectItem(-1));
    EXPECT_EQ(-1, combo->GetCurSel());
    EXPECT_TRUE(combo->GetText().IsEmpty());
    EXPECT_FALSE(
        static_cast<SkinUI::IListItemUI*>(combo->GetItemAt(0)->GetInterface(L"ListItem"))->IsSelected());
    // wParam is the new index, lParam the previous one: -1 before the first selection.
    std::vector<Notification> expected = {{L"itemselect", L"combo", 2, static_cast<LPARAM>(-1)},
                                          {L"itemselect", L"combo", 0, 2}};
    EXPECT_EQ(expected, window.Notifications().received)
        << control_test::Describe(window.Notifications().received);
    EXPECT_FALSE(combo->UnSelectItem(0));

    combo->SelectItem(2);
    // Removing an earlier row shifts the selected index from 2 to 1.
    combo->RemoveAt(0);
    EXPECT_EQ(1, combo->GetCurSel()) << "the selection stays on its row";
    EXPECT_EQ(L"c2", std::wstring(combo->GetText().GetData()));
    combo->RemoveAll();
    EXPECT_EQ(-1, combo->GetCurSel());
}

TEST(CComboUITest, KeysAndWheelMoveTheSelection) {
    TestWindow window;
    CComboUI* combo = MakeCombo(window, 3);
    // Row 1 is disabled, so every move must jump over it.
    combo->GetItemAt(1)->SetEnabled(false);
    struct Step {
        WORD key; // 0: the wheel down
        int expected;
    };
    // Page up lands on row 0, and a wheel line down lands on row 2, the first enabled row after
    // it.
    for (Step step : {Step{VK_HOME, 0}, Step{VK_DOWN, 2}, Step{VK_UP, 0}, Step{VK_END, 2}, Step{VK_PRIOR, 0},
                      Step{0, 2}}) {
        SkinUI::TUIEvent event = step.key != 0
                                     ? MakeEvent(SkinUI::kEventKeyDown, POINT{0, 0}, 0, step.key)
                                     : MakeEvent(SkinUI::kEventScrollWheel, POINT{0, 0}, SB_LINEDOWN);
        combo->DispatchEvent(event);
        EXPECT_EQ(step.expected, combo->GetCurSel()) << "key " << step.key << " skips the disabled row";
    }
}

TEST(CComboUITest, MeasuresAFontLineAndAttributes) {
    TestWindow window;
    CComboUI* combo = MakeCombo(window, 0);
    combo->SetFixedWidth(90);
    SIZE size = combo->MeasureSize(SIZE{500, 500});
    EXPECT_EQ(90, size.cx);
    // With no rows and no fixed height, the height is the default font's tmHeight plus 12.
    EXPECT_EQ(window.Manager().GetDefaultFontInfo()->metrics.tmHeight + 12, size.cy);
    combo->SetAttribute(L"dropboxsize", L"200,80");
    // Mixed-case name, accepted as the test's inset check shows.
    combo->SetAttribute(L"DropBoxInset", L"1,2,3,4");
    combo->SetAttribute(L"itemselectedbkcolor", L"#FF010203");
    combo->SetAttribute(L"scrollselect", L"false");
    combo->SetAttribute(L"align", L"right");
    EXPECT_EQ(200, combo->GetDropBoxSize().cx);
    EXPECT_EQ(80, combo->GetDropBoxSize().cy);
    EXPECT_EQ(2, combo->GetDropBoxInset().top);
    EXPECT_EQ(0xFF010203u, combo->GetListInfo()->selectedBkColor);
    EXPECT_FALSE(combo->IsScrollSelect());
    // align right keeps the vertical centring.
    EXPECT_EQ(static_cast<UINT>(DT_RIGHT | DT_VCENTER), combo->GetTextStyle());
    EXPECT_EQ(static_cast<UINT>(DT_VCENTER), CComboUI().GetListInfo()->textStyle) << "a combo's rows centre";
}

TEST(CComboUITest, ArrowTakesItsStateFromTheStrip) {
    TestWindow window;
    auto* combo = MakeCombo<CComboBoxUI>(window, 1);
    // A 100x20 source; the arrow width comes out as 20.
    combo->SetAttribute(L"arrowimage", L"file='arrow.png' source='0,0,100,20'");
    SkinUI::TUIEvent enter = MakeEvent(SkinUI::kEventMouseEnter, POINT{20, 20});
    combo->DispatchEvent(enter);
    Dib dib(200, 60);
    combo->Paint(dib.Dc(), RECT{0, 0, 200, 60}, nullptr);
    EXPECT_EQ(20, combo->GetArrowWidth());
    // The hot state uses the source slice 20..40, and dest is in the combo's own coordinates: its
    // 120-wide box ends at 120 and the arrow spans its full 30 rows.
    EXPECT_EQ(L"file='arrow.png' source='20,0,40,20' dest='100,0,120,30'",
              std::wstring(combo->GetArrowDrawn().GetData()))
        << "the hot arrow at the right end, 20 wide";

    TestWindow other;
    auto* plain = MakeCombo<CComboBoxUI>(other, 1);
    plain->SetAttribute(L"arrowimage", L"file='arrow.png'");
    plain->Paint(dib.Dc(), RECT{0, 0, 200, 60}, nullptr);
    EXPECT_TRUE(plain->GetArrowDrawn().IsEmpty()) << "no quoted source: nothing drawn";
}
