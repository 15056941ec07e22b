/*
 * Reads and writes the package record file. Each record becomes JSON through the JsonMessages
 * codecs, is enciphered with CAes128 as hex, and takes one line.
 */
#include "PackageRecordFile.h"

#include "CAes128.h"
#include "GameIdentity.h"
#include "PathUtils.h"
#include "TextUtils.h"

#include <fstream>

// For version "1.2.3", the file is named data1.2.3 inside the DATA folder.
std::wstring PackageRecordFilePath(const std::string& gameVersion) {
    return GetDocumentsSubDir(FormatWide(L"\\%s\\DATA\\", kGameCode).c_str()) + L"data" +
           Utf8ToWide(gameVersion);
}

void LoadPackageRecords(const std::wstring& path, std::vector<PackageRecord>& records) {
    records.clear();
    CAes128 cipher;
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return;
    // Lines of any length: a long record must not cut off those after it.
    std::string line;
    while (std::getline(file, line)) {
        PackageRecord record;
        // The record is kept whether or not the line deciphers, so the list has one entry per line
        // of the file.
        PackageRecordFromJson(cipher.DecryptFromHex(line), record);
        records.push_back(std::move(record));
    }
}

bool SavePackageRecords(const std::wstring& path, std::vector<PackageRecord> records) {
    CAes128 cipher;
    std::string content;
    for (const PackageRecord& record : records)
        content += cipher.EncryptToHex(PackageRecordToJson(record)) + "\r\n";
    return ReplaceFileContent(path, content);
}
