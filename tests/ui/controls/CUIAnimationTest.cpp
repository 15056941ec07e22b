/*
 * Exercises the CUIAnimation mixin through Host, a control that adds a line to its log for each
 * start, step and stop hook. Fixture makes a named Host the root of a TestWindow. Most tests then
 * tick it by hand with SendTimer, and Host::HandleEvent passes each timer event to
 * OnAnimationElapse before the base handler runs. The logs pin down the tick order: StartAnimation
 * runs no hook, the first tick runs the start hook and then step 0, and a pass of n frames steps
 * frames 0 through n. Later tests pump real window timers and check that built animated controls
 * leave no native timer behind.
 */
#include "CUIAnimation.h"

#include "CAnimationTabLayoutUI.h"
#include "CBannerLayoutUI.h"
#include "CContainerUI.h"
#include "CControlUI.h"
#include "CFadeButtonUI.h"
#include "CLayoutBuilder.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using control_test::MakeEvent;
using control_test::Notification;
using control_test::SendTimer;
using control_test::TestWindow;
using SkinUI::CControlUI;
using SkinUI::CUIAnimation;

namespace {

// A control that animates and writes down every hook call.
class Host : public CControlUI, public CUIAnimation {
public:
    // With owned false no owner control is set, which the refusal test uses to show that
    // StartAnimation then fails and that stop and elapse calls do nothing.
    explicit Host(bool owned = true) {
        if (owned)
            SetOwnerControl(this);
    }
    // Timer events reach the animation first and then the base handler, which is why each
    // hand-sent tick still yields a "timer" notification from "host".
    void HandleEvent(SkinUI::TUIEvent& event) override {
        if (event.type == SkinUI::kEventTimer)
            OnAnimationElapse(static_cast<int>(event.wParam));
        CControlUI::HandleEvent(event);
    }
    // Records "step id:frame/total", for example "step 2:3/5", then hands the frame to onStep so a
    // test can act in the middle of a tick.
    void OnAnimationStep(int total, int frame, int id) override {
        log.push_back("step " + std::to_string(id) + ":" + std::to_string(frame) + "/" +
                      std::to_string(total));
        if (onStep)
            onStep(frame);
    }
    // The tests see "again" after SetCurrentFrame rewinds a running animation to frame 0, and
    // "first" after each StartAnimation, even of an id that was stopped before.
    void OnAnimationStart(int id, bool firstPass) override {
        log.push_back("start " + std::to_string(id) + (firstPass ? " first" : " again"));
    }
    void OnAnimationStop(int id) override { log.push_back("stop " + std::to_string(id)); }

    std::vector<std::string> log;
    // Empty unless a test sets it; the hook-stopping test uses it to call StopAnimation from
    // inside a step.
    std::function<void(int)> onStep;
};

// Each entry is followed by "; ", so {"a", "b"} becomes "a; b; "; that trailing separator is part
// of every expected string below.
std::string Join(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& line : log)
        text += line + "; ";
    return text;
}

// A host on a window of its own, ticked by hand.
struct Fixture {
    // The name becomes the sender in recorded notifications, and attaching as root gives the host
    // the manager it needs for timers; the fixture never deletes host itself.
    Fixture() {
        host = new Host;
        host->SetName(L"host");
        window.Manager().AttachRoot(host);
    }
    TestWindow window;
    Host* host;
};

} // namespace

// Five frames at id 2. Tick one runs the start hook and step 0, ticks two to six step frames 1 to
// 5, and the sixth also runs the stop hook. After that the frame reads -1 and the id no longer
// runs.
TEST(CUIAnimationTest, NonLoopingRunsEveryFrameOnceThenEnds) {
    Fixture f;
    ASSERT_NE(nullptr, f.window.Handle());
    ASSERT_TRUE(f.host->StartAnimation(5, 5, 2, false));
    EXPECT_TRUE(f.host->log.empty()) << "no hook runs at the start";
    EXPECT_TRUE(f.host->IsAnimationRunning(2));
    EXPECT_EQ(0, f.host->GetCurrentFrame(2));

    // Cleared so the count below covers exactly the six ticks.
    f.window.Notifications().received.clear();
    SendTimer(f.host, 2, 6);
    const std::vector<std::string> expected = {"start 2 first", "step 2:0/5", "step 2:1/5", "step 2:2/5",
                                               "step 2:3/5",    "step 2:4/5", "step 2:5/5", "stop 2"};
    EXPECT_EQ(expected, f.host->log) << Join(f.host->log);
    EXPECT_FALSE(f.host->IsAnimationRunning(2));
    EXPECT_EQ(-1, f.host->GetCurrentFrame(2));
    EXPECT_EQ(6u, f.window.Notifications().received.size()) << "each tick still sends \"timer\"";
    EXPECT_EQ((Notification{L"timer", L"host", 2, 0}), f.window.Notifications().received.back());

    f.host->log.clear();
    SendTimer(f.host, 2);
    EXPECT_TRUE(f.host->log.empty()) << "a tick after the end does nothing";
    // KillControlTimers finds no native timer left, so ending the last pass also ended the window
    // timer.
    EXPECT_EQ(0, control_test::KillControlTimers(f.window.Handle())) << "the last tick stopped the timer";
}

// Two frames looping over seven ticks. The first lap steps 0, 1 and 2, and each later lap steps
// only 1 and 2. The stop hook runs at every lap end but the start hook only once, and after the
// seventh tick the next frame to play is 1.
TEST(CUIAnimationTest, LoopingRestartsFromFrameOneAndStartsOnce) {
    Fixture f;
    ASSERT_TRUE(f.host->StartAnimation(10, 2, 4, true));
    SendTimer(f.host, 4, 7);
    const std::vector<std::string> expected = {"start 4 first", "step 4:0/2", "step 4:1/2", "step 4:2/2",
                                               "stop 4",        "step 4:1/2", "step 4:2/2", "stop 4",
                                               "step 4:1/2",    "step 4:2/2", "stop 4"};
    EXPECT_EQ(expected, f.host->log) << Join(f.host->log);
    EXPECT_TRUE(f.host->IsAnimationRunning(4));
    EXPECT_EQ(1, f.host->GetCurrentFrame(4));
}

// Each row must be refused without starting id 6: reusing the running id 3, or a zero or negative
// interval or frame count.
TEST(CUIAnimationTest, StartRefusals) {
    struct Row {
        const char* label;
        int elapse, frames, id;
    };
    const Row rows[] = {
        {"running id", 7, 9, 3},  {"zero interval", 0, 5, 6},    {"negative interval", -5, 5, 6},
        {"zero frames", 5, 0, 6}, {"negative frames", 5, -1, 6},
    };
    Fixture f;
    ASSERT_TRUE(f.host->StartAnimation(5, 4, 3, false));
    SendTimer(f.host, 3, 2);
    for (const Row& row : rows) {
        EXPECT_FALSE(f.host->StartAnimation(row.elapse, row.frames, row.id, false)) << row.label;
        EXPECT_FALSE(f.host->IsAnimationRunning(6)) << row.label;
    }
    // GetCurrentFrame reports the next frame to step. Two ticks played 0 and 1, so it reads 2, and
    // the three ticks after play 2 to 4 of the first start's four frames, not the refused nine.
    EXPECT_EQ(2, f.host->GetCurrentFrame(3)) << "the running animation is untouched";
    f.host->log.clear();
    SendTimer(f.host, 3, 3);
    EXPECT_EQ("step 3:2/4; step 3:3/4; step 3:4/4; stop 3; ", Join(f.host->log)) << "its own four frames";

    // Without an owner, or with an owner outside any window, nothing starts
    // and nothing stops.
    Host unowned(false);
    // Host(false) has no owner control, so the start fails and neither a stop nor a direct elapse
    // call runs any hook.
    EXPECT_FALSE(unowned.StartAnimation(5, 5, 1, false));
    unowned.StopAnimation(1);
    unowned.OnAnimationElapse(1);
    EXPECT_TRUE(unowned.log.empty());
    Host detached;
    // This host owns itself but sits in no window, so there is no manager to make a timer and the
    // start fails.
    EXPECT_FALSE(detached.StartAnimation(5, 5, 1, false)) << "no manager, no timer";
    EXPECT_FALSE(detached.IsAnimationRunning(1));
}

// After StopAnimation, ticks do nothing and no stop hook runs; stopping id 7, which never started,
// changes nothing here. Starting the same id again reports a first pass.
TEST(CUIAnimationTest, StopRestartAndSetFrame) {
    Fixture f;
    ASSERT_TRUE(f.host->StartAnimation(5, 3, 1, false));
    SendTimer(f.host, 1, 2);
    f.host->StopAnimation(1);
    f.host->StopAnimation(7);
    EXPECT_FALSE(f.host->IsAnimationRunning(1));
    f.host->log.clear();
    SendTimer(f.host, 1);
    EXPECT_TRUE(f.host->log.empty()) << "a stopped animation neither steps nor runs its stop hook";

    ASSERT_TRUE(f.host->StartAnimation(5, 3, 1, false)) << "a stopped id starts again";
    SendTimer(f.host, 1, 2);
    EXPECT_EQ("start 1 first; step 1:0/3; step 1:1/3; ", Join(f.host->log));

    // SetCurrentFrame(frame, id) refuses a frame past the total of 3, a negative frame, and an id
    // that is not running.
    EXPECT_FALSE(f.host->SetCurrentFrame(4, 1));
    EXPECT_FALSE(f.host->SetCurrentFrame(-1, 1));
    EXPECT_FALSE(f.host->SetCurrentFrame(0, 9));
    // Rewinding to 0 makes the next tick rerun the start hook with firstPass false before stepping
    // frame 0.
    ASSERT_TRUE(f.host->SetCurrentFrame(0, 1));
    f.host->log.clear();
    SendTimer(f.host, 1);
    EXPECT_EQ("start 1 again; step 1:0/3; ", Join(f.host->log)) << "frame 0 starts again, not first";

    // Frame 3 equals the total, so it is accepted and the next tick steps it and ends the
    // animation.
    ASSERT_TRUE(f.host->SetCurrentFrame(3, 1));
    f.host->log.clear();
    SendTimer(f.host, 1);
    EXPECT_EQ("step 1:3/3; stop 1; ", Join(f.host->log)) << "the total is the last frame";
    EXPECT_FALSE(f.host->IsAnimationRunning(1));
}

// Ids on one host keep separate frames: ticking id 2 runs its one-frame pass to the end while id 1
// stays at frame 0. Id 2 can start again after it has ended.
TEST(CUIAnimationTest, TwoIdsTickApartAndStopAllEndsBoth) {
    Fixture f;
    ASSERT_TRUE(f.host->StartAnimation(5, 3, 1, false));
    ASSERT_TRUE(f.host->StartAnimation(5, 1, 2, false));
    SendTimer(f.host, 2, 2);
    EXPECT_EQ("start 2 first; step 2:0/1; step 2:1/1; stop 2; ", Join(f.host->log));
    EXPECT_EQ(0, f.host->GetCurrentFrame(1)) << "the other animation did not move";
    ASSERT_TRUE(f.host->StartAnimation(5, 4, 2, false));
    SendTimer(f.host, 1);
    // Id 0 stops both running animations at once, and no window timer is left afterwards.
    f.host->StopAnimation(0);
    EXPECT_FALSE(f.host->IsAnimationRunning(1));
    EXPECT_FALSE(f.host->IsAnimationRunning(2));
    EXPECT_EQ(0, control_test::KillControlTimers(f.window.Handle()));
}

// A hook that stops the animation it runs in ends the tick there.
TEST(CUIAnimationTest, HookStoppingItsOwnAnimationEndsTheTick) {
    // Runs once stopping id 5 itself and once with 0, the stop-all id. Either way, the stop called
    // from the frame 1 step hook leaves no stop hook line, and the third tick does nothing.
    for (int stopId : {5, 0}) {
        Fixture f;
        ASSERT_TRUE(f.host->StartAnimation(5, 4, 5, true));
        // The lambda captures f by reference and runs inside OnAnimationStep, within the tick that
        // is stepping frame 1.
        f.host->onStep = [&](int frame) {
            if (frame == 1)
                f.host->StopAnimation(stopId);
        };
        SendTimer(f.host, 5, 3);
        EXPECT_EQ("start 5 first; step 5:0/4; step 5:1/4; ", Join(f.host->log)) << "stop id " << stopId;
        EXPECT_FALSE(f.host->IsAnimationRunning(5));
    }
}

// The window's own timers drive the animation when messages are pumped.
TEST(CUIAnimationTest, RunsOnTheWindowTimers) {
    // Both animations tick every 10 ms on native timers; PumpUntil dispatches messages until both
    // have ended or its default five-second ceiling passes.
    Fixture f;
    ASSERT_TRUE(f.host->StartAnimation(10, 3, 1, false));
    ASSERT_TRUE(f.host->StartAnimation(10, 2, 2, false));
    EXPECT_TRUE(
        f.window.PumpUntil([&] { return !f.host->IsAnimationRunning(1) && !f.host->IsAnimationRunning(2); }));
    int steps1 = 0;
    int steps2 = 0;
    for (const std::string& line : f.host->log) {
        // rfind at position 0 is a starts-with test, and the bool adds 1 per match; 3 frames give
        // 4 steps (0 to 3) and 2 frames give 3.
        steps1 += line.rfind("step 1:", 0) == 0;
        steps2 += line.rfind("step 2:", 0) == 0;
    }
    EXPECT_EQ(4, steps1);
    EXPECT_EQ(3, steps2);
}

// The three animated controls come from their layout tags, and none leaves a
// timer running on the window once freed; a live host's timer shows the
// count reads the window.
TEST(CUIAnimationTest, AnimatedControlsFromTheirTagsLeaveNoTimersBehind) {
    // Registers the control classes so the builder can make BannerLayout, AnimationTabLayout and
    // FadeButton from their tags.
    SkinUI::RegisterControlClasses();
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    SkinUI::CLayoutBuilder builder;
    CControlUI* built = builder.Create(
        L"<Window><HorizontalLayout><BannerLayout name=\"banner\"><Control/><Control/></BannerLayout>"
        L"<AnimationTabLayout name=\"tabs\" animation_direction=\"vertical\"><Control/><Control/>"
        L"</AnimationTabLayout><FadeButton name=\"fade\" normalimage=\"n.png\"/></HorizontalLayout></Window>",
        nullptr, nullptr, &window.Manager());
    ASSERT_NE(nullptr, built);
    window.Manager().AttachRoot(built);
    auto* root = static_cast<SkinUI::CContainerUI*>(built->GetInterface(L"Container"));
    ASSERT_NE(nullptr, root);
    root->SetDelayedDestroy(false);
    root->SetPos(RECT{0, 0, 400, 200});
    // A 60-second interval keeps the keeper's timer alive and unfired through the test, so the
    // final count of 1 shows KillControlTimers sees real window timers.
    Host* keeper = new Host;
    root->Add(keeper);
    ASSERT_TRUE(keeper->StartAnimation(60000, 5, 1, false));

    auto* banner = static_cast<SkinUI::CBannerLayoutUI*>(
        window.Manager().FindControl(L"banner")->GetInterface(L"BannerLayout"));
    auto* tabs = static_cast<SkinUI::CAnimationTabLayoutUI*>(
        window.Manager().FindControl(L"tabs")->GetInterface(L"AnimationTabLayout"));
    auto* fade = static_cast<SkinUI::CFadeButtonUI*>(
        window.Manager().FindControl(L"fade")->GetInterface(L"FadeButton"));
    ASSERT_NE(nullptr, banner);
    ASSERT_NE(nullptr, tabs);
    ASSERT_NE(nullptr, fade);
    EXPECT_TRUE(tabs->IsVertical());
    EXPECT_EQ(std::wstring(L"n.png"), fade->GetNormalImage().GetData());

    // Selecting item 1 in each layout, then a mouse enter and leave on the fade button, starts one
    // animation in each, checked by their ids below.
    ASSERT_TRUE(banner->SelectItem(1, false));
    ASSERT_TRUE(tabs->SelectItem(1));
    SkinUI::TUIEvent enter = MakeEvent(SkinUI::kEventMouseEnter, {0, 0});
    fade->DispatchEvent(enter);
    SkinUI::TUIEvent leave = MakeEvent(SkinUI::kEventMouseLeave, {0, 0});
    fade->DispatchEvent(leave);
    EXPECT_TRUE(banner->IsAnimationRunning(SkinUI::CBannerLayoutUI::kSelectionSlideId));
    EXPECT_TRUE(tabs->IsAnimationRunning(SkinUI::CAnimationTabLayoutUI::kSlideId));
    EXPECT_TRUE(fade->IsAnimationRunning(SkinUI::CFadeButtonUI::kFadeOutId));

    // Removing the three animated controls while their animations run must take their native
    // timers with them.
    EXPECT_TRUE(root->Remove(banner));
    EXPECT_TRUE(root->Remove(tabs));
    EXPECT_TRUE(root->Remove(fade));
    EXPECT_EQ(1, control_test::KillControlTimers(window.Handle())) << "only the keeper's";
}
