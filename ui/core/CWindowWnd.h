#pragma once

#include <windows.h>

namespace SkinUI {

struct TObjectSlot;

// A native window and its message handler. Derived classes name the window
// class and handle messages; the object outlives its window, and may delete
// itself in OnFinalMessage, the last call it receives from the window.
class CWindowWnd {
public:
    CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    virtual const wchar_t* GetWindowClassName() const = 0;
    // Non-null: the window is a superclass of that existing class.
    virtual const wchar_t* GetSuperClassName() const;
    virtual UINT GetClassStyle() const;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND window);

    HWND GetHWND() const { return window_; }

    // Null when no window was made. A window refused during its creation has
    // had its final message by then, which may have deleted this object: the
    // caller goes by the handle returned, not by the object.
    HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int width,
                int height, HMENU menu = nullptr);
    HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, const RECT& rc,
                HMENU menu = nullptr);
    HWND Subclass(HWND window);
    void Unsubclass();

    void ShowWindow(bool show = true, bool takeFocus = true);
    // Runs until the window is gone; the result is the code given to Close.
    UINT ShowModal();
    void Close(UINT result);
    void CenterWindow();
    void SetIcon(UINT resourceId);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Not virtual: a class deleted through a base pointer declares its own.
    ~CWindowWnd() = default;

    // Both window procedures in one: slot says where the window keeps its
    // object.
    static LRESULT Route(const TObjectSlot& slot, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnNcDestroy(const TObjectSlot& slot, HWND window, WPARAM wParam, LPARAM lParam);

    bool RegisterWindowClass();
    bool RegisterSuperclass();

    HWND window_ = nullptr;
    WNDPROC previousProc_;
    bool subclassed_ = false;
};

} // namespace SkinUI
