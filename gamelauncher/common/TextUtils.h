#pragma once

#include <string>

// Conversions stop at the first NUL of the input; an empty input gives an
// empty result. "Ansi" is the system's active code page (CP_ACP).
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
std::string WideToAnsi(const std::wstring& wide);
std::string Utf8ToAnsi(const std::string& utf8);

// Same as WideToUtf8, into a string owned by the calling thread: the reference
// stays valid until the same thread calls again.
const std::string& WideToUtf8Cached(const std::wstring& wide);

// Lower-cases A-Z only, whatever locale the process has set.
void ToLowerInPlace(std::string& text);
// Upper-cases a-z only.
void ToUpperInPlace(std::string& text);

// Replaces every occurrence left to right; the search resumes after the
// inserted replacement. An empty search text leaves the text unchanged.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& search,
                        const std::wstring& replacement);

// printf-style formatting in the Windows wide convention: %s takes a
// wchar_t string, %S a char string. No length limit. Empty when the runtime
// cannot format the arguments.
std::wstring FormatWide(const wchar_t* format, ...);
