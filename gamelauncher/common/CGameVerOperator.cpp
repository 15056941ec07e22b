#include "CGameVerOperator.h"

#include "CLogger.h"
#include "JsonText.h"
#include "LauncherStatics.h"
#include "TextUtils.h"

#include <json/json.h>

#include <fstream>

CGameVerOperator* CGameVerOperator::GetInstance() {
    return g_gameVerOperatorHolder.Get();
}

void CGameVerOperator::SetPaths(std::string folder, std::string base, std::string backupBase) {
    gameFolder = std::move(folder);
    urlBase = std::move(base);
    backupUrlBase = std::move(backupBase);
}

bool CGameVerOperator::IsSafeRelativePath(const std::string& file) {
    if (file.empty() || file[0] == '/' || file[0] == '\\')
        return false;
    for (char c : file) {
        // A colon names a drive or an alternate data stream; a control
        // character (a NUL above all) would cut the path short.
        if (c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = file.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = file.size();
        std::string part = file.substr(start, end - start);
        // ".." climbs out; Windows drops trailing dots and spaces from a
        // name, so "..." or ". ." are no safer.
        bool onlyDotsAndSpaces = part.find_first_not_of(". ") == std::string::npos;
        if (onlyDotsAndSpaces && part.find('.') != std::string::npos && part != ".")
            return false;
        start = end + 1;
    }
    return true;
}

bool CGameVerOperator::ParseVersionFiles(const std::wstring& listPath, std::list<VersionFileEntry>& entries,
                                         int64_t& totalSize, std::string& gameVersion) {
    entries.clear();
    totalSize = 0;

    std::ifstream stream(listPath.c_str());
    if (!stream.is_open())
        return false;
    std::string text;
    std::string line;
    while (std::getline(stream, line))
        text += line;
    stream.close();

    Json::Value root;
    if (!ParseJsonStrict(text, root))
        return false;

    try {
        gameVersion = root["game_version"].asString();
        const Json::Value& files = root["version_files"];
        if (files.isNull() || files.empty())
            return false;
        for (const Json::Value& element : files) {
            VersionFileEntry entry;
            entry.file = element["file"].asString();
            entry.md5 = element["md5"].asString();
            entry.size = element["size"].asInt64();
            entry.timestamp = element["timestamp"].asInt64();
            if (!IsSafeRelativePath(entry.file)) {
                LOG_INFO_A("version_files.json: entry \"" + entry.file +
                           "\" leaves the game folder; skipped");
                continue;
            }
            entry.localPath = WideToUtf8(ReplaceAll(Utf8ToWide(gameFolder + entry.file), L"/", L"\\"));
            entry.url = urlBase + "/" + entry.file;
            entry.backupUrl = backupUrlBase + "/" + entry.file;
            totalSize += entry.size;
            entries.push_back(std::move(entry));
        }
    } catch (const Json::Exception&) {
        // The repair thread decides what a list it cannot use means.
        return false;
    }
    return true;
}
