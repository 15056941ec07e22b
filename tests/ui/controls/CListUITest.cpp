#include "CListUI.h"

#include "CLayoutBuilder.h"
#include "CListElementUI.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "ListTestSupport.h"

#include <gtest/gtest.h>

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
    for (const Refusal& r : {Refusal{"negative", -1}, Refusal{"past the end", 3}, Refusal{"disabled", 1}}) {
        f.list->SelectItem(0);
        f.TakeSelections();
        EXPECT_FALSE(f.list->SelectItem(r.index)) << r.label;
        EXPECT_EQ(-1, f.list->GetCurSel()) << r.label << ": a refused select leaves nothing selected";
        EXPECT_TRUE(f.TakeSelections().empty()) << r.label;
    }
    EXPECT_FALSE(f.list->UnSelectItem(0)) << "single select never unselects one row";
}

TEST(CListUITest, ClickSelectsOnceAndAgainOnlyReportsTheClick) {
    ListFixture f(3);
    f.Click(1);
    f.Click(1);
    std::vector<Notification> expected = {
        {L"itemselect", L"list", 1, 0},
        {L"itemclick", L"r1", 0, 0},
        {L"itemclick", L"r1", 0, 0},
    };
    EXPECT_EQ(expected, f.Received()) << control_test::Describe(f.Received());
    f.Received().clear();
    f.Click(1, SkinUI::kKeyStateControl);
    EXPECT_TRUE(f.Item(1)->IsSelected()) << "single select: a Ctrl-click keeps the row and the list in step";
    EXPECT_EQ(1, f.list->GetCurSel());
}

TEST(CListUITest, MultiSelectAddsRowsAndCtrlClickDropsThem) {
    ListFixture f(4);
    f.list->SetAttribute(L"multiselect", L"true");
    ASSERT_TRUE(f.list->IsMultiSelect());
    EXPECT_TRUE(f.list->SelectMultiItem(1));
    EXPECT_TRUE(f.list->SelectMultiItem(3));
    EXPECT_EQ((std::vector<int>{1, 3}), f.TakeSelections());
    EXPECT_FALSE(f.list->SelectMultiItem(3)) << "an index already selected";
    EXPECT_TRUE(f.TakeSelections().empty());
    EXPECT_EQ((std::vector<int>{1, 3}), f.Selected());

    f.Key('A', SkinUI::kKeyStateControl);
    EXPECT_EQ((std::vector<int>{0, 2}), f.TakeSelections()) << "Ctrl+A announces only the rows not selected";
    EXPECT_EQ(4, f.list->GetSelectItemCount());

    // A deselecting Ctrl-click tells the list, so the row can be chosen again.
    f.Click(3, SkinUI::kKeyStateControl);
    EXPECT_FALSE(f.Item(3)->IsSelected());
    EXPECT_EQ((std::vector<int>{1, 0, 2}), f.Selected());
    EXPECT_TRUE(f.list->SelectMultiItem(3));
    EXPECT_EQ(std::vector<int>{3}, f.TakeSelections());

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
        for (int i = 0; i < f.list->GetCount(); ++i)
            EXPECT_EQ(i, f.Item(i)->GetIndex()) << row.label << ": row " << i << " knows its index";
        for (int index : row.expected)
            EXPECT_TRUE(f.Item(index)->IsSelected()) << row.label << ": row " << index;
        if (row.current != nullptr) {
            EXPECT_EQ(std::wstring(row.current),
                      std::wstring(f.Row(f.list->GetCurSel())->GetName().GetData()))
                << row.label;
        }
        EXPECT_EQ(nullptr, f.window.Manager().GetFocus()) << row.label << ": no focus taken";
    }
}

TEST(CListUITest, HidingTheSelectedRowLeavesNoSelection) {
    ListFixture f(3);
    f.list->SelectItem(1);
    f.Row(1)->SetVisible(false);
    EXPECT_EQ(-1, f.list->GetCurSel());
    EXPECT_FALSE(f.Item(1)->IsSelected());
}

TEST(CListUITest, LayoutAttributeSelectsWhateverItsValueAndKeepsOtherControlsBelowTheBody) {
    SkinUI::RegisterControlClasses();
    TestWindow window;
    SkinUI::CLayoutBuilder builder;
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
    ASSERT_EQ(3, list->GetCount());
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
    orphan.SetPos(RECT{1, 2, 3, 4});
    EXPECT_TRUE(IsRectEmpty(&orphan.GetPos())) << "a row without owner is not placed";
}

TEST(CListUITest, HeaderGivesAtMost32Columns) {
    TestWindow window;
    auto* list = new CListUI;
    window.Manager().AttachRoot(list);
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

        auto send = [&](int type, int x) {
            TUIEvent event = MakeEvent(type, POINT{x, 5});
            items[0]->DispatchEvent(event);
        };
        send(SkinUI::kEventButtonDown, row.pressX);
        for (int x : row.moves)
            send(SkinUI::kEventMouseMove, x);
        send(SkinUI::kEventButtonUp, row.moves.back());
        send(SkinUI::kEventMouseMove, row.pressX + 30);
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
    for (const Expect& e : {Expect{0, 0x111111, "normal"}, Expect{1, 0xFFFFFF, "odd row without colour"},
                            Expect{2, 0x333333, "selected wins over hot"}, Expect{3, 0x444444, "disabled"},
                            Expect{4, 0x222222, "hot"}}) {
        EXPECT_EQ(e.color, dib.Pixel(95, e.row * 20 + 10) & 0xFFFFFF) << e.label;
    }
}

// Big text, and the pixels of each colour counted inside the measured text.
TEST(CListUITest, RowTextTakesTheStateColour) {
    ListFixture f(2);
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
    EXPECT_GT(count(0, 0, text.cx, 0x0000FF), 20) << "row 0 in the text colour";
    EXPECT_EQ(0, count(0, 0, text.cx, 0xFF0000));
    EXPECT_GT(count(40, 0, text.cx, 0xFF0000), 20) << "row 1 in the selected text colour";
    EXPECT_EQ(0, count(40, 0, text.cx, 0x0000FF));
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
    const int line = window.Manager().GetDefaultFontInfo()->metrics.tmHeight + 6;
    EXPECT_EQ(line, list->GetHeader()->GetPos().bottom);
    EXPECT_EQ(line, row->GetPos().top);
    list->SetAttribute(L"header", L"hidden");
    list->SetPos(RECT{0, 0, 200, 101});
    EXPECT_EQ(0, row->GetPos().top);
}
