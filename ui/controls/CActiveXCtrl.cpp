/*
 * Hosts an OLE object inside a SkinUI control. CActiveXCtrl is the reference-counted client site
 * the object talks to; one QueryInterface answers for the client-site, in-place, windowless,
 * control-site, object-with-site and container interfaces. On in-place activation with the
 * windowless flag, the object is hosted on the paint manager's window and the owner is added as a
 * message filter. Otherwise a CActiveXWnd child window is created, which turns focus and mouse
 * activation into object verbs and paints the view on WM_PRINTCLIENT, with its own caret in
 * layered mode. CActiveXFrameWnd serves as the in-place frame, and CActiveXEnum lists the one
 * hosted object. After Detach clears the owner, the site methods that check it return
 * E_UNEXPECTED.
 */
#include "CActiveXCtrl.h"

#include "CActiveXUI.h"
#include "CPaintManagerUI.h"

namespace SkinUI {

namespace {

// The pointer is cleared before Release is called, so a re-entrant path that reaches this member
// sees null rather than a freed pointer. A null pointer is left alone.
template <class T> void ReleaseInterface(T*& pointer) {
    if (pointer != nullptr) {
        T* old = pointer;
        pointer = nullptr;
        old->Release();
    }
}

} // namespace

// CActiveXWnd

HWND CActiveXWnd::Init(HWND parent) {
    // Created as a visible child of parent with zero size.
    return Create(parent, L"UIActiveX", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                  0);
}

const wchar_t* CActiveXWnd::GetWindowClassName() const {
    return L"ActiveXWnd";
}

// Each link in the chain may already be null. The window is removed from the manager only when the
// manager is layered.
void CActiveXWnd::OnFinalMessage(HWND window) {
    CActiveXUI* control = owner_ != nullptr ? owner_->GetOwner() : nullptr;
    CPaintManagerUI* manager = control != nullptr ? control->GetManager() : nullptr;
    if (manager != nullptr && manager->IsLayered())
        manager->RemoveNativeWindow(window);
}

LRESULT CActiveXWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    CActiveXUI* control = owner_->GetOwner();
    CPaintManagerUI* manager = control != nullptr ? control->GetManager() : nullptr;
    // Layering is looked up again on every message rather than cached.
    bool layered = manager != nullptr && manager->IsLayered();
    switch (message) {
    case WM_CREATE:
        // In layered mode, a timer at the system caret blink rate drives the caret that
        // OnPrintClient draws.
        if (layered)
            ::SetTimer(window_, kCaretTimerId, GetCaretBlinkTime(), nullptr);
        return 0;
    // Wheel messages are swallowed without default handling.
    case WM_MOUSEWHEEL:
        return 0;
    case WM_SETFOCUS:
        return OnSetFocus(message, wParam, lParam);
    case WM_KILLFOCUS:
        owner_->SetFocused(false);
        break;
    // The update region is validated without drawing anything; the view is painted only through
    // WM_PRINTCLIENT.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window_, &paint);
        EndPaint(window_, &paint);
        return 1;
    }
    // Erasing is skipped whenever a view object exists to draw the area.
    case WM_ERASEBKGND:
        if (owner_->GetViewObject() != nullptr)
            return 1;
        break;
    case WM_MOUSEACTIVATE:
        return OnMouseActivate(message, wParam, lParam);
    case WM_TIMER:
        if (wParam == kCaretTimerId && layered) {
            // The caret flips once every ten timer ticks. Ticks 1 to 9 only count; on the tenth
            // the count exceeds 9, resets to 0 and drawCaret_ toggles.
            if (++caretTicks_ > 9) {
                caretTicks_ = 0;
                drawCaret_ = !drawCaret_;
            }
            return 0;
        }
        break;
    case WM_PRINTCLIENT:
        return OnPrintClient(reinterpret_cast<HDC>(wParam));
    default:
        break;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

LRESULT CActiveXWnd::OnSetFocus(UINT message, WPARAM wParam, LPARAM lParam) {
    owner_->SetFocused(true);
    CActiveXUI* control = owner_->GetOwner();
    // UI activation is requested only when the control is not already UI-active and has an OLE
    // object, passing the control's position.
    if (!owner_->IsUIActive() && control != nullptr && control->GetOleObject() != nullptr) {
        RECT position = control->GetPos();
        control->GetOleObject()->DoVerb(OLEIVERB_UIACTIVATE, nullptr, owner_, 0, window_, &position);
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

LRESULT CActiveXWnd::OnMouseActivate(UINT message, WPARAM wParam, LPARAM lParam) {
    CActiveXUI* control = owner_->GetOwner();
    IOleObject* object = control != nullptr ? control->GetOleObject() : nullptr;
    if (object == nullptr)
        return 0;
    DWORD misc = 0;
    object->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // An object that declares OLEMISC_NOUIACTIVATE gets no activation, and the message returns 0
    // without default handling.
    if ((misc & OLEMISC_NOUIACTIVATE) != 0)
        return 0;
    if (!owner_->IsInPlaceActive()) {
        RECT position = control->GetPos();
        object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, owner_, 0, window_, &position);
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

LRESULT CActiveXWnd::OnPrintClient(HDC dc) {
    RECT client;
    GetClientRect(window_, &client);
    // The view fills the whole client area, and the caret is drawn over it while drawCaret_ is
    // set.
    owner_->DrawView(dc, client);
    if (drawCaret_)
        DrawCaret(dc);
    return 1;
}

void CActiveXWnd::DrawCaret(HDC dc) {
    CActiveXUI* control = owner_->GetOwner();
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    // Thread id 0 asks for the foreground thread's GUI state, including its caret rectangle.
    if (control == nullptr || !GetGUIThreadInfo(0, &info))
        return;
    RECT caret = info.rcCaret;
    POINT topLeft = {caret.left, caret.top};
    // The caret is drawn only when its top-left corner lies inside the control's position. It is
    // drawn as a 1-pixel black vertical line from the caret's top to its bottom.
    if (!PtInRect(&control->GetPos(), topLeft))
        return;
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, caret.left, caret.top, nullptr);
    LineTo(dc, caret.left, caret.bottom);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// CActiveXCtrl

CActiveXCtrl::CActiveXCtrl(CActiveXUI* owner) : owner_(owner) {}

// The child window goes first, then the three held interfaces. The accelerator table exists only
// if GetWindowContext created it.
CActiveXCtrl::~CActiveXCtrl() {
    DestroyChildWindow();
    ReleaseInterface(objectSite_);
    ReleaseInterface(viewObject_);
    ReleaseInterface(inPlaceObject_);
    if (accelerators_ != nullptr)
        DestroyAcceleratorTable(accelerators_);
}

// Clearing owner_ first makes every method that checks the owner refuse later calls. objectSite_
// is kept until destruction.
void CActiveXCtrl::Detach() {
    owner_ = nullptr;
    // The object's own interfaces go with the control, so the object is not
    // kept alive by a site it may still hold.
    ReleaseInterface(viewObject_);
    ReleaseInterface(inPlaceObject_);
    inPlaceActive_ = false;
    DestroyChildWindow();
}

// Every answer is this same object cast to a different base. IUnknown resolves through
// IOleClientSite, so identity comparisons agree. The windowless site also answers for
// IOleInPlaceSiteEx, IOleInPlaceSite and IOleWindow, which it derives from, and IOleContainer
// answers for IParseDisplayName. Each success adds one reference.
STDMETHODIMP CActiveXCtrl::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
        *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSiteWindowless) || IsEqualIID(iid, IID_IOleInPlaceSiteEx) ||
             IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow))
        *out = static_cast<IOleInPlaceSiteWindowless*>(this);
    else if (IsEqualIID(iid, IID_IOleControlSite))
        *out = static_cast<IOleControlSite*>(this);
    else if (IsEqualIID(iid, IID_IObjectWithSite))
        *out = static_cast<IObjectWithSite*>(this);
    else if (IsEqualIID(iid, IID_IOleContainer) || IsEqualIID(iid, IID_IParseDisplayName))
        *out = static_cast<IOleContainer*>(this);
    if (*out == nullptr)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CActiveXCtrl::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

// The object deletes itself when the count reaches zero. The count is returned from a local, so
// the deleted object is never read.
STDMETHODIMP_(ULONG) CActiveXCtrl::Release() {
    LONG count = InterlockedDecrement(&refCount_);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// The reference passed in is taken over without AddRef. extended records that it is an
// IViewObjectEx, which GetViewObjectEx relies on to cast.
void CActiveXCtrl::SetViewObject(IViewObject* view, bool extended) {
    ReleaseInterface(viewObject_);
    viewObject_ = view;
    viewObjectEx_ = extended;
}

IViewObjectEx* CActiveXCtrl::GetViewObjectEx() const {
    // The static_cast is valid only because SetViewObject's extended flag vouches for the real
    // type.
    return viewObjectEx_ ? static_cast<IViewObjectEx*>(viewObject_) : nullptr;
}

IOleInPlaceObjectWindowless* CActiveXCtrl::GetWindowlessObject() const {
    // Non-null only after windowless activation, when inPlaceObject_ came from the windowless
    // query.
    return windowless_ ? static_cast<IOleInPlaceObjectWindowless*>(inPlaceObject_) : nullptr;
}

HWND CActiveXCtrl::GetChildWindow() const {
    return window_ != nullptr ? window_->GetHWND() : nullptr;
}

HRESULT CActiveXCtrl::DrawView(HDC dc, const RECT& bounds) {
    if (viewObject_ == nullptr)
        return E_UNEXPECTED;
    RECTL area = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    // Draws the content aspect, all parts (-1), into dc at bounds in that DC's coordinates.
    return viewObject_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &area, nullptr, nullptr, 0);
}

bool CActiveXCtrl::CreateChildWindow() {
    // Repeated calls are harmless: an existing wrapper just reports whether its HWND exists.
    if (window_ != nullptr)
        return window_->GetHWND() != nullptr;
    CPaintManagerUI* manager = owner_ != nullptr ? owner_->GetManager() : nullptr;
    if (manager == nullptr)
        return false;
    window_ = new CActiveXWnd(this);
    // The window is parented to the manager's paint window. On failure the wrapper is deleted and
    // window_ stays null.
    if (window_->Init(manager->GetPaintWindow()) == nullptr) {
        delete window_;
        window_ = nullptr;
        return false;
    }
    owner_->SetHostWindow(window_->GetHWND());
    return true;
}

void CActiveXCtrl::DestroyChildWindow() {
    if (window_ == nullptr)
        return;
    // window_ is cleared before DestroyWindow, so anything re-entering during destruction sees no
    // child window.
    CActiveXWnd* window = window_;
    window_ = nullptr;
    if (window->GetHWND() != nullptr)
        DestroyWindow(window->GetHWND());
    delete window;
}

// IObjectWithSite

STDMETHODIMP CActiveXCtrl::SetSite(IUnknown* site) {
    // The new site is AddRef'd before the old one is released, so setting the same site again
    // never drops it to zero.
    if (site != nullptr)
        site->AddRef();
    ReleaseInterface(objectSite_);
    objectSite_ = site;
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::GetSite(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (objectSite_ == nullptr)
        return E_FAIL;
    return objectSite_->QueryInterface(iid, out);
}

// IOleClientSite

STDMETHODIMP CActiveXCtrl::SaveObject() {
    return E_NOTIMPL;
}

STDMETHODIMP CActiveXCtrl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker != nullptr)
        *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CActiveXCtrl::GetContainer(IOleContainer** container) {
    if (container == nullptr)
        return E_POINTER;
    *container = nullptr;
    // The site's own container is preferred; this object is the fallback container.
    if (objectSite_ != nullptr &&
        SUCCEEDED(objectSite_->QueryInterface(IID_IOleContainer, reinterpret_cast<void**>(container))) &&
        *container != nullptr)
        return S_OK;
    return QueryInterface(IID_IOleContainer, reinterpret_cast<void**>(container));
}

STDMETHODIMP CActiveXCtrl::ShowObject() {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    HWND window = owner_->GetHostWindow();
    HDC dc = ::GetDC(window);
    if (dc == nullptr)
        return E_FAIL;
    // Draws immediately through a DC of the host window at the owner's position.
    DrawView(dc, owner_->GetPos());
    ::ReleaseDC(window, dc);
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::OnShowWindow(BOOL) {
    return E_NOTIMPL;
}

STDMETHODIMP CActiveXCtrl::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

// IOleInPlaceSiteWindowless

STDMETHODIMP CActiveXCtrl::CanWindowlessActivate() {
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::GetCapture() {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    return captured_ ? S_OK : S_FALSE;
}

STDMETHODIMP CActiveXCtrl::SetCapture(BOOL capture) {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    // Only the exact value TRUE counts as capture; any other nonzero value releases it.
    captured_ = capture == TRUE;
    if (captured_)
        ::SetCapture(owner_->GetHostWindow());
    else
        ::ReleaseCapture();
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::GetFocus() {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    return focused_ ? S_OK : S_FALSE;
}

STDMETHODIMP CActiveXCtrl::SetFocus(BOOL focus) {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    if (focus)
        owner_->SetFocus();
    focused_ = focus == TRUE;
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::GetDC(LPCRECT, DWORD flags, HDC* dc) {
    if (dc == nullptr)
        return E_POINTER;
    *dc = nullptr;
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    // A windowless object gets S_FALSE and a null DC. Otherwise it gets the host window's DC,
    // which it must return through ReleaseDC.
    if (windowless_)
        return S_FALSE;
    *dc = ::GetDC(owner_->GetHostWindow());
    if (*dc == nullptr)
        return E_FAIL;
    if ((flags & OLEDC_PAINTBKGND) != 0) {
        RECT area = owner_->ObjectRect(true);
        // OLEDC_PAINTBKGND fills the object rectangle with the system window colour, using the
        // COLOR_WINDOW + 1 brush convention.
        FillRect(*dc, &area, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    }
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::ReleaseDC(HDC dc) {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    ::ReleaseDC(owner_->GetHostWindow(), dc);
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::InvalidateRect(LPCRECT rect, BOOL erase) {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    HWND window = owner_->GetHostWindow();
    if (window == nullptr)
        return E_FAIL;
    // The BOOL result of the window call is mapped to S_OK or E_FAIL.
    return ::InvalidateRect(window, rect, erase) ? S_OK : E_FAIL;
}

STDMETHODIMP CActiveXCtrl::InvalidateRgn(HRGN region, BOOL erase) {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    HWND window = owner_->GetHostWindow();
    if (window == nullptr)
        return E_FAIL;
    return ::InvalidateRgn(window, region, erase) ? S_OK : E_FAIL;
}

// Scrolling and adjusting are accepted but do nothing.
STDMETHODIMP CActiveXCtrl::ScrollRect(INT, INT, LPCRECT, LPCRECT) {
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::AdjustRect(LPRECT) {
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::OnDefWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result == nullptr)
        return E_POINTER;
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    *result = DefWindowProcW(owner_->GetHostWindow(), message, wParam, lParam);
    return S_OK;
}

// IOleInPlaceSiteEx

STDMETHODIMP CActiveXCtrl::OnInPlaceActivateEx(BOOL*, DWORD flags) {
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    IOleObject* object = owner_->GetOleObject();
    CPaintManagerUI* manager = owner_->GetManager();
    if (object == nullptr)
        return E_UNEXPECTED;
    // The object is locked in the running state before activation.
    OleLockRunning(object, TRUE, FALSE);
    ReleaseInterface(inPlaceObject_);
    HRESULT result = E_FAIL;
    // Windowless path: the object's windowless interface is queried. On success the host window
    // becomes the paint window and the owner starts filtering its messages.
    if ((flags & ACTIVATE_WINDOWLESS) != 0) {
        windowless_ = true;
        result = object->QueryInterface(IID_IOleInPlaceObjectWindowless,
                                        reinterpret_cast<void**>(&inPlaceObject_));
        if (SUCCEEDED(result) && inPlaceObject_ != nullptr && manager != nullptr) {
            owner_->SetHostWindow(manager->GetPaintWindow());
            manager->AddMessageFilter(owner_);
        }
    }
    // When windowless activation was not requested or the query failed, a child window is created
    // and the plain in-place interface is queried. If no window can be made, the result is E_FAIL.
    if (FAILED(result) || inPlaceObject_ == nullptr) {
        inPlaceObject_ = nullptr;
        windowless_ = false;
        if (!CreateChildWindow())
            return E_FAIL;
        result = object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlaceObject_));
    }
    if (inPlaceObject_ != nullptr && !owner_->IsSelfManaged()) {
        RECT rect = owner_->ObjectRect(!windowless_);
        // The same rectangle is passed as both position and clip.
        inPlaceObject_->SetObjectRects(&rect, &rect);
    }
    // inPlaceActive_ mirrors the result of the last query.
    inPlaceActive_ = SUCCEEDED(result);
    return result;
}

STDMETHODIMP CActiveXCtrl::OnInPlaceDeactivateEx(BOOL) {
    inPlaceActive_ = false;
    ReleaseInterface(inPlaceObject_);
    DestroyChildWindow();
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::RequestUIActivate() {
    return S_OK;
}

// IOleInPlaceSite

STDMETHODIMP CActiveXCtrl::CanInPlaceActivate() {
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::OnInPlaceActivate() {
    // Plain activation passes flags 0, so it always takes the child-window path.
    BOOL noRedraw = FALSE;
    return OnInPlaceActivateEx(&noRedraw, 0);
}

STDMETHODIMP CActiveXCtrl::OnUIActivate() {
    uiActive_ = true;
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                            LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    // All five out parameters are required.
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr ||
        frameInfo == nullptr)
        return E_POINTER;
    *frame = nullptr;
    *document = nullptr;
    if (owner_ == nullptr || owner_->GetManager() == nullptr)
        return E_UNEXPECTED;
    HWND paintWindow = owner_->GetManager()->GetPaintWindow();
    // Position and clip are filled only when a child window exists; otherwise they are left as the
    // caller passed them.
    if (window_ != nullptr && window_->GetHWND() != nullptr) {
        GetClientRect(window_->GetHWND(), position);
        *clip = *position;
    }
    *frame = new CActiveXFrameWnd(paintWindow);
    // The structure's own size field, as the platform's header declares it.
    frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = paintWindow;
    // One empty entry: the host has no accelerators of its own.
    if (accelerators_ == nullptr) {
        ACCEL none = {};
        accelerators_ = CreateAcceleratorTableW(&none, 1);
    }
    frameInfo->haccel = accelerators_;
    frameInfo->cAccelEntries = 1;
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::Scroll(SIZE) {
    return E_NOTIMPL;
}

STDMETHODIMP CActiveXCtrl::OnUIDeactivate(BOOL) {
    uiActive_ = false;
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::OnInPlaceDeactivate() {
    return OnInPlaceDeactivateEx(TRUE);
}

STDMETHODIMP CActiveXCtrl::DiscardUndoState() {
    return E_NOTIMPL;
}

STDMETHODIMP CActiveXCtrl::DeactivateAndUndo() {
    return E_NOTIMPL;
}

STDMETHODIMP CActiveXCtrl::OnPosRectChange(LPCRECT) {
    return E_NOTIMPL;
}

// IOleWindow

STDMETHODIMP CActiveXCtrl::GetWindow(HWND* window) {
    if (window == nullptr)
        return E_POINTER;
    *window = nullptr;
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    // A child window is created on demand when there is no host window yet.
    if (owner_->GetHostWindow() == nullptr && !CreateChildWindow())
        return E_FAIL;
    *window = owner_->GetHostWindow();
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::ContextSensitiveHelp(BOOL) {
    return S_OK;
}

// IOleControlSite

STDMETHODIMP CActiveXCtrl::OnControlInfoChanged() {
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::LockInPlaceActive(BOOL) {
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::GetExtendedControl(IDispatch** dispatch) {
    if (dispatch == nullptr)
        return E_POINTER;
    *dispatch = nullptr;
    if (owner_ == nullptr)
        return E_UNEXPECTED;
    // The extended control is the hosted object's IDispatch.
    return owner_->QueryHostedObject(IID_IDispatch, reinterpret_cast<void**>(dispatch));
}

STDMETHODIMP CActiveXCtrl::TransformCoords(POINTL*, POINTF*, DWORD) {
    return S_OK;
}

// S_FALSE reports that no key was translated.
STDMETHODIMP CActiveXCtrl::TranslateAccelerator(MSG*, DWORD) {
    return S_FALSE;
}

STDMETHODIMP CActiveXCtrl::OnFocus(BOOL focus) {
    focused_ = focus == TRUE;
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::ShowPropertyFrame() {
    return E_NOTIMPL;
}

// IOleContainer

STDMETHODIMP CActiveXCtrl::EnumObjects(DWORD, IEnumUnknown** enumerator) {
    if (enumerator == nullptr)
        return E_POINTER;
    *enumerator = nullptr;
    if (owner_ == nullptr || owner_->GetOleObject() == nullptr)
        return E_UNEXPECTED;
    *enumerator = new CActiveXEnum(owner_->GetOleObject());
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::LockContainer(BOOL lock) {
    // The lock is only recorded; nothing here acts on it.
    containerLocked_ = lock != FALSE;
    return S_OK;
}

STDMETHODIMP CActiveXCtrl::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) {
    return E_NOTIMPL;
}

// CActiveXEnum

CActiveXEnum::CActiveXEnum(IUnknown* object) : object_(object) {
    // Holds a reference on the object for the enumerator's whole lifetime.
    object_->AddRef();
}

CActiveXEnum::~CActiveXEnum() {
    object_->Release();
}

STDMETHODIMP CActiveXEnum::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEnumUnknown))
        return E_NOINTERFACE;
    *out = static_cast<IEnumUnknown*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CActiveXEnum::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) CActiveXEnum::Release() {
    LONG count = InterlockedDecrement(&refCount_);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// A one-element enumeration. The first Next hands out the object with a reference added; after
// that, or once Skip has moved position_ past 0, it returns S_FALSE with nothing fetched. Asking
// for 3 yields 1 item and S_FALSE.
STDMETHODIMP CActiveXEnum::Next(ULONG count, IUnknown** items, ULONG* fetched) {
    if (fetched != nullptr)
        *fetched = 0;
    if (items == nullptr)
        return E_POINTER;
    if (count == 0 || position_ > 0)
        return S_FALSE;
    ++position_;
    items[0] = object_;
    object_->AddRef();
    if (fetched != nullptr)
        *fetched = 1;
    return count == 1 ? S_OK : S_FALSE;
}

STDMETHODIMP CActiveXEnum::Skip(ULONG count) {
    // Any nonzero skip moves past the only item.
    position_ += count;
    return S_OK;
}

STDMETHODIMP CActiveXEnum::Reset() {
    position_ = 0;
    return S_OK;
}

STDMETHODIMP CActiveXEnum::Clone(IEnumUnknown** copy) {
    if (copy != nullptr)
        *copy = nullptr;
    return E_NOTIMPL;
}

// CActiveXFrameWnd

CActiveXFrameWnd::~CActiveXFrameWnd() {
    ReleaseInterface(activeObject_);
}

STDMETHODIMP CActiveXFrameWnd::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // Every supported interface resolves to IOleInPlaceFrame, which derives from
    // IOleInPlaceUIWindow and IOleWindow.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IOleWindow) &&
        !IsEqualIID(iid, IID_IOleInPlaceUIWindow) && !IsEqualIID(iid, IID_IOleInPlaceFrame))
        return E_NOINTERFACE;
    *out = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CActiveXFrameWnd::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) CActiveXFrameWnd::Release() {
    LONG count = InterlockedDecrement(&refCount_);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP CActiveXFrameWnd::GetWindow(HWND* window) {
    if (window == nullptr)
        return E_POINTER;
    *window = paintWindow_;
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::ContextSensitiveHelp(BOOL) {
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::GetBorder(LPRECT) {
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::RequestBorderSpace(LPCBORDERWIDTHS) {
    // Always refuses tool space to the object.
    return INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP CActiveXFrameWnd::SetBorderSpace(LPCBORDERWIDTHS) {
    return S_OK;
}

// AddRef happens before release, as in SetSite, so passing the current object again keeps it
// alive.
STDMETHODIMP CActiveXFrameWnd::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
    if (object != nullptr)
        object->AddRef();
    ReleaseInterface(activeObject_);
    activeObject_ = object;
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) {
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::SetMenu(HMENU, HOLEMENU, HWND) {
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::RemoveMenus(HMENU) {
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::SetStatusText(LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP CActiveXFrameWnd::EnableModeless(BOOL) {
    return S_OK;
}

// S_FALSE reports that no key was translated.
STDMETHODIMP CActiveXFrameWnd::TranslateAccelerator(LPMSG, WORD) {
    return S_FALSE;
}

} // namespace SkinUI
