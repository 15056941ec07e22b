#pragma once

#include <windows.h>

namespace SkinUI {

// Laid out as RECT, so it goes wherever a RECT is expected.
class CUIRect : public RECT {
public:
    CUIRect();
    CUIRect(const RECT& source);
    CUIRect(int leftEdge, int topEdge, int rightEdge, int bottomEdge);

    int GetWidth() const { return right - left; }
    int GetHeight() const { return bottom - top; }
    // Shrinks by dx on the left and the right, by dy on the top and the bottom.
    void Deflate(int dx, int dy);
    void Offset(int dx, int dy);
    void MoveToOrigin();
    // The bounding box of both; empty rectangles take part like any other.
    void Join(const RECT& other);
};

class CUIPoint : public POINT {
public:
    CUIPoint();
    CUIPoint(int xValue, int yValue);
};

} // namespace SkinUI
