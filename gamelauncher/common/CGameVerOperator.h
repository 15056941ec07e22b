#pragma once

#include <cstdint>
#include <list>
#include <string>

// One file of the installed game as the repair list gives it.
struct VersionFileEntry {
    std::string localPath; // UTF-8: gameFolder + file with backslashes
    int64_t size = 0;
    std::string md5;
    std::string file; // UTF-8, relative to the game folder, "/" separators
    std::string url;
    std::string backupUrl;
    int64_t timestamp = 0;
};

// Reads the game's repair list "version_files.json". One process-wide object;
// the repair thread sets the paths and reads the list, both on that thread.
class CGameVerOperator {
public:
    static CGameVerOperator* GetInstance();

    void SetPaths(std::string gameFolder, std::string urlBase, std::string backupUrlBase);

    // Fills the entries, their total size and the list's game version. False
    // for a missing or unreadable file, a text that is not JSON, a missing or
    // empty "version_files" and a value of the wrong type; entries read before
    // a wrongly typed one stay. An entry whose path would leave the game
    // folder is left out with a log line.
    bool ParseVersionFiles(const std::wstring& listPath, std::list<VersionFileEntry>& entries,
                           int64_t& totalSize, std::string& gameVersion);

    std::string gameFolder;    // UTF-8, ending in a backslash
    std::string urlBase;       // base address of the repair files
    std::string backupUrlBase; // the same on the backup server
};
