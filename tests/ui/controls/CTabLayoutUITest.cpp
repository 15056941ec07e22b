/*
 * Checks which page a tab layout shows. It covers selection by attribute or by call, the
 * notifications sent, and how inserting, removing and moving pages keep the current index on the
 * same page. Each case attaches a fresh layout to a test window, so tabselect notifications reach
 * the window's recorder. The checks expect the current page to be the only visible one and the one
 * that SetPos lays out.
 */
#include "CTabLayoutUI.h"

#include "ControlTestSupport.h"

#include <gtest/gtest.h>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CControlUI;
using SkinUI::CTabLayoutUI;

namespace {

// Makes a named page, so lookups and failure messages can tell the pages apart.
CControlUI* Page(const wchar_t* name) {
    CControlUI* page = new CControlUI;
    page->SetName(name);
    return page;
}

} // namespace

TEST(CTabLayoutUITest, SelectionRules) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CTabLayoutUI* tabs = new CTabLayoutUI;
    tabs->SetName(L"tabs");
    window.Manager().AttachRoot(tabs);
    CControlUI* first = Page(L"first");
    CControlUI* second = Page(L"second");
    tabs->Add(first);
    tabs->Add(second);
    tabs->SetPos(RECT{0, 0, 100, 100});
    // Placing a layout that holds two pages makes page 0 current and hides the other.
    EXPECT_EQ(0, tabs->GetCurSel());
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(second->IsVisible());

    auto& received = window.Notifications().received;
    received.clear();
    // Selecting through the attribute acts like SelectItem: the new page is shown, laid out at the
    // full 100-pixel width and announced with its index 1 in wParam.
    tabs->SetAttribute(L"SelectedId", L"1");
    EXPECT_EQ(1, tabs->GetCurSel());
    EXPECT_TRUE(second->IsVisible());
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(100, second->GetWidth()) << "the new page is laid out at once";
    std::vector<Notification> tabselect = {{L"tabselect", L"tabs", 1, 0}};
    std::vector<Notification> selected;
    // Other notifications may arrive with the change, so only the tabselect entries are compared.
    for (const Notification& item : received) {
        if (item.type == L"tabselect")
            selected.push_back(item);
    }
    EXPECT_EQ(tabselect, selected) << control_test::Describe(received);

    received.clear();
    EXPECT_TRUE(tabs->SelectItem(1));
    EXPECT_TRUE(received.empty()) << "selecting the current page sends nothing";
    // Index 2 is past the two pages and -1 is below them. The pointer overload refuses a control
    // that is not one of the pages.
    EXPECT_FALSE(tabs->SelectItem(2));
    EXPECT_FALSE(tabs->SelectItem(-1));
    CControlUI stranger;
    EXPECT_FALSE(tabs->SelectItem(&stranger));
}

TEST(CTabLayoutUITest, InsertingAndRemovingKeepTheCurrentPage) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CTabLayoutUI* tabs = new CTabLayoutUI;
    window.Manager().AttachRoot(tabs);
    tabs->Add(Page(L"a"));
    CControlUI* b = Page(L"b");
    tabs->Add(b);
    tabs->SelectItem(1);

    CControlUI* early = Page(L"early");
    // Inserting before the current page shifts its index from 1 to 2 without showing the new page;
    // removing that page shifts the index back.
    EXPECT_TRUE(tabs->AddAt(early, 0));
    EXPECT_EQ(2, tabs->GetCurSel()) << "the same page stays current";
    EXPECT_FALSE(early->IsVisible());

    EXPECT_TRUE(tabs->RemoveAt(0));
    EXPECT_EQ(1, tabs->GetCurSel());

    auto& received = window.Notifications().received;
    received.clear();
    // b is the current page, so removing it falls back to page 0 and shows that page without a
    // tabselect.
    EXPECT_TRUE(tabs->Remove(b));
    EXPECT_EQ(0, tabs->GetCurSel());
    EXPECT_TRUE(tabs->GetItemAt(0)->IsVisible());
    for (const Notification& item : received)
        EXPECT_NE(L"tabselect", item.type) << "removing the current page selects page 0 silently";

    tabs->RemoveAll();
    EXPECT_EQ(-1, tabs->GetCurSel());
    EXPECT_FALSE(tabs->Remove(nullptr));
}

// Moving pages keeps the page shown current: the index names it, it alone
// is visible and it is the page laid out. Pages p0, p1, p2 with p1 current.
TEST(CTabLayoutUITest, MovingPagesKeepsTheCurrentPage) {
    struct Row {
        const char* label;
        int from;
        int to;
        int current;
    };
    // Traced rows, with p1 current at index 1: moving p1 itself carries the index to its new
    // place. Moving p0 to the end shifts p1 down to 0, and moving p2 to the front shifts p1 up to
    // 2.
    const Row rows[] = {
        {"the current page to the front", 1, 0, 0},
        {"the current page to the end", 1, 2, 2},
        {"a page before it to the end", 0, 2, 0},
        {"a page after it to the front", 2, 0, 2},
    };
    const RECT place = {0, 0, 100, 100};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TestWindow window;
        CTabLayoutUI* tabs = new CTabLayoutUI;
        window.Manager().AttachRoot(tabs);
        for (const wchar_t* name : {L"p0", L"p1", L"p2"})
            tabs->Add(Page(name));
        ASSERT_TRUE(tabs->SelectItem(1));
        CControlUI* shown = tabs->GetItemAt(1);

        ASSERT_TRUE(tabs->SetItemIndex(tabs->GetItemAt(row.from), row.to));
        EXPECT_EQ(row.current, tabs->GetCurSel());
        EXPECT_EQ(shown, tabs->GetItemAt(row.current));
        for (int i = 0; i < tabs->GetCount(); ++i) {
            EXPECT_EQ(i == row.current, tabs->GetItemAt(i)->IsVisible()) << "page " << i;
        }
        // SetPos after the move checks that the layout pass uses the current page and fills the
        // whole 100 x 100 place with it.
        tabs->SetPos(place);
        EXPECT_TRUE(EqualRect(&place, &shown->GetPos())) << "the page shown is laid out";
    }
}
