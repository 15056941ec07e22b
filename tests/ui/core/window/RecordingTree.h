/*
 * Gives tests a small control tree and a window for driving the paint manager with real Windows
 * messages. RecordingControl plays the controls, RecordingNotifier receives the notifications, and
 * ManagedWindow passes each message to its CPaintManagerUI before default handling. All three
 * append rows to one shared log. ExpectSequence compares that log with a scenario's expected rows.
 * Freed controls and windows are filled with a byte pattern and kept in a quarantine list rather
 * than returned to the heap, so a call through a dangling pointer meets overwritten memory.
 * PumpUntil and Drain run the thread's queue between steps.
 */
#pragma once

// A control tree and a window for driving the paint manager with real
// messages: every event and notification is written to one log, and each
// scenario compares the log with its expected table.

#include "HeapCheck.h"
#include "CControlUI.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "CWindowWnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace recording {

using SkinUI::CControlUI;
using SkinUI::CPaintManagerUI;
using SkinUI::TUIEvent;

// Memory of test objects that poison themselves when freed; never given back.
inline void* PoisonedHeapAlloc(size_t size) {
    // Comes from the process heap directly, so the matching operator delete can keep the block and
    // overwrite it without handing it back.
    void* memory = HeapAlloc(GetProcessHeap(), 0, size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

// One function-local vector is shared by every control and notifier. Nothing here clears it, so a
// scenario sees every row added since the last time someone else emptied it.
inline std::vector<std::wstring>& Log() {
    static std::vector<std::wstring> log;
    return log;
}

// Maps an event type to the short word used in log rows. Any type not listed becomes "?", which
// then shows up as a mismatching row.
inline const wchar_t* KindName(int kind) {
    switch (kind) {
    case SkinUI::kEventKeyDown:
        return L"keydown";
    case SkinUI::kEventKeyUp:
        return L"keyup";
    case SkinUI::kEventChar:
        return L"char";
    case SkinUI::kEventSysKey:
        return L"syskey";
    case SkinUI::kEventMouseMove:
        return L"move";
    case SkinUI::kEventMouseLeave:
        return L"leave";
    case SkinUI::kEventMouseEnter:
        return L"enter";
    case SkinUI::kEventMouseHover:
        return L"hover";
    case SkinUI::kEventButtonDown:
        return L"down";
    case SkinUI::kEventButtonUp:
        return L"up";
    case SkinUI::kEventRButtonDown:
        return L"rdown";
    case SkinUI::kEventRButtonUp:
        return L"rup";
    case SkinUI::kEventDblClick:
        return L"dblclick";
    case SkinUI::kEventContextMenu:
        return L"menu";
    case SkinUI::kEventScrollWheel:
        return L"wheel";
    case SkinUI::kEventKillFocus:
        return L"killfocus";
    case SkinUI::kEventSetFocus:
        return L"setfocus";
    case SkinUI::kEventWindowSize:
        return L"size";
    case SkinUI::kEventSetCursor:
        return L"cursor";
    case SkinUI::kEventTimer:
        return L"timer";
    default:
        return L"?";
    }
}

// Compares the log with the expected rows; the failure names the first row
// that differs.
inline void ExpectSequence(const std::vector<std::wstring>& expected, const char* scenario) {
    const std::vector<std::wstring>& actual = Log();
    // Walks to the longer of the two lists so that extra or missing rows fail too. For example,
    // with 3 expected rows and 2 logged ones, row 2 compares the expected text with "(nothing)".
    size_t rows = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < rows; ++i) {
        std::wstring want = i < expected.size() ? expected[i] : L"(nothing)";
        std::wstring got = i < actual.size() ? actual[i] : L"(nothing)";
        if (want != got) {
            // Stops at the first difference, because every later row would usually be off by one
            // as well. Wide text is narrowed character by character only for the message.
            ADD_FAILURE() << scenario << ": row " << i << " differs: expected \""
                          << std::string(want.begin(), want.end()) << "\", got \""
                          << std::string(got.begin(), got.end()) << "\"";
            return;
        }
    }
}

// A control with children at fixed client rectangles. Freed controls are
// kept as poisoned memory, so a call into one after its deletion crashes
// instead of reading stale data.
class RecordingControl : public CControlUI {
public:
    // pos_ is in client coordinates and stays fixed for children; only a control without a parent
    // takes the rectangle passed to SetPos.
    RecordingControl(const wchar_t* name, RECT pos, const wchar_t* className = L"ControlUI")
        : name_(name), class_(className), pos_(pos) {}
    ~RecordingControl() override {
        // Children are deleted first, so their ":deleted" rows come before the parent's row. The
        // manager is told to forget each control before its memory is poisoned.
        for (RecordingControl* child : children)
            delete child;
        children.clear();
        if (manager_ != nullptr)
            manager_->ForgetControl(this);
        Log().push_back(name_ + L":deleted");
    }
    static void* operator new(size_t size) { return PoisonedHeapAlloc(size); }
    // Sized delete: fills exactly the object's bytes, then parks the block in the quarantine so
    // its address is never reused by a later allocation.
    static void operator delete(void* memory, size_t size) {
        std::memset(memory, 0xDD, size);
        Quarantine().push_back(memory);
    }

    // Sets only the parent link. The manager reaches the child when SetManager is called on an
    // ancestor.
    RecordingControl* Add(RecordingControl* child) {
        children.push_back(child);
        child->parent_ = this;
        return child;
    }
    // Removes and frees a child, as a container does.
    void Remove(RecordingControl* child) {
        // The child must be present: the iterator from find is erased without a check.
        children.erase(std::find(children.begin(), children.end(), child));
        delete child;
    }

    SkinUI::CWideString GetName() const override { return name_.c_str(); }
    const wchar_t* GetClass() const override { return class_; }
    void* GetInterface(const wchar_t*) override { return nullptr; }
    UINT GetControlFlags() const override { return flags; }
    bool Activate() override {
        Log().push_back(name_ + L":activate");
        return true;
    }
    CPaintManagerUI* GetManager() const override { return manager_; }
    // Passes the manager down the whole subtree, with each child getting this control as its
    // parent.
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) override {
        manager_ = manager;
        parent_ = parent;
        for (RecordingControl* child : children)
            child->SetManager(manager, this, init);
    }
    CControlUI* GetParent() const override { return parent_; }
    SkinUI::CWideString GetText() const override { return L""; }
    void SetText(const wchar_t*) override {}
    bool IsDragEnabled() const override { return dragEnabled; }
    RECT GetRelativePos() const override { return pos_; }
    const RECT& GetPos() const override { return pos_; }
    // Re-applies every child's own fixed rectangle, so a layout pass reaches the whole tree.
    // setPosCount lets a test count those passes, and each call clears layoutDirty_.
    void SetPos(RECT rc, bool) override {
        if (parent_ == nullptr)
            pos_ = rc;
        layoutDirty_ = false;
        ++setPosCount;
        for (RecordingControl* child : children)
            child->SetPos(child->pos_, true);
    }
    SkinUI::CWideString GetToolTip() const override { return toolTip.c_str(); }
    int GetToolTipWidth() const override { return 200; }
    SkinUI::CWideString GetUserToolTip() const override { return userToolTip.c_str(); }
    int GetToolTipParam() const override { return 0; }
    wchar_t GetShortcut() const override { return shortcut; }
    bool IsVisible() const override { return visible; }
    void SetVisible(bool show) override { visible = show; }
    bool IsEnabled() const override { return enabled; }
    void SetFocus() override {
        if (manager_ != nullptr)
            manager_->SetFocus(this);
    }
    bool IsFloat() const override { return false; }
    // The filters run in this order: visibility, enablement, then a hit test that reads data as a
    // POINT in client coordinates. With kFindUpdateTest the search does not stop at the first
    // match. Every node still gets proc, and the result is nullptr or proc on this node.
    // kFindMeFirst tries this node before its children; without it, the node is tried after them.
    CControlUI* FindControl(SkinUI::FindControlProc proc, void* data, UINT findFlags) override {
        if ((findFlags & kFindVisible) != 0 && !visible)
            return nullptr;
        if ((findFlags & kFindEnabled) != 0 && !enabled)
            return nullptr;
        if ((findFlags & kFindHitTest) != 0 && !PtInRect(&pos_, *static_cast<POINT*>(data)))
            return nullptr;
        const bool collectAll = (findFlags & kFindUpdateTest) != 0;
        if ((findFlags & kFindMeFirst) != 0) {
            CControlUI* found = proc(this, data);
            if (found != nullptr && !collectAll)
                return found;
        }
        std::vector<RecordingControl*> order = children;
        // Top-first tries the last-added child first. With children A then B, B is asked before A,
        // which matches painting order, where B is drawn over A.
        if ((findFlags & kFindTopFirst) != 0)
            std::reverse(order.begin(), order.end());
        for (RecordingControl* child : order) {
            CControlUI* found = child->FindControl(proc, data, findFlags);
            if (found != nullptr && !collectAll)
                return found;
        }
        if ((findFlags & kFindMeFirst) == 0)
            return proc(this, data);
        return nullptr;
    }
    void DispatchEvent(TUIEvent& event) override {
        // Logs before the test's hook runs, so a hook that causes further events adds its rows
        // after this one.
        Log().push_back(name_ + L":" + KindName(event.type));
        events.push_back(event);
        if (onEvent)
            onEvent(*this, event);
    }
    void SetAttribute(const wchar_t*, const wchar_t*) override {}
    // Only the overlap of the control's rectangle and the paint rectangle is filled. The parent is
    // logged and filled before its children, so children cover it both in pixels and in the log.
    bool Paint(HDC dc, const RECT& paint, CControlUI*) override {
        Log().push_back(name_ + L":paint");
        paintRects.push_back(paint);
        RECT area = {};
        if (color != CLR_INVALID && IntersectRect(&area, &pos_, &paint)) {
            HBRUSH brush = CreateSolidBrush(color);
            FillRect(dc, &area, brush);
            DeleteObject(brush);
        }
        for (RecordingControl* child : children)
            child->Paint(dc, paint, nullptr);
        if (onPaint)
            onPaint(*this);
        return true;
    }
    void PaintOverlay(HDC, const RECT&) override { Log().push_back(name_ + L":overlay"); }

    // Blocks kept here are never freed, so their contents stay poisoned until the process ends.
    static std::vector<void*>& Quarantine() {
        static std::vector<void*> memory;
        return memory;
    }

    UINT flags = 0;
    bool dragEnabled = false;
    bool visible = true;
    bool enabled = true;
    wchar_t shortcut = 0;
    std::wstring toolTip;
    std::wstring userToolTip;
    // GDI colour the control fills its rectangle with; CLR_INVALID: none.
    COLORREF color = CLR_INVALID;
    int setPosCount = 0;
    std::vector<RecordingControl*> children;
    std::vector<TUIEvent> events;
    std::vector<RECT> paintRects;
    // Hooks a test can set to act in the middle of dispatch or painting, for example by removing a
    // control or destroying the window.
    std::function<void(RecordingControl&, TUIEvent&)> onEvent;
    std::function<void(RecordingControl&)> onPaint;

private:
    std::wstring name_;
    const wchar_t* class_;
    RECT pos_;
    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
};

// Logs every notification as "notify:type:sender" and keeps the records.
class RecordingNotifier : public SkinUI::INotifyUI {
public:
    void Notify(SkinUI::tagTNotifyUI& msg) override {
        // A notification without a sender is logged as "(none)".
        std::wstring sender = msg.sender != nullptr ? msg.sender->GetName().GetData() : L"(none)";
        Log().push_back(std::wstring(L"notify:") + msg.type.GetData() + L":" + sender);
        records.push_back(msg);
        if (onNotify)
            onNotify(msg);
    }
    std::vector<SkinUI::tagTNotifyUI> records;
    std::function<void(SkinUI::tagTNotifyUI&)> onNotify;
};

// A top-level window that hands its messages to its paint manager first.
class ManagedWindow final : public SkinUI::CWindowWnd {
public:
    // When gone is given, it is set to true in the destructor so a test can see that the window
    // object was deleted.
    ManagedWindow(bool* gone = nullptr) : gone_(gone) {}
    ~ManagedWindow() {
        if (gone_ != nullptr)
            *gone_ = true;
    }
    // Poisoned like a freed control: the manager is part of this object.
    static void* operator new(size_t size) { return PoisonedHeapAlloc(size); }
    static void operator delete(void* memory, size_t size) {
        std::memset(memory, 0xDD, size);
        RecordingControl::Quarantine().push_back(memory);
    }
    const wchar_t* GetWindowClassName() const override { return L"SkinUIManagedTestWnd"; }
    // The manager is initialised on WM_CREATE, before it handles that same message.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CREATE)
            manager.Init(GetHWND());
        LRESULT result = 0;
        // The handle is copied to a local first because a handler may destroy the window. With
        // deleteOnFinal that also deletes this object, so no member may be read after that point.
        HWND self = GetHWND();
        if (manager.MessageHandler(message, wParam, lParam, result))
            return result;
        // A handler destroyed the window, and this object with it.
        if (!IsWindow(self))
            return 0;
        return CWindowWnd::HandleMessage(message, wParam, lParam);
    }
    // deleteOnFinal is only valid for a window allocated with new, which then uses the poisoning
    // delete above.
    void OnFinalMessage(HWND) override {
        if (deleteOnFinal)
            delete this;
    }
    HWND CreateAt(int width, int height, DWORD exStyle = 0) {
        // Creates a visible popup at the screen origin. It is brought to the foreground so input
        // reaches it, and UpdateWindow delivers the first paint before this returns.
        HWND window = Create(nullptr, L"managed", WS_POPUP | WS_VISIBLE, exStyle, 0, 0, width, height);
        if (window != nullptr) {
            SetForegroundWindow(window);
            UpdateWindow(window);
        }
        return window;
    }

    CPaintManagerUI manager;
    bool deleteOnFinal = false;

private:
    bool* gone_;
};

// Runs the thread's messages until done() or the ceiling passes.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ceilingMs = 10000) {
    // The subtraction is unsigned, so the elapsed time stays correct across a tick counter
    // wraparound.
    DWORD start = GetTickCount();
    MSG msg;
    while (!done()) {
        if (GetTickCount() - start > ceilingMs)
            return false;
        // Handles everything queued before looking at done() again. The wait of up to 20 ms ends
        // early when new input arrives.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done())
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

// Runs what is queued now, posted and paint messages included.
inline void Drain() {
    MSG msg;
    // Runs several passes so that messages posted while dispatching, and paint messages that only
    // come out of an empty queue, are handled as well.
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Every heap of the process is consistent (a write to a freed block shows
// here under Wine's heap checking).
inline bool HeapsValid() {
    return AllHeapsValid();
}

inline LPARAM At(int x, int y) {
    // Packs client coordinates the way mouse messages carry them in lParam.
    return MAKELPARAM(x, y);
}

} // namespace recording
