/*
 * Reads zip archives held in memory or behind a file handle, through a TZipSource that bounds
 * every read by the source length. ZipArchiveOpen finds the end record, locates the central
 * directory, derives the offset correction, and runs ZipArchiveCheckDirectory to flag entries
 * whose data overlaps. First, Next and GoToEntry then walk the directory, keeping the current
 * record in the archive. ZipArchiveOpenEntry checks the local header against that record and sets
 * up a TZipEntryRead. ZipArchiveReadEntry fills caller buffers from it, checking password, sizes,
 * stream end and CRC-32, until ZipArchiveCloseEntry or ZipArchiveClose frees it. Each entry's
 * refusal is logged once.
 */
#include "ZipArchive.h"

#include <algorithm>
#include <cstring>

#include "CLogger.h"
#include "TextUtils.h"

namespace SkinUI {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// These are the fixed parts of the end record, a directory record and a local header, which come
// before their variable-length name, extra and comment fields.
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralRecordSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
// The end record sits within the last 64 KiB; it is searched in windows that
// overlap by the signature's length so that none is missed at a border.
constexpr uint64_t kEndSearchSpan = 0xFFFF;
// Each new window ends four bytes past the previous window's start, so a signature straddling two
// windows lies whole in one of them.
constexpr uint32_t kEndSearchWindow = 1028;
constexpr uint32_t kEndSearchStep = 1024;

// Any compression method other than these two is refused.
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDataDescriptor = 0x8;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// Stored names are read for log lines up to this many bytes.
constexpr uint32_t kLoggedNameBytes = 255;

// Zip fields are little-endian; these assemble them byte by byte, whatever the host order.
uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when [offset, offset + size) lies inside the source.
bool InSource(const TZipSource& source, uint64_t offset, uint64_t size) {
    // The subtraction after the first test keeps offset + size from wrapping: offset 10 with size
    // UINT64_MAX on a 100-byte source fails instead of wrapping to 9.
    return offset <= source.length && size <= source.length - offset;
}

bool ReadAt(TZipSource& source, uint64_t offset, void* buffer, uint32_t size) {
    // Reads exactly size bytes or fails; a source that is too short gives no partial read.
    return ZipSourceSeek(source, offset) && ZipSourceRead(source, buffer, size);
}

// The keystream byte comes from keys[2] before the update, and the keys then advance with the
// decrypted byte, so bytes must be decrypted strictly in order.
unsigned char ZipCryptDecryptByte(uint32_t keys[3], unsigned char cipher) {
    uint32_t temp = (keys[2] & 0xFFFF) | 2;
    unsigned char plain = static_cast<unsigned char>(cipher ^ (((temp * (temp ^ 1)) >> 8) & 0xFF));
    ZipCryptUpdateKeys(keys, plain);
    return plain;
}

int ReadCentralRecord(TZipArchive& archive) {
    unsigned char raw[kCentralRecordSize];
    // currentValid is cleared first, so a failed read leaves no current entry and NextEntry stops.
    archive.currentValid = false;
    if (!ReadAt(archive.source, archive.currentPosition, raw, sizeof(raw)))
        return kZipReadError;
    if (Le32(raw) != kCentralSignature)
        return kZipBadArchive;
    TZipCentralRecord& r = archive.current;
    // The fields sit at fixed offsets after the signature; the name, extra field and comment
    // follow the fixed record, in that order.
    r.versionMadeBy = Le16(raw + 4);
    r.versionNeeded = Le16(raw + 6);
    r.flags = Le16(raw + 8);
    r.method = Le16(raw + 10);
    r.dosTime = Le16(raw + 12);
    r.dosDate = Le16(raw + 14);
    r.crc = Le32(raw + 16);
    r.compressedSize = Le32(raw + 20);
    r.uncompressedSize = Le32(raw + 24);
    r.nameLength = Le16(raw + 28);
    r.extraLength = Le16(raw + 30);
    r.commentLength = Le16(raw + 32);
    r.diskNumber = Le16(raw + 34);
    r.internalAttributes = Le16(raw + 36);
    r.externalAttributes = Le32(raw + 38);
    r.localHeaderOffset = Le32(raw + 42);
    archive.currentValid = true;
    return kZipOk;
}

// Refuses the current entry with a log line naming it.
int Refuse(TZipArchive& archive, const std::wstring& problem, int code) {
    ZipArchiveReport(archive, archive.currentEntry, ZipArchiveEntryName(archive), problem);
    return code;
}

// Refuses the entry being read.
int RefuseRead(TZipArchive& archive, const std::wstring& problem, int code) {
    // Uses the index and name kept when the entry was opened, since the directory's current entry
    // may have moved since then.
    ZipArchiveReport(archive, archive.read->index, archive.read->name, problem);
    return code;
}

// Ends the inflate stream only if it was initialised, then drops the read; does nothing when no
// entry is open.
void FreeEntryRead(TZipArchive& archive) {
    if (archive.read && archive.read->streamInitialised)
        inflateEnd(&archive.read->stream);
    archive.read.reset();
}

// Reads the next piece of compressed data into the read buffer, decrypting
// it and consuming the encryption header first.
int FillInput(TZipArchive& archive) {
    TZipEntryRead& r = *archive.read;
    // Takes at most one buffer's worth and never more than the entry's remaining compressed bytes.
    uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(kZipReadBufferSize, r.compressedLeft));
    if (!ReadAt(archive.source, r.nextCompressedPosition, r.buffer.get(), chunk))
        return RefuseRead(archive, L"its data cannot be read", kZipReadError);
    r.nextCompressedPosition += chunk;
    r.compressedLeft -= chunk;
    // The whole chunk is decrypted, header bytes included, because every byte advances the keys.
    if (r.encrypted) {
        for (uint32_t i = 0; i < chunk; ++i)
            r.buffer[i] = ZipCryptDecryptByte(r.keys, r.buffer[i]);
    }
    r.stream.next_in = r.buffer.get();
    r.stream.avail_in = chunk;
    // The encryption header may span chunks. lastHeaderByte keeps its latest byte across calls,
    // and it is compared with checkByte only once the whole header has been consumed; a chunk
    // holding part of the header ends with avail_in 0, and the next call finishes the header.
    if (r.headerBytesLeft > 0) {
        uint32_t skip = std::min(r.headerBytesLeft, chunk);
        if (skip > 0)
            r.lastHeaderByte = r.buffer[skip - 1];
        r.stream.next_in += skip;
        r.stream.avail_in -= skip;
        r.headerBytesLeft -= skip;
        if (r.headerBytesLeft == 0 && r.lastHeaderByte != r.checkByte)
            return RefuseRead(archive, L"wrong password", kZipBadPassword);
    }
    return kZipOk;
}

} // namespace

// A position equal to the length is the end and is allowed; anything beyond it fails and leaves
// the position unchanged.
bool ZipSourceSeek(TZipSource& source, uint64_t position) {
    if (position > source.length)
        return false;
    source.position = position;
    return true;
}

bool ZipSourceRead(TZipSource& source, void* buffer, uint32_t size) {
    if (!InSource(source, source.position, size))
        return false;
    // Memory sources copy directly. File sources seek to startOffset plus the position before
    // every read, so the handle's own file pointer never matters.
    if (source.isMemory) {
        std::memcpy(buffer, source.memory + source.position, size);
        source.position += size;
        return true;
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(source.startOffset + source.position);
    // Only OS failures set error; an out-of-range request fails above without setting it.
    if (!SetFilePointerEx(source.file, at, nullptr, FILE_BEGIN)) {
        source.error = true;
        return false;
    }
    DWORD got = 0;
    if (!ReadFile(source.file, buffer, size, &got, nullptr) || got != size) {
        source.error = true;
        return false;
    }
    source.position += size;
    return true;
}

bool ZipSourceReadByte(TZipSource& source, unsigned char& value) {
    return ZipSourceRead(source, &value, 1);
}

bool ZipSourceReadUInt16(TZipSource& source, uint16_t& value) {
    unsigned char raw[2];
    if (!ZipSourceRead(source, raw, sizeof(raw)))
        return false;
    value = Le16(raw);
    return true;
}

bool ZipSourceReadUInt32(TZipSource& source, uint32_t& value) {
    unsigned char raw[4];
    if (!ZipSourceRead(source, raw, sizeof(raw)))
        return false;
    value = Le32(raw);
    return true;
}

void ZipSourceClose(TZipSource& source) {
    // Closes only a handle the source owns, then forgets it, so a second call does nothing.
    if (!source.isMemory && source.mustClose && source.file != INVALID_HANDLE_VALUE)
        CloseHandle(source.file);
    source.file = INVALID_HANDLE_VALUE;
    source.mustClose = false;
}

// Looks for the last end-record signature within the final kEndSearchSpan bytes. It scans windows
// from the end backwards, and each window from its last possible signature offset downwards.
int ZipArchiveFindEnd(TZipSource& source, uint64_t& position) {
    if (source.length < kEndRecordSize)
        return kZipBadArchive;
    const uint64_t searchStart = source.length - std::min(source.length, kEndSearchSpan);
    unsigned char window[kEndSearchWindow];
    uint64_t windowEnd = source.length;
    while (windowEnd > searchStart) {
        uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(kEndSearchWindow, windowEnd - searchStart));
        uint64_t windowStart = windowEnd - size;
        if (!ReadAt(source, windowStart, window, size))
            return kZipReadError;
        // i starts at size - 3 and is decremented before use, so the first offset checked is size
        // - 4, the last one where four bytes fit.
        for (uint32_t i = size >= 4 ? size - 4 + 1 : 0; i-- > 0;) {
            // A signature too close to the end to hold a record is not one.
            if (Le32(window + i) == kEndSignature && InSource(source, windowStart + i, kEndRecordSize)) {
                position = windowStart + i;
                return kZipOk;
            }
        }
        if (windowStart == searchStart)
            break;
        // Worked example: with a 3000-byte source the windows are [1972,3000), then [948,1976),
        // then [0,952), after which the search start is reached.
        windowEnd = windowStart + (kEndSearchWindow - kEndSearchStep);
    }
    return kZipBadArchive;
}

int ZipArchiveOpen(TZipSource source, std::unique_ptr<TZipArchive>& archive) {
    // archive is cleared first and set only on success, so every failure leaves the caller with no
    // archive.
    archive.reset();
    auto opened = std::make_unique<TZipArchive>();
    opened->source = source;
    uint64_t position = 0;
    int result = ZipArchiveFindEnd(opened->source, position);
    if (result != kZipOk)
        return result;
    unsigned char raw[kEndRecordSize];
    if (!ReadAt(opened->source, position, raw, sizeof(raw)))
        return kZipReadError;
    uint16_t disk = Le16(raw + 4);
    uint16_t directoryDisk = Le16(raw + 6);
    uint16_t entriesOnDisk = Le16(raw + 8);
    uint16_t entriesTotal = Le16(raw + 10);
    uint32_t directorySize = Le32(raw + 12);
    uint32_t directoryOffset = Le32(raw + 16);
    // Archives spread over several disks are refused.
    if (disk != 0 || directoryDisk != 0 || entriesOnDisk != entriesTotal)
        return kZipBadArchive;
    // The directory must end at or before the end record, and the gap between them is the
    // correction added to every stored offset. An offset of 1000, a size of 200 and an end record
    // at 1500 give a correction of 300, so the directory is read from 1300.
    const uint64_t directoryEnd = static_cast<uint64_t>(directoryOffset) + directorySize;
    if (position < directoryEnd)
        return kZipBadArchive;
    opened->entryCount = entriesTotal;
    opened->commentLength = Le16(raw + 20);
    opened->endRecordPosition = position;
    opened->directorySize = directorySize;
    opened->directoryOffset = directoryOffset;
    opened->correction = position - directoryEnd;
    // CheckDirectory leaves the walk wherever it stopped, so FirstEntry resets it; an empty
    // archive ends the list at once and still opens.
    result = ZipArchiveCheckDirectory(*opened);
    if (result != kZipOk)
        return result;
    result = ZipArchiveFirstEntry(*opened);
    if (result != kZipOk && result != kZipEndOfList)
        return result;
    archive = std::move(opened);
    return kZipOk;
}

// Builds one extent per entry, from its local header to the end of its data, plus one extent for
// the directory itself, then flags the entries whose extents overlap.
int ZipArchiveCheckDirectory(TZipArchive& archive) {
    struct Extent {
        uint64_t start;
        uint64_t end;
        uint32_t index;
    };
    constexpr uint32_t kDirectory = UINT32_MAX;
    // All flags are reset here, including the once-only log marks.
    archive.entryFlags.assign(archive.entryCount, 0);
    std::vector<Extent> extents;
    extents.reserve(archive.entryCount + 1u);
    const uint64_t directoryStart = archive.directoryOffset + archive.correction;
    extents.push_back({directoryStart, directoryStart + archive.directorySize, kDirectory});
    uint64_t walkedEnd = directoryStart;
    // walkedAll ends true only if the walk reached the last counted record without a read or
    // signature failure.
    bool walkedAll = archive.entryCount == 0;
    for (int result = ZipArchiveFirstEntry(archive); result == kZipOk;
         result = ZipArchiveNextEntry(archive)) {
        const TZipCentralRecord& r = archive.current;
        // The data starts after the local header's own name and extra field;
        // an unreadable header keeps the directory's name length, and its
        // entry is refused when read.
        const uint64_t start = static_cast<uint64_t>(r.localHeaderOffset) + archive.correction;
        uint64_t dataStart = start + kLocalHeaderSize + r.nameLength;
        unsigned char raw[kLocalHeaderSize];
        // A readable local header supplies its own name and extra lengths, which can differ from
        // the directory's.
        if (ReadAt(archive.source, start, raw, sizeof(raw)) && Le32(raw) == kLocalSignature)
            dataStart = start + kLocalHeaderSize + Le16(raw + 26) + Le16(raw + 28);
        extents.push_back({start, dataStart + r.compressedSize, archive.currentEntry});
        // walkedEnd is where the record after the current one would start.
        walkedEnd =
            archive.currentPosition + kCentralRecordSize + r.nameLength + r.extraLength + r.commentLength;
        walkedAll = archive.currentEntry + 1 == archive.entryCount;
    }

    // The end record's count is 16 bits: with more entries than that and no
    // zip64 record it wraps, and another record follows the last one counted.
    unsigned char signature[4];
    if (walkedAll && walkedEnd < directoryStart + archive.directorySize &&
        ReadAt(archive.source, walkedEnd, signature, sizeof(signature)) &&
        Le32(signature) == kCentralSignature) {
        archive.currentPosition = walkedEnd;
        archive.currentEntry = archive.entryCount;
        // The extra record is read only to name it in the log line; currentValid is then cleared
        // so no walk continues from it.
        const std::wstring next = ReadCentralRecord(archive) == kZipOk ? ZipArchiveEntryName(archive) : L"?";
        LOG_INFO(
            FormatWide(L"Skin zip refused: its directory goes on past the %u entries its end record counts, "
                       L"from entry %s on (zip64 archives are not read)",
                       archive.entryCount, next.c_str()));
        archive.currentValid = false;
        return kZipBadArchive;
    }

    // Sorted by start, each extent is compared with the furthest end reached so far; an extent
    // starting before that end overlaps the one that reached it, and both are flagged unless one
    // is the directory. With A [0,100), B [50,150) and the directory [150,200), B starts before
    // 100, so A and B are flagged, while the directory starts at B's end and stays clear.
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.start < b.start; });
    uint64_t reach = 0;
    uint32_t reachIndex = kDirectory;
    bool reached = false;
    for (const Extent& extent : extents) {
        if (reached && extent.start < reach) {
            if (extent.index != kDirectory)
                archive.entryFlags[extent.index] |= kZipEntryOverlaps;
            if (reachIndex != kDirectory)
                archive.entryFlags[reachIndex] |= kZipEntryOverlaps;
        }
        if (!reached || extent.end > reach) {
            reach = extent.end;
            reachIndex = extent.index;
            reached = true;
        }
    }
    return kZipOk;
}

// Reads at most kLoggedNameBytes of the stored name from just after the fixed record, and falls
// back to the entry's number when the name converts to nothing.
std::wstring ZipArchiveEntryName(TZipArchive& archive) {
    if (!archive.currentValid)
        return L"(none)";
    char name[kLoggedNameBytes + 1] = {};
    const uint32_t length = std::min<uint32_t>(archive.current.nameLength, kLoggedNameBytes);
    if (!ReadAt(archive.source, archive.currentPosition + kCentralRecordSize, name, length))
        return FormatWide(L"#%u (name unreadable)", archive.currentEntry);
    std::wstring wide = Utf8ToWide(std::string(name, length));
    return wide.empty() ? FormatWide(L"#%u", archive.currentEntry) : wide;
}

void ZipArchiveReport(TZipArchive& archive, uint32_t index, const std::wstring& name,
                      const std::wstring& problem) {
    // Each entry is logged once, whatever the problem; an index without a flag slot is logged
    // every time.
    if (index < archive.entryFlags.size()) {
        if (archive.entryFlags[index] & kZipEntryReported)
            return;
        archive.entryFlags[index] |= kZipEntryReported;
    }
    LOG_INFO(L"Skin zip entry " + name + L" refused: " + problem);
}

int ZipArchiveFirstEntry(TZipArchive& archive) {
    archive.currentEntry = 0;
    // Directory offsets are corrected like every other stored offset.
    archive.currentPosition = archive.directoryOffset + archive.correction;
    if (archive.entryCount == 0) {
        archive.currentValid = false;
        return kZipEndOfList;
    }
    return ReadCentralRecord(archive);
}

// Stops without reading when there is no current record or the last counted one is reached;
// otherwise it steps over this record's variable fields to the next record.
int ZipArchiveNextEntry(TZipArchive& archive) {
    if (!archive.currentValid)
        return kZipEndOfList;
    if (archive.currentEntry + 1 >= archive.entryCount) {
        archive.currentValid = false;
        return kZipEndOfList;
    }
    const TZipCentralRecord& r = archive.current;
    archive.currentPosition +=
        kCentralRecordSize + static_cast<uint64_t>(r.nameLength) + r.extraLength + r.commentLength;
    ++archive.currentEntry;
    return ReadCentralRecord(archive);
}

// Walks forward only: a target behind the current entry, or no current entry, rewinds to the
// first. At entry 5, index 3 rewinds and steps three times, while index 7 steps twice.
int ZipArchiveGoToEntry(TZipArchive& archive, uint32_t index) {
    if (index >= archive.entryCount)
        return kZipBadParameter;
    if (!archive.currentValid || index < archive.currentEntry) {
        int result = ZipArchiveFirstEntry(archive);
        if (result != kZipOk)
            return result;
    }
    while (archive.currentEntry < index) {
        int result = ZipArchiveNextEntry(archive);
        if (result != kZipOk)
            return result;
    }
    return kZipOk;
}

int ZipArchiveGetEntryInfo(TZipArchive& archive, TZipCentralRecord& record, char* name, uint32_t nameSize,
                           uint32_t& nameLength) {
    if (!archive.currentValid)
        return kZipBadParameter;
    record = archive.current;
    // nameLength always reports the stored length, even when name is cut to nameSize - 1 bytes
    // plus a terminator. A caller can therefore spot truncation when nameLength >= nameSize: a
    // 10-byte name in a 10-byte buffer gives 9 bytes.
    nameLength = record.nameLength;
    if (name && nameSize > 0) {
        uint32_t copy = std::min<uint32_t>(record.nameLength, nameSize - 1);
        if (!ReadAt(archive.source, archive.currentPosition + kCentralRecordSize, name, copy))
            return kZipReadError;
        name[copy] = '\0';
    }
    return kZipOk;
}

// Checks that the local header agrees with the directory record, and returns where the data and
// the local extra field begin.
int ZipArchiveCheckLocalHeader(TZipArchive& archive, uint64_t& dataOffset, uint64_t& extraOffset,
                               uint32_t& extraLength) {
    if (!archive.currentValid)
        return kZipBadParameter;
    const TZipCentralRecord& r = archive.current;
    // Overlaps found when the archive was opened are refused here, so no entry is read whose data
    // another entry or the directory shares.
    if (archive.currentEntry < archive.entryFlags.size() &&
        (archive.entryFlags[archive.currentEntry] & kZipEntryOverlaps))
        return Refuse(archive, L"its data overlaps another entry's or the directory", kZipBadArchive);
    const uint64_t header = static_cast<uint64_t>(r.localHeaderOffset) + archive.correction;
    unsigned char raw[kLocalHeaderSize];
    if (!ReadAt(archive.source, header, raw, sizeof(raw)))
        return Refuse(archive, FormatWide(L"local header offset %I64u lies outside the archive", header),
                      kZipReadError);
    if (Le32(raw) != kLocalSignature)
        return Refuse(archive, FormatWide(L"no local header at offset %I64u", header), kZipBadArchive);
    uint16_t method = Le16(raw + 8);
    if (method != r.method || (method != kMethodStored && method != kMethodDeflated))
        return Refuse(archive,
                      FormatWide(L"method %u (directory: %u); only stored and deflated entries are read",
                                 method, r.method),
                      kZipBadArchive);
    uint16_t nameLength = Le16(raw + 26);
    uint16_t localExtraLength = Le16(raw + 28);
    if (nameLength != r.nameLength)
        return Refuse(archive, L"its local header's name length differs from the directory's",
                      kZipBadArchive);
    // With the data-descriptor flag set, these values follow the data instead of the local header,
    // so they are compared only when the flag is clear.
    if (!(r.flags & kFlagDataDescriptor) && (Le32(raw + 14) != r.crc || Le32(raw + 18) != r.compressedSize ||
                                             Le32(raw + 22) != r.uncompressedSize))
        return Refuse(archive, L"its local header's CRC-32 or sizes differ from the directory's",
                      kZipBadArchive);
    extraOffset = header + kLocalHeaderSize + nameLength;
    extraLength = localExtraLength;
    dataOffset = extraOffset + localExtraLength;
    // The data range itself must lie inside the source.
    if (!InSource(archive.source, dataOffset, r.compressedSize))
        return Refuse(archive,
                      FormatWide(L"its %u bytes of data at offset %I64u lie outside the archive",
                                 r.compressedSize, dataOffset),
                      kZipBadArchive);
    return kZipOk;
}

int ZipArchiveOpenEntry(TZipArchive& archive, const char* password) {
    if (!archive.currentValid)
        return kZipBadParameter;
    // Only one entry read exists at a time: opening frees any earlier one, even when this open
    // then fails.
    FreeEntryRead(archive);
    uint64_t dataOffset = 0, extraOffset = 0;
    uint32_t extraLength = 0;
    int result = ZipArchiveCheckLocalHeader(archive, dataOffset, extraOffset, extraLength);
    if (result != kZipOk)
        return result;
    const TZipCentralRecord& record = archive.current;
    const bool encrypted = (record.flags & kFlagEncrypted) != 0;
    // Encrypted data starts with the encryption header, so it cannot be shorter; this check also
    // keeps the subtraction below from wrapping.
    if (encrypted && record.compressedSize < kZipEncryptionHeaderSize)
        return Refuse(archive, L"encrypted, but shorter than its encryption header", kZipBadArchive);
    // A stored entry's data is its content: sizes that differ would cut it
    // short or leave part of it unread.
    if (record.method == kMethodStored &&
        record.compressedSize - (encrypted ? kZipEncryptionHeaderSize : 0) != record.uncompressedSize)
        return Refuse(archive,
                      FormatWide(L"stored, but its sizes differ (%u bytes of data for %u)",
                                 record.compressedSize, record.uncompressedSize),
                      kZipBadArchive);

    // The read keeps its own copy of offsets, sizes, CRC and name, so it no longer depends on the
    // directory walk.
    auto r = std::make_unique<TZipEntryRead>();
    r->buffer.reset(new unsigned char[kZipReadBufferSize]);
    r->nextCompressedPosition = dataOffset;
    r->localExtraOffset = extraOffset;
    r->localExtraLength = extraLength;
    r->expectedCrc = record.crc;
    r->compressedLeft = record.compressedSize;
    r->uncompressedLeft = record.uncompressedSize;
    r->method = record.method;
    r->encrypted = encrypted;
    r->index = archive.currentEntry;
    r->declaredSize = record.uncompressedSize;
    r->name = ZipArchiveEntryName(archive);
    if (record.method == kMethodDeflated) {
        // Raw deflate: zip entries carry no zlib header.
        if (inflateInit2(&r->stream, -MAX_WBITS) != Z_OK)
            return Refuse(archive, L"no memory to inflate it", kZipOutOfMemory);
        r->streamInitialised = true;
    }
    if (encrypted) {
        r->keys[0] = 0x12345678;
        r->keys[1] = 0x23456789;
        r->keys[2] = 0x34567890;
        // The keys start from fixed values and take in each password byte in order; a null
        // password adds none.
        for (const char* p = password; p && *p; ++p)
            ZipCryptUpdateKeys(r->keys, static_cast<unsigned char>(*p));
        r->headerBytesLeft = kZipEncryptionHeaderSize;
        // The byte compared with the header's last decrypted byte is the high byte of the DOS time
        // when a data descriptor is used, and otherwise the high byte of the CRC-32.
        r->checkByte = static_cast<unsigned char>((record.flags & kFlagDataDescriptor) ? (record.dosTime >> 8)
                                                                                       : (record.crc >> 24));
    }
    archive.read = std::move(r);
    return kZipOk;
}

namespace {

// Once the declared size is produced, the deflate stream must end there: a
// stream that would produce more is refused rather than cut off, since its
// CRC-32 could have been made to match the part that fits.
int CheckStreamEndsAtSize(TZipArchive& archive) {
    TZipEntryRead& r = *archive.read;
    unsigned char probe = 0;
    for (;;) {
        if (r.stream.avail_in == 0) {
            if (r.compressedLeft == 0)
                return RefuseRead(archive, L"its deflate stream is cut off after its declared size",
                                  kZipBadArchive);
            int result = FillInput(archive);
            if (result != kZipOk)
                return result;
            continue;
        }
        // inflate gets a single-byte output. Writing it means data beyond the declared size;
        // Z_STREAM_END means the stream ends exactly there; anything else with no input consumed
        // means damage. The probed byte never reaches the caller or the CRC.
        r.stream.next_out = &probe;
        r.stream.avail_out = 1;
        const uInt inBefore = r.stream.avail_in;
        const int z = inflate(&r.stream, Z_SYNC_FLUSH);
        if (r.stream.avail_out == 0)
            return RefuseRead(archive,
                              FormatWide(L"it inflates past its declared size of %u bytes", r.declaredSize),
                              kZipBadArchive);
        if (z == Z_STREAM_END)
            return kZipOk;
        if ((z != Z_OK && z != Z_BUF_ERROR) || r.stream.avail_in == inBefore)
            return RefuseRead(archive, L"its deflate stream is damaged after its declared size",
                              kZipBadArchive);
    }
}

} // namespace

// Fills buffer with at most size bytes and returns how many were produced, or a kZip code on
// refusal. atEnd turns true on the call that completes the entry, and later calls return 0 with it
// set.
int ZipArchiveReadEntry(TZipArchive& archive, void* buffer, uint32_t size, bool& atEnd) {
    atEnd = false;
    if (!archive.read)
        return kZipBadParameter;
    TZipEntryRead& r = *archive.read;
    // The password is checked before anything is produced, even for an empty entry.
    while (r.headerBytesLeft > 0) {
        if (r.compressedLeft == 0)
            return RefuseRead(archive, L"its data ends inside the encryption header", kZipBadArchive);
        int result = FillInput(archive);
        if (result != kZipOk)
            return result;
    }
    if (r.finished) {
        atEnd = true;
        return 0;
    }
    // The limit keeps output within the declared size: asking for 4096 bytes of an entry with 10
    // left produces at most 10.
    const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(size, r.uncompressedLeft));
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint32_t produced = 0;
    bool streamEnded = false;
    while (produced < limit) {
        if (r.stream.avail_in == 0) {
            // The data ends before the size the directory promised.
            if (r.compressedLeft == 0)
                return RefuseRead(archive, L"its data ends before its declared size", kZipBadArchive);
            int result = FillInput(archive);
            if (result != kZipOk)
                return result;
            continue;
        }
        // Stored data is copied straight from the input buffer; the stream is used only for its
        // next_in and avail_in.
        if (r.method == kMethodStored) {
            uint32_t copy = std::min(r.stream.avail_in, limit - produced);
            std::memcpy(out + produced, r.stream.next_in, copy);
            r.stream.next_in += copy;
            r.stream.avail_in -= copy;
            produced += copy;
            continue;
        }
        r.stream.next_out = out + produced;
        r.stream.avail_out = limit - produced;
        const uInt inBefore = r.stream.avail_in;
        int z = inflate(&r.stream, Z_SYNC_FLUSH);
        const uint32_t got = (limit - produced) - r.stream.avail_out;
        produced += got;
        if (z == Z_STREAM_END) {
            streamEnded = true;
            break;
        }
        // No output and no input consumed means inflate is stuck, which is treated as damage.
        if ((z != Z_OK && z != Z_BUF_ERROR) || (got == 0 && r.stream.avail_in == inBefore))
            return RefuseRead(archive,
                              L"its deflate data is damaged (" +
                                  Utf8ToWide(r.stream.msg != nullptr ? r.stream.msg : "no progress") + L")",
                              kZipBadArchive);
    }
    // The CRC covers exactly the bytes handed out, in order.
    if (produced > 0)
        r.crc = static_cast<uint32_t>(crc32(r.crc, out, produced));
    r.uncompressedLeft -= produced;
    // A stream that ends early is refused, even though the bytes it produced were already handed
    // out.
    if (streamEnded && r.uncompressedLeft > 0)
        return RefuseRead(
            archive,
            FormatWide(L"its deflate stream ends %I64u bytes before its declared size", r.uncompressedLeft),
            kZipBadArchive);
    // Reaching the declared size before the stream's own end makes the stream prove that it ends
    // there too.
    if (r.uncompressedLeft == 0 && r.method == kMethodDeflated && !streamEnded) {
        int result = CheckStreamEndsAtSize(archive);
        if (result != kZipOk)
            return result;
    }
    if (r.uncompressedLeft == 0)
        r.finished = true;
    if (r.finished) {
        atEnd = true;
        // Damaged data must not pass as a complete entry.
        if (r.crc != r.expectedCrc)
            return RefuseRead(
                archive, FormatWide(L"CRC-32 %08X differs from the directory's %08X", r.crc, r.expectedCrc),
                kZipCrcError);
    }
    return static_cast<int>(produced);
}

int ZipArchiveCloseEntry(TZipArchive& archive) {
    if (!archive.read)
        return kZipBadParameter;
    int result = kZipOk;
    // A CRC mismatch is reported only for a read that finished; an entry closed early returns
    // kZipOk.
    if (archive.read->finished && archive.read->crc != archive.read->expectedCrc)
        result = kZipCrcError;
    FreeEntryRead(archive);
    return result;
}

void ZipArchiveClose(std::unique_ptr<TZipArchive>& archive) {
    if (!archive)
        return;
    // The entry read is freed before the source is closed, and the pointer is cleared so the
    // archive cannot be used again.
    FreeEntryRead(*archive);
    ZipSourceClose(archive->source);
    archive.reset();
}

// Advances the three keys with one plaintext byte, using zlib's CRC-32 table for keys[0] and
// keys[2]; password bytes pass through here at open, and each decrypted byte passes through it
// afterwards.
void ZipCryptUpdateKeys(uint32_t keys[3], unsigned char plain) {
    const z_crc_t* table = get_crc_table();
    keys[0] = static_cast<uint32_t>(table[(keys[0] ^ plain) & 0xFF] ^ (keys[0] >> 8));
    keys[1] += keys[0] & 0xFF;
    keys[1] = keys[1] * 134775813u + 1;
    keys[2] = static_cast<uint32_t>(table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8));
}

} // namespace SkinUI
