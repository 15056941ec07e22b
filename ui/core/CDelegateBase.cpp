/*
 * Implements the delegate lists: adding skips equal delegates and keeps owned copies. Invoking
 * records each call in progress in a stack-linked chain. A list destroyed by one of its own
 * callbacks is then noticed instead of read.
 */
#include "CDelegateBase.h"

namespace SkinUI {

CDelegateBase::~CDelegateBase() = default;

struct CDelegateList::TRunning {
    TRunning* outer;
    bool listGone;
};

CDelegateList::~CDelegateList() {
    // Every nested invocation still on the stack is flagged, not only the innermost one.
    for (TRunning* running = running_; running != nullptr; running = running->outer)
        running->listGone = true;
    for (int i = 0; i < delegates_.GetSize(); ++i)
        delete static_cast<CDelegateBase*>(delegates_[i]);
}

void CDelegateList::operator+=(const CDelegateBase& delegate) {
    for (int i = 0; i < delegates_.GetSize(); ++i) {
        if (static_cast<CDelegateBase*>(delegates_[i])->Equals(delegate))
            return;
    }
    CDelegateBase* copy = delegate.Copy();
    // If the array cannot store the copy, it is freed here, since nothing else owns it.
    if (!delegates_.Add(copy))
        delete copy;
}

// The record lives on this call's stack and is unlinked on every way out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
bool CDelegateList::operator()(void* argument) {
    // Nested invocations of the same list link to the outer one through outer.
    TRunning running{running_, false};
    running_ = &running;
    bool result = true;
    for (int i = 0; i < delegates_.GetSize(); ++i) {
        result = static_cast<CDelegateBase*>(delegates_[i])->Invoke(argument);
        // The list and running_ no longer exist, so this returns without touching any member.
        if (running.listGone)
            return false;
        if (!result)
            break;
    }
    // Restored only on a normal end; the early return above skips it because the list is gone.
    running_ = running.outer;
    return result;
}
#pragma GCC diagnostic pop

} // namespace SkinUI
