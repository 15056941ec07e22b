#pragma once

// Path and folder helpers of the archive library. Both "\" and "/" count as
// separators everywhere.

#include <windows.h>

#include <string>
#include <vector>

inline bool IsPathSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// True when the path names an existing entry that is not a folder.
bool IsExistingFile(const std::wstring& path);

// Creates the folder and every missing parent; true when it exists at the end.
bool CreateFolderTree(const std::wstring& path);

// Deletes a file, clearing its read-only attribute first. Fails on folders.
bool DeleteFileForced(const std::wstring& path);

// Length of the path's root: 4 for "\\.\", the "\\?\" forms, 3 for "C:\",
// "\\server\share\", 1 for one leading separator; 0 for a relative path or an
// incomplete share name.
size_t GetRootPrefixLength(const std::wstring& path);

// Drops "." components and folds each ".." with the component before it;
// false when a ".." has nothing before it to fold with.
bool ResolveDotComponents(std::wstring& text);

// Absolute path with "." and ".." resolved. The result starts as a copy of
// the input and stays so when forming fails.
bool MakeFullPath(const std::wstring& path, std::wstring& result);

// MakeFullPath (the input itself when that fails), split after its last
// separator into the folder (with the separator) and the last component.
bool SplitFullPath(const std::wstring& path, std::wstring& folder, std::wstring& name);

// How the folder listing treats one entry found in a folder.
enum class FolderEntryKind { File, Folder, Skip };
FolderEntryKind ClassifyFolderEntry(DWORD attributes, const std::wstring& name);

// Appends the path of every file below the folder (which ends in a
// separator) to the list, depth first. Folders themselves are not listed.
void EnumerateFolderFiles(const std::wstring& folder, std::vector<std::wstring>& files);
