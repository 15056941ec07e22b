/*
 * Wraps the Win32 RECT and POINT structs with zeroing and field-by-field constructors. The
 * rectangle edits pass the object itself to InflateRect and OffsetRect, which works because
 * CUIRect derives from RECT.
 */
#include "CUIRect.h"

#include <algorithm>

namespace SkinUI {

CUIRect::CUIRect() {
    left = top = right = bottom = 0;
}

CUIRect::CUIRect(const RECT& source) {
    left = source.left;
    top = source.top;
    right = source.right;
    bottom = source.bottom;
}

CUIRect::CUIRect(int leftEdge, int topEdge, int rightEdge, int bottomEdge) {
    left = leftEdge;
    top = topEdge;
    right = rightEdge;
    bottom = bottomEdge;
}

void CUIRect::Deflate(int dx, int dy) {
    ::InflateRect(this, -dx, -dy);
}

void CUIRect::Offset(int dx, int dy) {
    ::OffsetRect(this, dx, dy);
}

// Shifts by minus the top-left corner so the size is kept: {10, 20, 50, 60} becomes {0, 0, 40,
// 40}.
void CUIRect::MoveToOrigin() {
    ::OffsetRect(this, -left, -top);
}

// Widens each edge to the outer one, e.g. {0, 0, 10, 10} joined with {5, -5, 20, 8} gives {0, -5,
// 20, 10}.
void CUIRect::Join(const RECT& other) {
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}

CUIPoint::CUIPoint() {
    x = 0;
    y = 0;
}

CUIPoint::CUIPoint(int xValue, int yValue) {
    x = xValue;
    y = yValue;
}

} // namespace SkinUI
