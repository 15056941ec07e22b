/*
 * Reads and writes string values beneath rootKey. Each call opens its own key handle, which
 * UniqueRegKey closes on every return, and passes Win32 codes back unchanged.
 */
#include "CRegistryHelper.h"

#include "UniqueHandle.h"

#include <vector>

namespace {

// The byte size offered to the first query; a larger value is read a second time at the size the
// system reports.
const DWORD kFirstQueryBytes = 260;

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

} // namespace

LONG CRegistryHelper::ReadString(const std::wstring& subKey, const std::wstring& valueName,
                                 std::wstring& text, DWORD& type) const {
    UniqueRegKey key;
    LONG result = RegOpenKeyExW(rootKey, subKey.c_str(), 0, KEY_READ, key.put());
    if (result != ERROR_SUCCESS)
        return result;

    // wchar_t storage keeps the string data aligned.
    std::vector<wchar_t> buffer(kFirstQueryBytes);
    DWORD valueType = REG_NONE;
    DWORD bytes = kFirstQueryBytes;
    result = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &valueType,
                              reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    // On ERROR_MORE_DATA, bytes holds the size the value needs, and the second query reads into a
    // buffer at least that large.
    if (result == ERROR_MORE_DATA) {
        buffer.assign(bytes, L'\0');
        result = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &valueType,
                                  reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    }
    if (result != ERROR_SUCCESS)
        return result;

    if (!IsStringType(valueType)) {
        type = 0;
        return ERROR_SUCCESS;
    }
    // Strings are usually stored with their terminating NUL, but nothing
    // forces a writer to include it: drop it only when it is there.
    size_t count = bytes / sizeof(wchar_t);
    // "abc" stored with its NUL is 8 bytes, which is 4 characters, and reads back as 3. A
    // REG_MULTI_SZ loses only its last NUL and keeps the separators inside it.
    if (count > 0 && buffer[count - 1] == L'\0')
        --count;
    text.assign(buffer.data(), count);
    type = valueType;
    return ERROR_SUCCESS;
}

LONG CRegistryHelper::WriteString(const std::wstring& subKey, const std::wstring& valueName,
                                  const std::wstring& text) const {
    UniqueRegKey key;
    LONG result = RegCreateKeyExW(rootKey, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, key.put(), nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    // The size counts the terminating NUL, so "abc" is stored as 8 bytes.
    DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}
