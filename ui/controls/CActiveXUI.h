#pragma once

#include <windows.h>
#include <ole2.h>

#include "CControlUI.h"
#include "CNotifyPump.h"
#include "UniqueHandle.h"

namespace SkinUI {

class CActiveXCtrl;

// Hosts an OLE control named by class id or program id: creates it, gives it
// a client site and activates it in place, windowless in the paint window or
// in a child window of its own, keeping its extent and rectangles in step
// with the control's position.
class CActiveXUI : public CControlUI, public IMessageFilterUI {
public:
    CActiveXUI();
    ~CActiveXUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    void SetPos(RECT rc, bool invalidate = true) override;
    void Move(SIZE offset, bool invalidate = true) override;
    void SetVisible(bool show = true) override;
    void SetInheritedVisible(bool show = true) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    virtual bool IsCreationDeferred() const;
    virtual void SetCreationDeferred(bool deferred);
    virtual bool IsSelfManaged() const;
    virtual void SetSelfManaged(bool selfManaged);
    virtual void ReleaseHostedObject();
    virtual bool CreateHostedObject();

    HRESULT QueryHostedObject(REFIID iid, void** out);
    // A value in braces is a class id, anything else a program id.
    bool SetClassId(const wchar_t* text);
    const CLSID& GetClassId() const { return clsid_; }
    void SetModuleName(const wchar_t* name) { moduleName_ = name != nullptr ? name : L""; }
    const CWideString& GetModuleName() const { return moduleName_; }
    bool IsCreated() const { return created_; }
    HWND GetHostWindow() const { return hostWindow_; }
    void SetHostWindow(HWND window) { hostWindow_ = window; }
    CActiveXCtrl* GetSite() const { return site_; }
    IOleObject* GetOleObject() const { return oleObject_; }

    // The full path a module name may be loaded from: the program's folder
    // when the file is there, else the system folder. A name with any folder
    // part of its own is refused (empty result).
    static CWideString ResolveModulePath(const wchar_t* moduleName);

protected:
    // Also used by the site: the control's position, moved to the origin for
    // an object in a child window.
    RECT ObjectRect(bool windowed) const;
    // Connects the sink to the object's event interface (cookie set), or
    // disconnects it (cookie cleared).
    static HRESULT ConnectSink(IUnknown* object, REFIID events, IUnknown* sink, DWORD& cookie, bool connect);
    // Hands a key message to the object while the Windows focus is in the
    // host window or below it: S_FALSE for anything else, E_NOTIMPL without
    // an object.
    LRESULT TranslateHostedKey(IUnknown* object, MSG* msg) const;
    // For the hosts preset to one class.
    void SetClassIdValue(const CLSID& id) { clsid_ = id; }
    bool created_ = false;

private:
    friend class CActiveXCtrl;

    IUnknown* CreateFromModule();
    void SetExtent();
    void ShowChildWindow();
    void ReleaseModule();

    CLSID clsid_ = GUID_NULL;
    CWideString moduleName_;
    bool deferCreation_ = true;
    bool selfManaged_ = false;
    IOleObject* oleObject_ = nullptr;
    CActiveXCtrl* site_ = nullptr;
    HWND hostWindow_ = nullptr;
    UniqueModule module_;
};

} // namespace SkinUI
