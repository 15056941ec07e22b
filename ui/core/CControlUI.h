#pragma once

#include <windows.h>

#include "CDelegateBase.h"
#include "CWideString.h"

namespace SkinUI {

class CPaintManagerUI;
struct TUIEvent;
class CControlUI;

// Called for each control of a FindControl walk; the first non-null answer
// ends the walk.
using FindControlProc = CControlUI* (*)(CControlUI* control, void* data);

// The base of every control, as far as the framework core drives it. The
// virtual operations keep the order of the full control base, which adds
// its own between these and gives them their behaviour.
class CControlUI {
public:
    // GetControlFlags bits.
    static constexpr UINT kFlagTabStop = 0x1;
    static constexpr UINT kFlagSetCursor = 0x2;

    // FindControl flags.
    static constexpr UINT kFindVisible = 0x1;
    static constexpr UINT kFindEnabled = 0x2;
    static constexpr UINT kFindHitTest = 0x4;
    static constexpr UINT kFindUpdateTest = 0x8;
    static constexpr UINT kFindTopFirst = 0x10;
    static constexpr UINT kFindMeFirst = 0x80000000;

    CControlUI() = default;
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual ~CControlUI();
    virtual CWideString GetName() const = 0;
    virtual const wchar_t* GetClass() const = 0;
    virtual void* GetInterface(const wchar_t* name) = 0;
    virtual UINT GetControlFlags() const = 0;
    virtual bool Activate() = 0;
    virtual CPaintManagerUI* GetManager() const = 0;
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) = 0;
    virtual CControlUI* GetParent() const = 0;
    virtual CWideString GetText() const = 0;
    virtual void SetText(const wchar_t* text) = 0;
    virtual bool IsDragEnabled() const = 0;
    virtual RECT GetRelativePos() const = 0;
    virtual const RECT& GetPos() const = 0;
    virtual void SetPos(RECT rc, bool invalidate = true) = 0;
    virtual CWideString GetToolTip() const = 0;
    virtual int GetToolTipWidth() const = 0;
    virtual CWideString GetUserToolTip() const = 0;
    virtual int GetToolTipParam() const = 0;
    virtual wchar_t GetShortcut() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool show = true) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetFocus() = 0;
    virtual bool IsFloat() const = 0;
    virtual CControlUI* FindControl(FindControlProc proc, void* data, UINT flags) = 0;
    virtual void DispatchEvent(TUIEvent& event) = 0;
    virtual void SetAttribute(const wchar_t* name, const wchar_t* value) = 0;
    virtual bool Paint(HDC dc, const RECT& paint, CControlUI* stopControl) = 0;
    virtual void PaintOverlay(HDC dc, const RECT& paint) = 0;

    // Plain members the core calls; they come with the full control base.
    void ApplyAttributeList(const wchar_t* list);
    CWideString GetVirtualWnd() const;
    void SetVirtualWnd(const wchar_t* name);
    bool IsLayoutDirty() const { return layoutDirty_; }
    void RequestLayout();

    // Called with the tagTNotifyUI before the window's notifiers.
    CDelegateList OnNotify;

protected:
    // Set by RequestLayout; placing the control clears it.
    bool layoutDirty_ = false;

private:
    CWideString virtualWnd_;
};

} // namespace SkinUI
