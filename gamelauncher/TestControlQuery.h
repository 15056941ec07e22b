#pragma once

#include <windows.h>

namespace SkinUI {
class CPaintManagerUI;
}

// Test builds answer the test driver's question about a window's named
// controls (visibility, text, rectangle); other builds answer nothing.
// Every launcher window calls this first in its HandleMessage and returns
// result when it answers true.
bool AnswerControlQuery(SkinUI::CPaintManagerUI& paintManager, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT& result);

// A window whose first paint the start-up is timed by calls this once its
// WM_PAINT is handled; the query tells that time as well.
void NoteFirstPaintDone(HWND window);
