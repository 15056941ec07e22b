#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The one package that the current check cycle plans (full package or
// patch) and its local copy. Texts are UTF-8.
struct GameUpdateInfo {
    // Address of the chosen package; empty when nothing is to be fetched.
    std::string packageUrl;
    // Backup addresses of that package, tried after packageUrl.
    std::vector<std::string> backupUrls;
    // Index in backupUrls of the backup address a paused download was using;
    // -1 for none.
    int32_t attempt = -1;
    // Expected MD5, hexadecimal as the answer gave it.
    std::string packageMd5;
    // Bytes.
    double packageSize = 0;
    double unpackedSize = 0;
    // The chosen patch address contains "_sdk_diff".
    bool isPatch = false;
    // The package file in the install folder and its lowercase MD5, empty
    // when it is absent or unreadable.
    std::string localPath;
    std::string localMd5;
};
