#pragma once

#include <windows.h>

#include <cstdlib>
#include <memory>

namespace SkinUI {

// Bytes of one skin file from the C heap: a failed allocation is a failed
// read, never the program-wide operator new's exception. A zero byte follows
// the size bytes, so a text can be read as one.
struct TSkinBytes {
    struct FreeDeleter {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<BYTE, FreeDeleter> data;
    DWORD size = 0;
};

// Why a read failed, for callers that report it in their own words.
enum class ESkinReadFailure {
    kNone,
    kOpenFile,
    kEmpty,
    kTooLarge,
    kReadFile,
    kOpenZip,
    kNotInZip,
    kUnzip,
    kNoMemory,
};

// Reads whole skin files, the one reader of the XML, image and font loaders:
// from the skin folder, or from the skin zip once one is set, or from a plain
// path. Each read refuses files larger than maxBytes before allocating.
class CSkinFileData {
public:
    // The skin folder's file, or the skin zip's entry (backslashes read as
    // slashes, case ignored).
    static bool ReadFromSkin(const wchar_t* name, DWORD maxBytes, TSkinBytes& bytes,
                             ESkinReadFailure* failure = nullptr);
    // The file at path; all of it, or nothing.
    static bool ReadFile(const wchar_t* path, DWORD maxBytes, TSkinBytes& bytes,
                         ESkinReadFailure* failure = nullptr);
    // A resource of the module, copied.
    static bool ReadResource(HMODULE module, const wchar_t* name, const wchar_t* type, DWORD maxBytes,
                             TSkinBytes& bytes);
    static bool Allocate(DWORD size, DWORD maxBytes, const wchar_t* what, TSkinBytes& bytes,
                         ESkinReadFailure* failure = nullptr);
};

} // namespace SkinUI
