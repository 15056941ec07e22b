#pragma once

#include <windows.h>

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
