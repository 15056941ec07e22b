/*
 * Checks tree view folding and node removal in a shown window. ShownTree builds a fixed tree from
 * layout markup: two top-level rows, one of which holds two children and a grandchild. It attaches
 * the tree to a TestWindow and waits until the last top-level row has been given a position. Tests
 * then find nodes by name and post mouse messages. Posted messages are only queued, so every check
 * waits through PumpUntil rather than reading state right after posting.
 */
#include "CTreeViewUI.h"

#include "CLayoutBuilder.h"
#include "COptionUI.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CTreeNodeUI;
using SkinUI::CTreeViewUI;

namespace {

struct ShownTree {
    ShownTree() {
        SkinUI::RegisterControlClasses();
        SkinUI::CLayoutBuilder builder;
        SkinUI::CControlUI* root = builder.Create(
            L"<Window><TreeView name=\"tree\" bkcolor=\"#FFFFFFFF\" visiblecheckbtn=\"true\" "
            L"itemselectedbkcolor=\"#FFC1E3FF\" itemhotbkcolor=\"#FFE9F5FF\">"
            L"<TreeNode name=\"a\" text=\"Games\" folderattr=\"bkcolor=&quot;#FF8080C0&quot;\" "
            L"checkboxattr=\"bkcolor=&quot;#FFC0C0C0&quot;\">"
            L"<TreeNode name=\"a1\" text=\"Installed\"><TreeNode name=\"a1x\" text=\"Demo game\"/>"
            L"</TreeNode><TreeNode name=\"a2\" text=\"Updates\"/></TreeNode>"
            L"<TreeNode name=\"b\" text=\"Settings\"/></TreeView></Window>",
            nullptr, nullptr, &window.Manager());
        window.Manager().AttachRoot(root);
        // The cast relies on the built root being the TreeView element.
        tree = static_cast<CTreeViewUI*>(root);
        ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
        // Waits until the last top-level row has a non-empty position, which shows layout has
        // reached the whole tree.
        window.PumpUntil([&] { return !IsRectEmpty(&Node(L"b")->GetPos()); });
    }
    CTreeNodeUI* Node(const wchar_t* name) {
        return static_cast<CTreeNodeUI*>(window.Manager().FindControl(name));
    }
    // Gives a point 20 pixels in from the row's right edge at mid-height; for example, a row
    // spanning 0..300 by 40..60 gives (280, 50).
    static LPARAM Inside(SkinUI::CControlUI* control) {
        RECT rc = control->GetPos();
        return MAKELPARAM(rc.right - 20, (rc.top + rc.bottom) / 2);
    }

    // Declared before tree, so it is built before the constructor body uses its manager.
    TestWindow window{300, 120};
    CTreeViewUI* tree = nullptr;
};

} // namespace

TEST(CTreeViewUITest, ClickingAFoldButtonFoldsItsSubtree) {
    ShownTree f;
    f.tree->SelectItem(2);
    UpdateWindow(f.window.Handle());
    screenshot::SaveWindow(f.window.Handle(), "tree");
    SkinUI::CControlUI* fold = f.Node(L"a")->GetFolderButton();
    LPARAM at = MAKELPARAM((fold->GetPos().left + fold->GetPos().right) / 2,
                           (fold->GetPos().top + fold->GetPos().bottom) / 2);
    // Hover, press and release are queued in this order, so the button sees the pointer arrive
    // before the click.
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(f.window.PumpUntil([&] { return !f.Node(L"a1")->IsVisible(); }));
    // The grandchild under a1 is hidden as well, not only a's direct children.
    EXPECT_FALSE(f.Node(L"a1x")->IsVisible());
    EXPECT_FALSE(f.Node(L"a2")->IsVisible());
    // Layout can lag behind visibility, so the row positions are waited for separately: b's top
    // must meet a's bottom.
    ASSERT_TRUE(f.window.PumpUntil([&] {
        return f.Node(L"b")->GetPos().top == f.Node(L"a")->GetPos().bottom;
    })) << "the rows below move up";
}

// The row under the mouse leaves the tree: the mouse moving off it and a
// click on its old place reach nothing of it.
TEST(CTreeViewUITest, RemovingTheNodeUnderTheMouseFreesItSilently) {
    ShownTree f;
    CTreeNodeUI* a2 = f.Node(L"a2");
    const LPARAM at = ShownTree::Inside(a2);
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, at);
    // This also confirms that a2 is still the control found under its name before it is removed.
    ASSERT_TRUE(f.window.PumpUntil([&] {
        return f.window.Manager().FindControl(L"a2") == a2 && a2->GetRowState() != 0;
    })) << "the row is hot";
    // Cleared so that the check below sees only what arrives after the removal.
    f.window.Notifications().received.clear();
    ASSERT_TRUE(f.tree->RemoveNode(a2));
    // Moving off, coming back, clicking and double-clicking on the removed row's old place reaches
    // every point where a hot or pressed row would be used.
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, at);
    // A condition that never holds makes the pump run for the full 300, so every queued message is
    // handled.
    f.window.PumpUntil([] { return false; }, 300);
    for (const Notification& n : f.window.Notifications().received)
        EXPECT_NE(L"a2", n.sender) << n.type;
    EXPECT_EQ(nullptr, f.window.Manager().FindControl(L"a2"));
    // Only a1 is left under a.
    EXPECT_EQ(1, f.Node(L"a")->GetChildCount());
}
