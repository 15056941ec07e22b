#pragma once

#include <windows.h>

namespace SkinUI {

// Narrows a dc's clip for one piece of painting and gives the former clip back
// when it leaves scope, so no early return can leak a clip.
class CClipGuard {
public:
    CClipGuard() = default;
    ~CClipGuard();
    CClipGuard(const CClipGuard&) = delete;
    CClipGuard& operator=(const CClipGuard&) = delete;

    static void ClipToRect(HDC dc, RECT rect, CClipGuard& guard);
    static void ClipToRoundRect(HDC dc, RECT rect, int cornerWidth, int cornerHeight, CClipGuard& guard);
    static void RestoreOldClip(HDC dc, CClipGuard& guard);
    static void ReapplyClip(HDC dc, CClipGuard& guard);

    RECT rect{};
    HDC dc = nullptr;
    HRGN region = nullptr;
    // The clip box that was current: a non-rectangular clip comes back as its
    // bounding rectangle.
    HRGN oldRegion = nullptr;

private:
    static void Begin(HDC dc, const RECT& rect, CClipGuard& guard);
    void Release();
};

} // namespace SkinUI
