/*
 * Tests the tab layout that slides a newly selected page into place on timer ticks. The Tabs
 * fixture roots the layout in a test window, adds named pages p0, p1, ... and places the layout at
 * 300 by 200. Each Tick sends one slide-timer message, so a test can step the animation frame by
 * frame and read the layout's and the page's rectangles in between. The tests cover the direction
 * attribute, each slide's start and step, switches that start no slide, restarts, and pages
 * removed or moved while a slide runs.
 */
#include "CAnimationTabLayoutUI.h"

#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CAnimationTabLayoutUI;
using SkinUI::CControlUI;

namespace {

const RECT kTabsPlace = {0, 0, 300, 200};

struct Tabs {
    // The direction attribute is set before any page is added and before the layout gets its
    // place.
    explicit Tabs(int pages, const wchar_t* direction = nullptr) {
        tabs = new CAnimationTabLayoutUI;
        tabs->SetName(L"tabs");
        if (direction != nullptr)
            tabs->SetAttribute(L"animation_direction", direction);
        window.Manager().AttachRoot(tabs);
        for (int i = 0; i < pages; ++i) {
            CControlUI* page = new CControlUI;
            page->SetName((L"p" + std::to_wstring(i)).c_str());
            tabs->Add(page);
        }
        // Setting the place last lays out the pages already added; it is also the rectangle every
        // slide returns to.
        tabs->SetPos(kTabsPlace);
    }
    // Each call advances the slide by one frame.
    void Tick() { control_test::SendTimer(tabs, CAnimationTabLayoutUI::kSlideId); }
    std::vector<Notification> TabSelects() {
        return control_test::OfType(window.Notifications().received, L"tabselect");
    }

    TestWindow window;
    CAnimationTabLayoutUI* tabs;
};

} // namespace

TEST(CAnimationTabLayoutUITest, IdentityAndAttributes) {
    CAnimationTabLayoutUI tabs;
    EXPECT_STREQ(L"AnimationTabLayoutUI", tabs.GetClass());
    EXPECT_EQ(&tabs, tabs.GetInterface(L"animationtablayout"));
    EXPECT_EQ(static_cast<SkinUI::CTabLayoutUI*>(&tabs), tabs.GetInterface(L"TabLayout"));
    struct Row {
        const wchar_t* value;
        bool vertical;
    };
    // The value is matched in any letter case, and anything other than vertical leaves the slide
    // horizontal.
    const Row rows[] = {{L"horizontal", false}, {L"VERTICAL", true}, {L"sideways", false}};
    for (const Row& row : rows) {
        CAnimationTabLayoutUI fresh;
        fresh.SetAttribute(L"Animation_Direction", row.value);
        EXPECT_EQ(row.vertical, fresh.IsVertical());
        // The attribute name is accepted in mixed case here, and the layout also keeps the raw
        // value as a custom attribute.
        const SkinUI::CWideString* kept = fresh.GetCustomAttribute(L"Animation_Direction");
        ASSERT_NE(nullptr, kept) << "the tab layout sees the attribute too";
        EXPECT_EQ(std::wstring(row.value), kept->GetData());
    }
}

// The layout's left or top edge after each tick, from the start rectangle to
// its place: 300 / 15 = 20 and 200 / 15 = 13 pixels a frame.
TEST(CAnimationTabLayoutUITest, SlidesFifteenFramesIntoPlace) {
    struct Row {
        const char* label;
        const wchar_t* direction;
        int from;
        int to;
        bool byFlag;
        bool forward;
        int start;
        int step;
    };
    // Each tick adds step to the moving edge, beginning from start. For example, 248 is 52 short
    // of the full 300 width, so the first tick gives 228. In byFlag rows the flag, not the index
    // order, chooses the side.
    const Row rows[] = {
        {"higher index: from the right, 52 short", nullptr, 0, 2, false, false, 248, -20},
        {"lower index: from the left", nullptr, 2, 1, false, false, -248, 20},
        {"flag true slides like a higher index", nullptr, 2, 0, true, true, 248, -20},
        {"flag false slides like a lower index", nullptr, 0, 1, true, false, -248, 20},
        {"vertical, lower index: one height above", L"vertical", 2, 0, false, false, -200, 13},
        {"vertical, higher index: one height below", L"vertical", 0, 1, false, false, 200, -13},
    };
    for (const Row& row : rows) {
        Tabs t(3, row.direction);
        t.tabs->SelectItem(row.from);
        // Lets any slide from the first selection run out before the switch under test. Its
        // notifications are then dropped, so the switch's own notification is counted alone.
        for (int i = 0; i <= CAnimationTabLayoutUI::kSlideFrames; ++i)
            t.Tick();
        t.window.Notifications().received.clear();
        if (row.byFlag)
            ASSERT_TRUE(t.tabs->SelectItem(row.to, row.forward)) << row.label;
        else
            ASSERT_TRUE(t.tabs->SelectItem(row.to)) << row.label;
        EXPECT_EQ(row.to, t.tabs->GetCurSel()) << row.label;
        // The tabselect carries the new index as wParam and the old one as lParam.
        EXPECT_EQ((std::vector<Notification>{
                      {L"tabselect", L"tabs", static_cast<WPARAM>(row.to), static_cast<LPARAM>(row.from)}}),
                  t.TabSelects())
            << row.label;
        CControlUI* page = t.tabs->GetItemAt(row.to);
        EXPECT_FALSE(page->IsVisible()) << row.label << ": hidden until the first frame";
        const bool vertical = row.direction != nullptr;
        for (int frame = 0; frame < CAnimationTabLayoutUI::kSlideFrames; ++frame) {
            t.Tick();
            const RECT& pos = t.tabs->GetPos();
            // Tick k, counting from 1, puts the moving edge at start + k * step, while the other
            // axis stays at the layout's place.
            EXPECT_EQ(row.start + row.step * (frame + 1), vertical ? pos.top : pos.left)
                << row.label << " frame " << frame;
            EXPECT_EQ(vertical ? 0 : 200, vertical ? pos.left : pos.bottom) << row.label;
        }
        EXPECT_TRUE(page->IsVisible()) << row.label;
        EXPECT_EQ(t.tabs->GetPos().left, page->GetPos().left) << row.label << ": the page moves with it";
        // One tick beyond the checked frames ends the slide with the layout exactly at its place.
        t.Tick();
        EXPECT_TRUE(EqualRect(&kTabsPlace, &t.tabs->GetPos())) << row.label << ": frame 15 snaps into place";
        EXPECT_FALSE(t.tabs->IsAnimationRunning(CAnimationTabLayoutUI::kSlideId)) << row.label;
        EXPECT_EQ(1u, t.TabSelects().size()) << row.label;
    }
}

TEST(CAnimationTabLayoutUITest, CurrentOrMissingPageStartsNoSlide) {
    Tabs t(2);
    t.window.Notifications().received.clear();
    // Reselecting the current page succeeds without a notification or a slide, with or without the
    // flag; an index past either end fails.
    EXPECT_TRUE(t.tabs->SelectItem(0));
    EXPECT_TRUE(t.tabs->SelectItem(0, true));
    EXPECT_FALSE(t.tabs->SelectItem(2));
    EXPECT_FALSE(t.tabs->SelectItem(-1, false));
    EXPECT_FALSE(t.tabs->IsAnimationRunning(CAnimationTabLayoutUI::kSlideId));
    EXPECT_TRUE(t.TabSelects().empty());
    // Selecting by page maps the page to its index and starts the slide just as the index form
    // does.
    EXPECT_TRUE(t.tabs->SelectItem(t.tabs->GetItemAt(1))) << "by page, through the animated switch";
    EXPECT_TRUE(t.tabs->IsAnimationRunning(CAnimationTabLayoutUI::kSlideId));
}

// A switch during a slide starts again from the layout's place, not from
// wherever the cut-short slide had moved it.
TEST(CAnimationTabLayoutUITest, NewSwitchRestartsFromThePlace) {
    Tabs t(3);
    // From page 0 to page 1 the layout starts at 248 and moves 20 a tick: 228, 208, 188.
    ASSERT_TRUE(t.tabs->SelectItem(1));
    for (int i = 0; i < 3; ++i)
        t.Tick();
    ASSERT_EQ(188, t.tabs->GetPos().left);
    // The second switch resets the frame to 0 and starts again from 248, so its first tick gives
    // 228 rather than 168.
    ASSERT_TRUE(t.tabs->SelectItem(2));
    EXPECT_EQ(0, t.tabs->GetCurrentFrame(CAnimationTabLayoutUI::kSlideId));
    t.Tick();
    EXPECT_EQ(228, t.tabs->GetPos().left);
    for (int i = 0; i < CAnimationTabLayoutUI::kSlideFrames; ++i)
        t.Tick();
    EXPECT_TRUE(EqualRect(&kTabsPlace, &t.tabs->GetPos()));
    // The page the cut-short slide brought in ends hidden; only the latest target shows.
    EXPECT_FALSE(t.tabs->GetItemAt(1)->IsVisible());
    EXPECT_TRUE(t.tabs->GetItemAt(2)->IsVisible());
}

// Pages removed mid-slide are never touched by the frames that follow.
TEST(CAnimationTabLayoutUITest, RemovingTheIncomingPageMidSlide) {
    for (bool all : {false, true}) {
        Tabs t(3);
        // Delayed destroy is turned off so that a removal acts on the pages at once rather than
        // later.
        t.tabs->SetDelayedDestroy(false);
        ASSERT_TRUE(t.tabs->SelectItem(2));
        if (all)
            t.tabs->RemoveAll();
        else
            ASSERT_TRUE(t.tabs->RemoveAt(2));
        // The ticks go on after the removal, and the slide must still stop and put the layout back
        // at its place.
        for (int i = 0; i <= CAnimationTabLayoutUI::kSlideFrames; ++i)
            t.Tick();
        EXPECT_FALSE(t.tabs->IsAnimationRunning(CAnimationTabLayoutUI::kSlideId)) << "all " << all;
        EXPECT_TRUE(EqualRect(&kTabsPlace, &t.tabs->GetPos())) << "all " << all;
        EXPECT_EQ(all ? 0 : 2, t.tabs->GetCount());
    }
}

// Moving pages keeps the page shown current, as in the plain tab layout.
// Pages p0, p1, p2 with p1 current, its slide done.
TEST(CAnimationTabLayoutUITest, MovingPagesKeepsTheCurrentPage) {
    struct Row {
        const char* label;
        int from;
        int to;
        int current;
    };
    // Worked rows: moving p0 to the end gives p1, p2, p0, so the shown page p1 becomes index 0.
    // Moving p2 to the front gives p2, p0, p1, so p1 becomes index 2.
    const Row rows[] = {
        {"the current page to the front", 1, 0, 0},
        {"the current page to the end", 1, 2, 2},
        {"a page before it to the end", 0, 2, 0},
        {"a page after it to the front", 2, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Tabs t(3);
        ASSERT_TRUE(t.tabs->SelectItem(1));
        for (int i = 0; i <= CAnimationTabLayoutUI::kSlideFrames; ++i)
            t.Tick();
        CControlUI* shown = t.tabs->GetItemAt(1);

        ASSERT_TRUE(t.tabs->SetItemIndex(t.tabs->GetItemAt(row.from), row.to));
        EXPECT_EQ(row.current, t.tabs->GetCurSel());
        EXPECT_EQ(shown, t.tabs->GetItemAt(row.current));
        for (int i = 0; i < t.tabs->GetCount(); ++i) {
            // After the move only the current page stays visible.
            EXPECT_EQ(i == row.current, t.tabs->GetItemAt(i)->IsVisible()) << "page " << i;
        }
        // Another place, so that only a page laid out anew has it.
        const RECT place = {10, 10, 250, 150};
        // The shown page takes the new place only if layout still reaches it after the move.
        t.tabs->SetPos(place);
        EXPECT_TRUE(EqualRect(&place, &shown->GetPos())) << "the page shown is laid out";
    }
}
