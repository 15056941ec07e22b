#pragma once

#include <string>

// The launcher's checks of names that servers send and that become local
// paths or transfer addresses: one rule per kind of name. A name is checked
// here before anything is asked for, created, deleted or opened with it.

// A version text: it names the record file, so letters, digits, ".", "-"
// and "_" only, and no longer than a file name may be.
bool IsSafeVersionText(const std::string& version);

// One file name that stays in the folder it is joined to: no separators,
// wildcards or control characters, not "." or "..", no trailing dot or
// blank (Windows drops them, so "a.7z." opens "a.7z"), no device name such
// as CON, CONIN$, com1.7z, LPT0 or COM followed by a superscript digit, and
// at most 255 characters.
bool IsPlainFileName(const std::wstring& name);

// The part of an address after its last "/" (the whole text without one).
std::wstring PackageFileName(const std::wstring& url);
std::string PackageFileName(const std::string& url);

// The path folder + name fits the limit of an ordinary Windows path. An
// empty folder (none chosen yet) is the launcher's working folder.
bool FitsInFolder(const std::wstring& folder, const std::wstring& relative);

// A package or patch address: "https://" or "http://" with a host, no
// blanks or control characters, and a file name that is plain and fits the
// install folder.
bool IsSafePackageAddress(const std::string& url, const std::wstring& folder);

// An address the launcher transfers from: "https://" or "http://" with a
// host, no blanks or control characters.
bool IsSafeAddress(const std::string& url);

// A path relative to the install folder (the game's executable, a repair
// list entry): plain names separated by "\" or "/", and short enough for
// the folder.
bool IsSafeRelativePath(const std::string& path, const std::wstring& folder);
