#pragma once

// The archive library's C interface: extracts 7z archives into a folder and
// packs a file or folder into a new 7z archive through the 7-Zip engine
// ("7z.dll" beside the program), loaded by Initialize.

// Progress in percent (0 to 100) and the caller's value, passed back
// unchanged. Returning false asks the running work to stop.
typedef bool (*ArchiveProgressCallback)(float percent, void* user);

// Results of Compress (0 to 7) and Uncompress (8 to 14).
enum ArchiveResultCode {
    ARCHIVE_COMPRESS_BAD_SOURCE = 0,
    ARCHIVE_COMPRESS_NO_ARCHIVE_PATH = 1,
    ARCHIVE_COMPRESS_ITEM_LOOKUP_FAILED = 2,
    ARCHIVE_COMPRESS_CREATE_ARCHIVE_FAILED = 3,
    ARCHIVE_COMPRESS_NO_WRITER = 4,
    ARCHIVE_COMPRESS_UPDATE_FAILED = 5,
    ARCHIVE_COMPRESS_SOME_FILES_FAILED = 6,
    ARCHIVE_COMPRESS_OK = 7,
    ARCHIVE_UNCOMPRESS_NO_ARCHIVE_PATH = 8,
    ARCHIVE_UNCOMPRESS_NO_OUTPUT_FOLDER = 9,
    ARCHIVE_UNCOMPRESS_NO_READER = 10,
    ARCHIVE_UNCOMPRESS_OPEN_FILE_FAILED = 11,
    ARCHIVE_UNCOMPRESS_NOT_AN_ARCHIVE = 12,
    ARCHIVE_UNCOMPRESS_EXTRACT_FAILED = 13,
    ARCHIVE_UNCOMPRESS_OK = 14,
};

extern "C" {

// Loads the engine from the program's folder. False when it cannot be
// loaded or lacks its CreateObject entry.
bool Initialize();

// Extracts every item of the archive into the output folder. 14 only after
// a complete extraction in which every item was written.
int Uncompress(const wchar_t* archivePath, const wchar_t* outputFolder, ArchiveProgressCallback callback,
               void* user);

// Packs a file, or a folder with everything below it, into a new archive
// (the archive file must not exist yet).
int Compress(const wchar_t* sourcePath, const wchar_t* archivePath, ArchiveProgressCallback callback,
             void* user);

// The engine stays loaded until the process ends.
void Uninitialize();

} // extern "C"
