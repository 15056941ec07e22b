/*
 * Tests the banner layout, a tab layout whose pages slide sideways in two ways. SelectItem with a
 * direction runs a selection slide on its own timer. Dragging with the mouse moves the current
 * page and a neighbour by hand, after which a completion slide on a second timer either finishes
 * the change or puts the old page back. A "bannerselect" marks each change once, at its start,
 * while the current index follows only when the slide stops. The Banner fixture roots the layout
 * in a test window at 336 by 189 with pages p0, p1, ..., sends it ticks and mouse events, and
 * checks the idle state.
 */
#include "CBannerLayoutUI.h"

#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using control_test::MakeEvent;
using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CBannerLayoutUI;
using SkinUI::CControlUI;

namespace {

const RECT kBannerPlace = {0, 0, 336, 189};
const RECT kEmpty = {0, 0, 0, 0};

// Turns EqualRect's BOOL into a bool for use inside EXPECT_TRUE.
bool Same(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

// Prints a rectangle as (left,top,right,bottom) for failure messages.
std::string Show(const RECT& rc) {
    return "(" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) +
           "," + std::to_string(rc.bottom) + ")";
}

// The skin's banner: 336 by 189 at the window's corner, pages p0, p1, ...
struct Banner {
    // Notifications from adding the pages and from the first layout are dropped, so each test
    // counts only its own.
    explicit Banner(int pages) {
        banner = new CBannerLayoutUI;
        banner->SetName(L"banner");
        window.Manager().AttachRoot(banner);
        for (int i = 0; i < pages; ++i) {
            CControlUI* page = new CControlUI;
            page->SetName((L"p" + std::to_wstring(i)).c_str());
            banner->Add(page);
        }
        banner->SetPos(kBannerPlace);
        window.Notifications().received.clear();
    }
    CControlUI* Page(int i) const { return banner->GetItemAt(i); }
    // Sends the given timer id to the banner, one message per tick.
    void Tick(int id, int times = 1) { control_test::SendTimer(banner, id, times); }
    // Ticks until the slide's stop hook has run.
    void FinishSlide(int id) {
        // The loop is bounded at 30 ticks, so a slide that never stops fails the assert below
        // instead of looping forever.
        for (int i = 0; i < 30 && banner->IsAnimationRunning(id); ++i)
            Tick(id);
        ASSERT_FALSE(banner->IsAnimationRunning(id));
    }
    // y defaults to 90, inside the banner's height of 189, so only x decides whether a press lands
    // on the banner.
    void Mouse(int type, int x, int y = 90) {
        SkinUI::TUIEvent event = MakeEvent(type, {x, y});
        banner->DispatchEvent(event);
    }
    std::vector<Notification> Selections() {
        return control_test::OfType(window.Notifications().received, L"bannerselect");
    }
    // The pages' state once no slide runs: only the current page shows, at
    // the banner's place.
    void ExpectIdleOn(int current, const char* label) {
        EXPECT_EQ(current, banner->GetCurSel()) << label;
        for (int i = 0; i < banner->GetCount(); ++i) {
            EXPECT_EQ(i == current, Page(i)->IsVisible()) << label << ": page " << i;
        }
        // The current page must fill the banner's place exactly, so a page left mid-slide fails
        // here.
        EXPECT_TRUE(Same(kBannerPlace, Page(current)->GetPos()))
            << label << ": " << Show(Page(current)->GetPos());
    }

    TestWindow window;
    CBannerLayoutUI* banner;
};

} // namespace

TEST(CBannerLayoutUITest, Identity) {
    CBannerLayoutUI banner;
    EXPECT_STREQ(L"BannerLayoutUI", banner.GetClass());
    EXPECT_EQ(&banner, banner.GetInterface(L"bannerlayout"));
    EXPECT_EQ(static_cast<SkinUI::CTabLayoutUI*>(&banner), banner.GetInterface(L"TabLayout"));
    EXPECT_FALSE(banner.IsDragging());
}

// The tab layout's own attribute and selections switch at once, unanimated.
TEST(CBannerLayoutUITest, PlainSelectionsSwitchAtOnce) {
    Banner b(3);
    // The tab layout's attribute name is accepted in mixed case.
    b.banner->SetAttribute(L"SelectedId", L"2");
    b.ExpectIdleOn(2, "selectedid");
    EXPECT_TRUE(b.banner->SelectItem(b.Page(1)));
    b.ExpectIdleOn(1, "by page");
    EXPECT_FALSE(b.banner->IsAnimationRunning(CBannerLayoutUI::kSelectionSlideId));
    EXPECT_TRUE(b.Selections().empty()) << "no \"bannerselect\"";
}

// The pages' left edges after each tick, 336 / 5 = 67 pixels a tick, both ways.
TEST(CBannerLayoutUITest, SelectionSlidesSixTicksAndNotifiesOnceAtTheStart) {
    struct Row {
        const char* label;
        bool toRight;
        std::vector<int> outgoingLeft;
        std::vector<int> incomingLeft;
    };
    // Moving left, page 0 leaves at 67 a tick while page 1 enters from 336: 336 - 67 = 269, then
    // 202, 135, 68, 1. Moving right mirrors the signs. The sixth tick stops the slide and puts
    // page 1 at its place.
    const Row rows[] = {
        {"to the left", false, {-67, -134, -201, -268, -335}, {269, 202, 135, 68, 1}},
        {"to the right", true, {67, 134, 201, 268, 335}, {-269, -202, -135, -68, -1}},
    };
    for (const Row& row : rows) {
        Banner b(3);
        ASSERT_TRUE(b.banner->SelectItem(1, row.toRight)) << row.label;
        // wParam is the target, 1, and lParam is the index still current, 0.
        EXPECT_EQ((std::vector<Notification>{{L"bannerselect", L"banner", 1, 0}}), b.Selections())
            << row.label << ": sent before the pages move";
        EXPECT_EQ(0, b.banner->GetCurSel()) << row.label;
        // Before the first tick the incoming page is visible but has an empty rectangle, and the
        // outgoing page still fills the place.
        EXPECT_TRUE(Same(kEmpty, b.Page(1)->GetPos())) << row.label;
        EXPECT_TRUE(b.Page(1)->IsVisible()) << row.label;
        EXPECT_TRUE(Same(kBannerPlace, b.Page(0)->GetPos())) << row.label;
        EXPECT_FALSE(b.Page(2)->IsVisible()) << row.label;
        for (std::size_t i = 0; i < row.outgoingLeft.size(); ++i) {
            b.Tick(CBannerLayoutUI::kSelectionSlideId);
            EXPECT_EQ(row.outgoingLeft[i], b.Page(0)->GetPos().left) << row.label << " tick " << i;
            EXPECT_EQ(row.incomingLeft[i], b.Page(1)->GetPos().left) << row.label << " tick " << i;
            // The incoming page keeps the banner's full width at every step.
            EXPECT_EQ(336, b.Page(1)->GetWidth()) << row.label << " tick " << i;
        }
        EXPECT_EQ(0, b.banner->GetCurSel()) << row.label << ": the index follows at the end";
        b.Tick(CBannerLayoutUI::kSelectionSlideId);
        EXPECT_FALSE(b.banner->IsAnimationRunning(CBannerLayoutUI::kSelectionSlideId)) << row.label;
        b.ExpectIdleOn(1, row.label);
        EXPECT_TRUE(Same(kEmpty, b.Page(0)->GetPos())) << row.label;
        EXPECT_EQ(1u, b.Selections().size()) << row.label;
        // Once the slide has stopped, a new selection is accepted.
        EXPECT_TRUE(b.banner->SelectItem(2, false)) << row.label << ": idle again";
    }
}

TEST(CBannerLayoutUITest, SelectionRefusalsAndRestart) {
    Banner b(3);
    // Selecting the current page succeeds without a notification; indexes past either end fail.
    EXPECT_TRUE(b.banner->SelectItem(0, false)) << "the current page";
    EXPECT_FALSE(b.banner->SelectItem(3, false));
    EXPECT_FALSE(b.banner->SelectItem(-1, true));
    EXPECT_TRUE(b.Selections().empty());
    EXPECT_FALSE(b.banner->IsAnimationRunning(CBannerLayoutUI::kSelectionSlideId));

    // Before the first tick a new selection takes over with its own pages.
    ASSERT_TRUE(b.banner->SelectItem(1, false));
    ASSERT_TRUE(b.banner->SelectItem(2, false));
    EXPECT_FALSE(b.Page(1)->IsVisible());
    EXPECT_TRUE(b.Page(2)->IsVisible());
    b.Tick(CBannerLayoutUI::kSelectionSlideId);
    // The replacing slide begins afresh, so page 2 is at 336 - 67 = 269 after its first tick.
    EXPECT_EQ(269, b.Page(2)->GetPos().left);
    EXPECT_FALSE(b.banner->SelectItem(1, false)) << "refused once the slide has moved";
    EXPECT_EQ(1, b.banner->GetCurrentFrame(CBannerLayoutUI::kSelectionSlideId)) << "not restarted";
    b.FinishSlide(CBannerLayoutUI::kSelectionSlideId);
    b.ExpectIdleOn(2, "after the restarted slide");
    // Both selections carry lParam 0, since the current index changes only when a slide stops.
    EXPECT_EQ(
        (std::vector<Notification>{{L"bannerselect", L"banner", 1, 0}, {L"bannerselect", L"banner", 2, 0}}),
        b.Selections());

    // A press at x 100 starts a drag that refuses selections; the release with no movement ends
    // it.
    b.Mouse(SkinUI::kEventButtonDown, 100);
    EXPECT_FALSE(b.banner->SelectItem(0, false)) << "refused during a drag";
    b.Mouse(SkinUI::kEventButtonUp, 100);
    EXPECT_TRUE(b.banner->SelectItem(0, false));
}

// With a single page a drag has no neighbour to bring in, so the press, moves and release change
// nothing and start no completion slide.
TEST(CBannerLayoutUITest, OnePageIgnoresTheMouse) {
    Banner b(1);
    EXPECT_TRUE(b.banner->SelectItem(0, false));
    b.Mouse(SkinUI::kEventButtonDown, 200);
    b.Mouse(SkinUI::kEventMouseMove, 50);
    b.Mouse(SkinUI::kEventMouseMove, 10);
    b.Mouse(SkinUI::kEventButtonUp, 10);
    b.ExpectIdleOn(0, "one page");
    EXPECT_TRUE(b.Selections().empty());
    EXPECT_FALSE(b.banner->IsAnimationRunning(CBannerLayoutUI::kCompletionSlideId));
}

// A release short of the threshold slides the old page back without a word.
TEST(CBannerLayoutUITest, ShortDragSnapsBack) {
    Banner b(3);
    // x 400 lies right of the banner's 336-pixel width, so this press starts no drag.
    b.Mouse(SkinUI::kEventButtonDown, 400);
    EXPECT_FALSE(b.banner->IsDragging()) << "a press outside the banner";
    b.Mouse(SkinUI::kEventButtonDown, 200);
    EXPECT_TRUE(b.banner->IsDragging());
    // The pages follow the pointer: a move from 200 to 190 puts page 0 at -10 and page 1 at 336 -
    // 10 = 326.
    b.Mouse(SkinUI::kEventMouseMove, 190);
    EXPECT_EQ(-10, b.Page(0)->GetPos().left);
    EXPECT_EQ(326, b.Page(1)->GetPos().left) << "the next page follows on the right";
    b.Mouse(SkinUI::kEventMouseMove, 140);
    EXPECT_EQ(-60, b.Page(0)->GetPos().left);
    EXPECT_EQ(276, b.Page(1)->GetPos().left);
    // The release comes at a 60-pixel offset, under the 100-pixel threshold, so it starts the
    // completion slide back without a bannerselect.
    b.Mouse(SkinUI::kEventButtonUp, 140);
    EXPECT_FALSE(b.banner->IsDragging());
    ASSERT_TRUE(b.banner->IsAnimationRunning(CBannerLayoutUI::kCompletionSlideId));
    // (336 + 60) / 20 = 19 a tick to the right: -41, -22, -3, then past its place.
    for (int left : {-41, -22, -3}) {
        b.Tick(CBannerLayoutUI::kCompletionSlideId);
        EXPECT_EQ(left, b.Page(0)->GetPos().left);
    }
    // A fourth step would reach 16, past 0, so instead the page is put exactly at its place and
    // the neighbour is hidden.
    b.Tick(CBannerLayoutUI::kCompletionSlideId);
    EXPECT_TRUE(Same(kBannerPlace, b.Page(0)->GetPos()));
    EXPECT_FALSE(b.Page(1)->IsVisible());
    EXPECT_FALSE(b.banner->SelectItem(2, false)) << "the slide back still runs";
    // The completion timer runs on after the page reaches its place and stops on a later tick.
    b.FinishSlide(CBannerLayoutUI::kCompletionSlideId);
    b.ExpectIdleOn(0, "snapped back");
    EXPECT_TRUE(b.Selections().empty());
}

// Past 100 pixels the drag decides: one "bannerselect", then the slide ends
// it, wrapping round at both ends.
TEST(CBannerLayoutUITest, LongDragSelectsWithWrapAround) {
    struct Row {
        const char* label;
        int start;
        int step;
        int expected;
    };
    // A left drag brings in the next page and a right drag the previous one, wrapping round: left
    // from 2 gives 0, right from 0 gives 2, left from 0 gives 1.
    const Row rows[] = {
        {"left from the last page", 2, -30, 0},
        {"right from the first page", 0, 30, 2},
        {"left from the first page", 0, -30, 1},
    };
    for (const Row& row : rows) {
        Banner b(3);
        // This selection's notifications are cleared below, so only the drag's are counted.
        b.banner->SelectItem(row.start);
        b.window.Notifications().received.clear();
        b.Mouse(SkinUI::kEventButtonDown, 168);
        // Starting at 168, three moves of 30 reach an offset of 90, still under 100.
        int x = 168;
        for (int i = 0; i < 3; ++i)
            b.Mouse(SkinUI::kEventMouseMove, x += row.step);
        EXPECT_EQ(3 * row.step, b.Page(row.start)->GetPos().left) << row.label;
        EXPECT_TRUE(b.Selections().empty()) << row.label;
        // The fourth move, to an offset of 120, decides. It sends bannerselect with the new index
        // as wParam and the old as lParam, leaves the page at 90 and ends the drag.
        b.Mouse(SkinUI::kEventMouseMove, x += row.step);
        EXPECT_EQ((std::vector<Notification>{{L"bannerselect", L"banner", static_cast<WPARAM>(row.expected),
                                              static_cast<LPARAM>(row.start)}}),
                  b.Selections())
            << row.label;
        EXPECT_EQ(3 * row.step, b.Page(row.start)->GetPos().left)
            << row.label << ": the last move moves nothing";
        EXPECT_FALSE(b.banner->IsDragging()) << row.label;
        // Moves and the release after the decision neither move pages nor notify again.
        b.Mouse(SkinUI::kEventMouseMove, x += row.step);
        b.Mouse(SkinUI::kEventButtonUp, x);
        EXPECT_EQ(1u, b.Selections().size()) << row.label << ": once per change";
        // The index still names the old page until the completion slide stops.
        EXPECT_EQ(row.start, b.banner->GetCurSel()) << row.label;
        b.FinishSlide(CBannerLayoutUI::kCompletionSlideId);
        b.ExpectIdleOn(row.expected, row.label);
    }
}

// The first movement chooses the incoming page; the side follows the latest
// movement, and the page shown at the end is the page that came in.
TEST(CBannerLayoutUITest, DragThatTurnsKeepsItsFirstIncomingPage) {
    Banner b(3);
    // The first move, left from 168 to 148, picks page 1 and places it on the right at 336 - 20 =
    // 316.
    b.Mouse(SkinUI::kEventButtonDown, 168);
    b.Mouse(SkinUI::kEventMouseMove, 148);
    EXPECT_EQ(316, b.Page(1)->GetPos().left);
    // Moving back past the start to an offset of +30 keeps page 1 but puts it on the left, at 30 -
    // 336 = -306. Page 2, which a right drag from page 0 otherwise brings in, stays hidden.
    b.Mouse(SkinUI::kEventMouseMove, 198);
    EXPECT_EQ(30, b.Page(0)->GetPos().left);
    EXPECT_EQ(-306, b.Page(1)->GetPos().left) << "now on the left";
    EXPECT_FALSE(b.Page(2)->IsVisible());
    // An offset of 110 passes the threshold and decides for page 1.
    b.Mouse(SkinUI::kEventMouseMove, 278);
    EXPECT_EQ((std::vector<Notification>{{L"bannerselect", L"banner", 1, 0}}), b.Selections());
    b.FinishSlide(CBannerLayoutUI::kCompletionSlideId);
    b.ExpectIdleOn(1, "the page that came in");
}

TEST(CBannerLayoutUITest, ClearingDuringASlideLeavesNoStaleIndex) {
    Banner b(3);
    ASSERT_TRUE(b.banner->SelectItem(2, false));
    // All pages are removed two ticks into a slide from 0 to 2.
    b.Tick(CBannerLayoutUI::kSelectionSlideId, 2);
    b.banner->RemoveAll();
    EXPECT_EQ(0, b.banner->GetCount());
    b.FinishSlide(CBannerLayoutUI::kSelectionSlideId);
    EXPECT_EQ(-1, b.banner->GetCurSel()) << "the slide's target went with its pages";

    // Fresh pages and a new layout bring the banner back to idle on page 0, from which a slide can
    // start again.
    for (int i = 0; i < 2; ++i) {
        CControlUI* page = new CControlUI;
        page->SetName((L"n" + std::to_wstring(i)).c_str());
        b.banner->Add(page);
    }
    b.banner->SetPos(kBannerPlace);
    b.ExpectIdleOn(0, "new pages");
    EXPECT_TRUE(b.banner->SelectItem(1, false)) << "slides again";

    // Removing a page that is sliding forgets the slide's pages.
    b.Tick(CBannerLayoutUI::kSelectionSlideId);
    // The incoming page 1 is removed one tick into its slide; the slide still stops, and one page
    // remains.
    EXPECT_TRUE(b.banner->RemoveAt(1));
    b.FinishSlide(CBannerLayoutUI::kSelectionSlideId);
    EXPECT_EQ(1, b.banner->GetCount());
    b.banner->SetPos(kBannerPlace);
    b.ExpectIdleOn(0, "the next layout puts the page left back in place");
}

// Pages inserted or moved while a slide runs: the slide still ends on the
// page it brings in, with the current index naming that page.
TEST(CBannerLayoutUITest, PagesInsertedOrMovedMidSlideKeepTheTargetPage) {
    struct Row {
        const char* label;
        bool drag; // a short drag that snaps back to p0, else a selection slide from p0 to p2
        std::function<void(Banner&)> edit;
        int shownIndex;
        const wchar_t* shownName;
    };
    auto insertAt = [](int index) {
        return [index](Banner& b) {
            CControlUI* page = new CControlUI;
            page->SetName(L"new");
            ASSERT_TRUE(b.banner->AddAt(page, index));
        };
    };
    auto move = [](int from, int to) {
        return [from, to](Banner& b) { ASSERT_TRUE(b.banner->SetItemIndex(b.Page(from), to)); };
    };
    // Worked rows: inserting at 1 gives p0, new, p1, p2, so p2 ends at index 3. Moving p0 to index
    // 2 gives p1, p2, p0, so p2 ends at 1. In the drag row p0 moves to index 2, and the snap back
    // still ends on it.
    const Row rows[] = {
        {"insert before the target", false, insertAt(1), 3, L"p2"},
        {"insert after the target", false, insertAt(3), 2, L"p2"},
        {"insert before the outgoing page", false, insertAt(0), 3, L"p2"},
        {"move the target page to the front", false, move(2, 0), 0, L"p2"},
        {"move another page across the target", false, move(0, 2), 1, L"p2"},
        {"move the page a drag snaps back to", true, move(0, 2), 2, L"p0"},
    };
    for (const Row& row : rows) {
        Banner b(3);
        if (row.drag) {
            // A press at 200 and a move to 140 leave a 60-pixel offset, short of the threshold, so
            // the release after the edit snaps back.
            b.Mouse(SkinUI::kEventButtonDown, 200);
            b.Mouse(SkinUI::kEventMouseMove, 140);
        } else {
            ASSERT_TRUE(b.banner->SelectItem(2, false)) << row.label;
            // One tick, so that the edit lands while the slide is already moving.
            b.Tick(CBannerLayoutUI::kSelectionSlideId);
        }
        row.edit(b);
        if (row.drag)
            b.Mouse(SkinUI::kEventButtonUp, 140);
        b.FinishSlide(row.drag ? CBannerLayoutUI::kCompletionSlideId : CBannerLayoutUI::kSelectionSlideId);
        b.ExpectIdleOn(row.shownIndex, row.label);
        EXPECT_EQ(std::wstring(row.shownName), b.Page(row.shownIndex)->GetName().GetData()) << row.label;
    }
}

namespace {

// Selects another page of the banner from inside its "bannerselect".
class Reselector : public SkinUI::INotifyUI {
public:
    explicit Reselector(CBannerLayoutUI* banner) : banner_(banner) {}
    // Picks page 2 when the notification announces page 1 and page 1 otherwise, and records
    // whether the nested SelectItem was accepted.
    void Notify(SkinUI::tagTNotifyUI& msg) override {
        if (msg.type != L"bannerselect")
            return;
        ++calls;
        results.push_back(banner_->SelectItem(static_cast<int>(msg.wParam) == 1 ? 2 : 1, false));
    }
    int calls = 0;
    std::vector<bool> results;

private:
    CBannerLayoutUI* banner_;
};

} // namespace

TEST(CBannerLayoutUITest, SelectingFromItsOwnNotificationIsRefused) {
    Banner b(3);
    Reselector reselector(b.banner);
    b.window.Manager().AddNotifier(&reselector);
    // The nested selection inside the first bannerselect is refused, so only one notification
    // arrives and the slide to page 1 runs to its end.
    EXPECT_TRUE(b.banner->SelectItem(1, false));
    EXPECT_EQ(1, reselector.calls);
    EXPECT_EQ(std::vector<bool>{false}, reselector.results);
    b.FinishSlide(CBannerLayoutUI::kSelectionSlideId);
    b.ExpectIdleOn(1, "the first selection holds");
    // The reselector lives on the stack and is destroyed before the window, so it is taken off the
    // manager's notifier list here.
    b.window.Manager().RemoveNotifier(&reselector);
}
