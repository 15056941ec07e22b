#pragma once

#include <curl/curl.h>

// Move-only owner of one libcurl handle. The traits type names the handle
// type and the function that cleans it up; null means no handle.
template <typename Traits> class UniqueCurlHandle {
public:
    using pointer = typename Traits::pointer;

    UniqueCurlHandle() noexcept = default;
    explicit UniqueCurlHandle(pointer handle) noexcept : handle_(handle) {}
    UniqueCurlHandle(UniqueCurlHandle&& other) noexcept : handle_(other.release()) {}
    UniqueCurlHandle& operator=(UniqueCurlHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueCurlHandle(const UniqueCurlHandle&) = delete;
    UniqueCurlHandle& operator=(const UniqueCurlHandle&) = delete;
    ~UniqueCurlHandle() { reset(); }

    pointer get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    pointer release() noexcept {
        pointer handle = handle_;
        handle_ = nullptr;
        return handle;
    }

    void reset(pointer handle = nullptr) noexcept {
        pointer old = handle_;
        handle_ = handle;
        if (old != nullptr)
            Traits::cleanup(old);
    }

private:
    pointer handle_ = nullptr;
};

// An easy handle still attached to a multi handle is detached by its cleanup.
struct CurlEasyTraits {
    using pointer = CURL*;
    static void cleanup(pointer handle) noexcept { curl_easy_cleanup(handle); }
};

// Detach the easy handles first: the cleanup leaves them to their owners.
struct CurlMultiTraits {
    using pointer = CURLM*;
    static void cleanup(pointer handle) noexcept { curl_multi_cleanup(handle); }
};

// Fails, and leaks the share, while an easy handle still uses it: those go first.
struct CurlShareTraits {
    using pointer = CURLSH*;
    static void cleanup(pointer handle) noexcept { curl_share_cleanup(handle); }
};

using UniqueCurlEasy = UniqueCurlHandle<CurlEasyTraits>;
using UniqueCurlMulti = UniqueCurlHandle<CurlMultiTraits>;
using UniqueCurlShare = UniqueCurlHandle<CurlShareTraits>;
