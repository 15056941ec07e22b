#pragma once

#include "CLabelUI.h"
#include "CWindowWnd.h"
#include "NativeFieldHost.h"

#include <olectl.h>

namespace SkinUI {

class CDateTimeWnd;

// A label showing a date as "YYYY-MM-DD"; while it has the focus the
// system's date picker lies over it.
class CDateTimeUI : public CLabelUI {
    friend class CDateTimeWnd;
    friend class CNativeFieldWnd<CDateTimeWnd, CDateTimeUI>;

public:
    // What the next text update does.
    enum EUpdateMode { kModeKeep = 0, kModeWrite = 1, kModeClear = 2 };

    CDateTimeUI();
    ~CDateTimeUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;

    const SYSTEMTIME& GetTime() const { return time_; }
    void SetTime(const SYSTEMTIME& time);
    HWND GetNativeWindow() const;

private:
    void UpdateText();

    SYSTEMTIME time_ = {};
    int mode_ = kModeKeep;
    CDateTimeWnd* window_ = nullptr;
};

// The superclassed system date picker of a CDateTimeUI; deletes itself when
// its window is destroyed.
class CDateTimeWnd final : public CNativeFieldWnd<CDateTimeWnd, CDateTimeUI> {
public:
    static constexpr UINT kReflectedNotify = OCM__BASE + WM_NOTIFY;

    void Init(CDateTimeUI* owner);

    const wchar_t* GetWindowClassName() const override;
    const wchar_t* GetSuperClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The picker's date into the owner, shown.
    void TakeDate();
    bool RefreshLayeredOwner();

    bool initialised_ = false;
    bool droppedDown_ = false;
    SYSTEMTIME saved_ = {};
};

} // namespace SkinUI
