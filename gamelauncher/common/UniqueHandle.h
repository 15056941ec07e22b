#pragma once

#include <windows.h>

// Move-only owner of one Win32 handle. The traits type names the handle type,
// its invalid value and the function that closes it.
template <typename Traits> class UniqueHandle {
public:
    using pointer = typename Traits::pointer;

    UniqueHandle() noexcept : handle_(Traits::Invalid()) {}
    explicit UniqueHandle(pointer handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    pointer get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }

    pointer release() noexcept {
        pointer handle = handle_;
        handle_ = Traits::Invalid();
        return handle;
    }

    // Closing keeps GetLastError intact: callers often close on the way out
    // of a failure and then report the error of the call that failed.
    void reset(pointer handle = Traits::Invalid()) noexcept {
        if (handle_ != Traits::Invalid()) {
            DWORD error = GetLastError();
            Traits::Close(handle_);
            SetLastError(error);
        }
        handle_ = handle;
    }

    // For APIs that return a handle through an out parameter.
    pointer* put() noexcept {
        reset();
        return &handle_;
    }

private:
    pointer handle_;
};

struct FileHandleTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer handle) noexcept { CloseHandle(handle); }
};

struct KernelHandleTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer handle) noexcept { CloseHandle(handle); }
};

struct ModuleHandleTraits {
    using pointer = HMODULE;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer handle) noexcept { FreeLibrary(handle); }
};

struct FindHandleTraits {
    using pointer = HANDLE;
    static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer handle) noexcept { FindClose(handle); }
};

struct RegKeyTraits {
    using pointer = HKEY;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer handle) noexcept { RegCloseKey(handle); }
};

template <typename T> struct GdiObjectTraits {
    using pointer = T;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer handle) noexcept { DeleteObject(handle); }
};

struct MapViewTraits {
    using pointer = void*;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer view) noexcept { UnmapViewOfFile(view); }
};

// CreateFile results: INVALID_HANDLE_VALUE on failure.
using UniqueFile = UniqueHandle<FileHandleTraits>;
// Processes, threads, events, mutexes, mappings, tokens: null on failure.
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueModule = UniqueHandle<ModuleHandleTraits>;
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;
using UniqueRegKey = UniqueHandle<RegKeyTraits>;
template <typename T = HGDIOBJ> using UniqueGdiObject = UniqueHandle<GdiObjectTraits<T>>;
using UniqueMapView = UniqueHandle<MapViewTraits>;
