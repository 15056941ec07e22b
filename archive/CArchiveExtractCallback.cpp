/*
 * Serves the engine during extraction. For each item, GetStream reads the path and properties,
 * refuses paths that leave the output folder, creates the folders and opens an output file;
 * PrepareOperation records the mode; SetOperationResult then sets the time, closes the file and
 * sets the attributes, or deletes a partial file. The open stream and the item's properties stay
 * in members between GetStream and SetOperationResult, so the code relies on items being handled
 * one at a time. Each failure goes through Fail, which records the first HRESULT and raises
 * failed_, so the caller sees a broken run even when the engine reports success. Exceptions are
 * caught at each entry point the engine calls.
 */
#include "CArchiveExtractCallback.h"

#include "CArchiveOpenCallback.h"
#include "CFileEntryInfo.h"
#include "CNewException.h"
#include "CPropVariant.h"
#include "ConsoleOutput.h"
#include "FileSystemHelpers.h"
#include "ItemPathCheck.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Used as the file name when the engine gives an item no path, so its data still lands in a named
// file in the output folder.
const wchar_t kEmptyItemPath[] = L"[Content]";

// Maps the engine's per-item result codes to messages; an unknown code gives null, so the caller
// prints its number instead.
const char* OperationResultText(int32_t result) {
    switch (result) {
    case kOperationUnsupportedMethod:
        return "Unsupported Method";
    case kOperationDataError:
        return "Data Error";
    case kOperationCrcError:
        return "CRC Failed";
    case kOperationUnavailable:
        return "Unavailable data";
    case kOperationUnexpectedEnd:
        return "Unexpected end of data";
    case kOperationDataAfterEnd:
        return "There are some data after the end of the payload data";
    case kOperationIsNotArchive:
        return "Is not archive";
    case kOperationHeadersError:
        return "Headers Error";
    default:
        return nullptr;
    }
}

void PrintOperationError(int32_t result) {
    PrintText("  :  ");
    if (const char* text = OperationResultText(result)) {
        PrintText("Error : ");
        PrintText(text);
    } else {
        // A code without a text is printed by number, and the flush makes it appear at once.
        std::printf("Error #%" PRId32, result);
        std::fflush(stdout);
    }
}

const DWORD kUnixModeFlag = 0x8000;

} // namespace

// For example, 0x81A48020 carries the flag and is masked with 0x7FFF to 0x0020, while 0x0020
// without the flag is returned unchanged.
DWORD DiskAttributes(DWORD itemAttributes) {
    if (itemAttributes & kUnixModeFlag)
        return itemAttributes & (kUnixModeFlag - 1);
    return itemAttributes;
}

// Clears the password state for the new run. A folder such as C:\out becomes C:\out\, so item
// paths can be appended directly.
void CArchiveExtractCallback::Init(IInArchive* handler, const std::wstring& outputFolder) {
    handler_ = ComPtr<IInArchive>(handler);
    outputFolder_ = outputFolder;
    if (!outputFolder_.empty() && !IsPathSeparator(outputFolder_.back()))
        outputFolder_ += L'\\';
    passwordDefined_ = false;
}

// Keeps only the first failure, because the exchange succeeds only while firstFailure_ is still
// S_OK. An S_OK argument is stored as E_FAIL, so FirstFailure is never S_OK once Failed is true.
// The argument comes back unchanged so callers can write return Fail(x).
HRESULT CArchiveExtractCallback::Fail(HRESULT result) {
    HRESULT none = S_OK;
    firstFailure_.compare_exchange_strong(none, result == S_OK ? E_FAIL : result);
    failed_ = true;
    return result;
}

// A request for IUnknown always gets the IArchiveExtractCallback pointer, so every IUnknown query
// returns the same address.
HRESULT STDMETHODCALLTYPE CArchiveExtractCallback::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == kIidIUnknown)
        *object = static_cast<IArchiveExtractCallback*>(this);
    else if (iid == kIidICryptoGetTextPassword)
        *object = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveExtractCallback::SetTotal(uint64_t total) {
    // Once this total is set, ProgressPercent stops returning 0 for lack of a total.
    progress_.SetTotal(total);
    PrintTotal("Archive total size", total);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveExtractCallback::SetCompleted(const uint64_t* completed) {
    // A false from the caller's callback, or an exception from it, becomes E_ABORT and stops the
    // extraction; an exception also marks the run failed.
    return progress_.Report(completed, failed_);
}

// No exception may cross back into the engine: each one becomes a failed run.
HRESULT STDMETHODCALLTYPE CArchiveExtractCallback::GetStream(uint32_t index, ISequentialOutStream** outStream,
                                                             int32_t askExtractMode) {
    try {
        return PrepareItem(index, outStream, askExtractMode);
    } catch (const CNewException&) {
        return Fail(E_OUTOFMEMORY);
    } catch (...) {
        return Fail(E_FAIL);
    }
}

HRESULT CArchiveExtractCallback::PrepareItem(uint32_t index, ISequentialOutStream** outStream,
                                             int32_t askExtractMode) {
    if (!outStream)
        return Fail(E_POINTER);
    *outStream = nullptr;
    // Drops the previous item's stream so that FinishItem and DiscardUnfinishedItem never act on a
    // stale file.
    outFileStream_.Release();

    CPropVariant path;
    HRESULT result = handler_->GetProperty(index, kpidPath, &path);
    if (result != S_OK)
        return Fail(result);
    // An item without a path gets the placeholder name. A path of any other type than a string is
    // refused, since the item could not be placed.
    if (path.vt == VT_EMPTY)
        itemPath_ = kEmptyItemPath;
    else if (path.vt == VT_BSTR)
        itemPath_.assign(path.bstrVal, SysStringLen(path.bstrVal));
    else
        return Fail(E_FAIL);

    // Test and skip modes need the path only; they get no stream and nothing is touched on disk.
    if (askExtractMode != kAskModeExtract)
        return S_OK;

    // Checked before any folder is made, so a refused path creates nothing on disk, and E_ABORT
    // stops the whole run.
    if (!IsSafeItemPath(itemPath_)) {
        PrintErrorWithPath("Item path leads outside the output folder", itemPath_);
        return Fail(E_ABORT);
    }

    result = ReadItemProperties(index);
    if (result != S_OK)
        return Fail(result);

    // Parent folders come first; for example, the item a\b\c.txt creates outputFolder_ plus a\b.
    size_t lastSeparator = itemPath_.find_last_of(L"\\/");
    if (lastSeparator != std::wstring::npos)
        CreateFolderTree(outputFolder_ + itemPath_.substr(0, lastSeparator));

    diskPath_ = outputFolder_ + itemPath_;
    // A folder item gets its folder and no stream; its attributes are set in FinishItem.
    if (isDir_) {
        CreateFolderTree(diskPath_);
        return S_OK;
    }

    // An existing file is removed first so that no old content remains mixed in; if it cannot be
    // removed, the run stops.
    CFileEntryInfo existing;
    if (existing.Find(diskPath_) && !DeleteFileForced(diskPath_)) {
        PrintErrorWithPath("Can not delete output file", diskPath_);
        return Fail(E_ABORT);
    }

    // outFileStream_ keeps a pointer so FinishItem can set the time and close the file, while
    // Detach hands a reference to the engine.
    ComPtr<COutFileStream> stream(new COutFileStream);
    if (!stream->OpenForOverwriting(diskPath_)) {
        PrintErrorWithPath("Can not open output file", diskPath_);
        return Fail(E_ABORT);
    }
    outFileStream_ = stream;
    *outStream = stream.Detach();
    return S_OK;
}

// Each property may be missing (VT_EMPTY), but any other unexpected type fails the item. value is
// cleared between reads so that the earlier result is released before the next call fills it.
HRESULT CArchiveExtractCallback::ReadItemProperties(uint32_t index) {
    CPropVariant value;
    HRESULT result = handler_->GetProperty(index, kpidAttrib, &value);
    if (result != S_OK)
        return result;
    if (value.vt == VT_EMPTY) {
        attributesDefined_ = false;
    } else if (value.vt == VT_UI4) {
        attributes_ = value.ulVal;
        attributesDefined_ = true;
    } else {
        return E_FAIL;
    }

    value.Clear();
    result = handler_->GetProperty(index, kpidIsDir, &value);
    if (result != S_OK)
        return result;
    if (value.vt == VT_EMPTY)
        isDir_ = false;
    else if (value.vt == VT_BOOL)
        isDir_ = value.boolVal != VARIANT_FALSE;
    else
        return E_FAIL;

    value.Clear();
    result = handler_->GetProperty(index, kpidMTime, &value);
    if (result != S_OK)
        return result;
    if (value.vt == VT_EMPTY) {
        modificationTimeDefined_ = false;
    } else if (value.vt == VT_FILETIME) {
        modificationTime_ = value.filetime;
        modificationTimeDefined_ = true;
    } else {
        return E_FAIL;
    }

    // Read only to check it: an item whose size the engine gives in an
    // unknown form cannot be trusted to extract.
    value.Clear();
    result = handler_->GetProperty(index, kpidSize, &value);
    if (result != S_OK)
        return result;
    switch (value.vt) {
    case VT_EMPTY:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
        return S_OK;
    default:
        return E_FAIL;
    }
}

HRESULT STDMETHODCALLTYPE CArchiveExtractCallback::PrepareOperation(int32_t askExtractMode) {
    // Remembered so that FinishItem sets attributes only on extracted items, not on tested or
    // skipped ones.
    extractMode_ = askExtractMode == kAskModeExtract;
    if (askExtractMode == kAskModeTest)
        PrintText("Testing     ");
    else if (askExtractMode == kAskModeSkip)
        PrintText("Skipping    ");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveExtractCallback::SetOperationResult(int32_t result) {
    try {
        return FinishItem(result);
    } catch (...) {
        return Fail(E_FAIL);
    }
}

// A damaged or unsupported item fails the run and its partial file is
// removed, so a broken package never passes for a complete one.
HRESULT CArchiveExtractCallback::FinishItem(int32_t result) {
    if (result != kOperationOk)
        PrintOperationError(result);

    // Taken before the stream is released, because the failure branch below must know whether a
    // file was created.
    const bool hadFile = static_cast<bool>(outFileStream_);
    if (outFileStream_) {
        // The time is set on the open stream before Close, so it is written with the file.
        if (modificationTimeDefined_)
            outFileStream_->SetModificationTime(modificationTime_);
        if (!outFileStream_->Close()) {
            // Data that may never have reached the disk: the file goes like
            // that of any other failed item.
            HRESULT closeResult = LastErrorAsHresult();
            outFileStream_.Release();
            DeleteFileForced(diskPath_);
            return Fail(closeResult);
        }
    }
    outFileStream_.Release();

    // This also covers test mode: a damaged item fails the run even when nothing was written.
    if (result != kOperationOk) {
        if (hadFile)
            DeleteFileForced(diskPath_);
        return Fail(E_FAIL);
    }
    // Attributes come last, after Close. A folder item has no stream, yet its folder path still
    // gets its attributes.
    if (extractMode_ && attributesDefined_)
        SetFileAttributesW(diskPath_.c_str(), DiskAttributes(attributes_));
    return S_OK;
}

void CArchiveExtractCallback::DiscardUnfinishedItem() {
    // Does nothing when no item is open. The result of Close is not checked, since the file is
    // deleted anyway.
    if (!outFileStream_)
        return;
    outFileStream_->Close();
    outFileStream_.Release();
    DeleteFileForced(diskPath_);
}

HRESULT STDMETHODCALLTYPE CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
    try {
        // Nothing in this class sets passwordDefined_ true, so an encrypted item ends in E_ABORT;
        // an exception is answered with E_OUTOFMEMORY.
        return AnswerPassword(passwordDefined_, password_, password);
    } catch (...) {
        return Fail(E_OUTOFMEMORY);
    }
}
