/*
 * Moves the near or the far edge of a span as a separator is dragged, and keeps the span within
 * its size limits.
 */
#include "SeparatorDrag.h"

namespace SkinUI {

bool DragSpanEdge(LONG& nearEdge, LONG& farEdge, int pointer, int delta, int separator, int minSize,
                  int maxSize) {
    const LONG oldSize = farEdge - nearEdge;
    if (separator < 0) {
        // The strip runs from nearEdge to nearEdge - separator. The edge follows only once the
        // pointer is over the strip in the direction of the move.
        if ((delta > 0 && pointer < nearEdge) || (delta < 0 && pointer > nearEdge - separator))
            return false;
        nearEdge += delta;
        if (farEdge - nearEdge <= minSize) {
            if (oldSize <= minSize)
                return false;
            // With farEdge 300, nearEdge 100, minSize 50 and delta 180, nearEdge would reach 280;
            // it is held at 250.
            nearEdge = farEdge - minSize;
        }
        if (farEdge - nearEdge >= maxSize) {
            if (oldSize >= maxSize)
                return false;
            nearEdge = farEdge - maxSize;
        }
        return true;
    }
    if ((delta > 0 && pointer < farEdge - separator) || (delta < 0 && pointer > farEdge))
        return false;
    farEdge += delta;
    if (farEdge - nearEdge <= minSize) {
        if (oldSize <= minSize)
            return false;
        farEdge = nearEdge + minSize;
    }
    if (farEdge - nearEdge >= maxSize) {
        if (oldSize >= maxSize)
            return false;
        farEdge = nearEdge + maxSize;
    }
    return true;
}

} // namespace SkinUI
