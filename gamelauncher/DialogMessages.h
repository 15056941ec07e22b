#pragma once

#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "TestControlQuery.h"

#include <windows.h>

// What the launcher's modal dialogs share in their message handling and
// their look-up of named controls.

// The dialogs' own answers before the window base: a test build's control
// query, and a double click on the caption strip, which must neither
// maximise nor restore a dialog. True when result is the answer.
inline bool AnswerDialogMessage(SkinUI::CPaintManagerUI& manager, UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT& result) {
    if (AnswerControlQuery(manager, message, wParam, lParam, result))
        return true;
    if (message != WM_NCLBUTTONDBLCLK)
        return false;
    result = 0;
    return true;
}

// The named control when it offers the interface kind; null otherwise.
template <typename T>
T* FindDialogControl(SkinUI::CPaintManagerUI& manager, const wchar_t* name, const wchar_t* kind) {
    SkinUI::CControlUI* control = manager.FindControl(name);
    return control != nullptr ? static_cast<T*>(control->GetInterface(kind)) : nullptr;
}
