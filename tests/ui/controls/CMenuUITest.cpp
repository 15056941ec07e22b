/*
 * Tests the menu list and its elements. The menu accepts only menu elements and hides their
 * sub-items. Item attributes are checked, including case-insensitive names and the separator line
 * type. Check states live in a name-keyed table held by the menu observer, which broadcasts to
 * receivers newest first and clears its owner manager when that window closes. `GetMenuObserver()`
 * returns one shared object, so each test removes the tables and receivers it installs before it
 * ends.
 */
#include "CMenuUI.h"

#include "CLabelUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::TestWindow;
using SkinUI::CMenuElementUI;
using SkinUI::CMenuUI;
using SkinUI::GetMenuObserver;
using SkinUI::MenuReceiverImpl;

namespace {

// Packs the receiver id and the message kind into one number, so one log shows both the order of
// delivery and what was sent. For example, receiver 2 given kind 1 logs 21.
class ReceiverSpy : public MenuReceiverImpl {
public:
    ReceiverSpy(std::vector<int>* log, int id) : log_(log), id_(id) {}
    bool Receive(int kind, HWND /*window*/) override {
        log_->push_back(id_ * 10 + kind);
        return true;
    }

private:
    std::vector<int>* log_;
    int id_;
};

} // namespace

TEST(CMenuUITest, MenuTakesOnlyMenuItemsAndHidesTheirSubItems) {
    CMenuUI menu;
    EXPECT_EQ(std::wstring(L"MenuUI"), menu.GetClass());
    EXPECT_EQ(static_cast<UINT>(SkinUI::IListOwnerUI::kListTypeMenu), menu.GetListType());
    EXPECT_FALSE(menu.GetHeader()->IsVisible());
    SkinUI::CLabelUI label;
    // A label is not a menu element, so every list operation rejects it and the menu stays empty.
    EXPECT_FALSE(menu.Add(&label));
    EXPECT_FALSE(menu.AddAt(&label, 0));
    EXPECT_EQ(-1, menu.GetItemIndex(&label));
    EXPECT_FALSE(menu.Remove(&label));
    EXPECT_FALSE(menu.SetItemIndex(&label, 0));

    auto* item = new CMenuElementUI;
    auto* sub = new CMenuElementUI;
    item->Add(sub);
    EXPECT_TRUE(menu.Add(item));
    EXPECT_EQ(0, menu.GetItemIndex(item));
    // The sub-item was added before its parent joined the menu, and it is still hidden afterwards.
    EXPECT_FALSE(sub->IsVisible()) << "sub-items wait for their submenu";
    // An item with no size set gets 150 by 30. The measuring test below relies on this height.
    EXPECT_EQ(150, item->GetFixedWidth());
    EXPECT_EQ(30, item->GetFixedHeight());
    EXPECT_EQ(std::vector<CMenuElementUI*>{sub}, item->SubItems());
}

// Each row sets one attribute on a fresh item, so no row sees another row's state. `ICONSIZE`
// shows that attribute names ignore case, the two `linecolor` rows show that the leading '#' is
// optional, and `yes` is not read as true for `linetype`.
TEST(CMenuUITest, ItemAttributes) {
    struct Row {
        const wchar_t* name;
        const wchar_t* value;
        bool (*check)(CMenuElementUI& item);
    };
    const Row rows[] = {
        {L"icon", L"a.png", [](CMenuElementUI& i) { return i.GetIcon() == L"a.png"; }},
        {L"ICONSIZE", L"20,24",
         [](CMenuElementUI& i) { return i.GetIconSize().cx == 20 && i.GetIconSize().cy == 24; }},
        {L"checkitem", L"true", [](CMenuElementUI& i) { return i.IsCheckItem(); }},
        {L"expland", L"true", [](CMenuElementUI& i) { return i.HasExpandArrow(); }},
        {L"linecolor", L"#FF112233", [](CMenuElementUI& i) { return i.GetLineColor() == 0xFF112233; }},
        {L"linecolor", L"FF445566", [](CMenuElementUI& i) { return i.GetLineColor() == 0xFF445566; }},
        {L"height", L"40", [](CMenuElementUI& i) { return i.GetFixedHeight() == 40; }},
        {L"linetype", L"true",
         [](CMenuElementUI& i) {
             // A separator line is fixed at 6 pixels high and takes no input, either itself or
             // through its children.
             return i.IsLine() && i.GetFixedHeight() == 6 && !i.IsEnabled() && !i.IsMouseEnabled() &&
                    !i.IsMouseChildEnabled();
         }},
        {L"linetype", L"yes", [](CMenuElementUI& i) { return !i.IsLine() && i.IsEnabled(); }},
    };
    for (const Row& row : rows) {
        CMenuElementUI item;
        item.SetAttribute(row.name, row.value);
        // The wide name and value are narrowed one character at a time, only to label a failure
        // message.
        EXPECT_TRUE(row.check(item)) << std::string(row.name, row.name + wcslen(row.name)) << "="
                                     << std::string(row.value, row.value + wcslen(row.value));
    }
}

TEST(CMenuUITest, CheckStatesLiveInTheSharedTableUntilCleared) {
    CMenuElementUI item;
    item.SetName(L"autostart");
    // Clears any table left from elsewhere, so that `SetChecked` has nowhere to store.
    GetMenuObserver().SetCheckStates(nullptr);
    item.SetChecked(true);
    EXPECT_FALSE(item.GetChecked()) << "nothing is kept without a table";
    SkinUI::ClearMenuCheckStates();

    SkinUI::CStringPtrTable table;
    GetMenuObserver().SetCheckStates(&table);
    item.SetChecked(true);
    EXPECT_TRUE(item.GetChecked());
    CMenuElementUI unnamed;
    unnamed.SetChecked(true);
    // An item without a name has no key, so nothing is stored for it and the count stays at 1.
    EXPECT_FALSE(unnamed.GetChecked());
    EXPECT_EQ(1, table.GetCount());

    CMenuElementUI again;
    again.SetName(L"AutoStart");
    again.SetAttribute(L"ischeck", L"false");
    EXPECT_EQ(1, table.GetCount()) << "ischeck leaves a state of the same name, whatever its case";

    SkinUI::ClearMenuCheckStates();
    EXPECT_EQ(0, table.GetCount());
    EXPECT_FALSE(item.GetChecked());
    // Detaches the stack table before it goes out of scope, so the shared observer is not left
    // holding it.
    GetMenuObserver().SetCheckStates(nullptr);
}

TEST(CMenuUITest, ObserverBroadcastsNewestFirstAndForgetsAGoneOwner) {
    std::vector<int> log;
    ReceiverSpy first(&log, 1);
    ReceiverSpy second(&log, 2);
    auto& observer = GetMenuObserver();
    // A null receiver is not kept: after both spies leave, the list is empty.
    observer.AddReceiver(nullptr);
    observer.AddReceiver(&first);
    observer.AddReceiver(&second);
    observer.Broadcast(SkinUI::kMenuCloseAll, nullptr);
    EXPECT_EQ((std::vector<int>{21, 11}), log);
    second.RemoveObserver();
    log.clear();
    observer.Broadcast(SkinUI::kMenuCloseBelow, nullptr);
    EXPECT_EQ(std::vector<int>{12}, log);
    first.RemoveObserver();
    EXPECT_TRUE(observer.GetReceivers().empty());

    {
        TestWindow window;
        observer.SetOwnerManager(&window.Manager());
        observer.SetOwnerManager(nullptr);
        EXPECT_EQ(&window.Manager(), observer.GetOwnerManager()) << "null is ignored";
    }
    // Destroying the window resets the owner manager to null.
    EXPECT_EQ(nullptr, observer.GetOwnerManager()) << "the owner's window is gone";
}

TEST(CMenuUITest, MeasuringGivesEveryRowTheWidestWidth) {
    TestWindow window;
    auto* menu = new CMenuUI;
    // The menu is attached to a live window's manager before it is measured.
    window.Manager().AttachRoot(menu);
    const wchar_t* texts[] = {L"a", L"a text far wider than one hundred and fifty pixels surely", L"b"};
    for (const wchar_t* text : texts) {
        auto* item = new CMenuElementUI;
        item->SetText(text);
        menu->Add(item);
    }
    SIZE size = menu->MeasureSize(SIZE{2000, 2000});
    EXPECT_GT(size.cx, 150);
    // Three rows at the default height of 30 give 90.
    EXPECT_EQ(90, size.cy);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(size.cx, menu->GetItemAt(i)->GetFixedWidth()) << "row " << i;
}
