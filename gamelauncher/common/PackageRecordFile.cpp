#include "PackageRecordFile.h"

#include "CAes128.h"
#include "CLogger.h"
#include "GameIdentity.h"
#include "PathUtils.h"
#include "TextUtils.h"

#include <windows.h>

#include <fstream>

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
        PackageRecordFromJson(cipher.DecryptFromHex(line), record);
        records.push_back(std::move(record));
    }
}

void SavePackageRecords(const std::wstring& path, std::vector<PackageRecord> records) {
    CAes128 cipher;
    std::wstring temporary = path + L".tmp";
    {
        std::ofstream file(temporary.c_str(), std::ios::binary | std::ios::trunc);
        for (const PackageRecord& record : records)
            file << cipher.EncryptToHex(PackageRecordToJson(record)) << "\r\n";
        file.flush();
        if (!file) {
            file.close();
            DeleteFileW(temporary.c_str());
            LOG_INFO(FormatWide(L"cannot write the package records to %s", temporary.c_str()));
            return;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        LOG_INFO(
            FormatWide(L"cannot replace %s with the new package records (error %lu)", path.c_str(), error));
    }
}
