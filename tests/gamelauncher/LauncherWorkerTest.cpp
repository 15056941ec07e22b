// The launcher's worker rule on its own: results reach the window only by
// message and only from the current run, stop requests and bounded joins,
// and a run that outlives its owner keeps its own state and frees what it
// can no longer hand over.
#include "HeapCheck.h"
#include "LauncherWorker.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kResultMessage = WM_APP + 7;

struct TextResult : CLauncherWorker::Result {
    std::string text;
};

// A message-only window that stands for the launcher window.
class Target {
public:
    Target() {
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~Target() { Destroy(); }
    HWND get() const { return window_; }
    void Destroy() {
        if (window_ != nullptr && IsWindow(window_)) {
            // As the launcher does before it goes: queued results are freed.
            MSG msg = {};
            while (PeekMessageW(&msg, window_, kResultMessage, kResultMessage, PM_REMOVE))
                CLauncherWorker::FreeResult(msg.wParam);
            DestroyWindow(window_);
        }
    }

    // The results queued for the window, taken out of the queue.
    std::vector<MSG> Take(std::chrono::milliseconds wait) {
        std::vector<MSG> taken;
        auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            MSG msg = {};
            while (PeekMessageW(&msg, window_, kResultMessage, kResultMessage, PM_REMOVE))
                taken.push_back(msg);
            if (!taken.empty())
                break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
        } while (std::chrono::steady_clock::now() < deadline);
        return taken;
    }

private:
    HWND window_ = nullptr;
};

// An event a body blocks on until the test lets it go.
class Gate {
public:
    Gate() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Gate() { CloseHandle(event_); }
    void Open() { SetEvent(event_); }
    bool Wait(DWORD ms) const { return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0; }

private:
    HANDLE event_;
};

void PostText(const CLauncherWorker::Context& context, const std::string& text,
              std::atomic<int>* posted = nullptr) {
    std::unique_ptr<TextResult> result(new TextResult());
    result->text = text;
    bool sent = context.PostResult(kResultMessage, std::move(result));
    if (posted != nullptr && sent)
        ++*posted;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds ceiling) {
    auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Sleep(5);
    }
    return true;
}

class LauncherWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(target_.get(), nullptr);
        liveBefore_ = CLauncherWorker::Result::Live();
    }
    void TearDown() override {
        target_.Destroy();
        // Nothing handed over stays behind, and nothing wrote to freed memory.
        EXPECT_TRUE(WaitFor([this] { return CLauncherWorker::Result::Live() == liveBefore_; },
                            std::chrono::seconds(10)));
        EXPECT_TRUE(AllHeapsValid());
    }

    Target target_;
    int liveBefore_ = 0;
};

TEST_F(LauncherWorkerTest, ResultOfTheCurrentRunIsTakenOnce) {
    CLauncherWorker worker("test");
    ASSERT_TRUE(worker.Start(target_.get(), [](const CLauncherWorker::Context& context) {
        EXPECT_NE(context.Run(), 0u);
        PostText(context, "done");
    }));
    std::vector<MSG> taken = target_.Take(std::chrono::seconds(10));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(taken[0].lParam), worker.CurrentRun());
    std::unique_ptr<TextResult> result = worker.Accept<TextResult>(taken[0].wParam, taken[0].lParam);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "done");
    EXPECT_TRUE(worker.Join(CLauncherWorker::kTailCeilingMs));
    EXPECT_FALSE(worker.IsRunning());
}

// Each case: what the body does, what the owner does to it, and what must
// follow. The body runs until it sees its stop, unless it ignores it.
TEST_F(LauncherWorkerTest, StopsEndWithinTheirBoundAndHandNothingOver) {
    struct Row {
        const char* name;
        bool stopBeforeTheBodyRuns;
        bool destroyTheWindowFirst;
        bool detachInsteadOfJoin;
    } rows[] = {
        {"stopped while it runs", false, false, false},
        {"stopped before it started", true, false, false},
        {"ending while the window closes", false, true, false},
        {"let go while it runs", false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Target target;
        auto started = std::make_shared<Gate>();
        auto hold = std::make_shared<Gate>();
        auto ended = std::make_shared<Gate>();
        auto posted = std::make_shared<std::atomic<int>>(0);
        auto sawStopAtEntry = std::make_shared<std::atomic<bool>>(false);
        CLauncherWorker worker("test");
        ASSERT_TRUE(worker.Start(target.get(), [=](const CLauncherWorker::Context& context) {
            // The gate holds the body back until the test lets it run.
            hold->Wait(INFINITE);
            sawStopAtEntry->store(context.StopRequested());
            started->Open();
            while (!context.StopRequested())
                Sleep(5);
            PostText(context, "late", posted.get());
            ended->Open();
        }));
        if (row.stopBeforeTheBodyRuns)
            worker.RequestStop();
        hold->Open();
        ASSERT_TRUE(started->Wait(10000));
        EXPECT_EQ(sawStopAtEntry->load(), row.stopBeforeTheBodyRuns);
        if (row.destroyTheWindowFirst)
            target.Destroy();

        auto begin = std::chrono::steady_clock::now();
        if (row.detachInsteadOfJoin) {
            worker.Detach();
            EXPECT_TRUE(ended->Wait(10000));
        } else {
            EXPECT_TRUE(worker.Stop(CLauncherWorker::kTailCeilingMs));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - begin,
                  std::chrono::milliseconds(CLauncherWorker::kTailCeilingMs));
        EXPECT_FALSE(worker.IsRunning());
        EXPECT_EQ(posted->load(), 0);
        EXPECT_TRUE(target.Take(std::chrono::milliseconds(50)).empty());
        EXPECT_EQ(worker.CurrentRun(), 0u);
    }
}

// A result posted before a newer run began arrives afterwards and is dropped
// (and freed); the newer run's result is taken.
TEST_F(LauncherWorkerTest, ResultOfAnOlderRunArrivingAfterANewerOneBeganIsDropped) {
    CLauncherWorker worker("test");
    auto posted = std::make_shared<Gate>();
    ASSERT_TRUE(worker.Start(target_.get(), [=](const CLauncherWorker::Context& context) {
        PostText(context, "old");
        posted->Open();
    }));
    ASSERT_TRUE(posted->Wait(10000));
    ASSERT_TRUE(worker.Join(CLauncherWorker::kTailCeilingMs));
    uint32_t oldRun = worker.CurrentRun();

    Gate newPosted;
    ASSERT_TRUE(worker.Start(target_.get(), [&](const CLauncherWorker::Context& context) {
        PostText(context, "new");
        newPosted.Open();
    }));
    ASSERT_TRUE(newPosted.Wait(10000));
    EXPECT_NE(worker.CurrentRun(), oldRun);

    std::vector<MSG> taken = target_.Take(std::chrono::seconds(10));
    ASSERT_TRUE(WaitFor(
        [&] {
            std::vector<MSG> more = target_.Take(std::chrono::milliseconds(10));
            taken.insert(taken.end(), more.begin(), more.end());
            return taken.size() >= 2;
        },
        std::chrono::seconds(10)));
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_FALSE(worker.Accept<TextResult>(taken[0].wParam, taken[0].lParam));
    std::unique_ptr<TextResult> fresh = worker.Accept<TextResult>(taken[1].wParam, taken[1].lParam);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->text, "new");
    // A message that carries no result at all changes nothing either.
    EXPECT_FALSE(worker.Accept<TextResult>(0, static_cast<LPARAM>(worker.CurrentRun())));
    EXPECT_TRUE(worker.Join(CLauncherWorker::kTailCeilingMs));
}

// A body that does not answer its stop: the join gives up at its ceiling and
// says so; once let go, the run keeps what it was given alive until it ends,
// and its owner can be destroyed meanwhile without waiting for it.
TEST_F(LauncherWorkerTest, RunOutlivingItsOwnerKeepsItsStateUntilItEnds) {
    auto release = std::make_shared<Gate>();
    auto kept = std::make_shared<std::string>("the window's state");
    std::weak_ptr<std::string> watch = kept;
    auto stopSeen = std::make_shared<std::atomic<int>>(0);
    {
        CLauncherWorker worker("stubborn");
        ASSERT_TRUE(worker.Start(
            target_.get(),
            [release, watch](const CLauncherWorker::Context& context) {
                release->Wait(INFINITE);
                // What it was given is still there at its very end.
                EXPECT_FALSE(watch.expired());
                PostText(context, "too late");
            },
            [stopSeen] { ++*stopSeen; }, kept));
        kept.reset();

        auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(worker.Join(200));
        auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_GE(took, std::chrono::milliseconds(150));
        EXPECT_LT(took, std::chrono::milliseconds(5000));
        EXPECT_TRUE(worker.IsRunning());
        EXPECT_FALSE(watch.expired());
        // The worker goes out of scope here: its destructor waits its tail
        // ceiling at most, then lets the run go.
    }
    EXPECT_GE(stopSeen->load(), 1);
    EXPECT_FALSE(watch.expired());
    release->Open();
    EXPECT_TRUE(WaitFor([&] { return watch.expired(); }, std::chrono::seconds(10)));
    // Its result was refused, the run having been asked to stop.
    EXPECT_TRUE(target_.Take(std::chrono::milliseconds(50)).empty());
}

bool Names(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The process's end looks at every run, whoever started it and whether its
// worker is still there: the runs still going after the ceiling are named,
// those the caller waited for itself are left out, and a worker let go
// without a wait leaves its run to that look.
TEST_F(LauncherWorkerTest, EveryRunOfTheProcessIsWaitedForByNameUnlessTheCallerWaitedForIt) {
    auto release = std::make_shared<Gate>();
    auto stubborn = [release](const CLauncherWorker::Context&) { release->Wait(INFINITE); };
    CLauncherWorker kept("registry: kept worker");
    CLauncherWorker waited("registry: waited worker");
    ASSERT_TRUE(kept.Start(target_.get(), stubborn));
    ASSERT_TRUE(waited.Start(target_.get(), stubborn));
    std::chrono::steady_clock::time_point letGo;
    {
        CLauncherWorker gone("registry: let-go worker");
        ASSERT_TRUE(gone.Start(target_.get(), stubborn));
        letGo = std::chrono::steady_clock::now();
        gone.LetGo();
        EXPECT_FALSE(gone.AnyRunGoing());
        EXPECT_EQ(gone.CurrentRun(), 0u);
    }
    // Neither the let-go nor the worker's end waited for the run.
    EXPECT_LT(std::chrono::steady_clock::now() - letGo, std::chrono::milliseconds(500));
    {
        // A run that ended is not looked at.
        CLauncherWorker quick("registry: quick worker");
        ASSERT_TRUE(quick.Start(target_.get(), [](const CLauncherWorker::Context&) {}));
        ASSERT_TRUE(quick.Join(CLauncherWorker::kTailCeilingMs));
    }

    auto begin = std::chrono::steady_clock::now();
    std::vector<std::string> going = CLauncherWorker::WaitForEveryRun(200, "test", {&waited});
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    EXPECT_TRUE(Names(going, "registry: kept worker"));
    EXPECT_TRUE(Names(going, "registry: let-go worker"));
    EXPECT_FALSE(Names(going, "registry: waited worker"));
    EXPECT_FALSE(Names(going, "registry: quick worker"));

    release->Open();
    going = CLauncherWorker::WaitForEveryRun(10000, "test");
    for (const char* name : {"registry: kept worker", "registry: waited worker", "registry: let-go worker"})
        EXPECT_FALSE(Names(going, name)) << name;
    EXPECT_FALSE(kept.AnyRunGoing());
    EXPECT_FALSE(waited.AnyRunGoing());
}

} // namespace
