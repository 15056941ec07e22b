#pragma once

#include "JsonMessages.h"

#include <string>
#include <vector>

// The record of extracted packages: one line a record, its JSON text
// enciphered with CAes128 as uppercase hex, each line ended by CR LF.

// The record file of a game version: "data" followed by the version in the
// DATA folder of the game code's folder under the user's Documents folder,
// which is created when missing.
std::wstring PackageRecordFilePath(const std::string& gameVersion);

// Empties the list, then reads every line of the file; a line that does not
// decipher to a record gives a record with empty texts. A missing or
// unreadable file leaves the list empty.
void LoadPackageRecords(const std::wstring& path, std::vector<PackageRecord>& records);

// Replaces the file with the list. The new content goes to a temporary file
// first, so a crash leaves the old list or the new one, never a torn one.
// False when the file could not be replaced: the old file is as it was and
// the failure is logged once, here.
bool SavePackageRecords(const std::wstring& path, std::vector<PackageRecord> records);
