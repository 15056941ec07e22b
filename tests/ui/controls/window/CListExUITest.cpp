/*
 * Exercises CListExUI cell editing and its checkbox column. ShownListEx builds a list with two
 * columns and three rows from a layout string and shows the window without activating it. It waits
 * for the last row to be laid out, then gives every row checkbox sizes, the checkbox images and
 * text in both columns. The tests post mouse messages and pump until the list reacts. A click on
 * the first header item's checkbox checks every row. A click in a cell opens the shared
 * "ListEx_Edit" editor over that cell, and a later press elsewhere writes its text back.
 */
#include "CListExUI.h"

#include "CLayoutBuilder.h"
#include "CRichEditUI.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <string>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CListExUI;
using SkinUI::CListTextExtElementUI;

namespace {

// Grey when clear, blue when checked.
const wchar_t kBoxImages[] = L"checkboxnormalimage=\"file='strips.bmp' source='0,0,14,14'\" "
                             L"checkboxselectedimage=\"file='strips.bmp' source='14,0,28,14'\"";

// Members are built in declaration order, so boxes is constructed before window and destroyed
// after it.
struct ShownListEx {
    ShownListEx() {
        // Registration comes before the builder parses the layout, which uses the ListEx,
        // ListHeader and ListTextExtElement tags.
        SkinUI::RegisterControlClasses();
        SkinUI::CLayoutBuilder builder;
        const std::wstring layout =
            std::wstring(
                L"<Window><ListEx name=\"list\" bkcolor=\"#FFFFFFFF\" itemtextpadding=\"4,0,4,0\" "
                L"itemselectedbkcolor=\"#FFC1E3FF\" itemhotbkcolor=\"#FFE9F5FF\" itemlinecolor=\"#FFD0D0D0\" "
                L"itemshowrowline=\"true\" itemshowcolumnline=\"true\">"
                L"<ListHeader height=\"24\" bkcolor=\"#FFEEEEEE\">"
                L"<ListContainerHeaderItem width=\"120\" text=\"游戏\" checkable=\"true\" editable=\"true\" "
                L"checkboxwidth=\"14\" checkboxheight=\"14\" ") +
            kBoxImages +
            L"/><ListContainerHeaderItem width=\"160\" text=\"Folder\" editable=\"true\"/>"
            L"</ListHeader>"
            L"<ListTextExtElement name=\"r0\" height=\"28\"/><ListTextExtElement name=\"r1\" height=\"28\"/>"
            L"<ListTextExtElement name=\"r2\" height=\"28\"/></ListEx></Window>";
        // The cast just below assumes the ListEx is the single top-level control of the layout.
        SkinUI::CControlUI* root = builder.Create(layout.c_str(), nullptr, nullptr, &window.Manager());
        window.Manager().AttachRoot(root);
        list = static_cast<CListExUI*>(root);
        // The list is also added as a notifier, so it hears the manager's notifications as well as
        // the test window does.
        window.Manager().AddNotifier(list);
        ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
        // Rows have an empty rectangle until layout runs. Waiting on row 2, the last row, lets
        // InCell read real positions later.
        window.PumpUntil([&] { return !IsRectEmpty(&Row(2)->GetPos()); });
        const wchar_t* texts[3][2] = {{L"Demo game", L"C:\\Games\\Demo"},
                                      {L"演示游戏", L"D:\\游戏"},
                                      {L"Launcher", L"C:\\Program Files\\Veltharion"}};
        // Checkbox size and images are set per row to match the 14 by 14 boxes the header item was
        // given in the layout.
        for (int r = 0; r < 3; ++r) {
            Row(r)->SetAttribute(L"checkboxwidth", L"14");
            Row(r)->SetAttribute(L"checkboxheight", L"14");
            Row(r)->ApplyAttributeList(kBoxImages);
            for (int c = 0; c < 2; ++c)
                Row(r)->SetText(c, texts[r][c]);
        }
    }
    CListTextExtElementUI* Row(int i) { return static_cast<CListTextExtElementUI*>(list->GetItemAt(i)); }
    // MAKELPARAM keeps the low 16 bits of each coordinate, which is how mouse messages carry
    // client points.
    static LPARAM At(POINT point) { return MAKELPARAM(point.x, point.y); }
    // x is used as given and y is the row's vertical centre. For example, a row spanning 52 to 80
    // gives y = 66.
    static POINT InCell(CListTextExtElementUI* row, int x) {
        return POINT{x, (row->GetPos().top + row->GetPos().bottom) / 2};
    }

    control_test::StripImage boxes{14, 14, {0xC0C0C0, 0x3070D0}};
    TestWindow window{300, 140};
    CListExUI* list = nullptr;
};

} // namespace

TEST(CListExUITest, ClickingACellEditsItAndTheCheckBoxesFollowTheHeader) {
    ShownListEx f;
    // The header point is 12 pixels right of the first header item's left edge, at the header's
    // vertical centre, aimed at that column's checkbox.
    const POINT header = {f.list->GetHeader()->GetItemAt(0)->GetPos().left + 12,
                          (f.list->GetHeader()->GetPos().top + f.list->GetHeader()->GetPos().bottom) / 2};
    // A move precedes each press so that the control under the point is hot first, as with real
    // mouse input.
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, ShownListEx::At(header));
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, ShownListEx::At(header));
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, ShownListEx::At(header));
    // The wait is on the last row. The following check then shows the single header click checked
    // rows 0 and 1 as well.
    ASSERT_TRUE(f.window.PumpUntil([&] { return f.Row(2)->IsChecked(); }));
    EXPECT_TRUE(f.Row(0)->IsChecked() && f.Row(1)->IsChecked());

    // x = 200 lies in the second column, 120 to 280 by the header widths, if the list starts at
    // the window's left edge.
    const POINT cell = ShownListEx::InCell(f.Row(1), 200);
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, ShownListEx::At(cell));
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, ShownListEx::At(cell));
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, ShownListEx::At(cell));
    SkinUI::CControlUI* edit = nullptr;
    // The editor counts as open only when it exists, is visible and holds manager focus. SetText
    // runs after that, standing in for typing.
    ASSERT_TRUE(f.window.PumpUntil([&] {
        edit = f.window.Manager().FindControl(L"ListEx_Edit");
        return edit != nullptr && edit->IsVisible() && f.window.Manager().GetFocus() == edit;
    }));
    // The editor's rectangle must contain the clicked point, which shows it was placed over that
    // cell.
    EXPECT_TRUE(PtInRect(&edit->GetPos(), cell));
    edit->SetText(L"E:\\新");
    UpdateWindow(f.window.Handle());
    screenshot::SaveWindow(f.window.Handle(), "listex");

    // A press on another row ends the edit and writes the cell.
    const POINT other = ShownListEx::InCell(f.Row(0), 200);
    // Unlike the earlier clicks, no move precedes this press.
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, ShownListEx::At(other));
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, ShownListEx::At(other));
    // Row 1, column 1 is the cell the editor was opened on.
    ASSERT_TRUE(f.window.PumpUntil([&] { return std::wstring(L"E:\\新") == f.Row(1)->GetText(1); }));
}

// A row under the mouse and in the editor leaves the list: nothing more is
// heard of it and its text lands nowhere.
TEST(CListExUITest, RemovingTheEditedRowUnderTheMouseFreesItSilently) {
    ShownListEx f;
    CListTextExtElementUI* row = f.Row(1);
    const POINT cell = ShownListEx::InCell(row, 200);
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, ShownListEx::At(cell));
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, ShownListEx::At(cell));
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, ShownListEx::At(cell));
    // GetEditRow names the row being edited. It is 1 here, and -1 later means no edit is open.
    ASSERT_TRUE(f.window.PumpUntil([&] { return f.list->GetEditRow() == 1; }));
    SkinUI::CControlUI* edit = f.window.Manager().FindControl(L"ListEx_Edit");
    edit->SetText(L"typed");
    // A move to the left part of the same row keeps that row hot when it is removed.
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, ShownListEx::At(POINT{row->GetPos().left + 10, cell.y}));
    f.window.PumpUntil([] { return false; }, 200);
    // Notifications are cleared only after the pump, so everything checked below happened after
    // the removal.
    f.window.Notifications().received.clear();

    // The row is removed while it is hot and being edited. The moves and the click on the checkbox
    // column at the same height follow, giving the list chances to reach the removed row.
    ASSERT_TRUE(f.list->Remove(row));
    // This first move goes to 5,5, off the rows.
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    const POINT box = {f.list->GetHeader()->GetItemAt(0)->GetPos().left + 12, cell.y};
    PostMessageW(f.window.Handle(), WM_MOUSEMOVE, 0, ShownListEx::At(box));
    PostMessageW(f.window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, ShownListEx::At(box));
    PostMessageW(f.window.Handle(), WM_LBUTTONUP, 0, ShownListEx::At(box));
    f.window.PumpUntil([] { return false; }, 300);
    // Each notification sent after the removal is checked against the removed row's name.
    for (const Notification& n : f.window.Notifications().received)
        EXPECT_NE(L"r1", n.sender) << n.type;
    EXPECT_EQ(nullptr, f.window.Manager().FindControl(L"r1"));
    EXPECT_EQ(-1, f.list->GetEditRow());
    // With row 1 gone, the old row 2 is now at index 1, so its folder text must be the one it had
    // before.
    ASSERT_EQ(2, f.list->GetCount());
    EXPECT_STREQ(L"C:\\Program Files\\Veltharion", f.Row(1)->GetText(1))
        << "the row that moved up is untouched";
    EXPECT_STREQ(L"C:\\Games\\Demo", f.Row(0)->GetText(1));
}
