/*
 * Tests CListUI selection through ListFixture, a list of named rows inside a test window. The
 * table test runs every navigation key against empty lists, no selection, both ends and disabled
 * rows. For each case it checks the current selection, the selections reported and that the chosen
 * row holds manager focus. The second test posts real mouse and key messages to a shown window and
 * compares the itemselect and itemclick notifications. The last test styles the list and saves a
 * screenshot.
 */
#include "CListUI.h"

#include "ControlTestSupport.h"
#include "ListTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <vector>

using control_test::ListFixture;
using control_test::Notification;

// The keys select with focus, which goes through the window.
TEST(CListUITest, KeysMoveTheSelectionAndStopAtTheEnds) {
    struct Row {
        const char* label;
        int rows;
        int disabled; // row index or -1
        int start;    // selected first, or -1
        WORD key;
        int expected;
    };
    // A disabled row in the key's path leaves nothing selected instead of being skipped. Home is
    // the exception: it skips a disabled first row.
    const Row rows[] = {
        {"Down on an empty list", 0, -1, -1, VK_DOWN, -1},
        {"Up on an empty list", 0, -1, -1, VK_UP, -1},
        {"Home on an empty list", 0, -1, -1, VK_HOME, -1},
        {"End on an empty list", 0, -1, -1, VK_END, -1},
        {"Up without selection", 3, -1, -1, VK_UP, -1},
        {"Down without selection takes the first", 3, -1, -1, VK_DOWN, 0},
        {"Down moves one", 3, -1, 0, VK_DOWN, 1},
        {"Down on the last keeps it", 3, -1, 2, VK_DOWN, 2},
        {"Up on row 0 keeps it", 3, -1, 0, VK_UP, 0},
        {"Up moves one", 3, -1, 2, VK_UP, 1},
        {"Home skips a disabled first row", 3, 0, 2, VK_HOME, 1},
        {"End selects the last", 3, -1, 0, VK_END, 2},
        {"End with the last disabled selects nothing", 3, 2, 0, VK_END, -1},
        {"Down onto a disabled row selects nothing", 3, 1, 0, VK_DOWN, -1},
    };
    for (const Row& row : rows) {
        // A new fixture per case, so no selection, focus or notification carries over from the
        // case before.
        ListFixture f(row.rows);
        if (row.disabled >= 0)
            f.Row(row.disabled)->SetEnabled(false);
        if (row.start >= 0)
            f.list->SelectItem(row.start);
        // This discards the selections caused by the setup SelectItem, so only those from the key
        // are compared.
        f.TakeSelections();
        f.Key(row.key);
        EXPECT_EQ(row.expected, f.list->GetCurSel()) << row.label;
        std::vector<int> sent = f.TakeSelections();
        // A single reported selection is required only when the key changes the row. When it
        // stays, as with Up on row 0, what was sent is not checked.
        if (row.expected >= 0 && row.expected != row.start) {
            EXPECT_EQ(std::vector<int>{row.expected}, sent) << row.label;
        }
        // Whatever row ends up selected must hold manager focus, even when the key did not change
        // the selection.
        if (row.expected >= 0) {
            EXPECT_EQ(f.Row(row.expected), f.window.Manager().GetFocus()) << row.label << ": the key focuses";
        }
    }
}

// Mouse and keys posted to a shown window reach the rows through the manager.
TEST(CListUITest, PostedClicksAndKeysSelectRows) {
    ListFixture f(4);
    // The window is shown without activation and then brought to the front so that the posted keys
    // reach it.
    ShowWindow(f.window.Handle(), SW_SHOWNOACTIVATE);
    SetForegroundWindow(f.window.Handle());
    RECT row = f.Row(2)->GetPos();
    // The point is 5 pixels inside the row's top-left corner.
    LPARAM at = MAKELPARAM(row.left + 5, row.top + 5);
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(f.window.PumpUntil([&] { return f.list->GetCurSel() == 2; }));
    // Pumping continues after the selection is seen, so notifications that follow the click arrive
    // before the list is read.
    f.window.PumpUntil([] { return false; }, 100);
    // The order matters: itemselect from the list carrying 2, then itemclick from row r2.
    std::vector<Notification> expected = {{L"itemselect", L"list", 2, 0}, {L"itemclick", L"r2", 0, 0}};
    std::vector<Notification> got;
    for (const Notification& n : f.Received()) {
        // Only these two types are compared, and any other notification is ignored.
        if (n.type == L"itemselect" || n.type == L"itemclick")
            got.push_back(n);
    }
    EXPECT_EQ(expected, got) << control_test::Describe(f.Received());
    f.Received().clear();

    PostMessageW(f.window.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_TRUE(f.window.PumpUntil([&] { return f.list->GetCurSel() == 3; }));
    // Down and Home are posted together, and the wait is only on Home's result.
    PostMessageW(f.window.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(f.window.Handle(), WM_KEYDOWN, VK_HOME, 0);
    ASSERT_TRUE(f.window.PumpUntil([&] { return f.list->GetCurSel() == 0; }));
    // The three values are 3 from the first Down, 3 again from Down on row 3 (the last of four),
    // and 0 from Home.
    EXPECT_EQ((std::vector<int>{3, 3, 0}), f.TakeSelections()) << "Down on the last row selects it once more";
}

// For people: rows with alternate backgrounds, lines and one selected.
TEST(CListUITest, Screenshot) {
    control_test::ListFixture f(6, RECT{0, 0, 200, 120});
    f.list->SetAttribute(L"bkcolor", L"#FFFFFFFF");
    f.list->SetAttribute(L"itembkcolor", L"#FFF4F4F4");
    f.list->SetAttribute(L"itemaltbk", L"true");
    f.list->SetAttribute(L"itemlinecolor", L"#FFC0C0C0");
    f.list->SetAttribute(L"itemshowrowline", L"true");
    f.list->SetAttribute(L"vscrollbar", L"true");
    f.list->SelectItem(2);
    // The window gets a fixed place and size, without activation, before it is shown for the
    // capture.
    SetWindowPos(f.window.Handle(), nullptr, 50, 50, 200, 120, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(f.window.Handle(), SW_SHOWNOACTIVATE);
    // The list's position is set explicitly after showing, then a pump and UpdateWindow paint it
    // before the capture.
    f.list->SetPos(RECT{0, 0, 200, 100});
    f.window.PumpUntil([] { return false; }, 200);
    UpdateWindow(f.window.Handle());
    // Only a non-empty result from SaveWindow is required; the image itself is not compared.
    EXPECT_NE(L"", screenshot::SaveWindow(f.window.Handle(), "list"));
}
