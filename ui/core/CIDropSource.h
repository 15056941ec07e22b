#pragma once

#include <windows.h>
#include <ole2.h>

namespace SkinUI {

// The source side of one drag. Reference count starts at 0.
class CIDropSource final : public IDropSource {
public:
    CIDropSource() = default;
    CIDropSource(const CIDropSource&) = delete;
    CIDropSource& operator=(const CIDropSource&) = delete;
    ~CIDropSource() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

    // Whether the drag ended with a drop.
    bool IsDropped() const { return dropped_; }

private:
    ULONG refCount_ = 0;
    bool dropped_ = false;
};

} // namespace SkinUI
