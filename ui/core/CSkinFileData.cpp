/*
 * Reads whole skin files into C-heap buffers ending in an extra zero byte, from a plain path, a
 * module resource, the skin folder or the skin zip. ReadFromSkin chooses the zip when a zip name
 * is set and the folder otherwise, and ReadZipEntry uses a cached zip handle or opens the zip just
 * for one read. Every reader checks the size against maxBytes and allocates through Allocate, so
 * the limit, the terminator and the failure reasons are applied in one place. Each failure reports
 * its reason through the optional failure pointer via Fail.
 */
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

// Stores the reason when the caller asked for one and returns false, so each failure is a single
// return.
bool Fail(ESkinReadFailure reason, ESkinReadFailure* failure) {
    if (failure != nullptr)
        *failure = reason;
    return false;
}

bool ReadZipEntry(const wchar_t* name, DWORD maxBytes, TSkinBytes& bytes, ESkinReadFailure* failure) {
    HZIP zip = nullptr;
    bool opened = false;
    // A cached handle belongs to the paint manager and is not closed here.
    if (CPaintManagerUI::IsCachedResourceZip()) {
        zip = CPaintManagerUI::GetResourceZipHandle();
    } else {
        std::wstring zipPath =
            std::wstring(CPaintManagerUI::GetResourcePath()) + CPaintManagerUI::GetResourceZip();
        // The zip reader takes the password as a narrow string in the ANSI code page.
        std::unique_ptr<char[]> password(WideToMultiByte(CPaintManagerUI::GetResourceZipPassword(), CP_ACP));
        zip = ZipOpenFile(zipPath.c_str(), password.get());
        opened = zip != nullptr;
    }
    if (zip == nullptr)
        return Fail(ESkinReadFailure::kOpenZip, failure);
    // A zip opened for this read is closed on every path.
    std::unique_ptr<TZipHandle, DWORD (*)(HZIP)> closer(opened ? zip : nullptr, ZipClose);

    std::wstring entryName = name;
    for (wchar_t& ch : entryName) {
        if (ch == L'\\')
            ch = L'/';
    }
    int index = -1;
    TZipEntryInfo info{};
    if (ZipFindEntry(zip, entryName.c_str(), true, &index, &info) != kZipSuccess)
        return Fail(ESkinReadFailure::kNotInZip, failure);
    TSkinBytes read;
    // The entry's uncompressed size from the zip directory sets the buffer size and is checked
    // against maxBytes.
    if (!CSkinFileData::Allocate(info.uncompressedSize, maxBytes, entryName.c_str(), read, failure))
        return false;
    const DWORD result = ZipExtractToMemory(zip, index, read.data.get(), read.size);
    // "More data" still filled the buffer the directory asked for.
    if (result != kZipSuccess && result != kZipMoreData)
        return Fail(ESkinReadFailure::kUnzip, failure);
    bytes = std::move(read);
    return true;
}

} // namespace

bool CSkinFileData::Allocate(DWORD size, DWORD maxBytes, const wchar_t* what, TSkinBytes& bytes,
                             ESkinReadFailure* failure) {
    // An empty file or entry counts as a failed read.
    if (size == 0)
        return Fail(ESkinReadFailure::kEmpty, failure);
    if (size > maxBytes) {
        LOG_INFO(FormatWide(L"skin file %s: %lu bytes is more than the %lu allowed", what, size, maxBytes));
        return Fail(ESkinReadFailure::kTooLarge, failure);
    }
    TSkinBytes allocated;
    // One byte more than the data for the terminating zero.
    allocated.data.reset(static_cast<BYTE*>(std::malloc(static_cast<size_t>(size) + 1)));
    if (!allocated.data) {
        LOG_INFO(FormatWide(L"skin file %s: no memory for %lu bytes", what, size));
        return Fail(ESkinReadFailure::kNoMemory, failure);
    }
    // Example: a 10-byte file gets an 11-byte block whose byte 10 is 0, while size stays 10.
    allocated.data.get()[size] = 0;
    allocated.size = size;
    bytes = std::move(allocated);
    return true;
}

bool CSkinFileData::ReadFile(const wchar_t* path, DWORD maxBytes, TSkinBytes& bytes,
                             ESkinReadFailure* failure) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return Fail(ESkinReadFailure::kOpenFile, failure);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return Fail(ESkinReadFailure::kReadFile, failure);
    // Checked on the 64-bit size before the cast to DWORD, so a file larger than 4 GiB cannot pass
    // as a small one.
    if (size.QuadPart > maxBytes) {
        LOG_INFO(FormatWide(L"skin file %s: %I64d bytes is more than the %lu allowed", path, size.QuadPart,
                            maxBytes));
        return Fail(ESkinReadFailure::kTooLarge, failure);
    }
    TSkinBytes read;
    if (!Allocate(static_cast<DWORD>(size.QuadPart), maxBytes, path, read, failure))
        return false;
    DWORD done = 0;
    // A short read fails as a whole rather than returning part of the file.
    if (!::ReadFile(file.get(), read.data.get(), read.size, &done, nullptr) || done != read.size)
        return Fail(ESkinReadFailure::kReadFile, failure);
    bytes = std::move(read);
    return true;
}

bool CSkinFileData::ReadFromSkin(const wchar_t* name, DWORD maxBytes, TSkinBytes& bytes,
                                 ESkinReadFailure* failure) {
    if (name == nullptr)
        return Fail(ESkinReadFailure::kOpenFile, failure);
    // Once a zip is set, names are looked up only in the zip, never in the folder.
    if (CPaintManagerUI::GetResourceZip()[0] != L'\0')
        return ReadZipEntry(name, maxBytes, bytes, failure);
    std::wstring path = std::wstring(CPaintManagerUI::GetResourcePath()) + name;
    return ReadFile(path.c_str(), maxBytes, bytes, failure);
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
    // Resources report no failure reason; an empty one fails in Allocate.
    bool ok = data != nullptr && Allocate(size, maxBytes, L"resource", bytes);
    if (ok)
        std::memcpy(bytes.data.get(), data, size);
    FreeResource(loaded);
    return ok;
}

} // namespace SkinUI
