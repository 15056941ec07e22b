#pragma once

#include <windows.h>

#include "CStringPtrTable.h"
#include "CWideString.h"

namespace SkinUI {

class CControlUI;

// One notification of a control, handed to every notifier of its window.
struct tagTNotifyUI {
    CWideString type;             // "click", "setfocus", "windowinit", ...
    CWideString virtualWnd;       // filled only while the manager uses virtual windows
    CControlUI* sender = nullptr; // null when the control died while the record was queued
    DWORD timestamp = 0;
    POINT mouse = {0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class CNotifyPump;

// Handler kinds of a map entry; 0 ends a map.
enum : UINT {
    kNotifyEnd = 0,
    kNotifyParams = 1, // LRESULT (WPARAM, LPARAM) of the record
    kNotifyRecord = 2, // void (tagTNotifyUI&)
};

using NotifyParamsHandler = LRESULT (CNotifyPump::*)(WPARAM, LPARAM);
using NotifyRecordHandler = void (CNotifyPump::*)(tagTNotifyUI&);

struct TNotifyMapEntry {
    CWideString type;        // compared exactly, case included
    CWideString controlName; // empty: any control
    UINT signature = kNotifyEnd;
    // Member pointers of the declaring class, converted to the pump's; the
    // conversion keeps the offset from the pump part to that class.
    NotifyParamsHandler onParams = nullptr;
    NotifyRecordHandler onRecord = nullptr;
};

// A class's own entries and the map of its base class.
struct TNotifyMap {
    const TNotifyMap* base;
    const TNotifyMapEntry* entries;
};

template <typename T>
TNotifyMapEntry NotifyEntry(const wchar_t* type, const wchar_t* controlName,
                            void (T::*handler)(tagTNotifyUI&)) {
    TNotifyMapEntry entry;
    entry.type = type;
    entry.controlName = controlName;
    entry.signature = kNotifyRecord;
    entry.onRecord = static_cast<NotifyRecordHandler>(handler);
    return entry;
}

template <typename T>
TNotifyMapEntry NotifyEntry(const wchar_t* type, const wchar_t* controlName,
                            LRESULT (T::*handler)(WPARAM, LPARAM)) {
    TNotifyMapEntry entry;
    entry.type = type;
    entry.controlName = controlName;
    entry.signature = kNotifyParams;
    entry.onParams = static_cast<NotifyParamsHandler>(handler);
    return entry;
}

inline TNotifyMapEntry NotifyMapEnd() {
    return TNotifyMapEntry();
}

// Dispatches notifications through per-class maps, most derived first. A
// class with entries overrides GetMessageMap to return its own map, whose
// base is its parent class's map.
class CNotifyPump {
public:
    CNotifyPump();
    virtual const TNotifyMap* GetMessageMap() const;
    virtual ~CNotifyPump();

    bool DispatchMessageMap(tagTNotifyUI& msg);
    void DispatchNotify(tagTNotifyUI& msg);

    static const TNotifyMap kNotifyMap;

private:
    // Virtual-window name to the pump that handles its notifications; the
    // pumps are not owned.
    CStringPtrTable virtualWnds_;
};

// Receives every notification of the paint managers it is registered with.
class INotifyUI {
public:
    virtual void Notify(tagTNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

// Sees window messages before the paint manager; setting handled makes the
// result the answer.
class IMessageFilterUI {
public:
    virtual LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;

protected:
    ~IMessageFilterUI() = default;
};

// A control that keeps the Tab key while it has the focus instead of
// letting the window move the focus on.
class ITabKeeperUI {
public:
    virtual bool IsWantTab() const = 0;

protected:
    ~ITabKeeperUI() = default;
};

// Makes controls for layout tags the control factory does not know.
class IDialogBuilderCallback {
public:
    virtual CControlUI* CreateControl(const wchar_t* tag) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

// Supplies texts the resource registry does not have; null for none.
class IQueryControlText {
public:
    // kind: whatever the registry's caller passed.
    virtual const wchar_t* QueryControlText(const wchar_t* id, int kind) = 0;

protected:
    ~IQueryControlText() = default;
};

// Offered each message of the message loops; 0 consumes it.
class ITranslateAccelerator {
public:
    virtual LRESULT TranslateAccelerator(MSG* msg) = 0;

protected:
    ~ITranslateAccelerator() = default;
};

} // namespace SkinUI
