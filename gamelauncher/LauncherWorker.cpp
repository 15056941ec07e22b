/*
 * Runs a body on a fresh thread for each Start and gives every run a process-wide number.
 * PostResult sends that number with each result, so the owner can drop results from a run that was
 * stopped or replaced. The worker and the thread share one State through shared_ptr, and the
 * thread holds its own reference until the body returns. A run that outlives Join's ceiling is
 * moved to detached_ rather than waited on forever. RunRegistry keeps a handle to every run of
 * every worker, so WaitForEveryRun can wait for them all at shutdown.
 */
#include "LauncherWorker.h"

#include "LauncherLog.h"
#include "TextUtils.h"

#include <process.h>

#include <algorithm>
#include <mutex>

namespace {

DWORD threadIdOf(const UniqueKernelHandle& thread) {
    return GetThreadId(thread.get());
}

// Shared by every worker, so a result of one run never passes for another's.
std::atomic<uint32_t> g_lastRun{0};
// Tells the workers of the process apart, also after one is gone.
std::atomic<uint64_t> g_lastWorker{0};

// Skips 0, which means "no run". After 4294967295, the first increment wraps to 0 and the second
// gives 1.
uint32_t NextRun() {
    uint32_t run = ++g_lastRun;
    return run != 0 ? run : ++g_lastRun;
}

// Every run's thread of the process until it is seen ended. Made once and
// never freed: a run may end while the process is already ending.
class RunRegistry {
public:
    struct Entry {
        std::string name;
        UniqueKernelHandle thread;
        DWORD threadId = 0;
        uint64_t worker = 0;
    };

    static RunRegistry& Get() {
        static RunRegistry* registry = new RunRegistry();
        return *registry;
    }

    // The registry keeps its own SYNCHRONIZE-only handle, so it is unaffected when the worker
    // closes its handle. If duplication fails, the run is not registered and WaitForEveryRun never
    // sees it.
    void Add(const std::string& name, uint64_t worker, HANDLE thread, DWORD threadId) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0))
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Pruning on each Add keeps ended threads from piling up.
        Prune();
        entries_.push_back(Entry{name, UniqueKernelHandle(copy), threadId, worker});
    }

    // The entries still going of workers other than those skipped, taken
    // out of the registry; the caller puts back those it saw outlive its
    // wait.
    std::vector<Entry> TakeGoing(const std::vector<uint64_t>& skipped) {
        std::lock_guard<std::mutex> lock(mutex_);
        Prune();
        std::vector<Entry> going;
        std::vector<Entry> kept;
        for (Entry& entry : entries_) {
            bool skip = std::find(skipped.begin(), skipped.end(), entry.worker) != skipped.end();
            (skip ? kept : going).push_back(std::move(entry));
        }
        entries_ = std::move(kept);
        return going;
    }

    void PutBack(std::vector<Entry> entries) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& entry : entries)
            entries_.push_back(std::move(entry));
    }

private:
    // A zero-timeout wait only tests whether the thread has ended.
    void Prune() {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const Entry& entry) {
                                          return WaitForSingleObject(entry.thread.get(), 0) == WAIT_OBJECT_0;
                                      }),
                       entries_.end());
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace

// What the thread owns: it holds its own reference, so a detached run keeps
// its body, its stop flag and what it was asked to keep alive until it ends.
struct CLauncherWorker::State {
    // Kept in its own shared_ptr so that the Context can hold the flag too.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> onStop;
    std::shared_ptr<void> keepAlive;
    Body body;
    HWND target = nullptr;
    uint32_t run = 0;
};

// False when there is no target, the window is gone or PostMessageW fails.
bool CLauncherWorker::Context::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
    return target_ != nullptr && IsWindow(target_) && ::PostMessageW(target_, message, wParam, lParam);
}

std::atomic<int> CLauncherWorker::Result::live_{0};

// The result is released to the message only once it has been posted. Otherwise the unique_ptr
// deletes it on return. The receiver owns the pointer in wParam and compares lParam with its
// current run.
bool CLauncherWorker::Context::PostResult(UINT message, std::unique_ptr<Result> result) const {
    if (StopRequested() || !Post(message, reinterpret_cast<WPARAM>(result.get()), static_cast<LPARAM>(run_)))
        return false;
    result.release();
    return true;
}

// The id comes from a process counter, so it stays distinct after other workers are destroyed.
CLauncherWorker::CLauncherWorker(const char* name) : name_(name), id_(++g_lastWorker) {}

CLauncherWorker::~CLauncherWorker() {
    // Waits up to kTailCeilingMs in total for the current run and detached runs. Runs still going
    // after that are left to end by themselves.
    JoinAll(kTailCeilingMs);
}

bool CLauncherWorker::Start(HWND target, Body body, std::function<void()> onStop,
                            std::shared_ptr<void> keepAlive) {
    // A previous run still going after the ceiling is detached, not waited on further.
    if (IsRunning() && !Join(kTailCeilingMs))
        Detach();
    Forget();

    auto state = std::make_shared<State>();
    state->onStop = std::move(onStop);
    state->keepAlive = std::move(keepAlive);
    state->body = std::move(body);
    state->target = target;
    state->run = NextRun();
    // run_ is set before the thread starts, so the new run's results match from its first post.
    run_ = state->run;

    // The thread gets a heap copy of the shared_ptr and deletes it in ThreadMain. If the thread
    // fails to start, it is deleted here instead.
    auto* threadState = new std::shared_ptr<State>(state);
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadMain, threadState, 0, &id));
    if (thread == nullptr) {
        // errno is read straight after the failure, before logging can change it.
        int error = errno;
        delete threadState;
        LAUNCHER_LOG_A("CLauncherWorker::Start",
                       name_ + ": thread not started, errno " + std::to_string(error));
        return false;
    }
    RunRegistry::Get().Add(name_, id_, thread, id);
    state_ = std::move(state);
    thread_.reset(thread);
    threadId_ = id;
    return true;
}

unsigned __stdcall CLauncherWorker::ThreadMain(void* state) {
    std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(state));
    {
        // The inner scope destroys the context before the state is released.
        const State& run = **owned;
        Context context(run.target, run.run, run.stop);
        run.body(context);
    }
    // The state goes (with what it kept alive) before the thread counts as
    // ended, unless the worker still holds it.
    owned.reset();
    return 0;
}

void CLauncherWorker::RequestStop() {
    // Whatever a stopped run still hands over belongs to no one.
    run_ = 0;
    if (!state_)
        return;
    state_->stop->store(true);
    // onStop runs on the thread that calls RequestStop, not on the worker's thread.
    if (state_->onStop)
        state_->onStop();
}

bool CLauncherWorker::Join(DWORD ceilingMs) {
    // With no thread there is nothing to wait for, and the state is still dropped.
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
    // On timeout the handle and state stay, so the caller may Join again or Detach.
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
    // Detached threads that have already ended are closed first.
    detached_.erase(std::remove_if(detached_.begin(), detached_.end(),
                                   [](const UniqueKernelHandle& thread) {
                                       return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
                                   }),
                    detached_.end());
    // A thread that has already ended is simply forgotten by Forget below.
    if (thread_ && WaitForSingleObject(thread_.get(), 0) != WAIT_OBJECT_0) {
        LAUNCHER_LOG_A("CLauncherWorker::Detach", name_ + ": left to end by itself");
        detached_.push_back(std::move(thread_));
    }
    Forget();
}

bool CLauncherWorker::JoinAll(DWORD ceilingMs) {
    RequestStop();
    if (thread_ || !detached_.empty())
        LAUNCHER_LOG_A("CLauncherWorker::JoinAll",
                       name_ + ": waiting up to " + std::to_string(ceilingMs) + " ms");
    DWORD deadline = GetTickCount() + ceilingMs;
    // One deadline bounds the whole wait. The signed difference copes with GetTickCount wrapping,
    // so deadline 100 and now 150 give -50 and hence 0.
    auto left = [deadline] {
        DWORD now = GetTickCount();
        return static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
    };
    bool ended = Join(left());
    if (!ended)
        Detach();
    for (UniqueKernelHandle& thread : detached_) {
        // A detached run on the calling thread is never waited for and counts as not ended.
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

void CLauncherWorker::LetGo() {
    RequestStop();
    // Closing the handles does not end the threads. Their runs go on, and only the registry still
    // tracks them.
    detached_.clear();
    Forget();
}

bool CLauncherWorker::IsRunning() const {
    return thread_ && WaitForSingleObject(thread_.get(), 0) != WAIT_OBJECT_0;
}

bool CLauncherWorker::AnyRunGoing() const {
    if (IsRunning())
        return true;
    return std::any_of(detached_.begin(), detached_.end(), [](const UniqueKernelHandle& thread) {
        return WaitForSingleObject(thread.get(), 0) != WAIT_OBJECT_0;
    });
}

// Waits for every registered run except those of the listed workers, sharing one deadline. It
// returns the names of the runs still going and puts them back in the registry, so a later call
// sees them again.
std::vector<std::string> CLauncherWorker::WaitForEveryRun(DWORD ceilingMs, const char* who,
                                                          const std::vector<const CLauncherWorker*>& waited) {
    std::vector<uint64_t> skipped;
    for (const CLauncherWorker* worker : waited)
        skipped.push_back(worker->id_);
    RunRegistry& registry = RunRegistry::Get();
    std::vector<RunRegistry::Entry> going = registry.TakeGoing(skipped);
    DWORD begin = GetTickCount();
    DWORD deadline = begin + ceilingMs;
    auto left = [deadline] {
        DWORD now = GetTickCount();
        return static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
    };
    for (const RunRegistry::Entry& entry : going)
        LAUNCHER_LOG_A(who, entry.name + ": waiting up to " + std::to_string(ceilingMs) + " ms");
    std::vector<std::string> outlived;
    std::vector<RunRegistry::Entry> keep;
    for (RunRegistry::Entry& entry : going) {
        // A run on the calling thread is never waited for and is reported as still running.
        if (entry.threadId != GetCurrentThreadId() &&
            WaitForSingleObject(entry.thread.get(), left()) == WAIT_OBJECT_0) {
            LAUNCHER_LOG_A(who,
                           entry.name + ": ended after " + std::to_string(GetTickCount() - begin) + " ms");
            continue;
        }
        LAUNCHER_LOG_A(who, entry.name + ": still running after " + std::to_string(GetTickCount() - begin) +
                                " ms");
        outlived.push_back(entry.name);
        keep.push_back(std::move(entry));
    }
    registry.PutBack(std::move(keep));
    return outlived;
}

// Clears the current run only; detached_ is left as it is.
void CLauncherWorker::Forget() {
    thread_.reset();
    threadId_ = 0;
    state_.reset();
}

void CLauncherWorker::LogDropped(uint32_t run) const {
    LAUNCHER_LOG_A("CLauncherWorker::Accept", name_ + ": result of run " + std::to_string(run) +
                                                  " dropped, current run " + std::to_string(run_));
}
