#pragma once

#include "CMyUnknownImp.h"
#include "EngineInterfaces.h"

#include <string>

// Given to the engine while it opens an archive. No password is ever
// defined, so an archive with encrypted headers cannot be opened.
class CArchiveOpenCallback final : public IArchiveOpenCallback,
                                   public ICryptoGetTextPassword,
                                   public CMyUnknownImp {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    MY_UNKNOWN_ADDREF_RELEASE

    HRESULT STDMETHODCALLTYPE SetTotal(const uint64_t* files, const uint64_t* bytes) override;
    HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* files, const uint64_t* bytes) override;
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override;

private:
    bool passwordDefined_ = false;
    std::wstring password_;
};

// The password answer of both extraction callbacks.
HRESULT AnswerPassword(bool defined, const std::wstring& password, BSTR* result);
