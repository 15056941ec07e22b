#pragma once

#include "UniqueHandle.h"

#include <windows.h>

#include <string>

// Opens the URL in the default browser, falling back to Internet Explorer.
void OpenUrl(const std::wstring& url);

// Id of a running process whose image is the given path (drive or device
// form) or, for a bare file name, whose image has that name; 0 when none.
DWORD FindProcessByImagePath(const std::wstring& path);
// The target in the form process images are compared in: drive replaced by
// its device name, doubled backslashes made single, lower case.
std::wstring NormalizeImageTarget(const std::wstring& path);
// Whether a lower-cased device-form image path matches a normalised target.
bool ImagePathMatches(const std::wstring& target, const std::wstring& imagePath);

// Size of the named mapping that hands a text to another process: the text's
// byte length twice (32-bit each), then the text in the ANSI code page.
const DWORD kSharedMemorySize = 256;
const DWORD kSharedMemoryTextMax = kSharedMemorySize - 8;

// Creates or opens the named mapping and writes the text record at its start;
// a text longer than fits is cut at a character boundary. The caller keeps
// the returned mapping open as long as the text is to stay published. Empty
// when the mapping cannot be created.
UniqueKernelHandle WriteSharedMemoryString(const std::wstring& text, const std::wstring& mappingName);
