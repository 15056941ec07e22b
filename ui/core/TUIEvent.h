#pragma once

#include <windows.h>

namespace SkinUI {

class CControlUI;

// Kinds of TUIEvent the framework core sends.
enum EUIEventKind : int {
    kEventKeyDown = 3,
    kEventKeyUp = 4,
    kEventChar = 5,
    kEventSysKey = 6,
    kEventMouseMove = 9,
    kEventMouseLeave = 10,
    kEventMouseEnter = 11,
    kEventMouseHover = 12,
    kEventButtonDown = 13,
    kEventButtonUp = 14,
    kEventRButtonDown = 15,
    kEventRButtonUp = 16,
    kEventMButtonDown = 17,
    kEventMButtonUp = 18,
    kEventDblClick = 19,
    kEventContextMenu = 20,
    kEventScrollWheel = 21,
    kEventKillFocus = 23,
    kEventSetFocus = 24,
    kEventWindowSize = 25,
    kEventSetCursor = 26,
    kEventTimer = 27,
};

// Key state bits of CPaintManagerUI::MapKeyState.
enum : WORD {
    kKeyStateLButton = 0x01,
    kKeyStateRButton = 0x02,
    kKeyStateShift = 0x04,
    kKeyStateControl = 0x08,
    kKeyStateAlt = 0x20,
};

// One event for one control, built on the stack for the call.
struct TUIEvent {
    int type = 0;
    CControlUI* sender = nullptr;
    DWORD timestamp = 0;
    POINT mouse = {0, 0};
    WORD key = 0;
    WORD keyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

} // namespace SkinUI
