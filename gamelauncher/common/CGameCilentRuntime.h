#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One DLC of the installation, as its per-installation file lists it (UTF-8).
struct DlcInfo {
    std::string version;
    std::string product_id;
};

// The launcher's settings in memory: the keys of "default.conf" in the game
// code's folder under Documents, and of the per-installation file (game code
// + "_config.ini") in the game folder. Windows read and write the fields
// directly and save with SaveConfig; every load and save goes through its
// own CSettingsFile, so a save writes only the keys that changed.
class CGameCilentRuntime {
public:
    // The process's store, loaded from both files on the first call.
    static CGameCilentRuntime* GetInstance();

    // Loads both files. The launcher makes its one store through GetInstance;
    // tests make their own.
    CGameCilentRuntime();
    CGameCilentRuntime(const CGameCilentRuntime&) = delete;
    CGameCilentRuntime& operator=(const CGameCilentRuntime&) = delete;

    void LoadConfig();
    // Writes the default.conf fields and, with a game folder, the
    // per-installation file. False when either could not be written (the
    // failure is logged where it happened); most callers save again later
    // and ignore it, the end of an installation must not.
    bool SaveConfig();
    // The end of an installation: sets the installed version and saves both
    // files. When either cannot be written, the version goes back in memory
    // and the version file on disk as it was (removed when there was none),
    // so that neither a later save nor the next start takes the game for
    // installed while its package is kept; false then.
    bool SaveInstalledVersion(const std::wstring& version);
    // Writes the VC block and the game-log block. Takes no lock: the caller
    // holds vcMutex or gameLogMutex.
    void SaveCloudConfig();
    // Reads the installed version and the DLC list from a per-installation
    // file; a missing file empties the version only.
    void LoadVersionInfo(const std::wstring& path, std::wstring& version);
    // Writes a per-installation file; an empty version writes nothing (and
    // is no failure). False when the file could not be written.
    bool SaveVersionInfo(const std::wstring& path, const std::wstring& version);
    // The folder of the game's own logs; it need not exist.
    std::wstring GetGameLogDir();
    bool IsLocalPersistentGame();

    // default.conf: GAME, DOWNLOAD and BGIMAGE (gameversion is the
    // per-installation file's).
    std::wstring gamesavepath; // the game folder, ending in a backslash
    std::wstring gameversion;
    std::wstring speed;
    std::wstring imagepath;
    std::wstring gamepackagepath;
    std::wstring gamepackagemd5;
    // GAMECONFIG: recommended, then minimum system.
    std::wstring re_os;
    std::wstring re_cpu;
    std::wstring re_memory;
    std::wstring re_display_card;
    std::wstring re_directx;
    std::wstring re_storage;
    std::wstring low_os;
    std::wstring low_cpu;
    std::wstring low_memory;
    std::wstring low_display_card;
    std::wstring low_directx;
    std::wstring low_storage;
    // SETTING
    std::wstring auto_start;       // "true" or "false"
    std::wstring start_after_game; // "true" or "false"
    std::wstring close_type;       // "1" hides to the tray, "2" quits
    std::wstring speed_limit;      // KB/s, "0" for no limit
    std::wstring user_url;
    std::wstring privacy_url;

    std::vector<DlcInfo> dlcList;

    // VC_REDIST: the VC++ runtime the game needs. Readers and writers hold
    // vcMutex.
    std::mutex vcMutex;
    int vcSwitch = 0;
    int vcVersion1 = 0;
    int vcVersion2 = 0;
    int vcVersion3 = 0;
    int vcVersion4 = 0;
    std::wstring vcDownloadUrl;
    int vcFlag = 0;

    // GAME_LOG: the game's log folder below the game folder (UTF-8, kept as
    // the file has it), guarded by gameLogMutex.
    std::mutex gameLogMutex;
    std::string gameLogPath;
    std::atomic<int> gameLogSwitch{0};

    // The launcher fields belong to the main window's thread. A test build
    // records every SaveConfig and every read of the game folder made for a
    // window from another thread, for the tests to find; a release build
    // records nothing.
    void TakeOwnership();
    void CheckOwnerThread(const char* use);
    std::vector<std::string> UsesOffOwnerThread();

private:
    std::mutex ownerMutex_;
    std::thread::id owner_;
    std::vector<std::string> usesOffOwner_;
};
