#pragma once

#include <windows.h>

// What the drag-and-drop tests share.
namespace drop_test {

// A format entry with no target device and every index.
inline FORMATETC Format(CLIPFORMAT cf, DWORD tymed, DWORD aspect = DVASPECT_CONTENT) {
    return FORMATETC{cf, nullptr, aspect, -1, tymed};
}

} // namespace drop_test
