/*
 * Builds a list control as the root of a test window, with its header hidden and with equal-height
 * label rows named and titled "r0", "r1" and so on. After setup it clears the notifications the
 * construction caused. Tests then drive the list with Key and Click. They read back the outcome in
 * two ways: as the "itemselect" notifications collected by the window (TakeSelections), or as the
 * list's own selection state (Selected).
 */
#pragma once

#include "CListElementUI.h"
#include "CListUI.h"
#include "ControlTestSupport.h"

#include <string>
#include <vector>

namespace control_test {

// A list of label rows "r0".."rN-1", 20 pixels high from the list's top (no
// header), in a window whose notifications the test reads.
class ListFixture {
public:
    explicit ListFixture(int rows, RECT pos = RECT{0, 0, 200, 200}) {
        list = new SkinUI::CListUI;
        list->SetName(L"list");
        // With the header hidden, the first row starts at the list's top edge.
        list->SetAttribute(L"header", L"hidden");
        window.Manager().AttachRoot(list);
        for (int i = 0; i < rows; ++i)
            Append(i);
        // The position is set after all rows are added, so the rows are laid out in one pass.
        list->SetPos(pos);
        // Adding rows and positioning the list may notify; clearing here leaves tests only the
        // notifications they cause.
        window.Notifications().received.clear();
    }

    SkinUI::CListLabelElementUI* Append(int number) {
        auto* row = new SkinUI::CListLabelElementUI;
        std::wstring name = L"r" + std::to_wstring(number);
        row->SetName(name.c_str());
        row->SetText(name.c_str());
        // A fixed height of 20 puts row i at 20 * i below the list's top.
        row->SetFixedHeight(20);
        list->Add(row);
        return row;
    }

    SkinUI::CControlUI* Row(int index) { return list->GetItemAt(index); }
    SkinUI::IListItemUI* Item(int index) {
        // Returns the row's ListItem interface, cast to IListItemUI.
        return static_cast<SkinUI::IListItemUI*>(Row(index)->GetInterface(L"ListItem"));
    }
    std::vector<Notification>& Received() { return window.Notifications().received; }
    // The item selections sent since the last call, as their wParams.
    std::vector<int> TakeSelections() {
        std::vector<int> indices;
        for (const Notification& n : Received()) {
            if (n.type == L"itemselect")
                indices.push_back(static_cast<int>(n.wParam));
        }
        Received().clear();
        return indices;
    }
    std::vector<int> Selected() const {
        std::vector<int> indices;
        // GetNextSelItem(-1) yields the first selected index. The loop ends at the first negative
        // result, which gives the selected indices in the order the list reports them.
        for (int i = list->GetNextSelItem(-1); i >= 0; i = list->GetNextSelItem(i))
            indices.push_back(i);
        return indices;
    }
    void Key(WORD key, WORD keyState = 0) {
        // A key-down event carrying the key code, sent to the list itself rather than to a row.
        SkinUI::TUIEvent event = control_test::MakeEvent(SkinUI::kEventKeyDown, POINT{0, 0}, 0, key);
        event.keyState = keyState;
        list->DispatchEvent(event);
    }
    void Click(int index, WORD keyState = 0) {
        RECT rc = Row(index)->GetPos();
        // Two pixels inside the row's top-left corner, so the point falls within the row.
        POINT point = {rc.left + 2, rc.top + 2};
        SkinUI::TUIEvent down = control_test::MakeEvent(SkinUI::kEventButtonDown, point);
        down.keyState = keyState;
        // The press and the release both go to the same row at the same point, with the same key
        // state.
        Row(index)->DispatchEvent(down);
        SkinUI::TUIEvent up = control_test::MakeEvent(SkinUI::kEventButtonUp, point);
        up.keyState = keyState;
        Row(index)->DispatchEvent(up);
    }

    TestWindow window;
    SkinUI::CListUI* list;
};

} // namespace control_test
