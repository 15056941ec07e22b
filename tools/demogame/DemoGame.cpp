// The game the demo packages carry. The launcher starts it with no command
// line and its own working folder, and publishes its trace id in a named
// mapping; the game appends one JSON line per start to "<exe name>.starts.jsonl"
// beside itself so tests and people can see exactly how it was started. It
// runs until its window is closed, so a test ends it when it chooses.
//
// Under a name starting with "VC_redist" (the VC++ runtime installer the
// launcher starts from its "VC_redist" folder, or a stand-in for a browser)
// the program only records its start and exits.
//
// As the new launcher package ("/S=update") it records its start and exits.

#include <nlohmann/json.hpp>

#include <windows.h>

#include <string>

namespace {

const wchar_t kWindowClass[] = L"VeltharionDemoGame";
const wchar_t kTraceIdMapping[] = L"GAME_LAUNCHER_TRACEID_47203";
// The mapping holds the text's byte length twice (32-bit each), then the text.
const DWORD kTraceIdMappingSize = 256;

std::wstring g_title;

std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], size, nullptr,
                        nullptr);
    return utf8;
}

// The mapping's text is in the ANSI code page; the record is UTF-8.
std::wstring AnsiToWide(const std::string& ansi) {
    if (ansi.empty()) {
        return {};
    }
    int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], size);
    return wide;
}

std::wstring ExePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring CurrentFolder() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    folder.resize(GetCurrentDirectoryW(size, &folder[0]));
    return folder;
}

// The installed version as the launcher reads it: [GAME] gameversion of the
// per-installation file beside the program.
std::wstring InstalledVersion(const std::wstring& folder) {
    wchar_t version[64] = {};
    GetPrivateProfileStringW(L"GAME", L"gameversion", L"", version, ARRAYSIZE(version),
                             (folder + L"QMTR_config.ini").c_str());
    return version;
}

// The launcher's trace id, or null when no launcher published one.
nlohmann::json ReadTraceId() {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kTraceIdMapping);
    if (mapping == nullptr) {
        return nullptr;
    }
    nlohmann::json traceId = nullptr;
    const char* view =
        static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kTraceIdMappingSize));
    if (view != nullptr) {
        INT32 length = 0;
        INT32 again = 0;
        CopyMemory(&length, view, sizeof(length));
        CopyMemory(&again, view + sizeof(length), sizeof(again));
        const INT32 room = static_cast<INT32>(kTraceIdMappingSize - sizeof(length) - sizeof(again));
        if (length == again && length >= 0 && length <= room) {
            traceId = ToUtf8(AnsiToWide(std::string(view + sizeof(length) + sizeof(again), length)));
        }
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return traceId;
}

bool AppendRecord(const std::wstring& exePath, const nlohmann::json& record) {
    std::wstring stem = exePath.substr(exePath.find_last_of(L"\\/") + 1);
    stem = stem.substr(0, stem.find_last_of(L'.'));
    std::wstring recordPath = FolderOf(exePath) + stem + L".starts.jsonl";
    HANDLE file = CreateFileW(recordPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // One write per line, so a reader never sees half a record.
    std::string line = record.dump() + "\n";
    DWORD written = 0;
    BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size();
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(240, 230, 200));
        DrawTextW(dc, g_title.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    const std::wstring exePath = ExePath();
    const std::wstring version = InstalledVersion(FolderOf(exePath));
    nlohmann::json record = {
        {"exe_path", ToUtf8(exePath)},
        {"command_line", ToUtf8(GetCommandLineW())},
        {"working_folder", ToUtf8(CurrentFolder())},
        {"game_version", ToUtf8(version)},
        {"trace_id", ReadTraceId()},
        {"process_id", GetCurrentProcessId()},
    };
    if (!AppendRecord(exePath, record)) {
        return 2;
    }
    // Under a "VC_redist" name, and as the new launcher started by the
    // self-update (the old launcher is already closing), the record is all a
    // test needs.
    const std::wstring name = exePath.substr(exePath.find_last_of(L"\\/") + 1);
    const bool vcRedist =
        name.size() >= 9 && CompareStringOrdinal(name.c_str(), 9, L"VC_redist", 9, TRUE) == CSTR_EQUAL;
    if (vcRedist || wcsstr(GetCommandLineW(), L"/S=update") != nullptr) {
        return 0;
    }

    g_title = L"Veltharion 演示游戏 " + (version.empty() ? std::wstring(L"(未安装)") : version);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(RGB(28, 30, 58));
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) {
        return 3;
    }
    HWND window = CreateWindowExW(0, kWindowClass, g_title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 640, 360, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 4;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
