#pragma once

// What the files of CPaintManagerUI share and nothing else sees: the watch
// that guards every call into control and notifier code, the process-wide
// list of managers, and the flags and records of the tree walks.

#include <windows.h>
#include <windowsx.h>

#include <cwchar>

#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "CPointerArray.h"

namespace SkinUI {

// Every manager of the UI thread, in the order bound to a window.
extern CPointerArray g_managers;
// The pen that outlines the painted area when asked to show it.
extern HPEN g_updateRectPen;

constexpr UINT kAsyncNotifyMessage = WM_APP + 1;

// Control timers use native ids of their own range, apart from the small ids
// the windows give their own timers; the first one handed out is 4097.
constexpr UINT kFirstControlTimerId = 0x1001;
constexpr UINT kLastControlTimerId = 0xFFFF;

constexpr UINT kFindPoint = CControlUI::kFindVisible | CControlUI::kFindHitTest | CControlUI::kFindTopFirst;
constexpr UINT kFindUpdate =
    CControlUI::kFindVisible | CControlUI::kFindUpdateTest | CControlUI::kFindMeFirst;
constexpr UINT kFindTab = CControlUI::kFindVisible | CControlUI::kFindEnabled | CControlUI::kFindMeFirst;
constexpr UINT kFindShortcut =
    CControlUI::kFindEnabled | CControlUI::kFindTopFirst | CControlUI::kFindMeFirst;

struct TFindTabInfo {
    CControlUI* focus;
    CControlUI* last;
    bool forward;
    bool nextIsIt;
};

struct TFindShortcut {
    wchar_t character;
    bool pickNext;
};

inline wchar_t UpperChar(wchar_t character) {
    return static_cast<wchar_t>(
        reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(character)))));
}

inline bool ClassContains(CControlUI* control, const wchar_t* part) {
    const wchar_t* name = control->GetClass();
    return name != nullptr && std::wcsstr(name, part) != nullptr;
}

inline POINT PointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Lives on the stack of every call that runs control or notifier code.
// Handlers may free a control (ForgetControl clears the watched pointer) or
// the window together with its manager (the destructor sets managerGone);
// after a handler the caller looks here before touching either.
class CPaintManagerUI::TWatch {
public:
// The watch unlinks itself on leaving scope; GCC cannot see that it does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    explicit TWatch(CPaintManagerUI* manager, CControlUI* watched = nullptr)
        : control(watched), previous(manager->watches_), manager_(manager) {
        manager->watches_ = this;
    }
#pragma GCC diagnostic pop
    ~TWatch() {
        if (!managerGone)
            manager_->watches_ = previous;
    }
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;

    CControlUI* control;
    bool managerGone = false;
    TWatch* previous;

private:
    CPaintManagerUI* manager_;
};

} // namespace SkinUI
