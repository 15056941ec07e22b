#pragma once

#include <windows.h>

// A window's client area as GDI shows it, copied into a 32-bit DIB.
class WindowPixels {
public:
    explicit WindowPixels(HWND window);
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    // 0xRRGGBB.
    DWORD At(int x, int y) const { return pixels_[y * client_.right + x] & 0xFFFFFF; }
    HBITMAP Dib() const { return dib_; }

private:
    RECT client_ = {};
    HBITMAP dib_ = nullptr;
    const DWORD* pixels_ = nullptr;
};
