#pragma once

#include <string>

// The running module's folder, ending in a backslash, and its full path.
// Both are computed once, on the first call.
const std::wstring& GetExeDir();
const std::wstring& GetExePath();
// Computed on every call; empty when the module file name cannot be had.
std::wstring GetExeDirWithoutSlash();

// The current user's Documents folder followed directly by the sub-path
// (which begins and ends with a backslash); the folder is created when
// missing. Empty when the Documents folder cannot be had.
std::wstring GetDocumentsSubDir(const wchar_t* subPath);
// Puts another folder (without a final backslash) in the place of the
// user's Documents folder for the whole process; an empty text gives the
// user's own back. Tests point it at a scratch profile so that they never
// touch the real one.
void SetDocumentsFolderOverride(const std::wstring& folder);

bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
// True only when the file is gone afterwards; clears a read-only attribute
// that stands in the way.
bool DeleteFileForce(const std::wstring& path);
// Creates the folder and every missing parent.
bool CreateDirectoryTree(const std::wstring& path);
// Size in bytes; 0 when the file cannot be opened or sized.
double GetFileSize64(const std::wstring& path);

// The whole file, opened sharing everything so that a writer or a holder
// does not stop the read; false when it cannot be opened or read.
bool ReadWholeFile(const std::wstring& path, std::string& content);

// Replaces the file with the bytes: they go to the file's name + ".tmp"
// first, written through, which is then renamed over the file, so a crash
// or kill leaves the old content or the new, never a torn one. A rename
// that a scanner or editor holding the file refuses is tried a few times.
// False, with one log line naming the step and the Win32 error, when the
// file could not be replaced; the old file is then as it was.
bool ReplaceFileContent(const std::wstring& target, const std::string& bytes);

// Free space for the calling user on the path's volume: stores whole
// megabytes in *megabytes and returns gigabytes; -1.0 on failure, with
// *megabytes untouched.
float GetDiskFreeSpaceGB(const std::wstring& path, double* megabytes);
// The arithmetic of GetDiskFreeSpaceGB for a count of free bytes.
float FreeBytesToGB(unsigned long long freeBytes, double* megabytes);
