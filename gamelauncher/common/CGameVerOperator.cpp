/*
 * Turns the repair list version_files.json into VersionFileEntry records. The file is read whole
 * and parsed strictly. Each element then gets a local path under gameFolder and two download
 * addresses built from the bases SetPaths stored, so SetPaths must run first.
 */
#include "CGameVerOperator.h"

#include "CLogger.h"
#include "JsonText.h"
#include "LauncherStatics.h"
#include "ServerNames.h"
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

bool CGameVerOperator::ParseVersionFiles(const std::wstring& listPath, std::list<VersionFileEntry>& entries,
                                         int64_t& totalSize, std::string& gameVersion) {
    entries.clear();
    totalSize = 0;

    std::ifstream stream(listPath.c_str());
    if (!stream.is_open())
        return false;
    std::string text;
    std::string line;
    // getline drops the newlines. JSON treats them as white space, so joining the lines keeps the
    // document's meaning.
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
            // asInt64 throws Json::Exception on a value of the wrong type. It is caught below,
            // after earlier entries were already added to the list.
            entry.size = element["size"].asInt64();
            entry.timestamp = element["timestamp"].asInt64();
            if (!IsSafeRelativePath(entry.file, Utf8ToWide(gameFolder))) {
                LOG_INFO_A("version_files.json: entry \"" + entry.file +
                           "\" leaves the game folder; skipped");
                continue;
            }
            entry.localPath = WideToUtf8(ReplaceAll(Utf8ToWide(gameFolder + entry.file), L"/", L"\\"));
            entry.url = urlBase + "/" + entry.file;
            entry.backupUrl = backupUrlBase + "/" + entry.file;
            // totalSize counts only the entries kept, not the skipped ones.
            totalSize += entry.size;
            entries.push_back(std::move(entry));
        }
    } catch (const Json::Exception&) {
        // The repair thread decides what a list it cannot use means.
        return false;
    }
    return true;
}
