#include "CTabLayoutUI.h"

#include "ControlTestSupport.h"

#include <gtest/gtest.h>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CControlUI;
using SkinUI::CTabLayoutUI;

namespace {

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
    EXPECT_EQ(0, tabs->GetCurSel());
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(second->IsVisible());

    auto& received = window.Notifications().received;
    received.clear();
    tabs->SetAttribute(L"SelectedId", L"1");
    EXPECT_EQ(1, tabs->GetCurSel());
    EXPECT_TRUE(second->IsVisible());
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(100, second->GetWidth()) << "the new page is laid out at once";
    std::vector<Notification> tabselect = {{L"tabselect", L"tabs", 1, 0}};
    std::vector<Notification> selected;
    for (const Notification& item : received) {
        if (item.type == L"tabselect")
            selected.push_back(item);
    }
    EXPECT_EQ(tabselect, selected) << control_test::Describe(received);

    received.clear();
    EXPECT_TRUE(tabs->SelectItem(1));
    EXPECT_TRUE(received.empty()) << "selecting the current page sends nothing";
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
    EXPECT_TRUE(tabs->AddAt(early, 0));
    EXPECT_EQ(2, tabs->GetCurSel()) << "the same page stays current";
    EXPECT_FALSE(early->IsVisible());

    EXPECT_TRUE(tabs->RemoveAt(0));
    EXPECT_EQ(1, tabs->GetCurSel());

    auto& received = window.Notifications().received;
    received.clear();
    EXPECT_TRUE(tabs->Remove(b));
    EXPECT_EQ(0, tabs->GetCurSel());
    EXPECT_TRUE(tabs->GetItemAt(0)->IsVisible());
    for (const Notification& item : received)
        EXPECT_NE(L"tabselect", item.type) << "removing the current page selects page 0 silently";

    tabs->RemoveAll();
    EXPECT_EQ(-1, tabs->GetCurSel());
    EXPECT_FALSE(tabs->Remove(nullptr));
}
