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
