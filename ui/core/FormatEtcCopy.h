#pragma once

#include <windows.h>
#include <objidl.h>

namespace SkinUI {

// A FORMATETC may point to a target device that belongs to whoever filled it;
// a kept or handed-out copy needs its own (freed with CoTaskMemFree, as COM
// callers of IEnumFORMATETC::Next expect).
bool CopyFormatEtc(FORMATETC& copy, const FORMATETC& source);
void FreeFormatEtc(FORMATETC& format);

} // namespace SkinUI
