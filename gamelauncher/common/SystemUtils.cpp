/*
 * Helpers that reach other processes: opening a URL through the shell, finding a running process
 * by its executable path, and publishing a short text in a named shared-memory mapping. Process
 * lookup turns the target into the lower-case device form that K32GetProcessImageFileNameW reports
 * and compares it with each enumerated process's image. The shared record carries the ANSI text
 * that FitSharedMemoryText cuts to fit.
 */
#include "SystemUtils.h"

#include "TextUtils.h"

#include <psapi.h>
#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <cwctype>

namespace {

// K32EnumProcesses fills at most this many ids in one call, and FindProcessByImagePath examines no
// more than that.
const DWORD kMaxProcessIds = 2048;

// The ANSI form of the text, cut to what the record holds without splitting
// a double-byte character.
std::string FitSharedMemoryText(const std::wstring& text) {
    std::string ansi = WideToAnsi(text);
    if (ansi.size() <= kSharedMemoryTextMax)
        return ansi;
    // Steps one character at a time, two bytes past a lead byte, and stops before any character
    // that would run past kSharedMemoryTextMax (248); a double-byte character starting at byte 247
    // is dropped, which leaves 247 bytes.
    size_t end = 0;
    while (end < ansi.size()) {
        size_t next = end + (IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(ansi[end])) ? 2 : 1);
        if (next > kSharedMemoryTextMax)
            break;
        end = next;
    }
    ansi.resize(end);
    return ansi;
}

std::wstring ProcessImagePath(DWORD processId) {
    // Tries full query rights first, then the limited right; a process that grants neither gives
    // empty and so never matches. The image path is lower-cased to compare with
    // NormalizeImageTarget's output.
    UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process)
        process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return std::wstring();
    wchar_t image[MAX_PATH] = {};
    if (K32GetProcessImageFileNameW(process.get(), image, MAX_PATH) == 0)
        return std::wstring();
    _wcslwr_s(image, MAX_PATH);
    return image;
}

} // namespace

void OpenUrl(const std::wstring& url) {
    if (url.empty())
        return;
    HINSTANCE result = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32; at or below it, the URL is handed to
    // iexplore as its argument.
    if (reinterpret_cast<INT_PTR>(result) <= 32)
        ShellExecuteW(nullptr, nullptr, L"iexplore", url.c_str(), nullptr, SW_SHOWNORMAL);
}

std::wstring NormalizeImageTarget(const std::wstring& path) {
    std::wstring target = path;
    // Only drive-letter paths are converted: QueryDosDeviceW maps "C:" to its device name, which
    // replaces the first two characters; if the query fails, the drive form stays.
    if (target.size() >= 2 && target[1] == L':') {
        wchar_t device[MAX_PATH] = {};
        if (QueryDosDeviceW(target.substr(0, 2).c_str(), device, MAX_PATH) != 0)
            target = device + target.substr(2);
    }
    target = ReplaceAll(target, L"\\\\", L"\\");
    for (wchar_t& c : target)
        c = static_cast<wchar_t>(std::towlower(c));
    return target;
}

bool ImagePathMatches(const std::wstring& target, const std::wstring& imagePath) {
    // The target matches either the whole image path or just its final name, so a bare "game.exe"
    // matches any process with that file name. An empty image path, one without a backslash or one
    // ending in one never matches.
    size_t slash = imagePath.rfind(L'\\');
    if (imagePath.empty() || slash == std::wstring::npos)
        return false;
    std::wstring fileName = imagePath.substr(slash + 1);
    if (fileName.empty())
        return false;
    return target == imagePath || target == fileName;
}

DWORD FindProcessByImagePath(const std::wstring& path) {
    std::wstring target = NormalizeImageTarget(path);

    DWORD ids[kMaxProcessIds] = {};
    DWORD bytes = 0;
    if (!K32EnumProcesses(ids, sizeof(ids), &bytes) || bytes == 0)
        return 0;

    // bytes counts what was filled, so this is the number of ids; the first match in enumeration
    // order wins.
    DWORD count = bytes / sizeof(DWORD);
    for (DWORD i = 0; i < count; ++i) {
        if (ImagePathMatches(target, ProcessImagePath(ids[i])))
            return ids[i];
    }
    return 0;
}

UniqueKernelHandle WriteSharedMemoryString(const std::wstring& text, const std::wstring& mappingName) {
    UniqueKernelHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  kSharedMemorySize, mappingName.c_str()));
    if (!mapping)
        return mapping;

    UniqueMapView view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kSharedMemorySize));
    // When the view cannot be mapped the mapping is still returned, with nothing written into it.
    if (!view)
        return mapping;

    std::string ansi = FitSharedMemoryText(text);
    int32_t length = static_cast<int32_t>(ansi.size());
    auto* record = static_cast<unsigned char*>(view.get());
    // Both 32-bit fields hold the same byte length, and the text follows at offset 8 without a
    // terminator.
    std::memcpy(record, &length, sizeof(length));
    std::memcpy(record + sizeof(length), &length, sizeof(length));
    std::memcpy(record + 2 * sizeof(length), ansi.data(), ansi.size());
    return mapping;
}
