/*
 * Narrows a device context's clip with a rectangle or rounded-rectangle region and remembers the
 * previous clip box, so the guard's destructor can select it back. Painting rectangles are
 * logical, and both regions are built in device units. Release frees both regions, so one guard
 * object can be reused for a second clip.
 */
#include "CClipGuard.h"

namespace SkinUI {

namespace {

// Clip regions are in device units; the rectangles painters hand over are
// logical.
RECT ToDevice(HDC dc, RECT rect) {
    // The two POINTs of the RECT are mapped together: top-left, then bottom-right.
    LPtoDP(dc, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

} // namespace

CClipGuard::~CClipGuard() {
    // A guard that never clipped has no dc and restores nothing.
    if (dc != nullptr)
        SelectClipRgn(dc, oldRegion);
    Release();
}

void CClipGuard::Release() {
    if (region != nullptr)
        DeleteObject(region);
    if (oldRegion != nullptr)
        DeleteObject(oldRegion);
    region = nullptr;
    oldRegion = nullptr;
    dc = nullptr;
}

void CClipGuard::Begin(HDC dc, const RECT& rect, CClipGuard& guard) {
    // A guard used twice restores nothing of its first use.
    guard.Release();
    RECT box{};
    // GetClipBox reports logical units, so the box is mapped to device units before becoming a
    // region.
    GetClipBox(dc, &box);
    box = ToDevice(dc, box);
    guard.oldRegion = CreateRectRgnIndirect(&box);
    guard.rect = rect;
    guard.dc = dc;
}

void CClipGuard::ClipToRect(HDC dc, RECT rect, CClipGuard& guard) {
    Begin(dc, rect, guard);
    RECT device = ToDevice(dc, rect);
    guard.region = CreateRectRgnIndirect(&device);
    // RGN_AND intersects with the clip already in place, so nested guards only ever narrow it.
    ExtSelectClipRgn(dc, guard.region, RGN_AND);
}

void CClipGuard::ClipToRoundRect(HDC dc, RECT rect, int cornerWidth, int cornerHeight, CClipGuard& guard) {
    Begin(dc, rect, guard);
    RECT device = ToDevice(dc, rect);
    guard.region = CreateRectRgnIndirect(&device);
    // The round region is grown by one pixel to the right and bottom, then ANDed with the exact
    // rectangle. The corners are rounded, but nothing reaches past the rectangle.
    HRGN round = CreateRoundRectRgn(device.left, device.top, device.right + 1, device.bottom + 1, cornerWidth,
                                    cornerHeight);
    CombineRgn(guard.region, guard.region, round, RGN_AND);
    DeleteObject(round);
    ExtSelectClipRgn(dc, guard.region, RGN_AND);
}

void CClipGuard::RestoreOldClip(HDC dc, CClipGuard& guard) {
    // The guard keeps its regions, and its destructor restores the old clip again.
    SelectClipRgn(dc, guard.oldRegion);
}

void CClipGuard::ReapplyClip(HDC dc, CClipGuard& guard) {
    // Replaces the whole clip with this guard's region rather than intersecting with it.
    SelectClipRgn(dc, guard.region);
}

} // namespace SkinUI
