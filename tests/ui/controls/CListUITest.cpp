/*
 * Tests for the list and its row types. They cover single and multi-select, select and click
 * notifications, how selection and row indexes follow inserts and removals, layout from markup and
 * as a grid, the 32-column limit of the header, separator drags and attribute parsing. They also
 * check paint colours by state, item expansion, multi-column text rows with a text callback and
 * language texts, and link slots. Paint checks draw into a DIB and count pixels of an exact colour
 * inside a cell. The local TextRows helper builds a three-column list of text rows that several
 * tests share.
 */
#include "CListUI.h"

#include "CLayoutBuilder.h"
#include "CListElementUI.h"
#include "CResourceRegistry.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "ListTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

using control_test::Dib;
using control_test::ListFixture;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CControlUI;
using SkinUI::CListContainerElementUI;
using SkinUI::CListLabelElementUI;
using SkinUI::CListUI;
using SkinUI::TUIEvent;

TEST(CListUITest, EverySuccessfulSelectSendsOneItemSelect) {
    ListFixture f(3);
    // Selecting the row that is already selected still succeeds and reports itemselect again.
    // GetNextSelItem(2) returning -1 shows no further row is selected.
    EXPECT_TRUE(f.list->SelectItem(2));
    EXPECT_EQ(std::vector<int>{2}, f.TakeSelections());
    EXPECT_TRUE(f.list->SelectItem(2)) << "selecting the selected row again";
    EXPECT_EQ(std::vector<int>{2}, f.TakeSelections());
    EXPECT_EQ(2, f.list->GetCurSel());
    EXPECT_EQ(1, f.list->GetSelectItemCount());
    EXPECT_EQ(-1, f.list->GetNextSelItem(2));
    EXPECT_TRUE(f.Item(2)->IsSelected());

    EXPECT_TRUE(f.list->SelectItem(0));
    EXPECT_FALSE(f.Item(2)->IsSelected()) << "single select leaves one row selected";
    EXPECT_EQ(std::vector<int>{0}, f.Selected());
    f.TakeSelections();

    struct Refusal {
        const char* label;
        int index;
    };
    f.Row(1)->SetEnabled(false);
    // Each refusal starts with row 0 selected. A refused select (index -1, index 3 in a three-row
    // list, or a disabled row) returns false, leaves no row current and sends nothing.
    for (const Refusal& r : {Refusal{"negative", -1}, Refusal{"past the end", 3}, Refusal{"disabled", 1}}) {
        f.list->SelectItem(0);
        f.TakeSelections();
        EXPECT_FALSE(f.list->SelectItem(r.index)) << r.label;
        EXPECT_EQ(-1, f.list->GetCurSel()) << r.label << ": a refused select leaves nothing selected";
        EXPECT_TRUE(f.TakeSelections().empty()) << r.label;
    }
    // In single-select mode UnSelectItem is refused even for a selected row.
    EXPECT_FALSE(f.list->UnSelectItem(0)) << "single select never unselects one row";
}

TEST(CListUITest, ClickSelectsOnceAndAgainOnlyReportsTheClick) {
    ListFixture f(3);
    // The first click sends itemselect from the list with the row index in wParam, then itemclick
    // from the row. The second click on the already selected row sends only itemclick.
    f.Click(1);
    f.Click(1);
    std::vector<Notification> expected = {
        {L"itemselect", L"list", 1, 0},
        {L"itemclick", L"r1", 0, 0},
        {L"itemclick", L"r1", 0, 0},
    };
    EXPECT_EQ(expected, f.Received()) << control_test::Describe(f.Received());
    f.Received().clear();
    // In single-select mode a Ctrl-click on the selected row does not deselect it; both the row
    // and the list still report it selected.
    f.Click(1, SkinUI::kKeyStateControl);
    EXPECT_TRUE(f.Item(1)->IsSelected()) << "single select: a Ctrl-click keeps the row and the list in step";
    EXPECT_EQ(1, f.list->GetCurSel());
}

TEST(CListUITest, MultiSelectAddsRowsAndCtrlClickDropsThem) {
    ListFixture f(4);
    f.list->SetAttribute(L"multiselect", L"true");
    ASSERT_TRUE(f.list->IsMultiSelect());
    // SelectMultiItem adds rows without dropping the others and reports each one. A row that is
    // already selected is refused and sends nothing.
    EXPECT_TRUE(f.list->SelectMultiItem(1));
    EXPECT_TRUE(f.list->SelectMultiItem(3));
    EXPECT_EQ((std::vector<int>{1, 3}), f.TakeSelections());
    EXPECT_FALSE(f.list->SelectMultiItem(3)) << "an index already selected";
    EXPECT_TRUE(f.TakeSelections().empty());
    EXPECT_EQ((std::vector<int>{1, 3}), f.Selected());

    // Ctrl+A selects every row but reports only the ones newly selected (0 and 2). All four rows
    // are then selected.
    f.Key('A', SkinUI::kKeyStateControl);
    EXPECT_EQ((std::vector<int>{0, 2}), f.TakeSelections()) << "Ctrl+A announces only the rows not selected";
    EXPECT_EQ(4, f.list->GetSelectItemCount());

    // A deselecting Ctrl-click tells the list, so the row can be chosen again.
    f.Click(3, SkinUI::kKeyStateControl);
    EXPECT_FALSE(f.Item(3)->IsSelected());
    // Selected() keeps the order of selection: 1 and 0 and 2 remain after row 3 is dropped, and
    // row 3 can be selected again afterwards.
    EXPECT_EQ((std::vector<int>{1, 0, 2}), f.Selected());
    EXPECT_TRUE(f.list->SelectMultiItem(3));
    EXPECT_EQ(std::vector<int>{3}, f.TakeSelections());

    // With its second argument true, UnSelectItem keeps only row 0 and unselects every other row.
    EXPECT_TRUE(f.list->UnSelectItem(0, true)) << "every other row";
    EXPECT_EQ(std::vector<int>{0}, f.Selected());
    EXPECT_FALSE(f.Item(1)->IsSelected());

    f.list->SetMultiSelect(false);
    EXPECT_EQ(0, f.list->GetSelectItemCount()) << "leaving multi-select deselects all";
    EXPECT_FALSE(f.Item(0)->IsSelected());
}

TEST(CListUITest, RemovingAndInsertingRowsKeepsTheSelectionOnItsRows) {
    struct Row {
        const char* label;
        bool multi;
        std::vector<int> select;
        int remove; // index, or -1 to insert at insertAt
        int insertAt;
        std::vector<int> expected;
        const wchar_t* current; // name of the current row afterwards, or null
    };
    // Each case starts a fresh five-row list. For example, with row 3 current in single-select,
    // removing row 1 moves the selection to index 2, which is still named "r3". Inserting at 1
    // before current row 2 moves the current row to index 3, still "r2", because the inserted row
    // has no name.
    const std::vector<Row> rows = {
        {"removing the current row selects the one before", false, {2}, 2, 0, {1}, L"r1"},
        {"removing the current first row selects the next", false, {0}, 0, 0, {0}, L"r1"},
        {"removing a row before the current one", false, {3}, 1, 0, {2}, L"r3"},
        {"removing a row after the current one", false, {1}, 3, 0, {1}, L"r1"},
        {"multi: a removed row before two selected rows", true, {2, 4}, 0, 0, {1, 3}, L"r2"},
        {"multi: a selected row removed among others", true, {1, 3}, 1, 0, {2}, L"r3"},
        {"inserting before the current row", false, {2}, -1, 1, {3}, L"r2"},
        {"multi: inserting before selected rows", true, {0, 3}, -1, 2, {0, 4}, L"r0"},
    };
    for (const Row& row : rows) {
        ListFixture f(5);
        f.list->SetMultiSelect(row.multi);
        for (int index : row.select)
            row.multi ? f.list->SelectMultiItem(index) : f.list->SelectItem(index);
        if (row.remove >= 0) {
            EXPECT_TRUE(f.list->RemoveAt(row.remove)) << row.label;
        } else {
            f.list->AddAt(new CListLabelElementUI, row.insertAt);
        }
        EXPECT_EQ(row.expected, f.Selected()) << row.label;
        // Every row's stored index must equal its position after the change, not only the selected
        // rows.
        for (int i = 0; i < f.list->GetCount(); ++i)
            EXPECT_EQ(i, f.Item(i)->GetIndex()) << row.label << ": row " << i << " knows its index";
        for (int index : row.expected)
            EXPECT_TRUE(f.Item(index)->IsSelected()) << row.label << ": row " << index;
        if (row.current != nullptr) {
            EXPECT_EQ(std::wstring(row.current),
                      std::wstring(f.Row(f.list->GetCurSel())->GetName().GetData()))
                << row.label;
        }
        // Reselecting after a removal must not move the window focus.
        EXPECT_EQ(nullptr, f.window.Manager().GetFocus()) << row.label << ": no focus taken";
    }
}

TEST(CListUITest, HidingTheSelectedRowLeavesNoSelection) {
    ListFixture f(3);
    f.list->SelectItem(1);
    // Hiding the selected row deselects it and leaves no current row.
    f.Row(1)->SetVisible(false);
    EXPECT_EQ(-1, f.list->GetCurSel());
    EXPECT_FALSE(f.Item(1)->IsSelected());
}

TEST(CListUITest, LayoutAttributeSelectsWhateverItsValueAndKeepsOtherControlsBelowTheBody) {
    SkinUI::RegisterControlClasses();
    TestWindow window;
    SkinUI::CLayoutBuilder builder;
    // The markup mixes three row types with a plain Control between them, under a hidden header.
    CControlUI* root = builder.Create(L"<Window><List name=\"list\" header=\"hidden\">"
                                      L"<ListLabelElement name=\"a\" height=\"20\"/>"
                                      L"<Control name=\"between\" height=\"10\"/>"
                                      L"<ListContainerElement name=\"b\" height=\"20\" selected=\"false\">"
                                      L"<Label name=\"inside\"/></ListContainerElement>"
                                      L"<ListTextElement name=\"c\" height=\"20\"/>"
                                      L"</List></Window>",
                                      nullptr, nullptr, &window.Manager());
    ASSERT_NE(nullptr, root);
    window.Manager().AttachRoot(root);
    auto* list = static_cast<CListUI*>(root->GetInterface(L"List"));
    ASSERT_NE(nullptr, list);
    // Only the three row elements are list items. The plain control is a direct child of the list
    // and is laid out below the body, so the rows stack at 0, 20 and 40.
    ASSERT_EQ(3, list->GetCount());
    // Row b carries selected="false", yet it becomes the current row.
    EXPECT_EQ(1, list->GetCurSel()) << "selected=\"false\" still selects";
    EXPECT_FALSE(list->GetHeader()->IsVisible());
    list->SetPos(RECT{0, 0, 200, 200});
    CControlUI* between = window.Manager().FindControl(L"between");
    ASSERT_NE(nullptr, between);
    EXPECT_EQ(list, between->GetParent()) << "a plain control is the list's own child";
    EXPECT_GE(between->GetPos().top, list->GetList()->GetPos().bottom);
    EXPECT_EQ(0, list->GetItemAt(0)->GetPos().top);
    EXPECT_EQ(20, list->GetItemAt(1)->GetPos().top);
    EXPECT_EQ(40, list->GetItemAt(2)->GetPos().top);
}

TEST(CListUITest, FixedWidthRowsFormAGrid) {
    TestWindow window;
    auto* list = new CListUI;
    window.Manager().AttachRoot(list);
    // Seven rows, each 100 by 30, in a list 350 wide fit three to a grid row. Row index 4
    // therefore lands in grid column 1 of grid row 1.
    for (int i = 0; i < 7; ++i) {
        auto* row = new CListContainerElementUI;
        row->SetFixedWidth(100);
        row->SetFixedHeight(30);
        list->Add(row);
    }
    list->SetPos(RECT{0, 0, 350, 400});
    RECT first = list->GetItemAt(0)->GetPos();
    RECT fifth = list->GetItemAt(4)->GetPos();
    EXPECT_EQ(first.left + 100, fifth.left) << "row 4 lies in column 1";
    EXPECT_EQ(first.top + 30, fifth.top) << "of grid row 1";
    EXPECT_EQ(100, fifth.right - fifth.left);
    EXPECT_EQ(30, fifth.bottom - fifth.top);
    CListContainerElementUI orphan;
    // A row that has no owning list ignores SetPos and keeps an empty rectangle.
    orphan.SetPos(RECT{1, 2, 3, 4});
    EXPECT_TRUE(IsRectEmpty(&orphan.GetPos())) << "a row without owner is not placed";
}

TEST(CListUITest, HeaderGivesAtMost32Columns) {
    TestWindow window;
    auto* list = new CListUI;
    window.Manager().AttachRoot(list);
    // 34 header items of 20 pixels each. The header keeps all 34 items, but the list style gives
    // only 32 columns, and column 31 starts at 31 * 20 = 620.
    for (int i = 0; i < 34; ++i) {
        auto* item = new SkinUI::CListHeaderItemUI;
        item->SetFixedWidth(20);
        list->Add(item);
    }
    list->SetPos(RECT{0, 0, 800, 100});
    const SkinUI::TListStyle* style = list->GetListInfo();
    EXPECT_EQ(32, style->columns);
    EXPECT_EQ(34, list->GetHeader()->GetCount());
    EXPECT_EQ(0, style->columnRects[0].left);
    EXPECT_EQ(31 * 20, style->columnRects[31].left);
}

// Two 100-pixel columns; the first one's separator is pressed, dragged
// through the given points and released. The columns after the layout.
TEST(CListUITest, DraggingAHeaderSeparatorResizesItsColumn) {
    struct Row {
        const char* label;
        const wchar_t* sepwidth;
        const wchar_t* dragable;
        int pressX;
        std::vector<int> moves;
        int expectedWidth;
        bool headerClick;
    };
    // The expected width is 100 plus the last move minus the press for a right-edge strip. For
    // example, press 97 and last move 140 give 143. A left-edge strip subtracts instead: press 2
    // and move -20 give 100 - (-20 - 2) = 122. The move to 0 would leave 3, below the minimum, so
    // it is skipped, and the move to 70 gives 73.
    const Row rows[] = {
        {"right edge widens to the right", L"4", L"true", 97, {110, 140}, 143, false},
        {"right edge narrows to the left", L"4", L"true", 97, {60}, 63, false},
        {"a move below the minimum width is skipped", L"4", L"true", 97, {60, 0, 70}, 73, false},
        {"left edge widens to the left", L"-4", L"true", 2, {-20}, 122, false},
        {"not draggable: the strip does nothing", L"4", L"false", 97, {140}, 100, false},
        {"outside the strip it is a click", L"4", L"true", 50, {140}, 100, true},
    };
    for (const Row& row : rows) {
        TestWindow window;
        auto* list = new CListUI;
        window.Manager().AttachRoot(list);
        SkinUI::CListHeaderItemUI* items[2];
        for (auto*& item : items) {
            item = new SkinUI::CListHeaderItemUI;
            item->SetFixedWidth(100);
            item->SetFixedHeight(20);
            item->SetAttribute(L"sepwidth", row.sepwidth);
            item->SetAttribute(L"dragable", row.dragable);
            list->Add(item);
        }
        list->SetPos(RECT{0, 0, 400, 200});
        window.Notifications().received.clear();

        // Every event goes to the first header item, 5 pixels down inside its 20-pixel height.
        auto send = [&](int type, int x) {
            TUIEvent event = MakeEvent(type, POINT{x, 5});
            items[0]->DispatchEvent(event);
        };
        send(SkinUI::kEventButtonDown, row.pressX);
        for (int x : row.moves)
            send(SkinUI::kEventMouseMove, x);
        send(SkinUI::kEventButtonUp, row.moves.back());
        // A move after the release must not resize the column any further, which shows the drag
        // ended with the button-up.
        send(SkinUI::kEventMouseMove, row.pressX + 30);
        // Setting the same rectangle lays the list out again, so columnRects reflect the new
        // width.
        list->SetPos(list->GetPos());

        const SkinUI::TListStyle* style = list->GetListInfo();
        EXPECT_EQ(row.expectedWidth, style->columnRects[0].right - style->columnRects[0].left) << row.label;
        EXPECT_EQ(style->columnRects[0].right, style->columnRects[1].left) << row.label;
        EXPECT_EQ(0u, items[0]->GetButtonState() & SkinUI::CListHeaderItemUI::kStateDragging) << row.label;
        bool clicked = false;
        for (const Notification& n : window.Notifications().received)
            clicked = clicked || n.type == L"headerclick";
        EXPECT_EQ(row.headerClick, clicked) << row.label;
    }
}

TEST(CListUITest, AttributesSetTheStyle) {
    struct Row {
        const wchar_t* name;
        const wchar_t* value;
        bool (*check)(CListUI& list);
    };
    // Each row sets one attribute on a fresh list. The table pins that most names ignore case
    // ("ITEMHOTTEXTCOLOR") and a colour may omit '#'. It also pins that "ItemRSelected" and
    // multiselect "True" leave their flags off.
    const Row rows[] = {
        {L"itemselectedbkcolor", L"#FF102030",
         [](CListUI& l) { return l.GetListInfo()->selectedBkColor == 0xFF102030; }},
        {L"ITEMHOTTEXTCOLOR", L"FF405060",
         [](CListUI& l) { return l.GetListInfo()->hotTextColor == 0xFF405060; }},
        {L"itemtextpadding", L"1,2,3,4",
         [](CListUI& l) {
             RECT p = l.GetListInfo()->textPadding;
             return p.left == 1 && p.top == 2 && p.right == 3 && p.bottom == 4;
         }},
        {L"itemalign", L"right",
         [](CListUI& l) { return (l.GetListInfo()->textStyle & (DT_RIGHT | DT_CENTER)) == DT_RIGHT; }},
        {L"itemendellipsis", L"true",
         [](CListUI& l) { return (l.GetListInfo()->textStyle & DT_END_ELLIPSIS) != 0; }},
        {L"itemaltbk", L"true", [](CListUI& l) { return l.GetListInfo()->alternateBk; }},
        {L"itemshowrowline", L"true", [](CListUI& l) { return l.GetListInfo()->showRowLine; }},
        {L"itemrselected", L"true", [](CListUI& l) { return l.GetListInfo()->rightButtonSelects; }},
        {L"ItemRSelected", L"true", [](CListUI& l) { return !l.GetListInfo()->rightButtonSelects; }},
        {L"multiselect", L"True", [](CListUI& l) { return !l.IsMultiSelect(); }},
        {L"header", L"hidden", [](CListUI& l) { return !l.GetHeader()->IsVisible(); }},
        {L"vscrollbar", L"true", [](CListUI& l) { return l.GetList()->GetVerticalScrollBar() != nullptr; }},
        {L"childpadding", L"5", [](CListUI& l) { return l.GetList()->GetChildPadding() == 5; }},
    };
    for (const Row& row : rows) {
        CListUI list;
        list.SetAttribute(row.name, row.value);
        EXPECT_TRUE(row.check(list)) << std::string(row.name, row.name + wcslen(row.name));
    }
}

// Which colour fills a row: disabled over selected over hot over normal.
TEST(CListUITest, RowBackgroundFollowsThePrecedenceOfStates) {
    // Five 20-pixel rows in a 100 by 100 list. Each row is sampled at x 95, at its vertical
    // middle, to read its background.
    ListFixture f(5, RECT{0, 0, 100, 100});
    f.list->SetAttribute(L"itembkcolor", L"#FF111111");
    f.list->SetAttribute(L"itemhotbkcolor", L"#FF222222");
    f.list->SetAttribute(L"itemselectedbkcolor", L"#FF333333");
    f.list->SetAttribute(L"itemdisabledbkcolor", L"#FF444444");
    f.list->SetAttribute(L"itemaltbk", L"true");
    f.list->SelectItem(2);
    f.Row(3)->SetEnabled(false);
    TUIEvent enter = MakeEvent(SkinUI::kEventMouseEnter);
    f.Row(2)->DispatchEvent(enter);
    f.Row(4)->DispatchEvent(enter);
    Dib dib(100, 100);
    f.list->Paint(dib.Dc(), RECT{0, 0, 100, 100}, nullptr);
    struct Expect {
        int row;
        DWORD color;
        const char* label;
    };
    // Row 1 is an alternate row, and no alternate colour is set, so its pixel reads white. Row 2
    // is both selected and hot, and the selected colour wins. Row 3 is disabled and row 4 is only
    // hot.
    for (const Expect& e : {Expect{0, 0x111111, "normal"}, Expect{1, 0xFFFFFF, "odd row without colour"},
                            Expect{2, 0x333333, "selected wins over hot"}, Expect{3, 0x444444, "disabled"},
                            Expect{4, 0x222222, "hot"}}) {
        EXPECT_EQ(e.color, dib.Pixel(95, e.row * 20 + 10) & 0xFFFFFF) << e.label;
    }
}

// Big text, and the pixels of each colour counted inside the measured text.
TEST(CListUITest, RowTextTakesTheStateColour) {
    ListFixture f(2);
    // A bold 28-pixel font with registered id 1 becomes the item font, and each 40-pixel row shows
    // "WWW".
    f.window.Manager().AddFont(1, L"Arial", 28, true, false, false);
    for (int i = 0; i < 2; ++i) {
        f.Row(i)->SetText(L"WWW");
        f.Row(i)->SetFixedHeight(40);
    }
    f.list->SetAttribute(L"itemfont", L"1");
    f.list->SetAttribute(L"itemtextcolor", L"#FF0000FF");
    f.list->SetAttribute(L"itemselectedtextcolor", L"#FFFF0000");
    f.list->SetAttribute(L"itemselectedbkcolor", L"#FFFFFFFF");
    f.list->SetPos(RECT{0, 0, 200, 80});
    f.list->SelectItem(1);
    Dib dib(200, 80);
    f.list->Paint(dib.Dc(), RECT{0, 0, 200, 80}, nullptr);
    // The text is measured in a separate memory DC using the same font. This gives the width
    // inside which the coloured text must appear.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f.window.Manager().GetFont(1));
    SIZE text = {};
    GetTextExtentPoint32W(dc, L"WWW", 3, &text);
    SelectObject(dc, old);
    DeleteDC(dc);
    auto count = [&](int top, int left, int right, DWORD color) {
        int found = 0;
        for (int y = top; y < top + 40; ++y)
            for (int x = left; x < right; ++x)
                found += (dib.Pixel(x, y) & 0xFFFFFF) == color ? 1 : 0;
        return found;
    };
    // More than 20 pixels of a colour is required so that scattered antialiasing pixels do not
    // count as text. Row 0 uses the normal text colour and row 1, which is selected, uses the
    // selected text colour.
    EXPECT_GT(count(0, 0, text.cx, 0x0000FF), 20) << "row 0 in the text colour";
    EXPECT_EQ(0, count(0, 0, text.cx, 0xFF0000));
    EXPECT_GT(count(40, 0, text.cx, 0xFF0000), 20) << "row 1 in the selected text colour";
    EXPECT_EQ(0, count(40, 0, text.cx, 0x0000FF));
    // Starting two pixels past the measured width, no pixel of either text colour may appear.
    EXPECT_EQ(0, count(0, text.cx + 2, 200, 0x0000FF)) << "nothing right of the measured text";
    EXPECT_EQ(0, count(40, text.cx + 2, 200, 0xFF0000));
}

TEST(CListUITest, AnEmptyVisibleHeaderStillTakesALineOfText) {
    TestWindow window;
    auto* list = new CListUI;
    window.Manager().AttachRoot(list);
    auto* row = new CListLabelElementUI;
    row->SetFixedHeight(20);
    list->Add(row);
    list->SetPos(RECT{0, 0, 200, 100});
    // A visible header with no items still takes one line: the default font's height plus 6
    // pixels. The first row starts right below it.
    const int line = window.Manager().GetDefaultFontInfo()->metrics.tmHeight + 6;
    EXPECT_EQ(line, list->GetHeader()->GetPos().bottom);
    EXPECT_EQ(line, row->GetPos().top);
    // Once the header is hidden, the first row moves to the top.
    list->SetAttribute(L"header", L"hidden");
    list->SetPos(RECT{0, 0, 200, 101});
    EXPECT_EQ(0, row->GetPos().top);
}

namespace {

// A row that can expand, noting each call in a shared log ("r1+", "r1-").
class ExpandingRow : public CListLabelElementUI {
public:
    // A row that logs each Expand call as "r<n>+" or "r<n>-". When refuses is set, an expand is
    // refused and the state is left unchanged; a collapse always succeeds.
    ExpandingRow(std::vector<std::string>& log, int number, bool refuses)
        : log_(log), number_(number), refuses_(refuses) {}
    bool IsExpanded() const override { return expanded_; }
    bool Expand(bool expand) override {
        log_.push_back("r" + std::to_string(number_) + (expand ? "+" : "-"));
        if (expand && refuses_)
            return false;
        expanded_ = expand;
        return true;
    }

private:
    std::vector<std::string>& log_;
    int number_;
    bool refuses_;
    bool expanded_ = false;
};

} // namespace

// Rows 0 and 1 expand, row 2 refuses, row 3 is hidden and body entry 4 is
// no list item.
TEST(CListUITest, ExpandItemKeepsOneRowExpandedUnlessMultiExpanding) {
    struct Step {
        int index;
        bool expand;
        bool result;
        int expanded;
        std::vector<std::string> calls;
    };
    struct Scenario {
        const char* label;
        bool multi;
        std::vector<Step> steps;
    };
    // Single mode: expanding 0 first collapses 1. Row 2 is asked but refuses. Expanding hidden row
    // 3 collapses row 1 and then returns false without asking row 3. Entry 4 is a plain control
    // and 9 is out of range, so neither asks any row. In multi mode row 1 stays expanded when row
    // 0 expands, and the expanded item reports the latest one.
    const Scenario scenarios[] = {
        {"one at a time",
         false,
         {
             {1, true, true, 1, {"r1+"}},
             {0, true, true, 0, {"r1-", "r0+"}},
             {0, false, true, -1, {"r0-"}},
             {2, true, false, -1, {"r2+"}},
             {1, true, true, 1, {"r1+"}},
             {3, true, false, -1, {"r1-"}},
             {4, true, false, -1, {}},
             {9, true, false, -1, {}},
         }},
        {"multi-expanding",
         true,
         {
             {1, true, true, 1, {"r1+"}},
             {0, true, true, 0, {"r0+"}},
         }},
    };
    for (const Scenario& scenario : scenarios) {
        std::vector<std::string> log;
        TestWindow window;
        auto* list = new CListUI;
        window.Manager().AttachRoot(list);
        if (scenario.multi)
            list->SetAttribute(L"multiexpanding", L"true");
        for (int i = 0; i < 4; ++i) {
            auto* row = new ExpandingRow(log, i, i == 2);
            row->SetFixedHeight(20);
            list->Add(row);
        }
        list->GetItemAt(3)->SetVisible(false);
        // A plain control inserted at 4 becomes body entry 4. It is not a list item, so
        // ExpandItem(4) has no row to ask.
        ASSERT_TRUE(list->AddAt(new CControlUI, 4));
        const RECT place = {0, 0, 200, 200};
        list->SetPos(place);
        EXPECT_EQ(-1, list->GetExpandedItem()) << scenario.label;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            const std::string label = std::string(scenario.label) + ", step " + std::to_string(i);
            log.clear();
            EXPECT_EQ(step.result, list->ExpandItem(step.index, step.expand)) << label;
            EXPECT_EQ(step.expanded, list->GetExpandedItem()) << label;
            EXPECT_EQ(step.calls, log) << label;
            // A successful expand marks the layout dirty. SetPos after every step lays the list
            // out again, so the next step's check starts clean.
            if (step.result) {
                EXPECT_TRUE(list->IsLayoutDirty()) << label << ": a new layout";
            }
            list->SetPos(place);
        }
    }
}

namespace {

// Three 100-pixel columns under a visible header and four text rows "t0" to
// "t3", 40 pixels high, in a bold 28-pixel font; painted into a DIB.
struct TextRows {
    // A 300 by 200 list: three 100-pixel header columns and four 40-pixel text rows named t0 to
    // t3. The text colours are blue when normal, magenta when hot, red when selected and grey when
    // disabled.
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 200;

    TextRows() {
        list = new CListUI;
        window.Manager().AttachRoot(list);
        window.Manager().AddFont(1, L"Arial", 28, true, false, false);
        for (int c = 0; c < 3; ++c) {
            auto* column = new SkinUI::CListHeaderItemUI;
            column->SetFixedWidth(100);
            list->Add(column);
        }
        list->SetAttribute(L"itemfont", L"1");
        list->SetAttribute(L"itemtextcolor", L"#FF0000FF");
        list->SetAttribute(L"itemhottextcolor", L"#FFFF00FF");
        list->SetAttribute(L"itemselectedtextcolor", L"#FFFF0000");
        list->SetAttribute(L"itemdisabledtextcolor", L"#FF808080");
        for (int r = 0; r < 4; ++r) {
            auto* row = new SkinUI::CListTextElementUI;
            row->SetName((L"t" + std::to_wstring(r)).c_str());
            row->SetFixedHeight(40);
            list->Add(row);
            rows.push_back(row);
        }
        list->SetPos(RECT{0, 0, kWidth, kHeight});
        window.Notifications().received.clear();
    }
    // Row 1 hot, row 2 selected, row 3 disabled.
    void PutInStates() {
        // The mouse-enter at row 1's centre makes that row hot.
        TUIEvent enter = MakeEvent(SkinUI::kEventMouseEnter, Center(1, 0));
        rows[1]->DispatchEvent(enter);
        list->SelectItem(2);
        rows[3]->SetEnabled(false);
    }
    void Paint() { list->Paint(dib.Dc(), RECT{0, 0, kWidth, kHeight}, nullptr); }
    POINT Center(int row, int column) const {
        const RECT rc = rows[row]->GetPos();
        // The column's horizontal middle and the row's vertical middle; for example, column 2
        // gives x = 250.
        return POINT{column * 100 + 50, (rc.top + rc.bottom) / 2};
    }
    // Pixels of colour rgb (0xRRGGBB) in a cell.
    int Count(int row, int column, DWORD rgb) const {
        // Counts pixels of the colour inside the 100-pixel cell at that column, over the row's
        // height.
        const RECT rc = rows[row]->GetPos();
        return control_test::CountRgb(dib, RECT{column * 100, rc.top, column * 100 + 100, rc.bottom}, rgb);
    }
    // The right end of the drawing in colour rgb in a cell, -1 without any.
    int RightmostOf(int row, int column, DWORD rgb) const {
        // Returns the largest x of any pixel of the colour in the cell, so a text's drawn right
        // end can be compared with a measured width.
        const RECT rc = rows[row]->GetPos();
        int right = -1;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = column * 100; x < column * 100 + 100; ++x)
                if ((dib.Pixel(x, y) & 0xFFFFFF) == rgb)
                    right = std::max(right, x);
        return right;
    }
    int TextWidth(const wchar_t* text) {
        // Measures the text in font 1 in a memory DC. The old object is selected back before the
        // DC is deleted.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, window.Manager().GetFont(1));
        SIZE size = {};
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
        SelectObject(dc, old);
        DeleteDC(dc);
        return size.cx;
    }

    TestWindow window;
    CListUI* list = nullptr;
    std::vector<SkinUI::CListTextElementUI*> rows;
    Dib dib{kWidth, kHeight};
};

// The expected rgb colour of each of the three columns of one row.
struct CellColours {
    const char* label;
    int row;
    DWORD colours[3];
};

// Each column's colour shows in its own cell and in no other cell of the row
// that has another colour.
void ExpectCellColours(const TextRows& t, const CellColours& row) {
    // Each column's colour must appear in more than 20 pixels of its own cell. It must not appear
    // in any other cell of the row that expects a different colour; cells sharing one colour, as
    // in the hot row, are not compared with each other.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(t.Count(row.row, c, row.colours[c]), 20) << row.label << ", column " << c;
        for (int other = 0; other < 3; ++other) {
            if (row.colours[other] != row.colours[c]) {
                EXPECT_EQ(0, t.Count(row.row, other, row.colours[c]))
                    << row.label << ": colour of column " << c << " in column " << other;
            }
        }
    }
}

} // namespace

TEST(CListUITest, TextRowDrawsEachColumnTextInItsCellAndStateColour) {
    TextRows t;
    // Columns 0 and 2 get their own colours, and column 1 keeps the list's text colour. In hot,
    // selected and disabled rows the state colour replaces even the columns' own colours.
    for (SkinUI::CListTextElementUI* row : t.rows) {
        for (int c = 0; c < 3; ++c)
            row->SetColumnText(c, L"WW");
        row->SetColumnTextColor(0, 0xFF00A000);
        row->SetColumnTextColor(2, 0xFF00A0A0);
    }
    t.PutInStates();
    t.Paint();
    const CellColours rows[] = {
        {"own colours, else the text colour", 0, {0x00A000, 0x0000FF, 0x00A0A0}},
        {"hot", 1, {0xFF00FF, 0xFF00FF, 0xFF00FF}},
        {"selected", 2, {0xFF0000, 0xFF0000, 0xFF0000}},
        {"disabled", 3, {0x808080, 0x808080, 0x808080}},
    };
    for (const CellColours& row : rows)
        ExpectCellColours(t, row);
}

namespace {

// Cell texts and colours of the list's user: "WW" in columns 0 and 2, none
// in column 1; the colour by column and state. Notes the state asked per row.
class CellTexts : public SkinUI::IListTextCallbackUI {
public:
    // Indexed [state][column], with states 0 to 3 being normal, hot, selected and disabled, as the
    // test expects them in that order.
    static constexpr DWORD kColours[4][3] = {
        {0xFF00A000, 0xFF00A000, 0xFF0000FF},
        {0xFFA000A0, 0xFFA000A0, 0xFF00A0A0},
        {0xFFA0A000, 0xFFA0A000, 0xFFC00000},
        {0xFF606060, 0xFF606060, 0xFF00C0C0},
    };
    // Column 1 gets an empty text, so the row's own "WW" in that column must not show.
    const wchar_t* QueryCellText(CControlUI* /*item*/, int /*row*/, int column) override {
        return column == 1 ? L"" : L"WW";
    }
    // The vector grows to hold the row, filling any gap with -1, and keeps the last state asked
    // for each row.
    DWORD QueryCellTextColor(CControlUI* /*item*/, int row, int column, int state) override {
        states.resize(std::max<std::size_t>(states.size(), static_cast<std::size_t>(row) + 1), -1);
        states[static_cast<std::size_t>(row)] = state;
        return kColours[state][column];
    }
    std::vector<int> states;
};

} // namespace

// The user's texts and colours win over the row's own texts and the state
// colours; the state it is asked with is the row's.
TEST(CListUITest, TextCallbackGivesTheCellsTextAndColour) {
    TextRows t;
    CellTexts cells;
    // The callback is set before the paint, and the list hands it back unchanged.
    t.list->SetTextCallback(&cells);
    EXPECT_EQ(&cells, t.list->GetTextCallback());
    for (SkinUI::CListTextElementUI* row : t.rows)
        row->SetColumnText(1, L"WW");
    t.PutInStates();
    t.Paint();
    // Rows 0 to 3 are asked with states 0 to 3, each matching the state PutInStates gave that row.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), cells.states) << "normal, hot, selected, disabled";
    const char* labels[] = {"normal", "hot", "selected", "disabled"};
    for (int r = 0; r < 4; ++r) {
        CellColours row = {labels[r], r, {}};
        for (int c = 0; c < 3; ++c)
            row.colours[c] = CellTexts::kColours[r][c] & 0xFFFFFF;
        EXPECT_GT(t.Count(r, 0, row.colours[0]), 20) << row.label;
        EXPECT_GT(t.Count(r, 2, row.colours[2]), 20) << row.label;
        const DWORD stateColours[] = {0x0000FF, 0xFF00FF, 0xFF0000, 0x808080};
        // Column 1 shows nothing: neither the callback's colour (its text is empty) nor the state
        // colour (the row's own text is not used).
        EXPECT_EQ(0, t.Count(r, 1, row.colours[1])) << row.label << ": the user's empty text";
        EXPECT_EQ(0, t.Count(r, 1, stateColours[r])) << row.label << ": not the row's own text";
    }
    // cells is declared after t and is destroyed first, so the list is cleared of the pointer
    // before that happens.
    t.list->SetTextCallback(nullptr);
}

// A column text that names a language text shows that text, unless the row
// takes its texts as they are.
TEST(CListUITest, TextRowColumnTextsGoThroughTheLanguageTexts) {
    // The loaded language text maps the key LIST_CELL_ID to the one-letter text "W".
    ASSERT_TRUE(SkinUI::CResourceRegistry::GetInstance().LoadLanguage("{\"LIST_CELL_ID\":\"W\"}"));
    struct Row {
        const char* label;
        bool resourceText;
        bool translated;
    };
    // A row taking language texts draws "W", whose right end stays within the measured width of
    // "W" plus one pixel. A row taking texts as they are draws the longer key, which ends more
    // than 10 pixels further right.
    for (Row row : {Row{"language text", true, true}, Row{"as it is", false, false}}) {
        TextRows t;
        t.rows[0]->SetResourceText(row.resourceText);
        t.rows[0]->SetColumnText(0, L"LIST_CELL_ID");
        t.Paint();
        const int right = t.RightmostOf(0, 0, 0x0000FF);
        const int shortText = t.TextWidth(L"W");
        ASSERT_GE(right, 0) << row.label;
        if (row.translated) {
            EXPECT_LE(right, shortText + 1) << row.label;
        } else {
            EXPECT_GT(right, shortText + 10) << row.label;
        }
    }
}

// Three columns of four links each: the first eight are kept, later links
// are not clickable, and a paint with fewer links clears the rest.
TEST(CListUITest, TextRowKeepsTheFirstEightLinksOverAllColumns) {
    TextRows t;
    t.list->SetAttribute(L"itemshowhtml", L"true");
    SkinUI::CListTextElementUI* row = t.rows[0];
    // Each column gets four links, twelve in all. Only the first eight are kept, which are the
    // links of columns 0 and 1.
    for (int c = 0; c < 3; ++c) {
        std::wstring text;
        for (int k = 0; k < 4; ++k)
            text += L"<a c" + std::to_wstring(c) + L"k" + std::to_wstring(k) + L">i</a> ";
        row->SetColumnText(c, text.c_str());
    }
    t.Paint();
    ASSERT_EQ(8, row->GetLinkCount());
    EXPECT_EQ(6u, row->GetControlFlags()) << "the set-cursor event while it has links";
    for (int i = 0; i < 8; ++i) {
        const RECT rc = row->GetLinkRect(i);
        const int column = i / 4;
        // Link i lies inside column i / 4: links 0 to 3 in column 0 and links 4 to 7 in column 1.
        EXPECT_FALSE(IsRectEmpty(&rc)) << "link " << i;
        EXPECT_GE(rc.left, column * 100) << "link " << i;
        EXPECT_LE(rc.right, column * 100 + 100) << "link " << i;
    }
    const RECT eighth = row->GetLinkRect(7);
    TUIEvent onEighth = MakeEvent(SkinUI::kEventButtonUp,
                                  POINT{(eighth.left + eighth.right) / 2, (eighth.top + eighth.bottom) / 2});
    // A release on the eighth link sends "link" with index 7. The release at x 205 falls on column
    // 2's links, which were not kept, and sends nothing.
    row->DispatchEvent(onEighth);
    const RECT cell = row->GetPos();
    TUIEvent onNinth = MakeEvent(SkinUI::kEventButtonUp, POINT{205, (cell.top + cell.bottom) / 2});
    row->DispatchEvent(onNinth);
    EXPECT_EQ((std::vector<Notification>{{L"link", L"t0", 7, 0}}),
              control_test::OfType(t.window.Notifications().received, L"link"));

    // With columns 1 and 2 emptied, the next paint finds only column 0's four links, and slots 4
    // to 7 become empty rectangles.
    row->SetColumnText(1, L"");
    row->SetColumnText(2, L"");
    t.Paint();
    EXPECT_EQ(4, row->GetLinkCount());
    for (int i = 4; i < 8; ++i) {
        const RECT rc = row->GetLinkRect(i);
        EXPECT_TRUE(IsRectEmpty(&rc)) << "link " << i << " cleared";
    }
}
