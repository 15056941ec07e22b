#pragma once

#include <windows.h>

namespace SkinUI {

// Moves the dragged edge of a layout's span [nearEdge, farEdge] along one
// axis by delta, as the pointer at `pointer` drags a separator of `separator`
// pixels (negative: the separator sits at the near edge). The span keeps
// within minSize and maxSize. False when the edge does not move: the pointer
// has not reached the strip yet, or the span is already at its limit.
bool DragSpanEdge(LONG& nearEdge, LONG& farEdge, int pointer, int delta, int separator, int minSize,
                  int maxSize);

} // namespace SkinUI
