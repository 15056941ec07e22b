#pragma once

#include <windows.h>

#include <atomic>

// Reference count of the library's COM-style objects. The count starts at 0:
// whoever builds an object takes its first reference. Atomic because the
// engine may hand a stream to a worker thread of its own.
class CMyUnknownImp {
public:
    CMyUnknownImp() = default;
    CMyUnknownImp(const CMyUnknownImp&) = delete;
    CMyUnknownImp& operator=(const CMyUnknownImp&) = delete;

protected:
    ~CMyUnknownImp() = default;

    std::atomic<ULONG> refCount_{0};
};

// IUnknown's AddRef and Release for a final class deriving CMyUnknownImp; one
// definition serves every interface base of the class. The object deletes
// itself through its own type when the count reaches 0.
#define MY_UNKNOWN_ADDREF_RELEASE                                                                            \
    ULONG STDMETHODCALLTYPE AddRef() override {                                                              \
        return ++refCount_;                                                                                  \
    }                                                                                                        \
    ULONG STDMETHODCALLTYPE Release() override {                                                             \
        ULONG count = --refCount_;                                                                           \
        if (count == 0)                                                                                      \
            delete this;                                                                                     \
        return count;                                                                                        \
    }
