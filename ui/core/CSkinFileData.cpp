#include "CSkinFileData.h"

#include <cstring>
#include <string>

#include "CLogger.h"
#include "CPaintManagerUI.h"
#include "TextUtils.h"
#include "UniqueHandle.h"
#include "CZipReader.h"

namespace SkinUI {

namespace {

using UniqueFile = UniqueHandle<FileHandleTraits>;

bool ReadZipEntry(const wchar_t* name, DWORD maxBytes, TSkinBytes& bytes) {
    HZIP zip = nullptr;
    bool opened = false;
    if (CPaintManagerUI::IsCachedResourceZip()) {
        zip = CPaintManagerUI::GetResourceZipHandle();
    } else {
        std::wstring zipPath =
            std::wstring(CPaintManagerUI::GetResourcePath()) + CPaintManagerUI::GetResourceZip();
        char* password = WideToMultiByte(CPaintManagerUI::GetResourceZipPassword(), CP_ACP);
        zip = ZipOpenFile(zipPath.c_str(), password);
        delete[] password;
        opened = zip != nullptr;
    }
    if (zip == nullptr)
        return false;

    std::wstring entryName = name;
    for (wchar_t& ch : entryName) {
        if (ch == L'\\')
            ch = L'/';
    }
    bool ok = false;
    int index = -1;
    TZipEntryInfo info{};
    if (ZipFindEntry(zip, entryName.c_str(), true, &index, &info) == 0 &&
        CSkinFileData::Allocate(info.uncompressedSize, maxBytes, entryName.c_str(), bytes)) {
        unsigned result = ZipExtractToMemory(zip, index, bytes.data.get(), bytes.size);
        // "More data" still filled the buffer the directory asked for.
        ok = result == 0 || result == kZipMoreData;
        if (!ok)
            bytes = TSkinBytes();
    }
    if (opened)
        ZipClose(zip);
    return ok;
}

} // namespace

bool CSkinFileData::Allocate(DWORD size, DWORD maxBytes, const wchar_t* what, TSkinBytes& bytes) {
    if (size == 0)
        return false;
    if (size > maxBytes) {
        LOG_INFO(FormatWide(L"skin file %s: %lu bytes is more than the %lu allowed", what, size, maxBytes));
        return false;
    }
    TSkinBytes allocated;
    allocated.data.reset(static_cast<BYTE*>(std::malloc(size)));
    if (!allocated.data) {
        LOG_INFO(FormatWide(L"skin file %s: no memory for %lu bytes", what, size));
        return false;
    }
    allocated.size = size;
    bytes = std::move(allocated);
    return true;
}

bool CSkinFileData::ReadFile(const wchar_t* path, DWORD maxBytes, TSkinBytes& bytes) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return false;
    if (size.QuadPart > maxBytes) {
        LOG_INFO(FormatWide(L"skin file %s: %I64d bytes is more than the %lu allowed", path, size.QuadPart,
                            maxBytes));
        return false;
    }
    TSkinBytes read;
    if (!Allocate(static_cast<DWORD>(size.QuadPart), maxBytes, path, read))
        return false;
    DWORD done = 0;
    if (!::ReadFile(file.get(), read.data.get(), read.size, &done, nullptr) || done != read.size)
        return false;
    bytes = std::move(read);
    return true;
}

bool CSkinFileData::ReadFromSkin(const wchar_t* name, DWORD maxBytes, TSkinBytes& bytes) {
    if (CPaintManagerUI::GetResourceZip()[0] != L'\0')
        return ReadZipEntry(name, maxBytes, bytes);
    std::wstring path = std::wstring(CPaintManagerUI::GetResourcePath()) + name;
    return ReadFile(path.c_str(), maxBytes, bytes);
}

bool CSkinFileData::ReadResource(HMODULE module, const wchar_t* name, const wchar_t* type, DWORD maxBytes,
                                 TSkinBytes& bytes) {
    HRSRC resource = FindResourceW(module, name, type);
    if (resource == nullptr)
        return false;
    HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr)
        return false;
    DWORD size = SizeofResource(module, resource);
    const void* data = LockResource(loaded);
    bool ok = data != nullptr && Allocate(size, maxBytes, L"resource", bytes);
    if (ok)
        std::memcpy(bytes.data.get(), data, size);
    FreeResource(loaded);
    return ok;
}

} // namespace SkinUI
