#pragma once

#include <windows.h>
#include <oleidl.h>

#include <cwchar>

// What the test ActiveX control module (axtest_control.dll) is told and what
// it records, shared by the module and the tests that host it. The module
// keeps one instance; the tests reach it through AxTestGetState.

// {5C2E1A40-7B1D-4E55-9A0C-3D6E8F10A001}
static const CLSID kAxTestControlClsid = {
    0x5c2e1a40, 0x7b1d, 0x4e55, {0x9a, 0x0c, 0x3d, 0x6e, 0x8f, 0x10, 0xa0, 0x01}};

struct AxTestConfig {
    DWORD miscStatus;
    // The object asks to be activated windowless when the site allows it.
    BOOL windowless;
    BOOL failInitNew;
    // Where the object answers HITRESULT_HIT, in the paint window.
    RECT hitArea;
    // What Draw paints over its bounds.
    COLORREF color;
};

struct AxTestState {
    AxTestConfig config;
    // Every call the object received or made on the host, ';'-separated.
    wchar_t calls[8192];
    LONG liveObjects;
    // References on the objects the module made, all counted together.
    LONG references;
    // References the objects hold on host objects (site, frame, sinks).
    LONG hostReferences;
    SIZEL extent;
    RECT objectRect;
    // From the site's frame information during activation.
    UINT frameInfoSize;
    HWND frameWindow;
    UINT accelEntries;
    // The event sink a browser object was given through Advise.
    IDispatch* eventSink;
    // What the fake document was given by SetUIHandler.
    void* uiHandler;
};

using AxTestGetStateProc = AxTestState*(WINAPI*)();

inline void AxTestLog(AxTestState* state, const wchar_t* entry) {
    size_t used = wcslen(state->calls);
    size_t room = sizeof(state->calls) / sizeof(state->calls[0]) - used;
    if (used != 0 && room > 1) {
        wcscat(state->calls, L";");
        --room;
    }
    wcsncat(state->calls, entry, room - 1);
}
