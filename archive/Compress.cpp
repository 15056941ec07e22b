/*
 * Packs a file or a folder tree into a new 7z archive through the engine. Compress checks its
 * arguments, and PackSourceInto runs the steps in order: ListSource gathers the paths and the
 * prefix rules, the archive is created, BuildItems turns each path into an item with its name
 * inside the archive, and PackItems hands the items to the engine's writer. An archive this call
 * created is deleted on failure, and one whose only problem was files that could not be read is
 * kept.
 */
#include "ArchiveApi.h"
#include "CArchiveEngine.h"
#include "CArchiveUpdateCallback.h"
#include "CFileEntryInfo.h"
#include "COutFileStream.h"
#include "ComPtr.h"
#include "ConsoleOutput.h"
#include "FileSystemHelpers.h"

#include <string>
#include <vector>

namespace {

// What to pack: the listed paths, the prefix cut off each to form its name,
// and the folder name put before each name when a folder is packed by name.
struct PackSource {
    // Full paths of every file to pack; each begins with basePrefix.
    std::vector<std::wstring> paths;
    std::wstring basePrefix;
    std::wstring folderName;
    // Cleared for a single file, or when the source ends in a separator, so items are named
    // relative to the folder's contents.
    bool prefixFolderName = true;
};

bool ListSource(const wchar_t* sourcePath, PackSource& source) {
    std::wstring full;
    MakeFullPath(sourcePath, full);

    std::wstring withoutSeparator = full;
    // With "C:\data\", items are named "a\b.txt"; with "C:\data", they are named "data\a\b.txt".
    if (!full.empty() && IsPathSeparator(full.back())) {
        withoutSeparator.pop_back();
        source.prefixFolderName = false;
    }

    std::wstring name;
    // A single file is packed alone. The split is made only so it can fail on a bad path; the name
    // is not used.
    if (IsExistingFile(full)) {
        source.prefixFolderName = false;
        source.paths.push_back(full);
        return SplitFullPath(sourcePath, source.basePrefix, name);
    }
    CFileEntryInfo info;
    if (!info.Find(withoutSeparator) || !info.IsDir())
        return false;
    std::wstring parent;
    if (!SplitFullPath(withoutSeparator, parent, source.folderName))
        return false;
    source.basePrefix = full;
    // basePrefix must end in a separator so that cutting it off leaves a relative name with no
    // leading separator.
    if (source.basePrefix.empty() || !IsPathSeparator(source.basePrefix.back()))
        source.basePrefix += L'\\';
    EnumerateFolderFiles(source.basePrefix, source.paths);
    return true;
}

bool BuildItems(const PackSource& source, std::vector<CPackItem>& items) {
    for (const std::wstring& path : source.paths) {
        // Relies on every listed path starting with basePrefix, which holds for paths built from
        // it.
        std::wstring relative = path.substr(source.basePrefix.size());
        CFileEntryInfo info;
        if (!info.Find(path))
            return false;
        CPackItem item;
        item.size = info.size;
        item.creationTime = info.creationTime;
        item.accessTime = info.accessTime;
        item.modificationTime = info.modificationTime;
        item.attributes = info.attributes;
        // Names inside the archive always use a backslash between the folder name and the rest.
        item.nameInArchive = source.prefixFolderName ? source.folderName + L"\\" + relative : relative;
        item.fullPath = path;
        items.push_back(item);
    }
    return true;
}

int PackItems(const std::vector<CPackItem>& items, COutFileStream* archive, ArchiveProgressCallback callback,
              void* user) {
    ComPtr<IOutArchive> writer;
    if (CArchiveEngine::Instance().CreateObject(kClsid7zFormat, kIidIOutArchive,
                                                reinterpret_cast<void**>(writer.Put())) != S_OK ||
        !writer)
        return ARCHIVE_COMPRESS_NO_WRITER;

    // A new callback starts at a reference count of 0; this ComPtr takes its first reference and
    // releases it when PackItems returns.
    ComPtr<CArchiveUpdateCallback> updateCallback(new CArchiveUpdateCallback(callback, user));
    updateCallback->Init(&items);
    HRESULT result = writer->UpdateItems(static_cast<IOutStream*>(archive),
                                         static_cast<uint32_t>(items.size()), updateCallback.Get());
    // An engine failure or a callback-reported failure fails the whole archive. Files that could
    // not be read are listed below and do not fail it.
    if (result != S_OK || updateCallback->Failed())
        return ARCHIVE_COMPRESS_UPDATE_FAILED;

    const std::vector<std::wstring>& failed = updateCallback->FailedFiles();
    for (const std::wstring& path : failed) {
        PrintLineFeed();
        PrintErrorWithPath("Error for file", path);
    }
    return failed.empty() ? ARCHIVE_COMPRESS_OK : ARCHIVE_COMPRESS_SOME_FILES_FAILED;
}

int PackSourceInto(const wchar_t* sourcePath, const wchar_t* archivePath, ArchiveProgressCallback callback,
                   void* user, bool& created) {
    PackSource source;
    if (!ListSource(sourcePath, source))
        return ARCHIVE_COMPRESS_BAD_SOURCE;

    int code;
    {
        ComPtr<COutFileStream> archive(new COutFileStream);
        if (!archive->OpenForCreation(archivePath))
            return ARCHIVE_COMPRESS_CREATE_ARCHIVE_FAILED;
        // Set only after CREATE_NEW succeeds, so the file is known to have been made by this call.
        created = true;

        std::vector<CPackItem> items;
        code = BuildItems(source, items) ? PackItems(items, archive.Get(), callback, user)
                                         : ARCHIVE_COMPRESS_ITEM_LOOKUP_FAILED;
    }
    return code;
}

} // namespace

// C entry point. It returns one of the ARCHIVE_COMPRESS_ codes; callback and user are passed
// through to the update callback.
extern "C" int Compress(const wchar_t* sourcePath, const wchar_t* archivePath,
                        ArchiveProgressCallback callback, void* user) {
    if (!sourcePath)
        return ARCHIVE_COMPRESS_BAD_SOURCE;
    if (!archivePath)
        return ARCHIVE_COMPRESS_NO_ARCHIVE_PATH;

    bool created = false;
    int code;
    // No exception may cross the C interface: whatever went wrong inside,
    // the archive was not written whole.
    try {
        code = PackSourceInto(sourcePath, archivePath, callback, user, created);
    } catch (...) {
        PrintLineFeed();
        PrintText("Compression stopped by an unexpected error");
        PrintLineFeed();
        code = ARCHIVE_COMPRESS_UPDATE_FAILED;
    }
    // An archive that was not written whole is not left behind under the
    // name asked for; a file that was there before is not ours to delete.
    if (created && code != ARCHIVE_COMPRESS_OK && code != ARCHIVE_COMPRESS_SOME_FILES_FAILED)
        DeleteFileW(archivePath);
    return code;
}
