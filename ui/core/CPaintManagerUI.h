#pragma once

#include "CWideString.h"
#include "CZipReader.h"

#include <windows.h>

namespace SkinUI {

class CPaintManagerUI {
public:
    // Process-wide resource settings: where the loaders find the skin.
    static void SetInstance(HINSTANCE instance);
    static HINSTANCE GetInstance();
    // The module that holds the resources: the instance, as nothing sets another.
    static HINSTANCE GetResourceDll();

    // A non-empty path gets a backslash unless it ends in one or in a slash.
    static void SetResourcePath(const wchar_t* path);
    static const wchar_t* GetResourcePath();

    // Opens the skin zip held in memory; the buffer is not copied and must
    // outlive the process's use of it. Only the first call counts.
    static void SetResourceZip(const void* buffer, unsigned int size, const wchar_t* password = nullptr);
    static const wchar_t* GetResourceZip();
    static const wchar_t* GetResourceZipPassword();
    static HZIP GetResourceZipHandle();
    static bool IsCachedResourceZip();

private:
    static HINSTANCE instance_;
    static HINSTANCE resourceModule_;
    static CWideString resourcePath_;
    static CWideString resourceZip_;
    static CWideString resourceZipPassword_;
    static HZIP resourceZipHandle_;
    static bool cachedResourceZip_;
};

} // namespace SkinUI
