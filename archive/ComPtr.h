#pragma once

#include <windows.h>

// Owner of one reference to a COM-style object.
template <typename T> class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes a new reference on the object.
    explicit ComPtr(T* object) noexcept : object_(object) {
        if (object_)
            object_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(other.Detach()) {}
    ComPtr& operator=(ComPtr other) noexcept {
        T* old = object_;
        object_ = other.object_;
        other.object_ = old;
        return *this;
    }
    ~ComPtr() { Release(); }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    void Release() noexcept {
        T* old = object_;
        object_ = nullptr;
        if (old)
            old->Release();
    }

    T* Detach() noexcept {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

    // For calls that hand back an object with a reference already taken.
    T** Put() noexcept {
        Release();
        return &object_;
    }

private:
    T* object_ = nullptr;
};
