/*
 * Tests for the extended list. They build a three-column list from markup, drive its header items
 * and rows with synthetic mouse events or direct calls, and check check-box state, notifications,
 * the placement and write-back of the in-place editor and combo, separator drags and paint
 * results. The fixture registers the control classes, builds and attaches the tree, adds the list
 * as a notifier, positions it and fills every cell. It then clears the notification log, so each
 * test sees only the events it causes itself.
 */
#include "CListExUI.h"

#include "CComboUI.h"
#include "CDrawEngine.h"
#include "CLayoutBuilder.h"
#include "CListElementUI.h"
#include "CRichEditUI.h"
#include "CVerticalLayoutUI.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::OfType;
using control_test::StripImage;
using control_test::TestWindow;
using SkinUI::CListContainerHeaderItemUI;
using SkinUI::CListExUI;
using SkinUI::CListTextExtElementUI;
using SkinUI::TListCheckBox;

namespace {

// Columns: 0 checkable and editable (x 0..100), 1 editable (100..200),
// 2 checkable and comboable (200..300); a 24-pixel header, three 30-pixel
// rows below it.
const wchar_t kList[] =
    L"<Window><ListEx name=\"list\" bkcolor=\"#FFFFFFFF\" itemtextpadding=\"4,0,4,0\">"
    L"<ListHeader height=\"24\">"
    L"<ListContainerHeaderItem name=\"h0\" width=\"100\" text=\"Name\" checkable=\"true\" editable=\"true\" "
    L"checkboxwidth=\"12\" checkboxheight=\"12\"/>"
    L"<ListContainerHeaderItem name=\"h1\" width=\"100\" text=\"Path\" editable=\"true\"/>"
    L"<ListContainerHeaderItem name=\"h2\" width=\"100\" text=\"Kind\" checkable=\"true\" comboable=\"true\" "
    L"checkboxwidth=\"12\" checkboxheight=\"12\"/>"
    L"</ListHeader>"
    L"<ListTextExtElement name=\"r0\" height=\"30\" checkboxwidth=\"12\" checkboxheight=\"12\"/>"
    L"<ListTextExtElement name=\"r1\" height=\"30\" checkboxwidth=\"12\" checkboxheight=\"12\"/>"
    L"<ListTextExtElement name=\"r2\" height=\"30\" checkboxwidth=\"12\" checkboxheight=\"12\"/>"
    L"</ListEx></Window>";

// The default position puts the list's top-left corner at (10,20), so screen coordinates are
// offset from the column layout. For example, column 1 spans x 110 to 210 on screen rather than
// 100 to 200.
struct ListExFixture {
    explicit ListExFixture(RECT pos = RECT{10, 20, 310, 220}) {
        // The classes are registered before the builder parses kList, because the tags in that
        // markup name them.
        SkinUI::RegisterControlClasses();
        SkinUI::CLayoutBuilder builder;
        SkinUI::CControlUI* root = builder.Create(kList, nullptr, nullptr, &window.Manager());
        window.Manager().AttachRoot(root);
        // The cast relies on the built root being the ListEx element itself;
        // ClassesAnswerTheirNames confirms its class.
        list = static_cast<CListExUI*>(root);
        // As a notifier, the list receives what its rows, header and combo send. That is how a
        // header check reaches the rows and a combo selection is written back.
        // RowsAndHeaderWithoutTheListAsNotifierOnlyReport removes it to show what happens without
        // this.
        window.Manager().AddNotifier(list);
        list->SetPos(pos);
        // Each of the nine cells gets a distinct text "r<row>c<column>", so row 1, column 2 holds
        // "r1c2". The tests compare write-backs against these texts.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                Row(r)->SetText(c, (L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c)).c_str());
        }
        // The setup above may already have produced notifications; clearing them makes Received
        // count only the test's own events.
        window.Notifications().received.clear();
    }
    // The cast is valid only for items that really are CListTextExtElementUI, meaning the three
    // markup rows or rows added as that type.
    CListTextExtElementUI* Row(int i) { return static_cast<CListTextExtElementUI*>(list->GetItemAt(i)); }
    CListContainerHeaderItemUI* Header(int i) {
        return static_cast<CListContainerHeaderItemUI*>(list->GetHeader()->GetItemAt(i));
    }
    // The integer midpoint of a rectangle, so {0,0,12,12} gives {6,6}. It is used to hit the
    // middle of check boxes and links.
    static POINT Centre(const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }
    // A press and release at the point, as the window delivers them.
    static void Click(SkinUI::CControlUI* control, POINT at) {
        // The four events are sent to the control at one point, in the order enter, move, down,
        // up. A check box toggles only when both the press and the release land inside it, as the
        // press-and-leave step in HeaderAndRowChecksKeepInStep shows.
        for (int type : {SkinUI::kEventMouseEnter, SkinUI::kEventMouseMove, SkinUI::kEventButtonDown,
                         SkinUI::kEventButtonUp}) {
            SkinUI::TUIEvent event = MakeEvent(type, at);
            control->HandleEvent(event);
        }
    }
    // Encodes the check state as one string: "H" or "-" for each of the three header items, a
    // space, then "x" or "." for each row. For example, "--H xxx" means only header item 2 is
    // checked and all three rows are checked.
    std::wstring Checks() {
        std::wstring marks;
        for (int i = 0; i < 3; ++i)
            marks += Header(i)->IsChecked() ? L'H' : L'-';
        marks += L' ';
        for (int i = 0; i < list->GetCount(); ++i)
            marks += Row(i)->IsChecked() ? L'x' : L'.';
        return marks;
    }
    // The list's in-place editor, viewed as a rich edit. Tests call this only after
    // ShowInPlaceEditor or a click has opened it.
    SkinUI::CRichEditUI* Edit() { return static_cast<SkinUI::CRichEditUI*>(list->GetInPlaceEdit()); }
    std::vector<Notification> Received(const wchar_t* type) {
        return OfType(window.Notifications().received, type);
    }

    TestWindow window;
    CListExUI* list = nullptr;
};

} // namespace

// Interface lookup ignores case ("LISTCONTAINERHEADERITEM", "listtextexelement"). "listex" answers
// the IListUI view of the list, "List" answers the list itself, and a row also answers "ListItem".
TEST(CListExUITest, ClassesAnswerTheirNames) {
    ListExFixture f;
    EXPECT_STREQ(L"XListUI", f.list->GetClass());
    EXPECT_EQ(static_cast<SkinUI::IListUI*>(f.list), f.list->GetInterface(L"listex"));
    EXPECT_EQ(f.list, f.list->GetInterface(L"List")) << "other names reach the list";
    EXPECT_STREQ(L"ListContainerHeaderItem", f.Header(0)->GetClass());
    EXPECT_EQ(f.Header(0), f.Header(0)->GetInterface(L"LISTCONTAINERHEADERITEM"));
    EXPECT_STREQ(L"ListTextExElementUI", f.Row(0)->GetClass());
    EXPECT_EQ(f.Row(0), f.Row(0)->GetInterface(L"listtextexelement"));
    EXPECT_NE(nullptr, f.Row(0)->GetInterface(L"ListItem"));
    EXPECT_EQ(3, f.list->GetCount());
}

// Each case builds a fresh header item, sets one attribute and tests one predicate. The table pins
// several rules: "dragable" takes "TRUE" but not "yes", attribute names ignore case ("EDITABLE"),
// and a negative check-box width is stored as 0. The last lines check the defaults of an untouched
// item: centred, vertically centred single-line text and a minimum width of 16.
TEST(CListExUITest, HeaderItemAttributes) {
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        bool (*holds)(CListContainerHeaderItemUI&);
    };
    const Case cases[] = {
        {L"dragable", L"TRUE", [](CListContainerHeaderItemUI& h) { return h.IsDragable(); }},
        {L"dragable", L"yes", [](CListContainerHeaderItemUI& h) { return !h.IsDragable(); }},
        {L"align", L"left",
         [](CListContainerHeaderItemUI& h) { return (h.GetTextStyle() & DT_CENTER) == 0; }},
        {L"align", L"right",
         [](CListContainerHeaderItemUI& h) { return (h.GetTextStyle() & (DT_RIGHT | DT_CENTER)) != 0; }},
        {L"endellipsis", L"True",
         [](CListContainerHeaderItemUI& h) { return (h.GetTextStyle() & DT_END_ELLIPSIS) != 0; }},
        {L"textcolor", L"#FF112233",
         [](CListContainerHeaderItemUI& h) { return h.GetTextColor() == 0xFF112233; }},
        {L"textpadding", L"1,2,3,4",
         [](CListContainerHeaderItemUI& h) {
             RECT p = h.GetTextPadding();
             return p.left == 1 && p.top == 2 && p.right == 3 && p.bottom == 4;
         }},
        {L"EDITABLE", L"true", [](CListContainerHeaderItemUI& h) { return h.IsEditable(); }},
        {L"comboable", L"true", [](CListContainerHeaderItemUI& h) { return h.IsComboable(); }},
        {L"checkable", L"true", [](CListContainerHeaderItemUI& h) { return h.IsCheckable(); }},
        {L"checkboxwidth", L"15", [](CListContainerHeaderItemUI& h) { return h.checkBox_.width == 15; }},
        {L"checkboxwidth", L"-3", [](CListContainerHeaderItemUI& h) { return h.checkBox_.width == 0; }},
        {L"checkboxforeimage", L"fore.png",
         [](CListContainerHeaderItemUI& h) {
             return h.checkBox_.images[TListCheckBox::kFore] == L"fore.png";
         }},
        {L"text", L"Base", [](CListContainerHeaderItemUI& h) { return h.GetText() == L"Base"; }},
    };
    // A new item per case keeps one attribute from affecting the next case's predicate.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.name) << "=" << std::wstring(c.value));
        CListContainerHeaderItemUI item;
        item.SetAttribute(c.name, c.value);
        EXPECT_TRUE(c.holds(item));
    }
    CListContainerHeaderItemUI item;
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), item.GetTextStyle());
    EXPECT_EQ(16, item.GetMinWidth());
}

// The column queries read the header items of kList: column 2 is comboable but not editable.
// Column 3 has no header item and is answered with false.
TEST(CListExUITest, ColumnsAnswerFromTheirHeaderItems) {
    ListExFixture f;
    EXPECT_TRUE(f.list->IsColumnEditable(0, 0));
    EXPECT_TRUE(f.list->IsColumnEditable(1, 0));
    EXPECT_FALSE(f.list->IsColumnEditable(2, 0));
    EXPECT_TRUE(f.list->IsColumnCombo(2, 0));
    EXPECT_TRUE(f.list->IsColumnCheckable(0));
    EXPECT_FALSE(f.list->IsColumnCheckable(1));
    EXPECT_TRUE(f.list->IsColumnCheckable(2));
    EXPECT_FALSE(f.list->IsColumnCheckable(3)) << "no such header item";
}

// The header's box checks every row; one row cleared clears the header; the
// last row checked checks it again.
TEST(CListExUITest, HeaderAndRowChecksKeepInStep) {
    // After setup, no header item and no row is checked.
    ListExFixture f;
    ASSERT_EQ(L"--- ...", f.Checks());
    // Clicking the check box of header item 2 checks that item and every row. It sends one
    // listheaditemchecked carrying column 2 in wParam and 1 (checked) in lParam, plus one
    // listheaderclick for the press on the item.
    ListExFixture::Click(f.Header(2), ListExFixture::Centre(f.Header(2)->GetCheckBoxRect()));
    EXPECT_EQ(L"--H xxx", f.Checks());
    std::vector<Notification> expected = {{L"listheaditemchecked", L"h2", 2, 1}};
    EXPECT_EQ(expected, f.Received(L"listheaditemchecked"));
    EXPECT_TRUE(f.Received(L"listheaderclick").size() == 1u) << "the press on the item itself";

    // Row 1's box in column 2 must exist, because column 2 is checkable; an empty rectangle would
    // make the clicks below miss.
    const RECT box = f.Row(1)->GetCheckBoxRect(2);
    ASSERT_FALSE(IsRectEmpty(&box));
    // Clearing one row also clears the header item: "--- x.x". The row reports MAKEWPARAM(row 1,
    // column 2) with lParam 0, meaning unchecked.
    ListExFixture::Click(f.Row(1), ListExFixture::Centre(box));
    EXPECT_EQ(L"--- x.x", f.Checks());
    expected = {{L"listitemchecked", L"r1", MAKEWPARAM(1, 2), 0}};
    EXPECT_EQ(expected, f.Received(L"listitemchecked"));

    // Checking the last unchecked row again makes all three rows checked, so header item 2 is
    // checked once more.
    ListExFixture::Click(f.Row(1), ListExFixture::Centre(box));
    EXPECT_EQ(L"--H xxx", f.Checks());

    // A press that leaves the box before the release changes nothing.
    for (int type : {SkinUI::kEventButtonDown, SkinUI::kEventButtonUp}) {
        SkinUI::TUIEvent event =
            MakeEvent(type, type == SkinUI::kEventButtonDown ? ListExFixture::Centre(box)
                                                             : POINT{box.right + 40, box.top});
        f.Row(1)->HandleEvent(event);
    }
    EXPECT_EQ(L"--H xxx", f.Checks());
    // Even without a toggle, the release outside the box must drop the captured and pushed bits
    // the press set.
    EXPECT_EQ(0u, f.Row(1)->GetCheckState() & (TListCheckBox::kCaptured | TListCheckBox::kPushed));
}

// Once the list is no longer a notifier, a header check changes only the header item ("H-- ...")
// and leaves the rows alone. The item still sends its listheaditemchecked once.
TEST(CListExUITest, RowsAndHeaderWithoutTheListAsNotifierOnlyReport) {
    ListExFixture f;
    f.window.Manager().RemoveNotifier(f.list);
    ListExFixture::Click(f.Header(0), ListExFixture::Centre(f.Header(0)->GetCheckBoxRect()));
    EXPECT_EQ(L"H-- ...", f.Checks());
    EXPECT_EQ(1u, f.Received(L"listheaditemchecked").size());
}

// Every checkable column of a row shows its box, the others none.
TEST(CListExUITest, EveryCheckableColumnPaintsABox) {
    // The list is placed at the origin so that the cell coordinates equal DIB pixel coordinates.
    StripImage image(12, 12, {0xFF0000});
    ListExFixture f(RECT{0, 0, 300, 200});
    for (int i = 0; i < 3; ++i)
        f.Row(i)->SetAttribute(L"checkboxnormalimage", L"strips.bmp");
    Dib dib(300, 200);
    RECT row = f.Row(0)->GetPos();
    f.Row(0)->Paint(dib.Dc(), row, nullptr);
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        // The expected box starts 6 pixels into its column and is 12 high, centred on the row. For
        // example, column 2 gives left 206 and top equal to the row's middle minus 6.
        RECT box = f.Row(0)->GetCheckBoxRect(column);
        if (column == 1) {
            EXPECT_TRUE(IsRectEmpty(&box));
            // Column 1 is not checkable. It has no box rectangle, and the pixel where a box would
            // be is not the box colour.
            EXPECT_NE(0xFFFF0000, dib.Pixel(100 + 12, (row.top + row.bottom) / 2));
            continue;
        }
        EXPECT_EQ(column * 100 + 6, box.left);
        EXPECT_EQ((row.top + row.bottom) / 2 - 6, box.top);
        POINT centre = ListExFixture::Centre(box);
        // The alpha byte is ORed in, so the comparison ignores whatever alpha the paint left in
        // the pixel.
        EXPECT_EQ(0xFFFF0000u, dib.Pixel(centre.x, centre.y) | 0xFF000000u);
    }
}

TEST(CListExUITest, RowTextsArePaddedToTheColumnsAndStoredOnChange) {
    ListExFixture f;
    // Before the row belongs to a list, SetText is ignored and GetText gives nullptr. After Add,
    // an index past the three columns (3) is ignored, nullptr clears a cell, and an empty string
    // is kept as empty rather than null.
    auto* row = new CListTextExtElementUI;
    row->SetText(0, L"lost");
    EXPECT_EQ(nullptr, row->GetText(0)) << "no owner list yet";
    f.list->Add(row);
    row->SetText(1, L"one");
    row->SetText(3, L"outside");
    row->SetText(0, nullptr);
    EXPECT_EQ(nullptr, row->GetText(0));
    EXPECT_STREQ(L"one", row->GetText(1));
    EXPECT_EQ(nullptr, row->GetText(3));
    row->SetText(1, L"");
    EXPECT_STREQ(L"", row->GetText(1));
}

TEST(CListExUITest, EditorOpensOnTheCellAndWritesBackWhenItLosesTheFocus) {
    ListExFixture f;
    // The cell is given in list coordinates. The editor lands offset by the list position (10,20):
    // {101,55} becomes {111,75}.
    RECT cell = {101, 55, 199, 83};
    f.list->ShowInPlaceEditor(1, 1, cell, L"r1c1");
    SkinUI::CRichEditUI* edit = f.Edit();
    ASSERT_NE(nullptr, edit);
    EXPECT_STREQ(L"ListEx_Edit", edit->GetName().GetData());
    EXPECT_TRUE(edit->IsVisible());
    RECT expected = {111, 75, 209, 103};
    EXPECT_TRUE(EqualRect(&expected, &edit->GetPos())) << edit->GetPos().left << "," << edit->GetPos().top;
    EXPECT_STREQ(L"r1c1", edit->GetText().GetData());
    EXPECT_EQ(edit, f.window.Manager().GetFocus());
    EXPECT_EQ(1, f.list->GetEditRow());
    EXPECT_EQ(1, f.list->GetEditColumn());
    // The editor's top padding centres one line in the 28-pixel cell height (83 - 55). For
    // example, text 16 pixels high gives a padding of (28 - 16) / 2 = 6.
    SIZE ttt = {};
    HDC dc = f.window.Manager().GetPaintDC();
    ttt = SkinUI::CDrawEngine::MeasureText(dc, &f.window.Manager(), L"TTT", -1);
    EXPECT_EQ((28 - ttt.cy) / 2, edit->GetTextPadding().top);

    // Moving the focus to the list ends the edit. The typed text is written to cell (1,1) only,
    // the editor is hidden and the edit row returns to -1.
    edit->SetText(L"changed");
    f.list->SetFocus();
    EXPECT_STREQ(L"changed", f.Row(1)->GetText(1));
    EXPECT_STREQ(L"r0c1", f.Row(0)->GetText(1));
    EXPECT_FALSE(edit->IsVisible());
    EXPECT_EQ(-1, f.list->GetEditRow());
}

TEST(CListExUITest, ClickOnAnEditableCellOfTheFocusedRowOpensTheEditor) {
    ListExFixture f;
    // x = 150 lies in column 1, which is editable. The row gets the focus first, because the click
    // opens the editor only on the focused row.
    RECT row = f.Row(2)->GetPos();
    POINT at = {150, (row.top + row.bottom) / 2};
    f.Row(2)->SetFocus();
    ListExFixture::Click(f.Row(2), at);
    SkinUI::CRichEditUI* edit = f.Edit();
    EXPECT_TRUE(edit->IsVisible());
    EXPECT_EQ(2, f.list->GetEditRow());
    EXPECT_EQ(1, f.list->GetEditColumn());
    // The cell inside the list's item padding, less a pixel each side.
    RECT expected = {10 + 100 + 4 + 1, row.top + 1, 10 + 200 - 4 - 1, row.bottom - 1};
    EXPECT_TRUE(EqualRect(&expected, &edit->GetPos()));
    EXPECT_STREQ(L"r2c1", edit->GetText().GetData());

    // A column neither editable nor comboable hides it.
    f.list->ShowInPlaceEditor(2, 5, RECT{0, 0, 10, 10}, L"x");
    EXPECT_FALSE(edit->IsVisible());
}

TEST(CListExUITest, ButtonDownAndWheelHideTheEditorAndMoveTheComboAway) {
    // A fresh fixture for each event type means the second pass does not start from the state the
    // first pass left.
    for (int type : {SkinUI::kEventButtonDown, SkinUI::kEventScrollWheel}) {
        SCOPED_TRACE(type);
        ListExFixture f;
        f.list->ShowInPlaceEditor(0, 0, RECT{1, 25, 99, 53}, L"r0c0");
        f.Edit()->SetText(L"typed");
        SkinUI::TUIEvent event = MakeEvent(type, POINT{50, 150});
        // The event goes to the list itself. The editor loses the focus, which writes "typed"
        // back, and is then hidden and moved to an empty rectangle.
        f.list->HandleEvent(event);
        EXPECT_FALSE(f.Edit()->IsVisible());
        EXPECT_TRUE(IsRectEmpty(&f.Edit()->GetPos()));
        EXPECT_STREQ(L"typed", f.Row(0)->GetText(0)) << "written back as the editor lost the focus";
    }
}

namespace {

// Records the (row, column) of each fill as MAKEWPARAM and adds a single "Archive" choice, so the
// combo's count shows whether old choices are removed.
struct Filler : SkinUI::IListExComboFiller {
    void FillCombo(SkinUI::CComboBoxUI* combo, int row, int column) override {
        calls.push_back(MAKEWPARAM(row, column));
        auto* choice = new SkinUI::CListLabelElementUI;
        choice->SetText(L"Archive");
        combo->Add(choice);
    }
    std::vector<WPARAM> calls;
};

} // namespace

TEST(CListExUITest, ComboOpensFilledOnItsCellAndItsSelectionWritesBack) {
    ListExFixture f;
    Filler filler;
    f.list->SetComboFiller(&filler);
    // Column 2 is comboable, so the combo opens instead of the text editor. Its rectangle is
    // offset by the list position just like the editor's.
    f.list->ShowInPlaceEditor(1, 2, RECT{201, 55, 299, 83}, L"r1c2");
    auto* combo = static_cast<SkinUI::CComboBoxUI*>(f.list->GetInPlaceCombo());
    ASSERT_NE(nullptr, combo);
    EXPECT_STREQ(L"ListEx_Combo", combo->GetName().GetData());
    EXPECT_EQ(std::vector<WPARAM>{MAKEWPARAM(1, 2)}, filler.calls);
    EXPECT_EQ(1, combo->GetCount());
    RECT expected = {211, 75, 309, 103};
    // A second show on the same cell calls the filler again, yet the count stays at 1, so the
    // combo is emptied before each fill.
    f.list->ShowInPlaceEditor(1, 2, RECT{201, 55, 299, 83}, L"r1c2");
    EXPECT_TRUE(EqualRect(&expected, &combo->GetPos()));
    EXPECT_EQ(1, combo->GetCount()) << "emptied before it is filled again";

    combo->SelectItem(0);
    // The combo's listitemselect reaches the list as a notifier. The list writes the chosen text
    // "Archive" into cell (1,2) and moves the combo to an empty rectangle.
    f.window.Manager().SendNotify(combo, L"listitemselect", 0, 0);
    EXPECT_STREQ(L"Archive", f.Row(1)->GetText(2));
    EXPECT_TRUE(IsRectEmpty(&combo->GetPos()));
}

// Rows that come and go while a cell is edited: the edit follows its row, and
// a removed row takes the edit with it and nothing is written anywhere.
TEST(CListExUITest, EditFollowsItsRowAndEndsWithIt) {
    ListExFixture f;
    f.list->ShowInPlaceEditor(2, 1, RECT{101, 85, 199, 113}, L"r2c1");
    f.Edit()->SetText(L"kept");
    // Removing row 0, which lies above the edited row 2, shifts the edit to row 1. The write-back
    // then lands on that same row, and the row that moved up keeps "r1c1".
    ASSERT_TRUE(f.list->RemoveAt(0));
    EXPECT_EQ(1, f.list->GetEditRow());
    f.list->SetFocus();
    EXPECT_STREQ(L"kept", f.Row(1)->GetText(1));
    EXPECT_STREQ(L"r1c1", f.Row(0)->GetText(1));

    f.list->ShowInPlaceEditor(0, 1, RECT{101, 25, 199, 53}, L"r1c1");
    f.Edit()->SetText(L"lost");
    // Removing the edited row ends the edit. The edit row becomes -1, the editor is hidden, and
    // the focus change afterwards writes "lost" nowhere; the remaining row still reads "kept".
    ASSERT_TRUE(f.list->Remove(f.Row(0)));
    EXPECT_EQ(-1, f.list->GetEditRow());
    EXPECT_FALSE(f.Edit()->IsVisible());
    f.list->SetFocus();
    ASSERT_EQ(1, f.list->GetCount());
    EXPECT_STREQ(L"kept", f.Row(0)->GetText(1));
}

TEST(CListExUITest, LeftSeparatorResizesFromTheLeftEdge) {
    ListExFixture f;
    CListContainerHeaderItemUI* item = f.Header(1);
    // A negative sepwidth places a 4-pixel separator on the item's left edge instead of its right.
    item->SetAttribute(L"sepwidth", L"-4");
    RECT sep = item->GetSeparatorRect();
    RECT expected = {item->GetPos().left, item->GetPos().top, item->GetPos().left + 4, item->GetPos().bottom};
    EXPECT_TRUE(EqualRect(&expected, &sep));
    // Pressing inside the strip and dragging 10 pixels to the left widens the 100-pixel item to
    // 110, because a left-edge separator grows the item the opposite way to the movement.
    const POINT start = {sep.left + 1, sep.top + 5};
    for (auto step :
         {std::make_pair(SkinUI::kEventButtonDown, 0), std::make_pair(SkinUI::kEventMouseMove, -10),
          std::make_pair(SkinUI::kEventButtonUp, -10)}) {
        SkinUI::TUIEvent event = MakeEvent(step.first, POINT{start.x + step.second, start.y});
        item->HandleEvent(event);
    }
    EXPECT_EQ(110, item->GetFixedWidth());
    EXPECT_EQ(0u, item->GetButtonState() & CListContainerHeaderItemUI::kStateDragging);
    EXPECT_TRUE(f.Received(L"listheaderclick").empty()) << "a press on the separator is no click";
}

TEST(CListExUITest, HeaderTextColourZeroFollowsTheDefaultAtTheFirstPaintOnly) {
    ListExFixture f;
    // Header item h1 has no textcolor, so its colour starts at zero. The first paint replaces that
    // zero with the window's default colour; a later change of the default does not reach the
    // item.
    f.window.Manager().SetDefaultFontColor(0xFF204060);
    Dib dib(400, 300);
    f.Header(1)->Paint(dib.Dc(), f.Header(1)->GetPos(), nullptr);
    EXPECT_EQ(0xFF204060u, f.Header(1)->GetTextColor());
    f.window.Manager().SetDefaultFontColor(0xFF000000);
    f.Header(1)->Paint(dib.Dc(), f.Header(1)->GetPos(), nullptr);
    EXPECT_EQ(0xFF204060u, f.Header(1)->GetTextColor());
}

// Links found at the paint answer the hand cursor and a click with "link";
// a click on a link opens no editor.
TEST(CListExUITest, RowLinksSendLinkAndOpenNoEditor) {
    ListExFixture f(RECT{0, 0, 300, 200});
    // itemshowhtml makes row texts parse links. Links are counted only during a paint, so the row
    // is painted before it is queried.
    f.list->SetAttribute(L"itemshowhtml", L"true");
    f.Row(0)->SetText(1, L"{a}Open{/a}");
    Dib dib(300, 200);
    f.Row(0)->Paint(dib.Dc(), f.Row(0)->GetPos(), nullptr);
    ASSERT_EQ(1, f.Row(0)->GetLinkCount());
    const POINT link = ListExFixture::Centre(f.Row(0)->GetLinkRect(0));
    EXPECT_GE(link.x, 100) << "in the second column";
    // Column 1 is editable and the row has the focus, so a plain click there would open the
    // editor. A click on the link instead sends "link" with link index 0, and the edit row stays
    // -1.
    f.Row(0)->SetFocus();
    ListExFixture::Click(f.Row(0), link);
    std::vector<Notification> expected = {{L"link", L"r0", 0, 0}};
    EXPECT_EQ(expected, f.Received(L"link"));
    EXPECT_EQ(-1, f.list->GetEditRow());

    // A repaint with text that has no links brings the count to 0 and empties slot 0's rectangle.
    f.Row(0)->SetText(1, L"plain");
    f.Row(0)->Paint(dib.Dc(), f.Row(0)->GetPos(), nullptr);
    EXPECT_EQ(0, f.Row(0)->GetLinkCount());
    EXPECT_TRUE(IsRectEmpty(&f.Row(0)->GetLinkRect(0))) << "the slots are cleared";
}

// The list was added as a notifier: once freed, the window's next
// notification must not reach it.
TEST(CListExUITest, RemovingTheListFreesItAndTakesItOffTheNotifiers) {
    TestWindow window;
    SkinUI::RegisterControlClasses();
    // Here the list is a child of a layout rather than the root, so removing it from that layout
    // frees it.
    auto* root = new SkinUI::CVerticalLayoutUI;
    auto* list = new CListExUI;
    root->Add(list);
    window.Manager().AttachRoot(root);
    SkinUI::INotifyUI* notifier = list;
    window.Manager().AddNotifier(notifier);
    ASSERT_TRUE(root->Remove(list));
    // The predicate never holds, so the pump runs to its limit of 50 before the next notification
    // is sent.
    window.PumpUntil([] { return false; }, 50);
    auto* other = new SkinUI::CControlUI;
    other->SetName(L"other");
    root->Add(other);
    window.Manager().SendNotify(other, L"killfocus");
    // RemoveNotifier returns false because the list was already taken off the notifiers when it
    // was freed.
    EXPECT_FALSE(window.Manager().RemoveNotifier(notifier)) << "already gone from the notifiers";
}
