/*
 * Reads entries from a zip archive that is held in memory, named by a file path, or read from an
 * already open file handle, using the ZipArchive and ZipSource functions. After Open, a CZipReader
 * owns the archive. FindEntry, GetEntryInfo and Extract all move the archive's current entry. The
 * reader tracks at most one entry opened for streaming and caches the info of the last entry it
 * looked up. Extraction to memory can take several calls, returning kZipMoreData until the entry
 * ends, while extraction to a path checks the target, roots relative paths at the folder captured
 * by Open, and refuses a second write to the same file.
 */
#include "CZipReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CLogger.h"
#include "ItemPathCheck.h"
#include "TextUtils.h"

namespace SkinUI {

namespace {

// Stored names are compared in a buffer of this size; longer ones cannot match.
constexpr uint32_t kNameBufferSize = 256;
constexpr uint16_t kUnixExtraTimeTag = 0x5455; // "UT"
// These constants give the Unix epoch in FILETIME ticks; a FILETIME counts 100-nanosecond
// intervals, so there are ten million ticks per second.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

FILETIME FileTimeFromUnix(uint32_t seconds) {
    // The seconds value is promoted to 64 bits before the multiply, so it cannot overflow; for
    // example, seconds = 1 gives the epoch plus 10000000 ticks.
    uint64_t ticks = kUnixEpochAsFileTime + seconds * kFileTimeTicksPerSecond;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

DWORD AttributesOf(const TZipCentralRecord& record) {
    const unsigned host = record.versionMadeBy >> 8;
    // For these host codes the low bits already hold Windows attribute flags, and only five of
    // those flags are kept.
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        return record.externalAttributes &
               (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
    }
    // Unix-style hosts keep the mode in the high half.
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    // This bit of the stored mode marks a directory.
    if (record.externalAttributes & 0x40000000)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // When this mode bit is clear, the file is reported as read-only; every file from this branch
    // also carries the archive flag.
    if (!(record.externalAttributes & 0x00800000))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// Applies the "UT" block of a local extra field, where present.
void ApplyUnixTimes(const unsigned char* extra, uint32_t length, TZipEntryInfo& info) {
    uint32_t at = 0;
    // Each block is a little-endian 2-byte tag and a 2-byte size, followed by that many bytes of
    // data.
    while (at + 4 <= length) {
        const uint16_t tag = static_cast<uint16_t>(extra[at] | (extra[at + 1] << 8));
        const uint32_t size = static_cast<uint32_t>(extra[at + 2] | (extra[at + 3] << 8));
        const unsigned char* data = extra + at + 4;
        // A block whose size runs past the field stops the scan. Because the loop guarantees at +
        // 4 <= length, this subtraction cannot wrap.
        if (size > length - at - 4)
            return;
        // Bits 0, 1 and 2 of the flags byte select modification, access and creation time, and
        // each present time takes 4 bytes in that order. For example, flags 0x03 with size 9 reads
        // the modification time from bytes 1..4 and the access time from bytes 5..8.
        if (tag == kUnixExtraTimeTag && size >= 1) {
            const unsigned char flags = data[0];
            uint32_t field = 1;
            FILETIME* targets[] = {&info.modificationTime, &info.accessTime, &info.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1 << bit)))
                    continue;
                // A block too short for a flagged time leaves that time and the later ones
                // unchanged.
                if (field + 4 > size)
                    break;
                const uint32_t seconds = static_cast<uint32_t>(data[field]) | (data[field + 1] << 8) |
                                         (data[field + 2] << 16) |
                                         (static_cast<uint32_t>(data[field + 3]) << 24);
                *targets[bit] = FileTimeFromUnix(seconds);
                field += 4;
            }
            // Only the first "UT" block is applied.
            return;
        }
        at += 4 + size;
    }
}

// Compares exactly wanted.size() bytes, so the caller must first check that the stored length
// matches. Case folding covers ASCII letters only, and other UTF-8 bytes must match exactly.
bool SameName(const char* stored, const std::string& wanted, bool ignoreCase) {
    for (size_t i = 0; i < wanted.size(); ++i) {
        char a = stored[i], b = wanted[i];
        if (ignoreCase) {
            if (a >= 'a' && a <= 'z')
                a = static_cast<char>(a - 'a' + 'A');
            if (b >= 'a' && b <= 'z')
                b = static_cast<char>(b - 'a' + 'A');
        }
        if (a != b)
            return false;
    }
    return true;
}

// Either pointer may be null. A given info is zeroed, and its index is set to -1 like the index
// output.
void SetNotFound(int* index, TZipEntryInfo* info) {
    if (index)
        *index = -1;
    if (info) {
        std::memset(info, 0, sizeof(*info));
        info->index = -1;
    }
}

bool HasDrivePrefix(const std::wstring& path) {
    // Any single character followed by a colon counts as a drive prefix.
    return path.size() >= 2 && path[1] == L':';
}

// The path below its drive or leading separators, checked as an archive item
// below a folder is.
bool IsSafeTargetPath(std::wstring path) {
    // The path is taken by value, so the caller's copy is untouched. For example, "C:\skins\a.png"
    // is checked as "skins\a.png".
    if (HasDrivePrefix(path))
        path.erase(0, 2);
    path.erase(0, path.find_first_not_of(L"\\/"));
    return IsSafeItemPath(path);
}

// The file a path opens: Windows ignores letter case and drops the trailing
// dots and spaces of each name, so "RES.XML" and "res.xml." are "res.xml".
std::wstring FileIdentity(const std::wstring& path) {
    std::wstring identity;
    size_t start = 0;
    for (;;) {
        // The path is split on either separator and rejoined with backslashes, so "a/b" and "a\b"
        // give the same identity.
        const size_t end = path.find_first_of(L"\\/", start);
        std::wstring name = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // A name made only of dots and spaces makes find_last_not_of return npos, and npos + 1
        // wraps to 0, so the whole name is erased.
        name.erase(name.find_last_not_of(L". ") + 1);
        identity += name;
        if (end == std::wstring::npos)
            break;
        identity += L'\\';
        start = end + 1;
    }
    if (!identity.empty())
        CharUpperBuffW(&identity[0], static_cast<DWORD>(identity.size()));
    return identity;
}

} // namespace

std::wstring ZipCleanEntryName(std::wstring name) {
    static const wchar_t* const kClimbs[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
    // Passes repeat until one changes nothing, because removing one prefix can expose another, as
    // in "C:\..\x".
    for (bool changed = true; changed;) {
        changed = false;
        if (HasDrivePrefix(name)) {
            name.erase(0, 2);
            changed = true;
        }
        if (!name.empty() && IsSeparator(name[0])) {
            name.erase(0, 1);
            changed = true;
        }
        size_t first = std::wstring::npos;
        for (const wchar_t* climb : kClimbs)
            first = std::min(first, name.find(climb));
        // Everything up to and including the earliest climbing segment is dropped. For example, in
        // "a/b/../c" the "/../" starts at 3, so 7 characters go and "c" remains.
        if (first != std::wstring::npos) {
            name.erase(0, first + 4);
            changed = true;
        }
        // A name that starts with "..", or is nothing but "..", climbs out too.
        if (name.size() >= 3 && name.compare(0, 2, L"..") == 0 && IsSeparator(name[2])) {
            name.erase(0, 3);
            changed = true;
        }
        // A bare "..", or a name that ends in a separator followed by "..", is emptied entirely.
        if (name == L".." || (name.size() >= 3 && name.compare(name.size() - 2, 2, L"..") == 0 &&
                              IsSeparator(name[name.size() - 3]))) {
            name.clear();
            changed = true;
        }
    }
    return name;
}

void ZipEnsureFolders(const std::wstring& path) {
    // Each prefix that ends just before a separator is created, shortest first. Creation failures,
    // such as a folder that already exists, are ignored.
    for (size_t at = 0; (at = path.find_first_of(L"\\/", at)) != std::wstring::npos; ++at) {
        // A leading separator and a drive root like "C:" are not folders to create.
        if (at == 0 || path[at - 1] == L':')
            continue;
        // Nothing after the last separator is created, so a file name stays a file; folder entries
        // pass a trailing backslash so that their last name is created too.
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
}

// Returns a new[] buffer that the caller frees, or nullptr only for null text or a failed
// allocation.
char* WideToMultiByte(const wchar_t* text, UINT codePage) {
    if (!text)
        return nullptr;
    int length = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // When conversion fails, a one-character buffer is still returned, zero-filled, which makes it
    // an empty string.
    if (length <= 0)
        length = 1;
    char* bytes = new (std::nothrow) char[length + 1];
    if (!bytes)
        return nullptr;
    std::memset(bytes, 0, length + 1);
    WideCharToMultiByte(codePage, 0, text, -1, bytes, length, nullptr, nullptr);
    return bytes;
}

CZipReader::CZipReader(const char* password) {
    if (password) {
        size_t length = std::strlen(password);
        // The copy includes the terminator. A null password leaves password_ empty, so entries are
        // opened with a null password.
        password_.reset(new char[length + 1]);
        std::memcpy(password_.get(), password, length + 1);
    }
}

CZipReader::~CZipReader() {
    Close();
}

DWORD CZipReader::Open(const void* source, unsigned int length, SourceKind kind) {
    if (archive_)
        return kZipAlreadyOpen;
    wchar_t folder[MAX_PATH] = {};
    // If the directory did not fit in MAX_PATH or the call failed, the root starts empty and
    // becomes just "\".
    DWORD folderLength = GetCurrentDirectoryW(MAX_PATH, folder);
    extractionRoot_.assign(folder, folderLength < MAX_PATH ? folderLength : 0);
    if (extractionRoot_.empty() || extractionRoot_.back() != L'\\')
        extractionRoot_ += L'\\';

    TZipSource zipSource;
    if (kind == kSourceMemory) {
        // Null memory is accepted only with zero length.
        if (!source && length > 0)
            return kZipBadArgument;
        zipSource.isMemory = true;
        zipSource.canSeek = true;
        zipSource.memory = static_cast<const unsigned char*>(source);
        zipSource.length = length;
    } else {
        zipSource.isMemory = false;
        if (kind == kSourceFileName) {
            if (!source)
                return kZipBadArgument;
            zipSource.file = CreateFileW(static_cast<const wchar_t*>(source), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (zipSource.file == INVALID_HANDLE_VALUE)
                return kZipNoFile;
            // mustClose is set only for the handle opened here; a caller's handle is not marked.
            zipSource.mustClose = true;
        } else {
            // For a caller's handle, the archive starts at the handle's current position, and all
            // offsets are relative to it.
            zipSource.file = const_cast<HANDLE>(source);
            LARGE_INTEGER zero{}, here{};
            if (!SetFilePointerEx(zipSource.file, zero, &here, FILE_CURRENT))
                return kZipNoPosition;
            zipSource.startOffset = static_cast<uint64_t>(here.QuadPart);
        }
        zipSource.canSeek = true;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(zipSource.file, &size) ||
            static_cast<uint64_t>(size.QuadPart) < zipSource.startOffset) {
            ZipSourceClose(zipSource);
            return kZipNoFile;
        }
        zipSource.length = static_cast<uint64_t>(size.QuadPart) - zipSource.startOffset;
    }
    // On success archive_ takes the source; on failure the source is closed here.
    if (ZipArchiveOpen(zipSource, archive_) != kZipOk) {
        ZipSourceClose(zipSource);
        return kZipNoFile;
    }
    openEntry_ = -1;
    cachedIndex_ = -1;
    return kZipSuccess;
}

DWORD CZipReader::FindEntry(const wchar_t* name, bool ignoreCase, int* index, TZipEntryInfo* info) {
    if (!name)
        return kZipBadArgument;
    // This length includes the terminator. A name whose UTF-8 form needs kNameBufferSize bytes or
    // more could never equal a stored name read into that buffer, so it is reported as not found
    // without a scan.
    int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (!archive_ || !archive_->currentValid || length <= 0 ||
        static_cast<uint32_t>(length - 1) >= kNameBufferSize) {
        SetNotFound(index, info);
        return kZipNotFound;
    }
    std::string wanted(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, &wanted[0], length, nullptr, nullptr);
    wanted.resize(static_cast<size_t>(length - 1));

    // The current entry is saved so that a failed search can restore the archive's position.
    const uint32_t startEntry = archive_->currentEntry;
    char stored[kNameBufferSize];
    int found = -1;
    for (int result = ZipArchiveFirstEntry(*archive_); result == kZipOk;
         result = ZipArchiveNextEntry(*archive_)) {
        TZipCentralRecord record;
        uint32_t storedLength = 0;
        if (ZipArchiveGetEntryInfo(*archive_, record, stored, sizeof(stored), storedLength) != kZipOk)
            break;
        // The length check comes first, so SameName never reads past the stored name.
        if (storedLength == wanted.size() && SameName(stored, wanted, ignoreCase)) {
            found = static_cast<int>(archive_->currentEntry);
            break;
        }
    }
    if (found < 0) {
        ZipArchiveGoToEntry(*archive_, startEntry);
        SetNotFound(index, info);
        return kZipNotFound;
    }
    // A match leaves the archive on the found entry, so any entry being streamed is closed rather
    // than read from the wrong place.
    CloseOpenEntry();
    if (index)
        *index = found;
    if (info)
        return GetEntryInfo(found, info);
    return kZipSuccess;
}

DWORD CZipReader::GetEntryInfo(int index, TZipEntryInfo* info) {
    if (!archive_ || !info)
        return kZipBadArgument;
    // Index -1 is allowed and reports the entry count in info->index with everything else zeroed.
    if (index < -1 || index >= static_cast<int>(archive_->entryCount))
        return kZipBadArgument;
    if (index == -1) {
        std::memset(info, 0, sizeof(*info));
        info->index = static_cast<int>(archive_->entryCount);
        return kZipSuccess;
    }
    if (index == cachedIndex_) {
        *info = cachedInfo_;
        return kZipSuccess;
    }
    if (ZipArchiveGoToEntry(*archive_, static_cast<uint32_t>(index)) != kZipOk)
        return kZipHeaderMismatch;
    uint64_t dataOffset = 0, extraOffset = 0;
    uint32_t extraLength = 0;
    if (ZipArchiveCheckLocalHeader(*archive_, dataOffset, extraOffset, extraLength) != kZipOk)
        return kZipHeaderMismatch;
    // The extra byte keeps the allocation non-empty when the extra field has zero length.
    std::unique_ptr<unsigned char[]> extra(new unsigned char[extraLength + 1]);
    if (!ZipSourceSeek(archive_->source, extraOffset) ||
        !ZipSourceRead(archive_->source, extra.get(), extraLength))
        return kZipExtraUnreadable;

    TZipCentralRecord record;
    char stored[kNameBufferSize];
    uint32_t storedLength = 0;
    if (ZipArchiveGetEntryInfo(*archive_, record, stored, sizeof(stored), storedLength) != kZipOk)
        return kZipHeaderMismatch;

    TZipEntryInfo built{};
    built.index = index;
    wchar_t wide[MAX_PATH] = {};
    int converted = MultiByteToWideChar(CP_UTF8, 0, stored, -1, wide, MAX_PATH);
    // On success the last slot is forced to zero, which truncates an overlong name; on failure the
    // name becomes empty.
    wide[converted > 0 ? MAX_PATH - 1 : 0] = L'\0';
    std::wstring cleaned = ZipCleanEntryName(wide);
    const size_t copy = std::min<size_t>(cleaned.size(), MAX_PATH - 1);
    cleaned.copy(built.name, copy);
    built.name[copy] = L'\0';
    built.attributes = AttributesOf(record);

    FILETIME local{}, utc{};
    // DOS times are local time and are converted to UTC. If the conversion fails, all three times
    // stay zero.
    if (DosDateTimeToFileTime(record.dosDate, record.dosTime, &local))
        LocalFileTimeToFileTime(&local, &utc);
    built.accessTime = built.creationTime = built.modificationTime = utc;
    // Times from a "UT" block, when present, override the DOS time.
    ApplyUnixTimes(extra.get(), extraLength, built);
    built.compressedSize = record.compressedSize;
    built.uncompressedSize = record.uncompressedSize;

    cachedInfo_ = built;
    cachedIndex_ = index;
    *info = built;
    return kZipSuccess;
}

DWORD CZipReader::Extract(int index, const void* target, unsigned int size, int mode) {
    if (!archive_)
        return kZipBadArgument;
    // An unknown mode is rejected before any entry state changes.
    switch (mode) {
    case kExtractMemory:
        return ExtractToMemory(index, const_cast<void*>(target), size);
    case kExtractFileHandle:
    case kExtractFilePath:
        return ExtractToFile(index, target, mode);
    default:
        return kZipBadArgument;
    }
}

void CZipReader::CloseOpenEntry() {
    // The entry is closed only if one is open, but openEntry_ is reset either way.
    if (openEntry_ != -1 && archive_)
        ZipArchiveCloseEntry(*archive_);
    openEntry_ = -1;
}

DWORD CZipReader::ExtractToMemory(int index, void* buffer, unsigned int size) {
    if (index < 0 || (!buffer && size > 0))
        return kZipBadArgument;
    // Calling again with the same index continues the open entry from where the last call stopped,
    // while a different index closes it and starts over.
    if (index != openEntry_) {
        CloseOpenEntry();
        if (index >= static_cast<int>(archive_->entryCount))
            return kZipBadArgument;
        if (ZipArchiveGoToEntry(*archive_, static_cast<uint32_t>(index)) != kZipOk ||
            ZipArchiveOpenEntry(*archive_, password_.get()) != kZipOk)
            return kZipDataFailed;
        openEntry_ = index;
    }
    bool atEnd = false;
    // produced is a byte count, or a negative error code. For a 100000-byte entry and a 65536-byte
    // buffer, the first call returns kZipMoreData and the second returns kZipSuccess with the
    // remaining 34464 bytes.
    const int produced = ZipArchiveReadEntry(*archive_, buffer, size, atEnd);
    // A finished entry is closed too, so that the next call starts it again.
    if (produced <= 0 || atEnd)
        CloseOpenEntry();
    // Zero bytes with the end reached is a success. Zero bytes without the end falls through to
    // kZipDataFailed.
    if (produced >= 0 && atEnd)
        return kZipSuccess;
    if (produced > 0)
        return kZipMoreData;
    if (produced == kZipBadPassword)
        return kZipWrongPassword;
    return kZipDataFailed;
}

DWORD CZipReader::ExtractToFile(int index, const void* target, int mode) {
    // Copying moves the archive to another entry, so an entry being streamed into memory cannot be
    // resumed afterwards.
    CloseOpenEntry();
    if (index < 0 || index >= static_cast<int>(archive_->entryCount) || !target)
        return kZipBadArgument;
    TZipEntryInfo info;
    DWORD result = GetEntryInfo(index, &info);
    if (result != kZipSuccess)
        return result;
    const bool isFolder = (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    if (mode == kExtractFileHandle) {
        // For a folder entry nothing is written to the caller's handle, and that handle is never
        // closed here.
        if (isFolder)
            return kZipSuccess;
        return CopyEntryToFile(const_cast<HANDLE>(target), info);
    }

    std::wstring path = static_cast<const wchar_t*>(target);
    if (!IsSafeTargetPath(path)) {
        LOG_INFO(
            FormatWide(L"Skin zip entry %s not extracted to %s: a device or stream name, or a climbing path",
                       info.name, path.c_str()));
        return kZipNoFile;
    }
    if (!(IsSeparator(path[0]) || HasDrivePrefix(path)))
        path = extractionRoot_ + path;
    if (isFolder) {
        ZipEnsureFolders(path + L"\\");
        return kZipSuccess;
    }
    const std::wstring identity = FileIdentity(path);
    // Once this reader has written a file, a second write to it under any spelling is refused.
    if (extractedFiles_.count(identity) != 0) {
        LOG_INFO(
            FormatWide(L"Skin zip entry %s not extracted to %s: that file was written before, under this or "
                       L"another spelling",
                       info.name, path.c_str()));
        return kZipNoFile;
    }
    ZipEnsureFolders(path);
    // CREATE_ALWAYS replaces an existing file, and the entry's attributes are applied without the
    // directory flag.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              info.attributes & ~FILE_ATTRIBUTE_DIRECTORY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return kZipNoFile;
    // The identity is recorded as soon as the file is created, even if the copy that follows
    // fails.
    extractedFiles_.insert(identity);
    result = CopyEntryToFile(file, info);
    CloseHandle(file);
    return result;
}

DWORD CZipReader::CopyEntryToFile(HANDLE file, const TZipEntryInfo& info) {
    if (ZipArchiveGoToEntry(*archive_, static_cast<uint32_t>(info.index)) != kZipOk ||
        ZipArchiveOpenEntry(*archive_, password_.get()) != kZipOk)
        return kZipDataFailed;
    // The copy buffer is allocated on first use and reused for later copies.
    if (!copyBuffer_)
        copyBuffer_.reset(new unsigned char[kZipReadBufferSize]);
    DWORD result = kZipDataFailed;
    for (;;) {
        bool atEnd = false;
        const int produced = ZipArchiveReadEntry(*archive_, copyBuffer_.get(), kZipReadBufferSize, atEnd);
        if (produced == kZipBadPassword) {
            result = kZipWrongPassword;
            break;
        }
        if (produced < 0)
            break;
        DWORD written = 0;
        if (produced > 0 &&
            (!WriteFile(file, copyBuffer_.get(), static_cast<DWORD>(produced), &written, nullptr) ||
             written != static_cast<DWORD>(produced))) {
            result = kZipWriteFailed;
            break;
        }
        if (atEnd) {
            // The times are set only after every byte has been written successfully.
            SetFileTime(file, &info.creationTime, &info.accessTime, &info.modificationTime);
            result = kZipSuccess;
            break;
        }
        // A read that yields no bytes and has not reached the end stops the loop with
        // kZipDataFailed; otherwise the loop would repeat forever.
        if (produced == 0)
            break;
    }
    // The entry is closed on every path out of the loop.
    ZipArchiveCloseEntry(*archive_);
    return result;
}

DWORD CZipReader::Close() {
    CloseOpenEntry();
    ZipArchiveClose(archive_);
    // Clearing the cache keeps a later Open from returning info about the old archive.
    cachedIndex_ = -1;
    return kZipSuccess;
}

HZIP ZipCreateReader(const void* source, unsigned int length, CZipReader::SourceKind kind,
                     const char* password) {
    std::unique_ptr<CZipReader> reader(new CZipReader(password));
    // If Open fails, the unique_ptr deletes the reader; on success, ownership moves into the
    // returned handle.
    if (reader->Open(source, length, kind) != kZipSuccess)
        return nullptr;
    return new TZipHandle{kZipHandleReader, reader.release()};
}

HZIP ZipOpenMemory(const void* data, unsigned int length, const char* password) {
    return ZipCreateReader(data, length, CZipReader::kSourceMemory, password);
}

HZIP ZipOpenFile(const wchar_t* fileName, const char* password) {
    return ZipCreateReader(fileName, 0, CZipReader::kSourceFileName, password);
}

DWORD ZipFindEntry(HZIP zip, const wchar_t* name, bool ignoreCase, int* index, TZipEntryInfo* info) {
    if (!zip)
        return kZipBadArgument;
    // Every wrapper first checks that the handle holds a reader.
    if (zip->kind != kZipHandleReader)
        return kZipNotReader;
    return zip->reader->FindEntry(name, ignoreCase, index, info);
}

DWORD ZipExtractToMemory(HZIP zip, int index, void* buffer, unsigned int size) {
    if (!zip)
        return kZipBadArgument;
    if (zip->kind != kZipHandleReader)
        return kZipNotReader;
    return zip->reader->Extract(index, buffer, size, CZipReader::kExtractMemory);
}

DWORD ZipClose(HZIP zip) {
    if (!zip)
        return kZipBadArgument;
    if (zip->kind != kZipHandleReader)
        return kZipNotReader;
    // Deleting the reader runs its destructor, which calls Close and so closes the archive before
    // the handle itself is freed.
    delete zip->reader;
    delete zip;
    return kZipSuccess;
}

} // namespace SkinUI
