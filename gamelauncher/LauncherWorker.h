#pragma once

#include "UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One worker thread of a launcher window: started with the window's handle as
// the target of its results, stopped by a request its body polls, joined
// with a ceiling and a logged outcome. The body works from copies taken when
// it starts and hands results over only by posting to the target; a result
// posted to a window that is gone is freed, not leaked. A run that outlives
// its owner's wait is detached: its own state (and whatever it was given to
// keep alive) lives until the thread ends.
class CLauncherWorker {
public:
    // A result handed to the window with PostResult; the handler owns it.
    struct Result {
        Result() { ++live_; }
        Result(const Result&) : Result() {}
        Result& operator=(const Result&) = default;
        virtual ~Result() { --live_; }
        // Results made and not yet freed, in the whole process: a result
        // posted to a window that is gone must not stay behind.
        static int Live() { return live_.load(); }

    private:
        static std::atomic<int> live_;
    };

    // What a body sees of its run.
    class Context {
    public:
        Context(HWND target, uint32_t run, std::shared_ptr<const std::atomic<bool>> stop)
            : target_(target), run_(run), stop_(std::move(stop)) {}

        bool StopRequested() const { return stop_ && stop_->load(); }
        HWND Target() const { return target_; }
        uint32_t Run() const { return run_; }
        // Posts to the target while it is a window; false otherwise.
        bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
        // Posts the result with wParam = the result and lParam = the run; a
        // result of a run asked to stop, or one that cannot be posted, is
        // freed here.
        bool PostResult(UINT message, std::unique_ptr<Result> result) const;

    private:
        HWND target_;
        uint32_t run_;
        std::shared_ptr<const std::atomic<bool>> stop_;
    };
    using Body = std::function<void(const Context&)>;

    // A thread that posted its last result ends within moments.
    static constexpr DWORD kTailCeilingMs = 2000;

    explicit CLauncherWorker(const char* name);
    // Requests the stop and waits up to kTailCeilingMs for every run; one
    // still going is left to end by itself.
    ~CLauncherWorker();
    CLauncherWorker(const CLauncherWorker&) = delete;
    CLauncherWorker& operator=(const CLauncherWorker&) = delete;

    // Starts a run. A previous run still going gets kTailCeilingMs to end
    // and is detached after that. onStop runs (on the caller's thread) at
    // each stop request, for bodies blocked in a call with its own abort;
    // keepAlive is held until the thread ends. False (logged) when no
    // thread could be made.
    bool Start(HWND target, Body body, std::function<void()> onStop = {},
               std::shared_ptr<void> keepAlive = {});
    void RequestStop();
    // Waits up to ceilingMs for the run to end and logs the outcome; true
    // when no run is left (the thread handle is then closed).
    bool Join(DWORD ceilingMs);
    bool Stop(DWORD ceilingMs);
    // Requests the stop and lets the run end by itself; JoinAll still waits
    // for it.
    void Detach();
    // Waits up to ceilingMs in all for the current run and every detached
    // one still going (the owner's end), naming the wait in the log ("<name>:
    // waiting up to N ms") whenever there is a run to look at; false when
    // one outlived it.
    bool JoinAll(DWORD ceilingMs);
    // Requests the stop and lets every run go without a wait: the runs end by
    // themselves (the registry of runs still sees them).
    void LetGo();

    bool IsRunning() const;
    // The current run or a let-go one has not ended yet.
    bool AnyRunGoing() const;
    const std::string& Name() const { return name_; }

    // Every run's thread of the process, of any worker (one already gone
    // included), is registered from its start until it has ended and let go
    // of its state. Waits up to ceilingMs in all for those still going, each
    // named in the log under who ("<name>: waiting up to N ms", then
    // "<name>: ended after N ms" or "<name>: still running after N ms"), and
    // returns the names of those that outlived the ceiling (empty when none
    // did). The runs of the workers in waited (which the caller waited for
    // itself) are left out. A run of the calling thread is not waited for
    // and counts as still going.
    static std::vector<std::string> WaitForEveryRun(DWORD ceilingMs, const char* who,
                                                    const std::vector<const CLauncherWorker*>& waited = {});

    // The run whose results the owner takes; 0 when none was started or the
    // last one was asked to stop.
    uint32_t CurrentRun() const { return run_; }

    // The result of a message posted by PostResult when it comes from this
    // worker's current run; a result of another run, or of a run asked to
    // stop, is freed and null is returned.
    template <typename T> std::unique_ptr<T> Accept(WPARAM wParam, LPARAM lParam) {
        std::unique_ptr<Result> result(reinterpret_cast<Result*>(wParam));
        if (result == nullptr || run_ == 0 || static_cast<uint32_t>(lParam) != run_) {
            LogDropped(static_cast<uint32_t>(lParam));
            return nullptr;
        }
        return std::unique_ptr<T>(static_cast<T*>(result.release()));
    }

    // Frees a result whose message is taken out of the queue unhandled.
    static void FreeResult(WPARAM wParam) { delete reinterpret_cast<Result*>(wParam); }

private:
    struct State;
    static unsigned __stdcall ThreadMain(void* state);
    void LogDropped(uint32_t run) const;
    void Forget();

    std::string name_;
    // This worker among all of the process, for the registry of runs.
    uint64_t id_;
    std::shared_ptr<State> state_;
    UniqueKernelHandle thread_;
    // Runs let go while still going, for JoinAll.
    std::vector<UniqueKernelHandle> detached_;
    DWORD threadId_ = 0;
    uint32_t run_ = 0;
};
