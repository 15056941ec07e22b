#pragma once

#include <windows.h>

#include <string>

// String values under one root key. Results are Win32 error codes.
class CRegistryHelper {
public:
    explicit CRegistryHelper(HKEY root = HKEY_CURRENT_USER) : rootKey(root) {}

    // For REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ sets text (without a trailing
    // NUL) and type. A value of any other type leaves text untouched, sets
    // type to 0 and still succeeds.
    LONG ReadString(const std::wstring& subKey, const std::wstring& valueName, std::wstring& text,
                    DWORD& type) const;
    // Creates the sub-key when missing and stores the text as REG_SZ.
    LONG WriteString(const std::wstring& subKey, const std::wstring& valueName,
                     const std::wstring& text) const;

    HKEY rootKey;
};
