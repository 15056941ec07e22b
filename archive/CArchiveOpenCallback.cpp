/*
 * Supplies the callback the engine uses while opening an archive; it ignores opening progress and
 * answers password requests through AnswerPassword, which the extract callback shares.
 */
#include "CArchiveOpenCallback.h"

#include "ConsoleOutput.h"

// Clears *result before any other return, so the engine never reads a stale pointer. Without a
// password it prints a notice and aborts; otherwise it copies the password with its exact length.
HRESULT AnswerPassword(bool defined, const std::wstring& password, BSTR* result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!defined) {
        PrintLineFeed();
        PrintText("Password is not defined");
        PrintLineFeed();
        return E_ABORT;
    }
    *result = SysAllocStringLen(password.data(), static_cast<UINT>(password.size()));
    // A null from SysAllocStringLen means the allocation failed.
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CArchiveOpenCallback::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == kIidIUnknown)
        *object = static_cast<IArchiveOpenCallback*>(this);
    else if (iid == kIidICryptoGetTextPassword)
        *object = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Opening progress is not passed to the caller, and S_OK lets the opening go on.
HRESULT STDMETHODCALLTYPE CArchiveOpenCallback::SetTotal(const uint64_t*, const uint64_t*) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveOpenCallback::SetCompleted(const uint64_t*, const uint64_t*) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
    return AnswerPassword(passwordDefined_, password_, password);
}
