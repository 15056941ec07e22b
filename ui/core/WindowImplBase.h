/*
 * Declares a class that is at once a window, a notification pump, a notifier, a pre-message
 * filter, a layout-builder callback and a text source, all served by the one paint manager it
 * owns. A derived window must supply GetSkinFile and may override any message handler; each
 * handler reports through its handled flag whether HandleMessage stops there.
 */
#pragma once

#include <windows.h>

#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "CWindowWnd.h"

namespace SkinUI {

// The base of every skinned window: builds the controls from the skin layout
// on WM_CREATE, gives a frameless window its caption, sizing borders, rounded
// region and default buttons, and routes what it does not handle to the
// derived class and then to the paint manager.
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback,
                       public IQueryControlText {
public:
    WindowImplBase();

    UINT GetClassStyle() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;
    ~WindowImplBase() override;
    virtual void ExtraHook();
    virtual void InitWindow();
    virtual void OnClick(tagTNotifyUI& msg);
    virtual bool IsStaticControl(CControlUI* control);
    // A non-empty type turns GetSkinFile into a numeric resource id of that type instead of a file
    // path.
    virtual const wchar_t* GetSkinType();
    // Read by BuildLayout during WM_CREATE, and named in the error box when the skin fails to
    // load.
    virtual const wchar_t* GetSkinFile() = 0;
    virtual const wchar_t* GetManagerName();
    virtual LRESULT OnDefaultKey(WPARAM key);
    virtual LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnNcActivate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnNcCalcSize(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnNcPaint(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnGetMinMaxInfo(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnMouseHover(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnChar(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnSetFocus(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnLButtonUp(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // Sees only the messages the handlers above left unhandled, and sees them before the paint
    // manager does.
    virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LONG GetStyle();

    const TNotifyMap* GetMessageMap() const override;
    void Notify(tagTNotifyUI& msg) override;
    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    CControlUI* CreateControl(const wchar_t* tag) override;
    const wchar_t* QueryControlText(const wchar_t* id, int kind) override;

    CPaintManagerUI* GetPaintManager() { return &manager_; }

    // Chains this class's click entry onto CNotifyPump's map.
    static const TNotifyMap kNotifyMap;

protected:
    // Initialised in OnCreate and detached from this object in OnFinalMessage; derived classes use
    // it to find and change controls.
    CPaintManagerUI manager_;

private:
    // Clears handled and answers 0; this is the shared body of handlers that pass a message on.
    static LRESULT NotHandled(bool& handled);
    CControlUI* BuildLayout();
    void ShowMaximizeButtons(bool maximized);
};

} // namespace SkinUI
