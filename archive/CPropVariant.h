#pragma once

#include "EngineInterfaces.h"

// A PROPVARIANT that frees what it holds. Only texts own memory among the
// types the library reads and writes.
class CPropVariant : public PROPVARIANT {
public:
    CPropVariant() {
        ZeroMemory(static_cast<PROPVARIANT*>(this), sizeof(PROPVARIANT));
        vt = VT_EMPTY;
    }
    ~CPropVariant() { Clear(); }
    CPropVariant(const CPropVariant&) = delete;
    CPropVariant& operator=(const CPropVariant&) = delete;

    void Clear() { ClearPropVariant(this); }

    // Empties any PROPVARIANT, freeing a text it holds.
    static void ClearPropVariant(PROPVARIANT* value) {
        if (value->vt == VT_BSTR)
            SysFreeString(value->bstrVal);
        ZeroMemory(value, sizeof(PROPVARIANT));
        value->vt = VT_EMPTY;
    }
};
