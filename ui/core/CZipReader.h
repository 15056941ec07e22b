#pragma once

#include <windows.h>

#include <memory>
#include <set>
#include <string>

#include "ZipArchive.h"

// The skin zip reader: a handle-based interface over one open ZIP archive
// (in memory or in a file) that finds entries by name and extracts them.
namespace SkinUI {

// Result codes of the public operations.
enum : DWORD {
    kZipSuccess = 0,
    kZipNoFile = 0x200,
    kZipWriteFailed = 0x400,
    kZipNotFound = 0x500,
    kZipMoreData = 0x600,
    kZipHeaderMismatch = 0x700,
    kZipExtraUnreadable = 0x800,
    kZipWrongPassword = 0x1000,
    kZipBadArgument = 0x10000,
    kZipNotReader = 0x80000,
    kZipAlreadyOpen = 0x1000000,
    kZipNoPosition = 0x2000000,
    kZipDataFailed = 0x5000000,
};

// What ZipFindEntry reports about an entry.
struct TZipEntryInfo {
    int index;
    wchar_t name[MAX_PATH];
    DWORD attributes;
    FILETIME accessTime;
    FILETIME creationTime;
    FILETIME modificationTime;
    DWORD compressedSize;
    DWORD uncompressedSize;
};

class CZipReader {
public:
    enum SourceKind { kSourceMemory, kSourceFileName, kSourceFileHandle };
    enum ExtractMode { kExtractMemory = 1, kExtractFileHandle = 2, kExtractFilePath = 3 };

    // The password is copied; null means none.
    explicit CZipReader(const char* password);
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    // source: the bytes (memory), a UTF-16 path (file name) or a HANDLE
    // positioned at the archive's start (file handle); length for memory only.
    DWORD Open(const void* source, unsigned int length, SourceKind kind);
    DWORD FindEntry(const wchar_t* name, bool ignoreCase, int* index, TZipEntryInfo* info);
    DWORD GetEntryInfo(int index, TZipEntryInfo* info);
    // Memory: target is the buffer and size its length; a call that fills the
    // buffer gives kZipMoreData, and the next call with the same index goes on.
    // File handle: target is a HANDLE. File path: target is a UTF-16 path,
    // relative ones placed below the folder that was current at Open; a path
    // naming a device or a stream, climbing with "..", or naming a file this
    // reader wrote before under another spelling is refused with kZipNoFile.
    DWORD Extract(int index, const void* target, unsigned int size, int mode);
    DWORD Close();

private:
    DWORD ExtractToMemory(int index, void* buffer, unsigned int size);
    DWORD ExtractToFile(int index, const void* target, int mode);
    DWORD CopyEntryToFile(HANDLE file, const TZipEntryInfo& info);
    void CloseOpenEntry();

    std::unique_ptr<TZipArchive> archive_;
    int openEntry_ = -1;
    TZipEntryInfo cachedInfo_{};
    int cachedIndex_ = -1;
    std::unique_ptr<char[]> password_;
    std::unique_ptr<unsigned char[]> copyBuffer_;
    std::wstring extractionRoot_;
    // The files written so far, as the file system compares names.
    std::set<std::wstring> extractedFiles_;
};

struct TZipHandle {
    int kind;
    CZipReader* reader;
};
using HZIP = TZipHandle*;

constexpr int kZipHandleReader = 1;

HZIP ZipCreateReader(const void* source, unsigned int length, CZipReader::SourceKind kind,
                     const char* password);
HZIP ZipOpenMemory(const void* data, unsigned int length, const char* password);
HZIP ZipOpenFile(const wchar_t* fileName, const char* password);
DWORD ZipFindEntry(HZIP zip, const wchar_t* name, bool ignoreCase, int* index, TZipEntryInfo* info);
DWORD ZipExtractToMemory(HZIP zip, int index, void* buffer, unsigned int size);
DWORD ZipClose(HZIP zip);

// A new zero-terminated copy of the text in the code page, freed by the
// caller with delete[]; null for a null text or when memory runs out.
char* WideToMultiByte(const wchar_t* text, UINT codePage);

// An entry name made safe to use below a folder: no drive, no leading
// separator, nothing that climbs out with "..".
std::wstring ZipCleanEntryName(std::wstring name);

// Creates every folder of the path up to its last separator.
void ZipEnsureFolders(const std::wstring& path);

} // namespace SkinUI
