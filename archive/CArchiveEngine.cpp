#include "CArchiveEngine.h"

#include "ArchiveApi.h"
#include "ConsoleOutput.h"

#include <vector>

namespace {

const char kCannotLoad[] = "Can not load 7-zip library";
const char kNoCreateObject[] = "Can not get CreateObject";

void PrintMessage(const char* message) {
    PrintLineFeed();
    PrintText(message);
    PrintLineFeed();
}

// Dependencies resolve from the engine's own folder and the system folder,
// never from the current folder. Systems without the search flags (Windows 7
// before KB2533623) fall back to the altered search path.
HMODULE LoadByFullPath(const std::wstring& path) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    bool hasSearchFlags = kernel && GetProcAddress(kernel, "AddDllDirectory");
    if (hasSearchFlags)
        return LoadLibraryExW(path.c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace

std::wstring GetModuleFolder(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD length = GetModuleFileNameW(module, buffer.data(), size);
        if (length == 0)
            return std::wstring();
        if (length < size) {
            std::wstring name(buffer.data(), length);
            size_t cut = name.find_last_of(L"\\/");
            return cut == std::wstring::npos ? std::wstring() : name.substr(0, cut + 1);
        }
        // Truncated: the longest path Windows knows is 32,767 characters.
        if (size >= 32768)
            return std::wstring();
        buffer.resize(size * 2);
    }
}

std::wstring MakeLoadablePath(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.compare(0, 4, L"\\\\?\\") == 0)
        return path;
    if (path.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

CArchiveEngine& CArchiveEngine::Instance() {
    static CArchiveEngine engine;
    return engine;
}

// The handler comes from the engine's code, so it is released before the
// module is freed.
CArchiveEngine::~CArchiveEngine() {
    SetArchiveHandler(nullptr);
    Unload();
}

bool CArchiveEngine::Unload() {
    if (!module_)
        return true;
    SetArchiveHandler(nullptr);
    if (!FreeLibrary(module_))
        return false;
    module_ = nullptr;
    createObject_ = nullptr;
    return true;
}

bool CArchiveEngine::Load(const std::wstring& folder) {
    if (!Unload()) {
        PrintMessage(kCannotLoad);
        return false;
    }
    HMODULE module = LoadByFullPath(MakeLoadablePath(folder + L"7z.dll"));
    if (!module) {
        PrintMessage(kCannotLoad);
        return false;
    }
    auto entry =
        reinterpret_cast<CreateObjectFunc>(reinterpret_cast<void*>(GetProcAddress(module, "CreateObject")));
    if (!entry) {
        FreeLibrary(module);
        PrintMessage(kNoCreateObject);
        return false;
    }
    module_ = module;
    createObject_ = entry;
    return true;
}

HRESULT CArchiveEngine::CreateObject(const GUID& classId, const GUID& interfaceId, void** object) const {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!createObject_)
        return E_FAIL;
    return createObject_(&classId, &interfaceId, object);
}

void CArchiveEngine::SetArchiveHandler(IInArchive* handler) {
    IInArchive* former = handler_;
    handler_ = handler;
    if (former)
        former->Release();
}

extern "C" bool Initialize() {
    // Never the current folder: without the program's own folder there is no
    // engine to load.
    std::wstring folder = GetModuleFolder(nullptr);
    if (folder.empty()) {
        PrintMessage(kCannotLoad);
        return false;
    }
    return CArchiveEngine::Instance().Load(folder);
}

extern "C" void Uninitialize() {}
