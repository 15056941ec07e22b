#pragma once

#include <windows.h>

namespace SkinUI {

// Functions the framework takes from system DLLs at run time because a system
// may lack them; each caller has a fallback. Tests replace what a look-up
// gives to exercise those fallbacks.
class CSystemEntryPoints {
public:
    using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF,
                                                BLENDFUNCTION*, DWORD);
    using UpdateLayeredWindowIndirectFn = BOOL(WINAPI*)(HWND, const UPDATELAYEREDWINDOWINFO*);
    using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    using AlphaBlendFn = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
    using GradientFillFn = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

    enum EEntry {
        kUpdateLayeredWindow,
        kUpdateLayeredWindowIndirect,
        kSetLayeredWindowAttributes,
        kAlphaBlend,
        kGradientFill,
        kEntryCount
    };

    // From User32.dll.
    static UpdateLayeredWindowFn UpdateLayeredWindow();
    // Takes a dirty rectangle, so a repaint hands over only what changed.
    static UpdateLayeredWindowIndirectFn UpdateLayeredWindowIndirect();
    static SetLayeredWindowAttributesFn SetLayeredWindowAttributes();
    // From the msimg32.dll the paint manager keeps loaded; null before that.
    static AlphaBlendFn AlphaBlend();
    static GradientFillFn GradientFill();

    // Tests only: the look-up of entry gives function (null: missing) until
    // Restore.
    static void Replace(EEntry entry, FARPROC function);
    static void Restore(EEntry entry);
};

} // namespace SkinUI
