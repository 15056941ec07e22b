#pragma once

#include <windows.h>

#include <cwchar>

// Every heap of the process is consistent. Under WINEDEBUG=warn+heap freed
// blocks are filled and checked, so a write to freed memory shows here.
inline bool AllHeapsValid() {
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr))
            return false;
    }
    return true;
}

// Wine's heap checks (WINEDEBUG=warn+heap) hold freed blocks back for a
// while, so the bytes in use say nothing about leaks there.
inline bool HeapChecksOn() {
    wchar_t channels[256] = {};
    const DWORD room = sizeof(channels) / sizeof(channels[0]);
    DWORD length = GetEnvironmentVariableW(L"WINEDEBUG", channels, room);
    return length > 0 && length < room && wcsstr(channels, L"heap") != nullptr;
}

// The bytes in use in every heap of the process: what a loop leaks shows as
// growth between two readings (without the heap checks).
inline SIZE_T BusyHeapBytes() {
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    SIZE_T busy = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
                busy += entry.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return busy;
}
