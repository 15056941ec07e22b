/*
 * Hosts an ActiveX object inside a skinned control. It resolves a class id or program id, creates
 * the object either from a named module in the program or system folder or through COM, and wires
 * it to a CActiveXCtrl site. Creation runs when the class id is set unless it is deferred, or else
 * on the first SetPos; ReleaseHostedObject undoes it before every re-creation and in the
 * destructor. Once the object is active, windowless objects are painted through the site's view
 * object and fed messages by MessageHandler, while windowed objects have their child window moved
 * and shown along with the control. ConnectSink and TranslateHostedKey help with event sinks and
 * keyboard accelerators.
 */
#include "CActiveXUI.h"

#include "CActiveXCtrl.h"
#include "CLogger.h"
#include "CPaintManagerUI.h"

#include <ocidl.h>
#include <windowsx.h>

#include <cwchar>
#include <string>

namespace SkinUI {

namespace {

using GetClassObjectProc = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNowProc = HRESULT(WINAPI*)();

// Every server kind, as a class id from the registry may name any of them.
constexpr DWORD kAnyServer =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// True only for an existing path that is not a directory; a missing path yields
// INVALID_FILE_ATTRIBUTES and therefore false.
bool IsFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Returns the executable's folder with its trailing backslash, for example C:\App\prog.exe gives
// C:\App\. Returns empty if the path holds no backslash, and the search then skips it.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    size_t slash = text.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1);
}

std::wstring SystemFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // A length above MAX_PATH means the buffer was too small; the result is then empty and that
    // folder is skipped.
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(path, length) + L"\\";
}

// This range covers every client-area mouse message from WM_MOUSEMOVE through the X-button double
// click, the wheel included.
bool IsMouseMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_XBUTTONDBLCLK;
}

bool IsKeyMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

} // namespace

CActiveXUI::CActiveXUI() = default;

CActiveXUI::~CActiveXUI() {
    CActiveXUI::ReleaseHostedObject();
}

const wchar_t* CActiveXUI::GetClass() const {
    return L"ActiveXUI";
}

// Looking up "ActiveX" by name returns this control; any other name falls through to the base
// class.
void* CActiveXUI::GetInterface(const wchar_t* name) {
    if (wcscmp(name, L"ActiveX") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

const CAttributeTable& CActiveXUI::Attributes() {
    using C = CActiveXUI;
    // Built once and chained to the base control's attributes. The unary plus turns each
    // capture-less lambda into a plain function pointer. delaycreate becomes true only for the
    // exact text "true".
    static const CAttributeTable table(
        &CControlUI::Attributes(),
        {
            {L"clsid", +[](C& c, const wchar_t* v) { c.SetClassId(v); }, TAttribute::kExactCase},
            {L"modulename", +[](C& c, const wchar_t* v) { c.SetModuleName(v); }, TAttribute::kExactCase},
            {L"delaycreate", +[](C& c, const wchar_t* v) { c.SetCreationDeferred(wcscmp(v, L"true") == 0); },
             TAttribute::kExactCase},
        });
    return table;
}

const CAttributeTable& CActiveXUI::GetAttributeTable() const {
    return Attributes();
}

bool CActiveXUI::SetClassId(const wchar_t* text) {
    // Class ids and program ids are short: anything longer is cut, as the
    // parsers would refuse it anyway.
    wchar_t buffer[100] = {};
    // Copying at most 99 characters leaves buffer[99] as the zero from the initializer, so the
    // text is always terminated.
    wcsncpy(buffer, text != nullptr ? text : L"", 99);
    CLSID id = GUID_NULL;
    // A leading brace marks the braced string form of a class id; any other text is looked up as a
    // program id in the registry.
    HRESULT result = buffer[0] == L'{' ? CLSIDFromString(buffer, &id) : CLSIDFromProgID(buffer, &id);
    // GUID_NULL is refused, so clsid_ can keep serving as the "no class set" marker that
    // SetCreationDeferred checks.
    if (FAILED(result) || IsEqualGUID(id, GUID_NULL))
        return false;
    // Clearing created_ makes a deferred object get created on the next SetPos.
    created_ = false;
    clsid_ = id;
    if (!deferCreation_)
        CreateHostedObject();
    return true;
}

bool CActiveXUI::IsCreationDeferred() const {
    return deferCreation_;
}

// Turning deferral off creates the object at once, but only if a class id is set and no creation
// has run yet. Turning deferral on leaves an existing object alone.
void CActiveXUI::SetCreationDeferred(bool deferred) {
    if (deferred == deferCreation_)
        return;
    deferCreation_ = deferred;
    if (!deferred && !created_ && !IsEqualGUID(clsid_, GUID_NULL))
        CreateHostedObject();
}

bool CActiveXUI::IsSelfManaged() const {
    return selfManaged_;
}

void CActiveXUI::SetSelfManaged(bool selfManaged) {
    selfManaged_ = selfManaged;
}

CWideString CActiveXUI::ResolveModulePath(const wchar_t* moduleName) {
    // Only a bare file name is accepted, because any slash, backslash or drive colon, as well as
    // "." and "..", is refused. Loading is therefore limited to the two folders: "ctl.dll" is
    // searched, while "..\x.dll" and "C:x.dll" are not.
    if (moduleName == nullptr || moduleName[0] == 0 || wcspbrk(moduleName, L"\\/:") != nullptr ||
        wcscmp(moduleName, L"..") == 0 || wcscmp(moduleName, L".") == 0)
        return CWideString();
    // The program folder is tried before the system folder, and the first existing file wins.
    for (const std::wstring& folder : {ProgramFolder(), SystemFolder()}) {
        if (folder.empty())
            continue;
        std::wstring path = folder + moduleName;
        if (IsFile(path))
            return CWideString(path.c_str());
    }
    return CWideString();
}

IUnknown* CActiveXUI::CreateFromModule() {
    if (moduleName_.IsEmpty())
        return nullptr;
    CWideString path = ResolveModulePath(moduleName_.GetData());
    if (path.IsEmpty()) {
        LOG_INFO(std::wstring(L"ActiveX module \"") + moduleName_.GetData() +
                 L"\" is not a file of the program's or the system folder");
        return nullptr;
    }
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the module's own dependencies resolve from the module's
    // folder rather than the executable's.
    module_.reset(LoadLibraryExW(path.GetData(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module_) {
        LOG_INFO(std::wstring(L"Loading ActiveX module \"") + path.GetData() + L"\" failed, error " +
                 std::to_wstring(GetLastError()));
        return nullptr;
    }
    // Casting through void* converts the FARPROC into the typed entry point.
    auto getClassObject = reinterpret_cast<GetClassObjectProc>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllGetClassObject")));
    if (getClassObject == nullptr)
        return nullptr;
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(clsid_, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        factory == nullptr)
        return nullptr;
    IUnknown* object = nullptr;
    // The factory is released at once, and the caller receives the IOleObject reference. A null
    // result on any failure sends CreateHostedObject on to CoCreateInstance.
    HRESULT result = factory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(&object));
    factory->Release();
    return SUCCEEDED(result) ? object : nullptr;
}

void CActiveXUI::ReleaseModule() {
    if (!module_)
        return;
    // A module whose objects someone still holds stays loaded for good.
    auto canUnloadNow = reinterpret_cast<CanUnloadNowProc>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllCanUnloadNow")));
    // Only an S_OK answer frees the library. release() drops the handle without calling
    // FreeLibrary, so a module that is still in use stays mapped.
    if (canUnloadNow != nullptr && canUnloadNow() == S_OK)
        module_.reset();
    else
        module_.release();
}

bool CActiveXUI::CreateHostedObject() {
    // Any previous object is torn down first. created_ becomes true even if this attempt fails, so
    // later SetPos calls do not retry on every layout pass.
    ReleaseHostedObject();
    created_ = true;
    IUnknown* object = CreateFromModule();
    if (object == nullptr) {
        // This fallback goes through COM registration and accepts any server kind.
        HRESULT result =
            CoCreateInstance(clsid_, nullptr, kAnyServer, IID_IOleControl, reinterpret_cast<void**>(&object));
        if (FAILED(result) || object == nullptr) {
            LOG_INFO(L"Creating the ActiveX object failed, HRESULT " +
                     std::to_wstring(static_cast<unsigned long>(result)));
            return false;
        }
    }
    // Only the IOleObject reference is kept; the one from creation is dropped on the next line.
    HRESULT result = object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&oleObject_));
    object->Release();
    if (FAILED(result) || oleObject_ == nullptr) {
        oleObject_ = nullptr;
        CActiveXUI::ReleaseHostedObject();
        return false;
    }

    // The site's first reference belongs to this control.
    site_ = new CActiveXCtrl(this);
    DWORD misc = 0;
    oleObject_->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // Objects that flag OLEMISC_SETCLIENTSITEFIRST receive the site before InitNew; all others
    // receive it afterwards, at the check below.
    if ((misc & OLEMISC_SETCLIENTSITEFIRST) != 0)
        oleObject_->SetClientSite(site_);

    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(oleObject_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) &&
        persist != nullptr) {
        result = persist->InitNew();
        persist->Release();
        // A failed InitNew tears down both the object and the new site.
        if (FAILED(result)) {
            CActiveXUI::ReleaseHostedObject();
            return false;
        }
    }

    if ((misc & OLEMISC_SETCLIENTSITEFIRST) == 0)
        oleObject_->SetClientSite(site_);
    // IViewObjectEx is preferred, then IViewObject2, then IViewObject; short-circuiting means each
    // later query runs only when the earlier ones fail.
    IViewObject* view = nullptr;
    if (SUCCEEDED(oleObject_->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&view))) && view)
        site_->SetViewObject(view, true);
    else if ((SUCCEEDED(oleObject_->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view))) &&
              view) ||
             (SUCCEEDED(oleObject_->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view))) &&
              view))
        site_->SetViewObject(view, false);
    oleObject_->SetHostNames(L"UIActiveX", nullptr);
    // Listeners are notified before activation, while the object is set up but not yet in place.
    if (manager_ != nullptr)
        SendNotify(L"showactivex");

    bool activationTried = false;
    bool activated = false;
    // Objects marked invisible at run time are never activated. Others are activated in place with
    // the paint window as parent, at the control's current position.
    if ((misc & OLEMISC_INVISIBLEATRUNTIME) == 0 && manager_ != nullptr && oleObject_ != nullptr) {
        activationTried = true;
        RECT position = pos_;
        // Any exception thrown by the object is swallowed and counts as a failed activation.
        try {
            activated = SUCCEEDED(oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0,
                                                     manager_->GetPaintWindow(), &position));
        } catch (...) {
        }
    }
    // Either pointer is cleared if something called ReleaseHostedObject during SendNotify or
    // DoVerb.
    if (oleObject_ == nullptr || site_ == nullptr)
        return false;
    IObjectWithSite* withSite = nullptr;
    if (SUCCEEDED(oleObject_->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite))) &&
        withSite != nullptr) {
        // The cast picks the IOleClientSite base, because multiple inheritance makes a direct
        // conversion to IUnknown ambiguous.
        withSite->SetSite(static_cast<IOleClientSite*>(site_));
        withSite->Release();
    }
    // If activation was attempted, its result counts; otherwise success means a view object was
    // found.
    return activationTried ? activated : site_->GetViewObject() != nullptr;
}

void CActiveXUI::ReleaseHostedObject() {
    // Removing the filter first keeps MessageHandler from being called while teardown is under
    // way.
    if (manager_ != nullptr)
        manager_->RemoveMessageFilter(this);
    if (oleObject_ != nullptr) {
        // oleObject_ is cleared before any call on the object, so re-entrant calls find no object.
        IOleObject* object = oleObject_;
        oleObject_ = nullptr;
        IObjectWithSite* withSite = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite))) &&
            withSite != nullptr) {
            withSite->SetSite(nullptr);
            withSite->Release();
        }
        // A self-managed object is not closed; it only loses its site and this reference.
        if (!selfManaged_)
            object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
        object->Release();
    }
    if (site_ != nullptr) {
        CActiveXCtrl* site = site_;
        site_ = nullptr;
        // The site is detached before this control's reference is dropped, so any reference the
        // object still holds no longer reaches this control.
        site->Detach();
        site->Release();
    }
    // With no host window, TranslateHostedKey answers S_FALSE.
    hostWindow_ = nullptr;
    ReleaseModule();
}

HRESULT CActiveXUI::QueryHostedObject(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // E_PENDING means no object exists yet, for example because creation is deferred or failed.
    if (oleObject_ == nullptr)
        return E_PENDING;
    return oleObject_->QueryInterface(iid, out);
}

// A windowed object is placed relative to its own child window: pos (10,20,110,70) becomes
// (0,0,100,50). A windowless object keeps paint-window coordinates.
RECT CActiveXUI::ObjectRect(bool windowed) const {
    RECT rect = pos_;
    if (windowed)
        OffsetRect(&rect, -rect.left, -rect.top);
    return rect;
}

// Converts the control's pixel size to HIMETRIC using the screen's DPI. For example, 200 px at 96
// DPI gives MulDiv(2540, 200, 96) = 5292, with MulDiv rounding 5291.67.
void CActiveXUI::SetExtent() {
    HDC screen = ::GetDC(nullptr);
    int pixelsX = GetDeviceCaps(screen, LOGPIXELSX);
    int pixelsY = GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (pixelsX <= 0 || pixelsY <= 0)
        return;
    // HIMETRIC: hundredths of a millimetre, 2540 to the inch.
    SIZEL extent = {MulDiv(2540, pos_.right - pos_.left, pixelsX),
                    MulDiv(2540, pos_.bottom - pos_.top, pixelsY)};
    oleObject_->SetExtent(DVASPECT_CONTENT, &extent);
}

void CActiveXUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    // The first positioning creates any object not yet created; the deferred case relies on this.
    if (!created_)
        CreateHostedObject();
    if (oleObject_ == nullptr || site_ == nullptr)
        return;
    SetExtent();
    bool windowed = !site_->IsWindowless();
    if (IOleInPlaceObject* inPlace = site_->GetInPlaceObject()) {
        RECT rect = ObjectRect(windowed);
        inPlace->SetObjectRects(&rect, &rect);
    }
    HWND child = site_->GetChildWindow();
    // The child window uses paint-window coordinates, while the in-place rectangles above are
    // relative to it.
    if (windowed && child != nullptr)
        MoveWindow(child, pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top, TRUE);
}

void CActiveXUI::Move(SIZE offset, bool invalidate) {
    CControlUI::Move(offset, invalidate);
    if (site_ == nullptr)
        return;
    HWND child = site_->GetChildWindow();
    // Only a windowed object's child window needs moving; windowless objects are drawn at pos_ on
    // the next paint.
    if (!site_->IsWindowless() && child != nullptr)
        MoveWindow(child, pos_.left, pos_.top, pos_.right - pos_.left, pos_.bottom - pos_.top, TRUE);
}

// Runs after either kind of visibility change so the child window follows IsVisible.
void CActiveXUI::ShowChildWindow() {
    if (site_ == nullptr || site_->IsWindowless())
        return;
    if (HWND child = site_->GetChildWindow())
        ::ShowWindow(child, IsVisible() ? SW_SHOW : SW_HIDE);
}

void CActiveXUI::SetVisible(bool show) {
    CControlUI::SetVisible(show);
    ShowChildWindow();
}

void CActiveXUI::SetInheritedVisible(bool show) {
    CControlUI::SetInheritedVisible(show);
    ShowChildWindow();
}

bool CActiveXUI::PaintContent(HDC dc, const RECT& /*paint*/, CControlUI* /*stopControl*/) {
    // Only windowless objects are drawn here, because windowed objects paint their own child
    // window. The method always returns true.
    if (site_ != nullptr && site_->IsWindowless())
        site_->DrawView(dc, pos_);
    return true;
}

LRESULT CActiveXUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // Messages are forwarded only to an object that is active in place and windowless.
    if (site_ == nullptr || !site_->IsInPlaceActive())
        return 0;
    IOleInPlaceObjectWindowless* windowless = site_->GetWindowlessObject();
    if (windowless == nullptr)
        return 0;
    bool mouse = IsMouseMessage(message);
    if (mouse && !IsMouseEnabled())
        return 0;
    bool handledAnswer = true;
    if (mouse || message == WM_SETCURSOR) {
        // While the object holds the capture, every mouse message reaches it without a hit test.
        if (!site_->IsCaptured()) {
            IViewObjectEx* view = site_->GetViewObjectEx();
            if (view == nullptr)
                return 0;
            // A cursor message carries a hit-test code and the wheel a screen
            // point: the object is asked about the cursor in the window.
            POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (message == WM_SETCURSOR || message == WM_MOUSEWHEEL) {
                if (message == WM_SETCURSOR)
                    GetCursorPos(&point);
                if (manager_ != nullptr)
                    ScreenToClient(manager_->GetPaintWindow(), &point);
            }
            DWORD hit = HITRESULT_OUTSIDE;
            // hit stays HITRESULT_OUTSIDE if the query fails, so the message is not forwarded.
            view->QueryHitPoint(DVASPECT_CONTENT, &pos_, point, 0, &hit);
            if (hit != HITRESULT_HIT)
                return 0;
        }
        // WM_SETCURSOR is forwarded but never marked handled.
        handledAnswer = message != WM_SETCURSOR;
    } else if (message == WM_HELP || message == WM_CONTEXTMENU) {
        // Help and context-menu messages are forwarded but left unhandled.
        handledAnswer = false;
    } else if (IsKeyMessage(message)) {
        // Key messages go to the object only while this control has focus.
        if (!IsFocused())
            return 0;
    } else {
        return 0;
    }
    LRESULT result = 0;
    // handled is set only when the object answers S_OK; any other answer leaves it as the caller
    // passed it.
    if (windowless->OnWindowMessage(message, wParam, lParam, &result) == S_OK)
        handled = handledAnswer;
    return result;
}

HRESULT CActiveXUI::ConnectSink(IUnknown* object, REFIID events, IUnknown* sink, DWORD& cookie,
                                bool connect) {
    // Disconnecting with a cookie of zero means nothing was connected, so the method answers
    // S_FALSE without touching the object.
    if (object == nullptr || (!connect && cookie == 0))
        return S_FALSE;
    IConnectionPointContainer* container = nullptr;
    HRESULT result =
        object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(result) || container == nullptr)
        return FAILED(result) ? result : E_NOINTERFACE;
    IConnectionPoint* point = nullptr;
    result = container->FindConnectionPoint(events, &point);
    container->Release();
    if (FAILED(result) || point == nullptr)
        return FAILED(result) ? result : E_NOINTERFACE;
    if (connect) {
        result = point->Advise(sink, &cookie);
    } else {
        result = point->Unadvise(cookie);
        // The cookie is cleared even when Unadvise fails, so a second disconnect becomes a no-op.
        cookie = 0;
    }
    point->Release();
    return result;
}

// Answers S_FALSE for messages that are not keys, E_NOTIMPL when there is no object, and otherwise
// the object's own TranslateAccelerator result.
LRESULT CActiveXUI::TranslateHostedKey(IUnknown* object, MSG* msg) const {
    if (msg == nullptr || !IsKeyMessage(msg->message))
        return S_FALSE;
    if (object == nullptr)
        return E_NOTIMPL;
    HWND focus = ::GetFocus();
    // Focus must be on hostWindow_ itself or one of its descendants; otherwise the key is left for
    // normal handling.
    if (hostWindow_ == nullptr || focus == nullptr || (focus != hostWindow_ && !IsChild(hostWindow_, focus)))
        return S_FALSE;
    IOleInPlaceActiveObject* active = nullptr;
    if (FAILED(object->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))) ||
        active == nullptr)
        return S_FALSE;
    HRESULT result = active->TranslateAccelerator(msg);
    active->Release();
    return result;
}

} // namespace SkinUI
