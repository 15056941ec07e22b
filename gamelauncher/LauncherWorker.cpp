#include "LauncherWorker.h"

#include "LauncherLog.h"
#include "TextUtils.h"

#include <process.h>

#include <algorithm>

namespace {

DWORD threadIdOf(const UniqueKernelHandle& thread) {
    return GetThreadId(thread.get());
}

// Shared by every worker, so a result of one run never passes for another's.
std::atomic<uint32_t> g_lastRun{0};

uint32_t NextRun() {
    uint32_t run = ++g_lastRun;
    return run != 0 ? run : ++g_lastRun;
}

} // namespace

// What the thread owns: it holds its own reference, so a detached run keeps
// its body, its stop flag and what it was asked to keep alive until it ends.
struct CLauncherWorker::State {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> onStop;
    std::shared_ptr<void> keepAlive;
    Body body;
    HWND target = nullptr;
    uint32_t run = 0;
};

bool CLauncherWorker::Context::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
    return target_ != nullptr && IsWindow(target_) && ::PostMessageW(target_, message, wParam, lParam);
}

std::atomic<int> CLauncherWorker::Result::live_{0};

bool CLauncherWorker::Context::PostResult(UINT message, std::unique_ptr<Result> result) const {
    if (StopRequested() || !Post(message, reinterpret_cast<WPARAM>(result.get()), static_cast<LPARAM>(run_)))
        return false;
    result.release();
    return true;
}

CLauncherWorker::CLauncherWorker(const char* name) : name_(name) {}

CLauncherWorker::~CLauncherWorker() {
    JoinAll(kTailCeilingMs);
}

bool CLauncherWorker::Start(HWND target, Body body, std::function<void()> onStop,
                            std::shared_ptr<void> keepAlive) {
    if (IsRunning() && !Join(kTailCeilingMs))
        Detach();
    Forget();

    auto state = std::make_shared<State>();
    state->onStop = std::move(onStop);
    state->keepAlive = std::move(keepAlive);
    state->body = std::move(body);
    state->target = target;
    state->run = NextRun();
    run_ = state->run;

    auto* threadState = new std::shared_ptr<State>(state);
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadMain, threadState, 0, &id));
    if (thread == nullptr) {
        int error = errno;
        delete threadState;
        LAUNCHER_LOG_A("CLauncherWorker::Start",
                       name_ + ": thread not started, errno " + std::to_string(error));
        return false;
    }
    state_ = std::move(state);
    thread_.reset(thread);
    threadId_ = id;
    return true;
}

unsigned __stdcall CLauncherWorker::ThreadMain(void* state) {
    std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(state));
    const State& run = **owned;
    Context context(run.target, run.run, run.stop);
    run.body(context);
    return 0;
}

void CLauncherWorker::RequestStop() {
    // Whatever a stopped run still hands over belongs to no one.
    run_ = 0;
    if (!state_)
        return;
    state_->stop->store(true);
    if (state_->onStop)
        state_->onStop();
}

bool CLauncherWorker::Join(DWORD ceilingMs) {
    if (!thread_) {
        Forget();
        return true;
    }
    // A body that ends its own owner (the last reference to a window) must
    // not wait for itself.
    if (GetCurrentThreadId() == threadId_)
        return false;
    DWORD begin = GetTickCount();
    DWORD waited = WaitForSingleObject(thread_.get(), ceilingMs);
    DWORD took = GetTickCount() - begin;
    if (waited != WAIT_OBJECT_0) {
        LAUNCHER_LOG_A("CLauncherWorker::Join",
                       name_ + ": still running after " + std::to_string(ceilingMs) + " ms");
        return false;
    }
    LAUNCHER_LOG_A("CLauncherWorker::Join", name_ + ": ended after " + std::to_string(took) + " ms");
    Forget();
    return true;
}

bool CLauncherWorker::Stop(DWORD ceilingMs) {
    RequestStop();
    return Join(ceilingMs);
}

void CLauncherWorker::Detach() {
    RequestStop();
    detached_.erase(std::remove_if(detached_.begin(), detached_.end(),
                                   [](const UniqueKernelHandle& thread) {
                                       return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
                                   }),
                    detached_.end());
    if (thread_ && WaitForSingleObject(thread_.get(), 0) != WAIT_OBJECT_0) {
        LAUNCHER_LOG_A("CLauncherWorker::Detach", name_ + ": left to end by itself");
        detached_.push_back(std::move(thread_));
    }
    Forget();
}

bool CLauncherWorker::JoinAll(DWORD ceilingMs) {
    RequestStop();
    DWORD deadline = GetTickCount() + ceilingMs;
    auto left = [deadline] {
        DWORD now = GetTickCount();
        return static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
    };
    bool ended = Join(left());
    if (!ended)
        Detach();
    for (UniqueKernelHandle& thread : detached_) {
        if (threadIdOf(thread) == GetCurrentThreadId() ||
            WaitForSingleObject(thread.get(), left()) != WAIT_OBJECT_0) {
            ended = false;
            continue;
        }
        thread.reset();
    }
    detached_.erase(std::remove_if(detached_.begin(), detached_.end(),
                                   [](const UniqueKernelHandle& thread) { return !thread; }),
                    detached_.end());
    if (!ended)
        LAUNCHER_LOG_A("CLauncherWorker::JoinAll", name_ + ": " + std::to_string(detached_.size()) +
                                                       " run(s) still going after " +
                                                       std::to_string(ceilingMs) + " ms");
    return ended;
}

bool CLauncherWorker::IsRunning() const {
    return thread_ && WaitForSingleObject(thread_.get(), 0) != WAIT_OBJECT_0;
}

void CLauncherWorker::Forget() {
    thread_.reset();
    threadId_ = 0;
    state_.reset();
}

void CLauncherWorker::LogDropped(uint32_t run) const {
    LAUNCHER_LOG_A("CLauncherWorker::Accept", name_ + ": result of run " + std::to_string(run) +
                                                  " dropped, current run " + std::to_string(run_));
}
