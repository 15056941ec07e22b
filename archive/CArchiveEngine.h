#pragma once

#include "EngineInterfaces.h"

#include <string>

// The process-wide state of the archive library: the loaded engine module,
// its CreateObject entry, and the archive handler of the latest extraction.
// No locks: the engine is loaded before any extraction runs, and one
// extraction runs at a time.
class CArchiveEngine {
public:
    static CArchiveEngine& Instance();

    // Loads "7z.dll" from the folder (which ends in a separator) by full
    // path. A module loaded before is freed first, after the handler made
    // from it has been released.
    bool Load(const std::wstring& folder);

    bool IsLoaded() const { return createObject_ != nullptr; }

    // CreateObject through the loaded engine; E_FAIL when none is loaded.
    HRESULT CreateObject(const GUID& classId, const GUID& interfaceId, void** object) const;

    // Takes over the handler's reference; the former handler is released.
    void SetArchiveHandler(IInArchive* handler);
    IInArchive* ArchiveHandler() const { return handler_; }

    ~CArchiveEngine();
    CArchiveEngine(const CArchiveEngine&) = delete;
    CArchiveEngine& operator=(const CArchiveEngine&) = delete;

private:
    CArchiveEngine() = default;
    bool Unload();

    HMODULE module_ = nullptr;
    CreateObjectFunc createObject_ = nullptr;
    IInArchive* handler_ = nullptr;
};

// The folder of a loaded module, ending in a separator; empty when the
// module's file name cannot be had. Not limited to MAX_PATH.
std::wstring GetModuleFolder(HMODULE module);

// The path handed to the loader: long paths get the "\\?\" form so they are
// not cut at MAX_PATH.
std::wstring MakeLoadablePath(const std::wstring& path);
