/*
 * Gives a FORMATETC copy its own target device in CoTaskMemAlloc memory, so the copy and the
 * source can each be freed alone; the other fields are copied by value.
 */
#include "FormatEtcCopy.h"

#include <cstring>

namespace SkinUI {

bool CopyFormatEtc(FORMATETC& copy, const FORMATETC& source) {
    copy = source;
    if (source.ptd == nullptr)
        return true;
    DWORD size = source.ptd->tdSize;
    copy.ptd = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(size));
    // On failure the other fields are already copied and ptd is null.
    if (copy.ptd == nullptr)
        return false;
    std::memcpy(copy.ptd, source.ptd, size);
    return true;
}

void FreeFormatEtc(FORMATETC& format) {
    if (format.ptd != nullptr) {
        CoTaskMemFree(format.ptd);
        format.ptd = nullptr;
    }
}

} // namespace SkinUI
