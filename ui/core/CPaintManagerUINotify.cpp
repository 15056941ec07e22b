/*
 * Delivers notifications from controls to listeners and runs control timers on the window's native
 * timers. A notification goes to the sender's own OnNotify and then to each registered notifier.
 * It is delivered at once or, when asynchronous, as a heap copy queued until the posted
 * kAsyncNotifyMessage reaches OnAsyncNotify, which first deletes controls waiting for cleanup.
 * Each control timer is a record keyed by control, window and id, mapped to a native id from a
 * fixed range. A killed timer keeps its record and id so SetTimer can restart it.
 */
#include "CPaintManagerUI.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include <olectl.h>
#include <shlobj.h>
#include <windowsx.h>

#include "CClipGuard.h"
#include "CControlUI.h"
#include "CCustomToolTipWnd.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CNotifyPump.h"
#include "CIDataObject.h"
#include "CLogger.h"
#include "CIDropSource.h"
#include "CShadowUI.h"
#include "CSystemEntryPoints.h"
#include "PaintManagerShared.h"
#include "TextUtils.h"

// Notifications and control timers.

namespace SkinUI {

void CPaintManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam, LPARAM lParam,
                                 bool async) {
    tagTNotifyUI msg;
    msg.sender = sender;
    msg.type = type;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

void CPaintManagerUI::SendNotify(tagTNotifyUI& msg, bool async) {
    // A control removed from the window speaks no more.
    if (IsWaitingForCleanup(msg.sender))
        return;
    // Stamps the record with the last mouse position and tick count at send time, so a queued
    // notification reports when it was raised, not when it was delivered.
    msg.mouse = lastMousePos_;
    msg.timestamp = GetTickCount();
    if (useVirtualWindows_)
        msg.virtualWnd = msg.sender != nullptr ? msg.sender->GetVirtualWnd() : CWideString();
    if (!async) {
        DeliverNotify(msg);
        return;
    }
    // The queue owns its own copy; if queueing fails, the notification is dropped.
    tagTNotifyUI* copy = new tagTNotifyUI(msg);
    if (!queuedNotifications_.Add(copy)) {
        delete copy;
        return;
    }
    // Only one wake-up message is posted at a time. OnAsyncNotify clears the flag before draining,
    // so a send made during delivery posts again.
    if (!asyncPosted_)
        asyncPosted_ = PostMessageW(paintWindow_, kAsyncNotifyMessage, 0, 0) != FALSE;
}

// The watch tracks both the manager and the sender. After each callback the record's sender is
// refreshed from it, so a sender freed by a handler reads as null for the remaining listeners.
void CPaintManagerUI::DeliverNotify(tagTNotifyUI& msg) {
    TWatch watch(this, msg.sender);
    if (msg.sender != nullptr && msg.sender->OnNotify) {
        msg.sender->OnNotify(&msg);
        if (watch.managerGone)
            return;
        msg.sender = watch.control;
    }
    for (int i = 0; i < notifiers_.GetSize(); ++i) {
        static_cast<INotifyUI*>(notifiers_[i])->Notify(msg);
        if (watch.managerGone)
            return;
        // A handler that freed the sender leaves the others a record
        // without one.
        msg.sender = watch.control;
    }
}

void CPaintManagerUI::OnAsyncNotify() {
    TWatch alive(this);
    // Takes over the cleanup list before deleting, so controls added to it during these deletions
    // wait for the next round.
    CPointerArray doomed(delayedCleanup_);
    delayedCleanup_.Clear();
    for (int i = 0; i < doomed.GetSize(); ++i) {
        delete static_cast<CControlUI*>(doomed[i]);
        if (alive.managerGone)
            return;
    }
    asyncPosted_ = false;
    while (!queuedNotifications_.IsEmpty()) {
        // Each record is removed from the queue before delivery, and the unique_ptr frees it even
        // when the loop returns early.
        std::unique_ptr<tagTNotifyUI> msg(static_cast<tagTNotifyUI*>(queuedNotifications_[0]));
        queuedNotifications_.Remove(0);
        DeliverNotify(*msg);
        if (alive.managerGone)
            return;
    }
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    return notifiers_.Find(notifier) < 0 && notifiers_.Add(notifier);
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    int index = notifiers_.Find(notifier);
    return index >= 0 && notifiers_.Remove(index);
}

bool CPaintManagerUI::NativeTimerIdInUse(UINT nativeId) const {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        const TTimerEntry* timer = static_cast<const TTimerEntry*>(timers_[i]);
        if (timer->window == paintWindow_ && timer->nativeId == nativeId)
            return true;
    }
    return false;
}

// A running timer with the same control and id makes SetTimer fail. A stopped one is restarted on
// its old native id with the new interval.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapse) {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->sender != control || timer->window != paintWindow_ || timer->id != id)
            continue;
        if (!timer->stopped)
            return false;
        if (::SetTimer(paintWindow_, timer->nativeId, elapse, nullptr) == 0)
            return false;
        timer->stopped = false;
        return true;
    }

    // A killed timer keeps its id for its restart, so every record's id is
    // taken.
    UINT nativeId = lastTimerId_;
    bool free = false;
    // Searches the range cyclically, starting after the last id handed out; with lastTimerId_ at
    // kLastControlTimerId, or outside the range, the search starts at kFirstControlTimerId. There
    // is one try per id in the range, so a full table fails.
    for (UINT tries = 0; tries <= kLastControlTimerId - kFirstControlTimerId && !free; ++tries) {
        nativeId = nativeId < kFirstControlTimerId || nativeId >= kLastControlTimerId ? kFirstControlTimerId
                                                                                      : nativeId + 1;
        free = !NativeTimerIdInUse(nativeId);
    }
    if (!free) {
        LOG_INFO(L"No native timer id is free for a control timer");
        return false;
    }
    // lastTimerId_ advances even if the system timer then fails to start.
    lastTimerId_ = nativeId;
    if (::SetTimer(paintWindow_, nativeId, elapse, nullptr) == 0)
        return false;
    TTimerEntry* timer = new TTimerEntry;
    timer->sender = control;
    timer->id = id;
    timer->window = paintWindow_;
    timer->nativeId = nativeId;
    timer->stopped = false;
    if (!timers_.Add(timer)) {
        ::KillTimer(paintWindow_, nativeId);
        delete timer;
        return false;
    }
    return true;
}

// Stops the native timer but keeps the record, so its native id stays reserved for a restart; an
// already stopped timer is not found. If the window is gone, only the record is marked.
bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->sender != control || timer->window != paintWindow_ || timer->id != id || timer->stopped)
            continue;
        if (IsWindow(paintWindow_))
            ::KillTimer(timer->window, timer->nativeId);
        timer->stopped = true;
        return true;
    }
    return false;
}

void CPaintManagerUI::OnTimer(WPARAM wParam, LPARAM lParam) {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        // The native id is the low word of wParam; the first matching running timer fires and its
        // control receives its own id in wParam.
        if (timer->window != paintWindow_ || timer->nativeId != LOWORD(wParam) || timer->stopped)
            continue;
        TUIEvent event = MakeEvent(kEventTimer, timer->sender);
        event.wParam = timer->id;
        event.lParam = lParam;
        SendEvent(timer->sender, event);
        return;
    }
}

// Kills each running native timer of this window and frees every record, including records of
// other windows.
void CPaintManagerUI::RemoveAllTimers() {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->window == paintWindow_ && !timer->stopped && IsWindow(paintWindow_))
            ::KillTimer(timer->window, timer->nativeId);
        delete timer;
    }
    timers_.Clear();
}

} // namespace SkinUI
