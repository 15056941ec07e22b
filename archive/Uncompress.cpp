/*
 * Exposes the C entry point Uncompress, which extracts every item of an archive file into a
 * folder. ExtractArchive gets a 7z-format handler from the engine singleton and stores it there.
 * It then opens the file as a stream and opens the archive, searching for its signature up to 8
 * MiB in. Last, it extracts through a callback that carries the caller's progress callback and
 * user pointer. Each failure prints a message and returns its own code.
 */
#include "ArchiveApi.h"
#include "CArchiveEngine.h"
#include "CArchiveExtractCallback.h"
#include "CArchiveOpenCallback.h"
#include "CInFileStream.h"
#include "ComPtr.h"
#include "ConsoleOutput.h"

#include <windows.h>

namespace {

// How far into the file the engine looks for the archive's signature.
const uint64_t kMaxSignatureOffset = 8u << 20;

// Closes the open archive on every way out of the extraction.
class ArchiveCloser {
public:
    explicit ArchiveCloser(IInArchive* handler) : handler_(handler) {}
    ~ArchiveCloser() { handler_->Close(); }
    ArchiveCloser(const ArchiveCloser&) = delete;
    ArchiveCloser& operator=(const ArchiveCloser&) = delete;

private:
    IInArchive* handler_;
};

int ExtractArchive(const wchar_t* archivePath, const wchar_t* outputFolder, ArchiveProgressCallback callback,
                   void* user) {
    CArchiveEngine& engine = CArchiveEngine::Instance();
    IInArchive* created = nullptr;
    // A failing CreateObject may still have written a pointer, which is released so it is not
    // leaked.
    if (engine.CreateObject(kClsid7zFormat, kIidIInArchive, reinterpret_cast<void**>(&created)) != S_OK ||
        !created) {
        if (created)
            created->Release();
        return ARCHIVE_UNCOMPRESS_NO_READER;
    }
    // The latest handler stays in the process-wide slot until the next run.
    engine.SetArchiveHandler(created);
    IInArchive* handler = created;

    ComPtr<CInFileStream> stream(new CInFileStream);
    if (!stream->Open(archivePath)) {
        // The error is read before printing, which could change it.
        const DWORD error = GetLastError();
        PrintErrorWithPath("Can not open archive file", archivePath);
        PrintWindowsError(error);
        return ARCHIVE_UNCOMPRESS_OPEN_FILE_FAILED;
    }

    {
        ComPtr<CArchiveOpenCallback> openCallback(new CArchiveOpenCallback);
        const HRESULT opened = handler->Open(stream.Get(), &kMaxSignatureOffset, openCallback.Get());
        if (opened != S_OK) {
            // The closer is not built yet, so a failed open is closed here; building it only after
            // a successful open keeps Close from running twice.
            handler->Close();
            PrintErrorWithPath("Can not open archive", archivePath);
            PrintHresult(opened);
            return ARCHIVE_UNCOMPRESS_NOT_AN_ARCHIVE;
        }
    }

    ArchiveCloser closer(handler);
    ComPtr<CArchiveExtractCallback> extractCallback(new CArchiveExtractCallback(callback, user));
    extractCallback->Init(handler, outputFolder);
    // A null index list with the all-ones count asks the handler for every item; 0 selects real
    // extraction rather than a test.
    HRESULT result = handler->Extract(nullptr, 0xFFFFFFFFu, 0, extractCallback.Get());
    extractCallback->DiscardUnfinishedItem();
    if (result != S_OK || extractCallback->Failed()) {
        // The engine's result, or what failed in our callback when the
        // engine itself went through.
        PrintErrorWithPath("Can not extract archive", archivePath);
        PrintHresult(result != S_OK ? result : extractCallback->FirstFailure());
        return ARCHIVE_UNCOMPRESS_EXTRACT_FAILED;
    }
    return ARCHIVE_UNCOMPRESS_OK;
}

} // namespace

extern "C" int Uncompress(const wchar_t* archivePath, const wchar_t* outputFolder,
                          ArchiveProgressCallback callback, void* user) {
    if (!archivePath)
        return ARCHIVE_UNCOMPRESS_NO_ARCHIVE_PATH;
    if (!outputFolder)
        return ARCHIVE_UNCOMPRESS_NO_OUTPUT_FOLDER;
    // Whatever went wrong inside, the run did not complete.
    try {
        return ExtractArchive(archivePath, outputFolder, callback, user);
    } catch (...) {
        PrintLineFeed();
        PrintText("Extraction stopped by an unexpected error");
        PrintLineFeed();
        return ARCHIVE_UNCOMPRESS_EXTRACT_FAILED;
    }
}
