/*
 * Exercises CContainerUI and its vertical layout subclass: interfaces and child list operations,
 * when removed children are deleted, how visibility and enabling pass to children, placement of
 * plain and float children, hit testing, painting over the inset, and scrolling. MortalControl
 * sets a caller-owned flag in its destructor so tests can see exactly when a child is deleted.
 * Self is the FindControl callback that accepts whatever control it is given, so FindControl
 * returns the first control passing its own visibility and hit-test checks.
 */
#include "CContainerUI.h"

#include "CScrollBarUI.h"
#include "CVerticalLayoutUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CContainerUI;
using SkinUI::CControlUI;

namespace {

// Records its own destruction.
class MortalControl : public CControlUI {
public:
    // The flag must outlive this control, because the destructor writes through it.
    explicit MortalControl(bool* destroyed) : destroyed_(destroyed) {}
    ~MortalControl() override { *destroyed_ = true; }

private:
    bool* destroyed_;
};

// Accepts every control offered; the second argument is ignored.
CControlUI* Self(CControlUI* control, void*) {
    return control;
}

} // namespace

TEST(CContainerUITest, InterfacesAndChildList) {
    CContainerUI container;
    EXPECT_EQ(std::wstring(L"ContainerUI"), container.GetClass());
    // Lower-case icontainer yields the IContainerUI base, Container the object itself and Control
    // the CControlUI base.
    EXPECT_EQ(static_cast<SkinUI::IContainerUI*>(&container), container.GetInterface(L"icontainer"));
    EXPECT_EQ(&container, container.GetInterface(L"Container"));
    EXPECT_EQ(static_cast<CControlUI*>(&container), container.GetInterface(L"Control"));

    CControlUI* a = new CControlUI;
    CControlUI* b = new CControlUI;
    CControlUI* c = new CControlUI;
    EXPECT_FALSE(container.Add(nullptr));
    EXPECT_TRUE(container.Add(a));
    EXPECT_TRUE(container.Add(c));
    // With two children, index 3 is past the end and is rejected.
    EXPECT_FALSE(container.AddAt(b, 3)) << "past the end";
    EXPECT_TRUE(container.AddAt(b, 1));
    EXPECT_EQ(b, container.GetItemAt(1));
    EXPECT_EQ(nullptr, container.GetItemAt(3));
    // c moves from the end to the front, giving c, a, b.
    EXPECT_TRUE(container.SetItemIndex(c, 0));
    EXPECT_EQ(0, container.GetItemIndex(c));
    // -1 and the count 3 are both out of range.
    for (int index : {-1, 3}) {
        EXPECT_FALSE(container.SetItemIndex(c, index)) << "index " << index;
        EXPECT_EQ(0, container.GetItemIndex(c)) << "index " << index << ": the child keeps its place";
    }
    CControlUI stranger;
    EXPECT_FALSE(container.Remove(&stranger));
    // Neither a foreign control nor a missing index changes the count.
    EXPECT_FALSE(container.RemoveAt(7));
    EXPECT_EQ(3, container.GetCount());
}

TEST(CContainerUITest, RemovedChildIsDeletedAtOnceWithoutAManager) {
    bool destroyed = false;
    CContainerUI container;
    container.Add(new MortalControl(&destroyed));
    // With no manager attached, removal deletes the child immediately.
    EXPECT_TRUE(container.RemoveAt(0));
    EXPECT_TRUE(destroyed);

    bool kept = false;
    MortalControl* survivor = new MortalControl(&kept);
    // The container no longer owns its children, so Remove leaves survivor alive and the test
    // deletes it.
    container.SetAutoDestroy(false);
    container.Add(survivor);
    container.Remove(survivor);
    EXPECT_FALSE(kept) << "without auto destroy the child stays with the caller";
    delete survivor;
}

TEST(CContainerUITest, DelayedRemovalWaitsForTheCleanupMessage) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CContainerUI* root = new CContainerUI;
    window.Manager().AttachRoot(root);
    bool destroyed = false;
    root->Add(new MortalControl(&destroyed));
    // Once a manager is attached, removal only detaches the child; it is deleted when the window
    // processes its cleanup message, which PumpUntil waits for.
    EXPECT_TRUE(root->RemoveAt(0));
    EXPECT_FALSE(destroyed) << "the child lives until the window's cleanup";
    EXPECT_EQ(0, root->GetCount());
    EXPECT_TRUE(window.PumpUntil([&] { return destroyed; }));
}

TEST(CContainerUITest, VisibilityAndEnablingPassDown) {
    CContainerUI container;
    container.SetVisible(false);
    CControlUI* plain = new CControlUI;
    CControlUI* hidden = new CControlUI;
    hidden->SetVisible(false);
    container.Add(plain);
    container.Add(hidden);
    // The container is hidden, so the child reports itself hidden though its own flag is set.
    EXPECT_FALSE(plain->IsVisible());
    container.SetVisible(true);
    EXPECT_TRUE(plain->IsVisible());
    EXPECT_FALSE(hidden->IsVisible()) << "a child hidden on its own stays hidden";

    plain->SetEnabled(false);
    container.SetEnabled(false);
    container.SetEnabled(true);
    EXPECT_TRUE(plain->IsEnabled()) << "re-enabling the container enables every child";
}

TEST(CContainerUITest, PlainContainerStretchesChildrenOverTheInset) {
    CContainerUI container;
    // Inset order is left, top, right, bottom; the child is stretched over 5..93 by 6..92 and then
    // capped at 50 wide.
    container.SetAttribute(L"inset", L"5,6,7,8");
    CControlUI* child = new CControlUI;
    child->SetMaxWidth(50);
    container.Add(child);
    container.SetPos(RECT{0, 0, 100, 100});
    RECT pos = child->GetPos();
    EXPECT_EQ(5, pos.left);
    EXPECT_EQ(6, pos.top);
    EXPECT_EQ(55, pos.right) << "held to its maximum width";
    EXPECT_EQ(92, pos.bottom);
}

TEST(CContainerUITest, ChildAlignAttributesCompareExactly) {
    struct Row {
        const wchar_t* name;
        const wchar_t* value;
        int align;
        int valign;
    };
    // Attribute names and values are both compared with case: Center and ChildAlign leave the
    // defaults of left and top.
    const Row rows[] = {
        {L"childalign", L"center", DT_CENTER, DT_TOP},     {L"childalign", L"Center", DT_LEFT, DT_TOP},
        {L"childalign", L"right", DT_RIGHT, DT_TOP},       {L"ChildAlign", L"right", DT_LEFT, DT_TOP},
        {L"childvalign", L"vcenter", DT_LEFT, DT_VCENTER}, {L"childvalign", L"bottom", DT_LEFT, DT_BOTTOM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::wstring(row.name) + L"=" + row.value);
        CContainerUI container;
        container.SetAttribute(row.name, row.value);
        EXPECT_EQ(row.align, container.GetChildAlign());
        EXPECT_EQ(row.valign, container.GetChildVAlign());
    }
}

TEST(CContainerUITest, HitTestRespectsMouseChildAndFloats) {
    CContainerUI container;
    container.SetAttribute(L"inset", L"10,10,10,10");
    CControlUI* child = new CControlUI;
    container.Add(child);
    CControlUI* badge = new CControlUI;
    // A float child is placed by its pos relative to the container, 0..8 here, over the 10-pixel
    // inset.
    badge->ApplyAttributeList(L"float=\"true\" pos=\"0,0,8,8\"");
    container.Add(badge);
    container.SetPos(RECT{0, 0, 100, 100});

    // Visible controls only, hit-tested against the point, topmost first.
    UINT flags = CControlUI::kFindVisible | CControlUI::kFindHitTest | CControlUI::kFindTopFirst;
    POINT middle = {50, 50};
    EXPECT_EQ(child, container.FindControl(Self, &middle, flags));
    POINT overInset = {4, 4};
    EXPECT_EQ(badge, container.FindControl(Self, &overInset, flags)) << "a float child over the inset";

    // With mouse children off, the container answers for itself; with its own mouse off as well,
    // nothing answers.
    container.SetMouseChildEnabled(false);
    EXPECT_EQ(&container, container.FindControl(Self, &middle, flags));
    container.SetMouseEnabled(false);
    EXPECT_EQ(nullptr, container.FindControl(Self, &middle, flags));
}

TEST(CContainerUITest, FloatChildOverTheInsetIsPainted) {
    Dib dib(100, 100);
    CContainerUI container;
    container.SetAttribute(L"inset", L"10,10,10,10");
    CControlUI* badge = new CControlUI;
    badge->ApplyAttributeList(L"float=\"true\" pos=\"0,0,8,8\" bkcolor=\"#FFFF0000\"");
    container.Add(badge);
    CControlUI* body = new CControlUI;
    body->SetBkColor(0xFF0000FF);
    container.Add(body);
    container.SetPos(RECT{0, 0, 100, 100});
    // Pixel 3,3 lies on the float badge in the inset, 50,50 on the body, and 50,95 in the bottom
    // inset where only the background shows.
    container.Paint(dib.Dc(), RECT{0, 0, 100, 100}, nullptr);
    EXPECT_EQ(0xFF0000u, dib.Pixel(3, 3) & 0xFFFFFF);
    EXPECT_EQ(0x0000FFu, dib.Pixel(50, 50) & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(50, 95) & 0xFFFFFF) << "a plain child stays inside the inset";
}

TEST(CContainerUITest, FloatPlacementTable) {
    struct Row {
        const char* label;
        const wchar_t* attributes;
        RECT expected;
    };
    // The container sits at 100,200 to 300,400 with a 5-pixel inset that no row's result uses. A
    // 20x30 child centred gives 100 + (200 - 20) / 2 = 190 and 200 + (200 - 30) / 2 = 285; right
    // and bottom give 300 - 20 = 280 and 400 - 30 = 370; fractions of 0.5 anchor at 200,300 before
    // the pos offsets 1,2 are added.
    const Row rows[] = {
        {"fixed position", L"float=\"true\" pos=\"10,20,30,50\"", {110, 220, 130, 250}},
        {"centred both ways",
         L"float=\"true\" pos=\"10,20,30,50\" floatalign=\"center,vcenter\"",
         {190, 285, 210, 315}},
        {"right and bottom",
         L"float=\"true\" pos=\"10,20,30,50\" floatalign=\"right bottom\"",
         {280, 370, 300, 400}},
        {"fractions", L"float=\"0.5,0.5,0.5,0.5\" pos=\"1,2,11,12\"", {201, 302, 211, 312}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CContainerUI container;
        container.SetAttribute(L"inset", L"5,5,5,5");
        CControlUI* child = new CControlUI;
        child->ApplyAttributeList(row.attributes);
        container.Add(child);
        container.SetPos(RECT{100, 200, 300, 400});
        RECT pos = child->GetPos();
        EXPECT_EQ(row.expected.left, pos.left);
        EXPECT_EQ(row.expected.top, pos.top);
        EXPECT_EQ(row.expected.right, pos.right);
        EXPECT_EQ(row.expected.bottom, pos.bottom);
    }
}

TEST(CContainerUITest, ScrollingSendsTheLineNumber) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    SkinUI::CVerticalLayoutUI* list = new SkinUI::CVerticalLayoutUI;
    list->SetName(L"list");
    window.Manager().AttachRoot(list);
    list->SetAttribute(L"vscrollbar", L"true");
    list->GetVerticalScrollBar()->SetName(L"bar");
    for (int i = 0; i < 10; ++i) {
        CControlUI* row = new CControlUI;
        row->SetFixedHeight(40);
        list->Add(row);
    }
    // Ten rows of 40 make 400 of content in a 100-high view, a scroll range of 300.
    list->SetPos(RECT{0, 0, 100, 100});
    ASSERT_TRUE(list->GetVerticalScrollBar()->IsVisible());
    EXPECT_EQ(300, list->GetScrollRange().cy);

    auto& received = window.Notifications().received;
    received.clear();
    // The bar and then the list each send a scroll notification; the list's carries 3 in wParam.
    list->SetScrollPos(SIZE{0, 16});
    std::vector<Notification> expected = {{L"scroll", L"bar", 0, 0}, {L"scroll", L"list", 3, 0}};
    EXPECT_EQ(expected, received) << control_test::Describe(received);
    EXPECT_EQ(-16, list->GetItemAt(0)->GetPos().top) << "children move with the content";

    received.clear();
    list->SetScrollPos(SIZE{0, 16});
    EXPECT_TRUE(received.empty()) << "an unchanged position sends nothing";

    // Without a step size a line is the default font's height plus 8.
    int line = window.Manager().GetDefaultFontInfo()->metrics.tmHeight + 8;
    list->LineDown();
    EXPECT_EQ(16 + line, list->GetScrollPos().cy);
    // The step size is cleared and then set through the attribute, so LineUp moves back by exactly
    // 5.
    list->SetScrollStepSize(0);
    list->SetAttribute(L"scrollstepsize", L"5");
    list->LineUp();
    EXPECT_EQ(11 + line, list->GetScrollPos().cy);

    SkinUI::TUIEvent home = MakeEvent(SkinUI::kEventKeyDown, {0, 0}, 0, VK_HOME);
    list->HandleEvent(home);
    EXPECT_EQ(0, list->GetScrollPos().cy);
    // Low word 1 is SB_LINEDOWN; one wheel line moves by the step size, from 0 to 5.
    SkinUI::TUIEvent wheel = MakeEvent(SkinUI::kEventScrollWheel, {0, 0}, MAKEWPARAM(1, 120));
    list->HandleEvent(wheel);
    EXPECT_EQ(5, list->GetScrollPos().cy);
}

TEST(CContainerUITest, BarHidesWhenTheContentShrinks) {
    SkinUI::CVerticalLayoutUI list;
    list.SetAttribute(L"vscrollbar", L"true");
    CControlUI* tall = new CControlUI;
    tall->SetFixedHeight(250);
    list.Add(tall);
    list.SetPos(RECT{0, 0, 100, 100});
    ASSERT_TRUE(list.GetVerticalScrollBar()->IsVisible());
    // 250 of content in a 100-high view leaves 150 to scroll.
    EXPECT_EQ(150, list.GetVerticalScrollBar()->GetScrollRange());
    EXPECT_EQ(100 - 16, tall->GetWidth()) << "the bar takes its width from the content";
    // Scrolling first lets the test check that hiding the bar also resets the position.
    list.SetScrollPos(SIZE{0, 60});

    tall->SetFixedHeight(50);
    list.SetPos(RECT{0, 0, 100, 100});
    // Content of 50 fits, so the bar hides, its position returns to 0 and the child regains the
    // full width.
    EXPECT_FALSE(list.GetVerticalScrollBar()->IsVisible());
    EXPECT_EQ(0, list.GetVerticalScrollBar()->GetScrollPos());
    EXPECT_EQ(0, tall->GetPos().top);
    EXPECT_EQ(100, tall->GetWidth());
}
