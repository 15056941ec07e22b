/*
 * Copies a window's client area once, at construction, into a top-down 32-bit DIB section, which
 * the object owns and deletes on destruction. At reads pixels straight from that section's memory,
 * and Dib hands out the same bitmap.
 */
#include "WindowPixels.h"

WindowPixels::WindowPixels(HWND window) {
    GetClientRect(window, &client_);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client_.right;
    // A negative height makes row 0 the top line, so At can index y * width + x.
    info.bmiHeader.biHeight = -client_.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC windowDC = GetDC(window);
    HDC memoryDC = CreateCompatibleDC(windowDC);
    void* bits = nullptr;
    dib_ = CreateDIBSection(windowDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memoryDC, dib_);
    BitBlt(memoryDC, 0, 0, client_.right, client_.bottom, windowDC, 0, 0, SRCCOPY);
    SelectObject(memoryDC, old);
    DeleteDC(memoryDC);
    ReleaseDC(window, windowDC);
    pixels_ = static_cast<const DWORD*>(bits);
}

WindowPixels::~WindowPixels() {
    DeleteObject(dib_);
}
