/*
 * Validates names and addresses that arrive from servers before they become local paths or
 * download addresses. IsPlainFileName applies the character, length, trailing-character and
 * device-name rules to one component; IsSafeRelativePath runs it on every component between
 * separators, and IsSafePackageAddress runs it on an address's last segment after IsSafeAddress
 * accepts the scheme and host. FitsInFolder bounds the joined length by MAX_PATH.
 */
#include "ServerNames.h"

#include "TextUtils.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace {

// The longest single name NTFS and FAT32 keep.
constexpr size_t kMaxNameLength = 255;

// Rejects control characters below 0x20, DEL and the nine characters Windows forbids in names;
// everything else, non-ASCII letters included, passes.
bool IsNameCharacter(wchar_t c) {
    return c >= 0x20 && c != 0x7f && std::wstring(L"<>:\"/\\|?*").find(c) == std::wstring::npos;
}

// Lower-cases with the C runtime's current locale; used only to compare stems with the lower-case
// device names.
std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM or LPT followed by a digit
// 0-9 or by one of the superscripts ¹ ² ³ (U+00B9, U+00B2, U+00B3), open
// the device whatever the extension ("con.7z", "Lpt1.txt.bak", "COM¹.exe");
// Windows also drops blanks before it.
bool IsDeviceName(const std::wstring& name) {
    // The stem is the text before the first dot, so "con.7z" and "Lpt1.txt.bak" yield stems the
    // device list can match; trailing blanks are then dropped, so "nul .txt" matches too.
    std::wstring stem = Lower(name.substr(0, name.find(L'.')));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (const wchar_t* device : {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"}) {
        if (stem == device)
            return true;
    }
    // Apart from the six fixed names, only a four-character stem starting with com or lpt can be a
    // device, and its fourth character decides: com1 and lpt0 match, while com10 does not.
    if (stem.size() != 4 || (stem.compare(0, 3, L"com") != 0 && stem.compare(0, 3, L"lpt") != 0))
        return false;
    wchar_t port = stem[3];
    return (port >= L'0' && port <= L'9') || port == L'\u00B9' || port == L'\u00B2' || port == L'\u00B3';
}

// The text is lower-cased and the prefix is not, so callers pass a lower-case prefix; a text
// shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t length = std::char_traits<char>::length(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool IsSafeVersionText(const std::string& version) {
    // "." and ".." consist only of allowed characters but would name the folder itself or its
    // parent, so they are refused explicitly.
    if (version.empty() || version == "." || version == ".." || version.size() > kMaxNameLength)
        return false;
    return std::all_of(version.begin(), version.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
               ch == '.' || ch == '-' || ch == '_';
    });
}

bool IsPlainFileName(const std::wstring& name) {
    // The trailing-dot test also rejects "." and "..", which the character check alone would let
    // through.
    if (name.empty() || name.size() > kMaxNameLength || name.back() == L'.' || name.back() == L' ')
        return false;
    return std::all_of(name.begin(), name.end(), IsNameCharacter) && !IsDeviceName(name);
}

std::wstring PackageFileName(const std::wstring& url) {
    // An address that ends in "/" gives an empty name, which IsPlainFileName then rejects; a query
    // string stays in the name, and its "?" fails the character check.
    size_t slash = url.rfind(L'/');
    return slash == std::wstring::npos ? url : url.substr(slash + 1);
}

std::string PackageFileName(const std::string& url) {
    size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Example: a 200-character folder and a 59-character name sum to 259, which fits; a 60-character
// name would reach 260 and fail.
bool FitsInFolder(const std::wstring& folder, const std::wstring& relative) {
    // MAX_PATH counts the terminating null.
    return folder.size() + relative.size() < MAX_PATH;
}

bool IsSafeAddress(const std::string& url) {
    size_t hostStart = 0;
    if (StartsWithNoCase(url, "https://"))
        hostStart = 8;
    else if (StartsWithNoCase(url, "http://"))
        hostStart = 7;
    else
        return false;
    if (hostStart >= url.size() || url[hostStart] == '/')
        return false;
    // Any byte at or below 0x20 (blank, tab, NUL) or DEL anywhere in the address rejects it; bytes
    // above 0x7f, as in UTF-8 text, pass.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool IsSafePackageAddress(const std::string& url, const std::wstring& folder) {
    if (!IsSafeAddress(url))
        return false;
    // The name is converted from UTF-8, so the checks and the length are in wide characters, the
    // unit FitsInFolder compares against MAX_PATH.
    std::wstring name = Utf8ToWide(PackageFileName(url));
    return IsPlainFileName(name) && FitsInFolder(folder, name);
}

bool IsSafeRelativePath(const std::string& path, const std::wstring& folder) {
    // Looked at before the conversion, which would end the text at a NUL.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    std::wstring wide = Utf8ToWide(path);
    if (wide.empty() || !FitsInFolder(folder, wide))
        return false;
    // Each piece between separators must be a plain name, so "bin/game.exe" passes, while "../x",
    // "a//b", "/x" or a trailing separator fail on a ".." or empty piece, and "C:\x" fails on its
    // colon.
    size_t start = 0;
    for (;;) {
        size_t end = wide.find_first_of(L"/\\", start);
        if (!IsPlainFileName(
                wide.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start)))
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}
