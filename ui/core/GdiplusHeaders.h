#pragma once

// The GDI+ headers use min and max unqualified, which NOMINMAX removes.
#include <windows.h>

#include <algorithm>

namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus

#include <objidl.h>
#include <gdiplus.h>
