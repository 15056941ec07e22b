/*
 * Declares the COM objects a hosted ActiveX object sees from its container, along with the child
 * window used when that object activates windowed. CActiveXCtrl is the site handed to the object.
 * Its flags (windowless, in-place active, UI active, captured, focused) record what the object has
 * reported, and the owning control reads them back to choose between painting, message routing and
 * child-window layout. CActiveXWnd is kept in the site's window_ and points back at the site.
 * CActiveXFrameWnd and CActiveXEnum are small helpers the site can give the object. All three COM
 * classes start with a reference count of one and hide their destructors, so only Release can free
 * them.
 */
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include "CWindowWnd.h"

namespace SkinUI {

class CActiveXUI;
class CActiveXCtrl;

// The child window a windowed object is activated in.
class CActiveXWnd final : public CWindowWnd {
public:
    static constexpr UINT kCaretTimerId = 6553;

    explicit CActiveXWnd(CActiveXCtrl* owner) : owner_(owner) {}
    ~CActiveXWnd() = default;

    HWND Init(HWND parent);
    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;

private:
    LRESULT OnSetFocus(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMouseActivate(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnPrintClient(HDC dc);
    void DrawCaret(HDC dc);

    // Back-pointer to the site this window serves; the window does not count a reference on it.
    CActiveXCtrl* owner_;
    int caretTicks_ = 0;
    bool drawCaret_ = false;
};

// The client site a hosted object talks to. Reference counted: the object
// may keep it after the control has let go, and then every call that needs
// the control answers E_UNEXPECTED.
class CActiveXCtrl : public IOleClientSite,
                     public IOleInPlaceSiteWindowless,
                     public IOleControlSite,
                     public IObjectWithSite,
                     public IOleContainer {
public:
    // The new site holds one reference, which belongs to the creator; CActiveXUI drops it in
    // ReleaseHostedObject, after calling Detach.
    explicit CActiveXCtrl(CActiveXUI* owner);
    // Copying is disabled because each site is a single COM identity with its own reference count.
    CActiveXCtrl(const CActiveXCtrl&) = delete;
    CActiveXCtrl& operator=(const CActiveXCtrl&) = delete;

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IObjectWithSite
    STDMETHOD(SetSite)(IUnknown* site) override;
    STDMETHOD(GetSite)(REFIID iid, void** out) override;

    // IOleClientSite
    STDMETHOD(SaveObject)() override;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHOD(GetContainer)(IOleContainer** container) override;
    STDMETHOD(ShowObject)() override;
    STDMETHOD(OnShowWindow)(BOOL show) override;
    STDMETHOD(RequestNewObjectLayout)() override;

    // IOleInPlaceSiteWindowless
    STDMETHOD(CanWindowlessActivate)() override;
    STDMETHOD(GetCapture)() override;
    STDMETHOD(SetCapture)(BOOL capture) override;
    STDMETHOD(GetFocus)() override;
    STDMETHOD(SetFocus)(BOOL focus) override;
    STDMETHOD(GetDC)(LPCRECT rect, DWORD flags, HDC* dc) override;
    STDMETHOD(ReleaseDC)(HDC dc) override;
    STDMETHOD(InvalidateRect)(LPCRECT rect, BOOL erase) override;
    STDMETHOD(InvalidateRgn)(HRGN region, BOOL erase) override;
    STDMETHOD(ScrollRect)(INT dx, INT dy, LPCRECT scroll, LPCRECT clip) override;
    STDMETHOD(AdjustRect)(LPRECT rect) override;
    STDMETHOD(OnDefWindowMessage)(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // IOleInPlaceSiteEx
    STDMETHOD(OnInPlaceActivateEx)(BOOL* noRedraw, DWORD flags) override;
    STDMETHOD(OnInPlaceDeactivateEx)(BOOL noRedraw) override;
    STDMETHOD(RequestUIActivate)() override;

    // IOleInPlaceSite
    STDMETHOD(CanInPlaceActivate)() override;
    STDMETHOD(OnInPlaceActivate)() override;
    STDMETHOD(OnUIActivate)() override;
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
     LPOLEINPLACEFRAMEINFO frameInfo) override;
    STDMETHOD(Scroll)(SIZE extent) override;
    STDMETHOD(OnUIDeactivate)(BOOL undoable) override;
    STDMETHOD(OnInPlaceDeactivate)() override;
    STDMETHOD(DiscardUndoState)() override;
    STDMETHOD(DeactivateAndUndo)() override;
    STDMETHOD(OnPosRectChange)(LPCRECT position) override;

    // IOleWindow
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL enter) override;

    // IOleControlSite
    STDMETHOD(OnControlInfoChanged)() override;
    STDMETHOD(LockInPlaceActive)(BOOL lock) override;
    STDMETHOD(GetExtendedControl)(IDispatch** dispatch) override;
    STDMETHOD(TransformCoords)(POINTL* himetric, POINTF* container, DWORD flags) override;
    STDMETHOD(TranslateAccelerator)(MSG* msg, DWORD modifiers) override;
    STDMETHOD(OnFocus)(BOOL focus) override;
    STDMETHOD(ShowPropertyFrame)() override;

    // IOleContainer
    STDMETHOD(EnumObjects)(DWORD flags, IEnumUnknown** enumerator) override;
    STDMETHOD(LockContainer)(BOOL lock) override;

    // IParseDisplayName
    STDMETHOD(ParseDisplayName)(IBindCtx* context, LPOLESTR name, ULONG* eaten, IMoniker** moniker) override;

    // The control lets go: from now on the site needs no owner.
    void Detach();
    CActiveXUI* GetOwner() const { return owner_; }
    // The caller passes on the reference it got from QueryInterface and does not release it.
    // extended is true only when that pointer was obtained as IViewObjectEx, and viewObjectEx_
    // records it.
    void SetViewObject(IViewObject* view, bool extended);
    IViewObject* GetViewObject() const { return viewObject_; }
    // Only when the object answered IViewObjectEx.
    IViewObjectEx* GetViewObjectEx() const;
    IOleInPlaceObject* GetInPlaceObject() const { return inPlaceObject_; }
    // Non-null only while activated windowless.
    IOleInPlaceObjectWindowless* GetWindowlessObject() const;
    HWND GetChildWindow() const;
    // Defaults to true. CActiveXUI reads it to choose between drawing through DrawView and moving
    // and showing the child window.
    bool IsWindowless() const { return windowless_; }
    bool IsInPlaceActive() const { return inPlaceActive_; }
    bool IsCaptured() const { return captured_; }
    bool IsUIActive() const { return uiActive_; }
    bool IsFocused() const { return focused_; }
    void SetFocused(bool focused) { focused_ = focused; }
    bool IsContainerLocked() const { return containerLocked_; }
    // Draws the view object over the control's position into the DC.
    HRESULT DrawView(HDC dc, const RECT& bounds);

private:
    // Private and virtual, so the site cannot live on the stack or be deleted directly; it goes
    // away only when Release drops the count to zero.
    virtual ~CActiveXCtrl();
    bool CreateChildWindow();
    void DestroyChildWindow();

    // Starts at one for the reference the creator receives from new.
    LONG refCount_ = 1;
    CActiveXUI* owner_;
    // Child window used only when the object activates windowed; null otherwise.
    CActiveXWnd* window_ = nullptr;
    // Last site given through SetSite; null until then.
    IUnknown* objectSite_ = nullptr;
    IViewObject* viewObject_ = nullptr;
    bool viewObjectEx_ = false;
    IOleInPlaceObject* inPlaceObject_ = nullptr;
    // Last state passed to LockContainer.
    bool containerLocked_ = false;
    bool focused_ = false;
    bool captured_ = false;
    bool uiActive_ = false;
    bool inPlaceActive_ = false;
    // Starts true until activation reports otherwise.
    bool windowless_ = true;
    // Handed to the object in its frame information; the site keeps it.
    HACCEL accelerators_ = nullptr;
};

// Hands out the control's object once.
class CActiveXEnum : public IEnumUnknown {
public:
    // object_ is the single item the enumerator can return.
    explicit CActiveXEnum(IUnknown* object);
    CActiveXEnum(const CActiveXEnum&) = delete;
    CActiveXEnum& operator=(const CActiveXEnum&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Next)(ULONG count, IUnknown** items, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumUnknown** copy) override;

private:
    // Private for the same reason as the site's destructor: only Release may free the enumerator.
    virtual ~CActiveXEnum();

    LONG refCount_ = 1;
    // Index of the next item to hand out; with a single object, any value above zero means the
    // enumeration has ended.
    ULONG position_ = 0;
    IUnknown* object_;
};

// The frame an in-place object is told it lives in: the paint window.
class CActiveXFrameWnd : public IOleInPlaceFrame {
public:
    // Stores only the window handle, so creating a frame does not tie it to the control's
    // lifetime.
    explicit CActiveXFrameWnd(HWND paintWindow) : paintWindow_(paintWindow) {}
    CActiveXFrameWnd(const CActiveXFrameWnd&) = delete;
    CActiveXFrameWnd& operator=(const CActiveXFrameWnd&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL enter) override;
    STDMETHOD(GetBorder)(LPRECT border) override;
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS widths) override;
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS widths) override;
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
    STDMETHOD(InsertMenus)(HMENU menu, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHOD(SetMenu)(HMENU menu, HOLEMENU shared, HWND activeObject) override;
    STDMETHOD(RemoveMenus)(HMENU menu) override;
    STDMETHOD(SetStatusText)(LPCOLESTR text) override;
    STDMETHOD(EnableModeless)(BOOL enable) override;
    STDMETHOD(TranslateAccelerator)(LPMSG msg, WORD id) override;

private:
    virtual ~CActiveXFrameWnd();

    LONG refCount_ = 1;
    // The window, not the control: the object may keep its frame after the
    // control is gone.
    HWND paintWindow_;
    // Last object passed to SetActiveObject; null until then.
    IOleInPlaceActiveObject* activeObject_ = nullptr;
};

} // namespace SkinUI
