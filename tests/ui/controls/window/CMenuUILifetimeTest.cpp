// Menu items and menu objects that go while their windows are open, and
// submenus whose windows cannot be made. Every test here frees something
// under an open menu, so each runs once more under Wine's heap checks.

#include "CMenuUI.h"

#include "CDrawEngine.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "HeapCheck.h"

#include <gtest/gtest.h>

#include <memory>

using SkinUI::CMenuElementUI;
using SkinUI::CMenuUI;
using SkinUI::CMenuWnd;
using SkinUI::GetMenuObserver;

namespace {

// Three top items, with "more" in the middle holding two sub-items. Removing "more" leaves one
// item on each side, and "last" is the row Open waits on.
const wchar_t kSubmenuLayout[] = L"<Window><Menu name=\"menu\">"
                                 L"<MenuElement name=\"open\" text=\"Open\"/>"
                                 L"<MenuElement name=\"more\" text=\"More\">"
                                 L"<MenuElement name=\"sub1\" text=\"Sub one\"/>"
                                 L"<MenuElement name=\"sub2\" text=\"Sub two\"/></MenuElement>"
                                 L"<MenuElement name=\"last\" text=\"Last\"/>"
                                 L"</Menu></Window>";

// menu_ is the one owner of the top-level menu. TearDown resets it, pumps so that posted messages
// meet the destroyed windows, and then requires an empty menu observer and valid heaps.
class MenuLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SkinUI::RegisterControlClasses();
        // The owner is shown without activation, and every menu is opened against its manager.
        ShowWindow(owner_.Handle(), SW_SHOWNOACTIVATE);
    }
    void TearDown() override {
        menu_.reset();
        owner_.PumpUntil([] { return false; }, 50);
        EXPECT_TRUE(GetMenuObserver().GetReceivers().empty()) << "every menu left the observer";
        EXPECT_TRUE(AllHeapsValid());
    }

    void Open() {
        menu_ = std::make_unique<CMenuWnd>();
        menu_->Init(nullptr, kSubmenuLayout, 100, 100, &owner_.Manager(), nullptr, 6);
        // Open returns only once the last root item, found by GetCount() - 1, has a non-empty
        // rectangle, so every row has a position before a test points at it.
        ASSERT_TRUE(owner_.PumpUntil([&] {
            CMenuUI* root = menu_->GetMenuRoot();
            return root != nullptr && !IsRectEmpty(&root->GetItemAt(root->GetCount() - 1)->GetPos());
        }));
    }

    CMenuElementUI* Item(const wchar_t* name) {
        // Sub-items are also found through the top-level manager, even while an open submenu shows
        // them. The cast assumes every name looked up here belongs to a menu element.
        return static_cast<CMenuElementUI*>(menu_->GetManager().FindControl(name));
    }

    static void PointAt(HWND window, SkinUI::CControlUI* control) {
        RECT rc = control->GetPos();
        PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    }

    // Opens the submenu of "more" and points at its first row.
    CMenuWnd* OpenSubMenu() {
        CMenuElementUI* more = Item(L"more");
        PointAt(menu_->GetHWND(), more);
        // The wait's result is ignored. A submenu that never appeared comes back as null for the
        // caller to assert.
        owner_.PumpUntil(
            [&] { return more->GetSubMenu() != nullptr && IsWindowVisible(more->GetSubMenu()->GetHWND()); });
        CMenuWnd* sub = more->GetSubMenu();
        if (sub == nullptr)
            return nullptr;
        // sub1 needs a laid-out rectangle before its centre can be pointed at.
        owner_.PumpUntil([&] { return !IsRectEmpty(&Item(L"sub1")->GetPos()); });
        PointAt(sub->GetHWND(), Item(L"sub1"));
        // After this wait, sub1 is the submenu's current selection, index 0, so the tests free a
        // row that is in use.
        owner_.PumpUntil([&] { return sub->GetMenuRoot()->GetCurSel() == 0; });
        return sub;
    }

    // A menu window used after a removal: the mouse over every place a row
    // had, and its whole tree drawn.
    void Use(HWND window, SkinUI::CPaintManagerUI& manager, const RECT& place) {
        // Moves run from 2 below the top to 60 below the bottom in steps of 10. A row from 20 to
        // 40 gives y = 22, 32 and so on to 92, covering the freed place and the rows that moved
        // into it.
        for (int y = place.top + 2; y < place.bottom + 60; y += 10)
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(place.left + 5, y));
        owner_.PumpUntil([] { return false; }, 100);
        SkinUI::CControlUI* root = manager.GetRoot();
        // Rendering the whole root off screen draws every control still in the tree after the
        // removal.
        HBITMAP drawn = SkinUI::CDrawEngine::RenderControlToBitmap(&manager, root, root->GetPos(), 0);
        EXPECT_NE(nullptr, drawn);
        // The bitmap is only checked to exist, then deleted.
        DeleteObject(drawn);
    }

    control_test::TestWindow owner_;
    std::unique_ptr<CMenuWnd> menu_;
};

} // namespace

TEST_F(MenuLifetimeTest, AnItemRemovedWithItsSubmenuOpenClosesItBeforeItFrees) {
    // Each pass runs the whole scenario with one cleanup mode, set on the root's list just before
    // the removal.
    for (bool delayed : {true, false}) {
        SCOPED_TRACE(delayed ? "freed by the delayed cleanup" : "freed at once");
        Open();
        CMenuWnd* sub = OpenSubMenu();
        ASSERT_NE(nullptr, sub);
        HWND subWindow = sub->GetHWND();
        HWND menuWindow = menu_->GetHWND();
        CMenuUI* root = menu_->GetMenuRoot();
        // The item's place is read before the removal, while it still has a position.
        RECT place = Item(L"more")->GetPos();
        root->GetList()->SetDelayedDestroy(delayed);
        ASSERT_TRUE(root->Remove(Item(L"more")));
        // Freeing can be deferred, so the lookup is polled until it fails.
        ASSERT_TRUE(owner_.PumpUntil([&] { return Item(L"more") == nullptr; })) << "the item is freed";
        EXPECT_FALSE(IsWindow(subWindow)) << "its submenu went first";
        EXPECT_EQ(nullptr, Item(L"sub1"));
        // "open" and "last" remain.
        EXPECT_EQ(2, root->GetCount());
        Use(menuWindow, menu_->GetManager(), place);
        ASSERT_TRUE(IsWindow(menuWindow)) << "the menu of the item stays open";
        // Escape closes the top-level menu, and the next pass's Open replaces menu_ with a new
        // one.
        PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(owner_.PumpUntil([&] { return !IsWindow(menuWindow); }));
        EXPECT_TRUE(GetMenuObserver().GetReceivers().empty());
        EXPECT_TRUE(AllHeapsValid());
    }
}

TEST_F(MenuLifetimeTest, ASubItemRemovedWithItsSubmenuOpenLeavesItBeforeItFrees) {
    // remove gets the parent item and sub1, and left is how many sub-items should remain: 1 after
    // removing one of two, 0 after RemoveAll.
    struct Row {
        const char* label;
        void (*remove)(CMenuElementUI* more, SkinUI::CControlUI* sub1);
        int left;
    };
    const Row rows[] = {
        {"Remove, freed by the delayed cleanup",
         [](CMenuElementUI* more, SkinUI::CControlUI* sub1) { more->Remove(sub1); }, 1},
        {"Remove, freed at once",
         [](CMenuElementUI* more, SkinUI::CControlUI* sub1) {
             more->SetDelayedDestroy(false);
             more->Remove(sub1);
         },
         1},
        {"RemoveAt", [](CMenuElementUI* more, SkinUI::CControlUI*) { more->RemoveAt(0); }, 1},
        {"RemoveAll", [](CMenuElementUI* more, SkinUI::CControlUI*) { more->RemoveAll(); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Open();
        CMenuWnd* sub = OpenSubMenu();
        ASSERT_NE(nullptr, sub);
        HWND subWindow = sub->GetHWND();
        CMenuElementUI* more = Item(L"more");
        SkinUI::CControlUI* sub1 = Item(L"sub1");
        RECT place = sub1->GetPos();
        // Before removal, sub1 is also reachable by name in the submenu's manager. The check a few
        // lines down requires that name to be gone from there as well.
        ASSERT_EQ(sub1, sub->GetManager().FindControl(L"sub1"));

        row.remove(more, sub1);
        // The count is checked right after the call, before any pump, so the submenu's list must
        // update at once even when freeing is delayed.
        EXPECT_EQ(row.left, sub->GetMenuRoot()->GetCount()) << "the submenu lists only what is left";
        EXPECT_EQ(nullptr, sub->GetManager().FindControl(L"sub1"));
        ASSERT_TRUE(owner_.PumpUntil([&] { return Item(L"sub1") == nullptr; })) << "the sub-item is freed";
        ASSERT_TRUE(IsWindow(subWindow)) << "the submenu stays open";
        Use(subWindow, sub->GetManager(), place);

        PostMessageW(subWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(owner_.PumpUntil([&] { return !IsWindow(subWindow); }));
        // Closing the submenu must clear the item's pointer to it and return the remaining
        // sub-items to the top-level manager.
        EXPECT_EQ(nullptr, more->GetSubMenu());
        EXPECT_EQ(static_cast<size_t>(row.left), more->SubItems().size());
        for (CMenuElementUI* left : more->SubItems())
            EXPECT_EQ(&menu_->GetManager(), left->GetManager()) << "back with its item";
        // Resetting here gives each row a new menu, and the heap is checked once the whole menu is
        // gone.
        menu_.reset();
        EXPECT_TRUE(AllHeapsValid());
    }
}

// The maker deletes a top-level menu while it and a submenu are open, with
// messages still on their way to both windows.
TEST_F(MenuLifetimeTest, AMenuObjectDeletedBeforeItsWindowFreesTheWindowFirst) {
    Open();
    CMenuWnd* sub = OpenSubMenu();
    ASSERT_NE(nullptr, sub);
    HWND subWindow = sub->GetHWND();
    HWND menuWindow = menu_->GetHWND();
    PointAt(menuWindow, Item(L"open"));
    // Messages are posted to both windows but not pumped, so they are still queued when the object
    // is deleted.
    PostMessageW(subWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    // The checks right after expect both windows to be destroyed by the reset itself, with no
    // pumping.
    menu_.reset();
    EXPECT_FALSE(IsWindow(menuWindow));
    EXPECT_FALSE(IsWindow(subWindow));
    EXPECT_TRUE(GetMenuObserver().GetReceivers().empty());
    // The queued messages are pumped only after the windows are gone, and the heap check follows.
    owner_.PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(AllHeapsValid());
}

// A submenu whose window cannot be made is freed at once, its sub-items
// hidden again; pointing at the item later opens it.
TEST_F(MenuLifetimeTest, ASubmenuThatCannotBeMadeFreesItsObjectAndOpensNextTime) {
    Open();
    HWND menuWindow = menu_->GetHWND();
    CMenuElementUI* more = Item(L"more");
    // Twenty refusals make any leak measurable. The bound is half of twenty CMenuWnd objects, so
    // 4000 bytes if the object were 400.
    const int tries = 20;
    {
        // While refused exists, creating a window of that class fails. Its scope ends before the
        // last attempt below.
        control_test::RefusedWindowClass refused(L"SkinMenuWnd");
        const SIZE_T before = BusyHeapBytes();
        for (int i = 0; i < tries; ++i) {
            // Pointing at "open" first moves off "more", so the next move onto it is a new entry
            // that tries the submenu again.
            PointAt(menuWindow, Item(L"open"));
            PointAt(menuWindow, more);
            // Refused counts the failed creations, so waiting for i + 1 ties each pass to exactly
            // one attempt.
            ASSERT_TRUE(owner_.PumpUntil([&] { return refused.Refused() == i + 1; })) << "try " << i;
            ASSERT_EQ(nullptr, more->GetSubMenu()) << "try " << i;
        }
        // The subtraction is done in signed values, since the heap can shrink and an unsigned
        // difference would wrap.
        const long long growth = static_cast<long long>(BusyHeapBytes()) - static_cast<long long>(before);
        // The growth bound is only checked when heap checks are off.
        if (!HeapChecksOn()) {
            EXPECT_LT(growth, static_cast<long long>(tries * sizeof(CMenuWnd) / 2))
                << "no window object is left behind: grew by " << growth << " bytes";
        }
        // Only one receiver remains, the top-level menu, so no failed submenu stayed registered.
        EXPECT_EQ(1u, GetMenuObserver().GetReceivers().size()) << "only the top-level menu";
        EXPECT_FALSE(Item(L"sub1")->IsVisible());
        EXPECT_EQ(&menu_->GetManager(), Item(L"sub1")->GetManager());
    }
    // With the refusal scope closed, the same item must now open its submenu.
    PointAt(menuWindow, Item(L"open"));
    PointAt(menuWindow, more);
    ASSERT_TRUE(owner_.PumpUntil(
        [&] { return more->GetSubMenu() != nullptr && IsWindowVisible(more->GetSubMenu()->GetHWND()); }));
}
