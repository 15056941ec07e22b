#pragma once

#include <windows.h>

// While it lives, the windows of one class of this program refuse their
// creation at WM_CREATE. The class is registered first, with a procedure that
// refuses that message and passes every other one to the window's own
// procedure (forward), so the window's object is attached at WM_NCCREATE and
// has its final message before CreateWindowExW returns. A class that
// superclasses a system class copies it (superClass), whose procedure needs
// its extra bytes. One at a time; the class is unregistered at the end, so the
// next window registers its own again.
class CreateRefusingClass {
public:
    CreateRefusingClass(HINSTANCE instance, const wchar_t* className, WNDPROC forward,
                        const wchar_t* superClass = nullptr)
        : instance_(instance), className_(className), forward_(forward) {
        // A window made earlier in this process left its own class behind.
        UnregisterClassW(className, instance);
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        if (superClass != nullptr && !GetClassInfoExW(nullptr, superClass, &windowClass))
            return;
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &CreateRefusingClass::Procedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = className;
        active_ = this;
        registered_ = RegisterClassExW(&windowClass) != 0;
    }
    ~CreateRefusingClass() {
        if (registered_)
            UnregisterClassW(className_, instance_);
        active_ = nullptr;
    }
    CreateRefusingClass(const CreateRefusingClass&) = delete;
    CreateRefusingClass& operator=(const CreateRefusingClass&) = delete;

    bool Registered() const { return registered_; }
    // The creations refused so far.
    int Refused() const { return refused_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (active_ == nullptr)
            return DefWindowProcW(window, message, wParam, lParam);
        if (message == WM_CREATE) {
            ++active_->refused_;
            return -1;
        }
        return active_->forward_(window, message, wParam, lParam);
    }

    static inline CreateRefusingClass* active_ = nullptr;
    HINSTANCE instance_;
    const wchar_t* className_;
    WNDPROC forward_;
    bool registered_ = false;
    int refused_ = 0;
};
