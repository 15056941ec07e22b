#pragma once

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The archive layer of the skin zip reader: the end record, the central
// directory walk, the local header check and the reading of one entry's
// data (stored or deflated, optionally with traditional PKWARE encryption).
// Every offset read from the archive is checked in 64-bit arithmetic against
// the source's length before it is used: the skin zip may come from a file
// on disk that anyone could have replaced.
namespace SkinUI {

// Result codes of the archive layer.
enum : int {
    kZipOk = 0,
    kZipReadError = -1,
    kZipEndOfList = -100,
    kZipBadParameter = -102,
    kZipBadArchive = -103,
    kZipOutOfMemory = -104,
    kZipCrcError = -105,
    kZipBadPassword = -106,
};

constexpr uint32_t kZipReadBufferSize = 16 * 1024;
constexpr uint32_t kZipEncryptionHeaderSize = 12;

// Where the archive bytes come from.
struct TZipSource {
    bool isMemory = true;
    // A file.
    HANDLE file = INVALID_HANDLE_VALUE;
    bool canSeek = false;
    bool mustClose = false;
    bool error = false;
    uint64_t startOffset = 0;
    // A memory block.
    const unsigned char* memory = nullptr;
    // Bytes of the archive from its start (for a file, from startOffset).
    uint64_t length = 0;
    uint64_t position = 0;
};

// Fields of one central-directory record.
struct TZipCentralRecord {
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskNumber = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;
};

// State of the entry whose data is being read.
struct TZipEntryRead {
    std::unique_ptr<unsigned char[]> buffer;
    z_stream stream{};
    bool streamInitialised = false;
    uint64_t nextCompressedPosition = 0;
    uint64_t localExtraOffset = 0;
    uint32_t localExtraLength = 0;
    uint32_t crc = 0;
    uint32_t expectedCrc = 0;
    uint64_t compressedLeft = 0;
    uint64_t uncompressedLeft = 0;
    uint16_t method = 0;
    bool encrypted = false;
    uint32_t keys[3] = {};
    uint32_t headerBytesLeft = 0;
    unsigned char checkByte = 0;
    unsigned char lastHeaderByte = 0;
    bool finished = false;
    // The entry being read, for the log line of a refusal.
    uint32_t index = 0;
    std::wstring name;
    uint32_t declaredSize = 0;
};

struct TZipArchive {
    TZipSource source;
    uint32_t entryCount = 0;
    uint16_t commentLength = 0;
    // Bytes in front of the archive (a self-extracting stub, for example).
    uint64_t correction = 0;
    uint32_t currentEntry = 0;
    uint64_t currentPosition = 0;
    bool currentValid = false;
    uint64_t endRecordPosition = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
    TZipCentralRecord current;
    std::unique_ptr<TZipEntryRead> read;
    // Per entry: kZipEntryOverlaps, kZipEntryReported.
    std::vector<uint8_t> entryFlags;
};

// An entry whose data shares bytes with another entry's: each would be read
// in full from the same stream, so both are refused.
constexpr uint8_t kZipEntryOverlaps = 0x1;
// The entry's refusal has been logged; later refusals of it are not.
constexpr uint8_t kZipEntryReported = 0x2;

// Source layer. Reads at the source's position; a read outside the source or
// a short read from a file fails and leaves the position unchanged.
bool ZipSourceSeek(TZipSource& source, uint64_t position);
bool ZipSourceRead(TZipSource& source, void* buffer, uint32_t size);
bool ZipSourceReadByte(TZipSource& source, unsigned char& value);
bool ZipSourceReadUInt16(TZipSource& source, uint16_t& value);
bool ZipSourceReadUInt32(TZipSource& source, uint32_t& value);
void ZipSourceClose(TZipSource& source);

// Archive layer.
int ZipArchiveOpen(TZipSource source, std::unique_ptr<TZipArchive>& archive);
int ZipArchiveFindEnd(TZipSource& source, uint64_t& position);
// Walks the whole directory once: an archive whose directory holds more
// records than its end record counts (a count past 65,535 without zip64) is
// refused, and entries whose data overlap are flagged.
int ZipArchiveCheckDirectory(TZipArchive& archive);
// The current entry's stored name, for log lines.
std::wstring ZipArchiveEntryName(TZipArchive& archive);
// Logs why the entry is refused, once per entry.
void ZipArchiveReport(TZipArchive& archive, uint32_t index, const std::wstring& name,
                      const std::wstring& problem);
int ZipArchiveFirstEntry(TZipArchive& archive);
int ZipArchiveNextEntry(TZipArchive& archive);
// Moves the current entry to the given index (walking from the first entry
// when the index lies before the current one).
int ZipArchiveGoToEntry(TZipArchive& archive, uint32_t index);
// The current entry's record and its stored name, at most nameSize - 1 bytes,
// zero-terminated; nameLength receives the full stored length.
int ZipArchiveGetEntryInfo(TZipArchive& archive, TZipCentralRecord& record, char* name, uint32_t nameSize,
                           uint32_t& nameLength);
int ZipArchiveCheckLocalHeader(TZipArchive& archive, uint64_t& dataOffset, uint64_t& extraOffset,
                               uint32_t& extraLength);
int ZipArchiveOpenEntry(TZipArchive& archive, const char* password);
// Returns the bytes produced (0 to size) or a negative code; atEnd turns true
// once the entry's data is complete.
int ZipArchiveReadEntry(TZipArchive& archive, void* buffer, uint32_t size, bool& atEnd);
int ZipArchiveCloseEntry(TZipArchive& archive);
void ZipArchiveClose(std::unique_ptr<TZipArchive>& archive);

void ZipCryptUpdateKeys(uint32_t keys[3], unsigned char plain);

} // namespace SkinUI
