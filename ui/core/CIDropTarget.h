#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <vector>

namespace SkinUI {

// The drop side of a framework window: accepts the first of its formats that
// the dragged data offers and hands the dropped medium to OnDrop. Reference
// count starts at 0.
class CIDropTarget : public IDropTarget {
public:
    // Who frees the target: the last Release (a target made with new and
    // handed to OLE), or the object that holds it as a member or base, which
    // revokes it before it goes; references then only count.
    enum class TOwnership { kLastRelease, kHolder };

    explicit CIDropTarget(HWND targetWindow = nullptr, TOwnership ownership = TOwnership::kLastRelease);
    CIDropTarget(const CIDropTarget&) = delete;
    CIDropTarget& operator=(const CIDropTarget&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    virtual ~CIDropTarget();
    // True hands the medium back to be released here; false keeps it.
    virtual bool OnDrop(FORMATETC* format, STGMEDIUM* medium, DWORD* effect) = 0;

    void SetTargetWindow(HWND window) { targetWindow_ = window; }
    HWND GetTargetWindow() const { return targetWindow_; }
    // Formats are tried in the order they were added.
    void AddSupportedFormat(const FORMATETC& format);

    // Picks the effect from the modifier keys among those allowed on entry.
    bool QueryDrop(DWORD keyState, DWORD* effect) const;

private:
    ULONG refCount_ = 0;
    TOwnership ownership_;
    bool dropAllowed_ = false;
    IDropTargetHelper* dragImageHelper_ = nullptr;
    std::vector<FORMATETC> formats_;
    const FORMATETC* matchedFormat_ = nullptr;
    HWND targetWindow_;
};

} // namespace SkinUI
