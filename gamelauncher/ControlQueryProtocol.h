#pragma once

#include <windows.h>

// How the test driver asks a test build's launcher window about its controls.
//
// The driver sends the registered message kControlQueryMessageName to the
// window with wParam its own window (the reply's receiver) and lParam a
// cookie. The window answers by sending that window WM_COPYDATA with its own
// handle as wParam, dwData the cookie and the UTF-8 JSON below as data, then
// returns kControlQueryAnswered. A build for players returns 0 and sends
// nothing.
//
// {"window": handle, "class": "...", "title": "...", "visible": bool,
//  "iconic": bool, "firstPaint": FILETIME of the first WM_PAINT as a 64-bit
//  number (0 before it), "firstPaintDone": the same when that paint was
//  done, its pixels drawn (0 before then; told by the main window only),
//  "controls": [{"name", "class", "visible" (the
//  control's own answer), "effectiveVisible" (it, every container above it
//  and the window are visible), "enabled", "text", "rect": [l, t, r, b] in
//  client coordinates, "screenRect": the same on the screen}, ...]}
//  listing every control that has a name, containers before their children.
constexpr const wchar_t* kControlQueryMessageName = L"Veltharion.TestControlQuery";
constexpr LRESULT kControlQueryAnswered = 0x5154; // "QT"
