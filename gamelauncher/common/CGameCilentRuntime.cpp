/*
 * Holds the launcher's settings in memory and moves them between two settings files. A table of
 * member pointers drives the text keys of default.conf, while the VC_REDIST and GAME_LOG blocks
 * are read as integers with built-in defaults. The game folder's per-installation file supplies
 * the installed version and the DLC list, and LoadConfig reads it only once a game folder is
 * known. SaveInstalledVersion wraps SaveConfig with a snapshot of the version file so that a
 * failed save can be rolled back. In test builds, the owner-thread methods record uses made off
 * the thread that called TakeOwnership.
 */
#include "CGameCilentRuntime.h"

#include "BuildConfig.h"
#include "ServiceHosts.h"
#include "CLogger.h"
#include "CSettingsFile.h"
#include "GameIdentity.h"
#include "LauncherStatics.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <set>

namespace {

// One row per text key. The member pointer lets LoadConfig and SaveConfig walk the same table, so
// a new key needs only one row here.
struct TextField {
    const char* section;
    const char* key;
    std::wstring CGameCilentRuntime::*field;
};

// default.conf's text keys, in the order they are read and written.
const TextField kTextFields[] = {
    {"GAME", "gamesavepath", &CGameCilentRuntime::gamesavepath},
    {"DOWNLOAD", "speed", &CGameCilentRuntime::speed},
    {"BGIMAGE", "imagepath", &CGameCilentRuntime::imagepath},
    {"GAME", "gamepackagepath", &CGameCilentRuntime::gamepackagepath},
    {"GAME", "gamepackagemd5", &CGameCilentRuntime::gamepackagemd5},
    {"GAMECONFIG", "re_os", &CGameCilentRuntime::re_os},
    {"GAMECONFIG", "re_cpu", &CGameCilentRuntime::re_cpu},
    {"GAMECONFIG", "re_memory", &CGameCilentRuntime::re_memory},
    {"GAMECONFIG", "re_display_card", &CGameCilentRuntime::re_display_card},
    {"GAMECONFIG", "re_directx", &CGameCilentRuntime::re_directx},
    {"GAMECONFIG", "re_storage", &CGameCilentRuntime::re_storage},
    {"GAMECONFIG", "low_os", &CGameCilentRuntime::low_os},
    {"GAMECONFIG", "low_cpu", &CGameCilentRuntime::low_cpu},
    {"GAMECONFIG", "low_memory", &CGameCilentRuntime::low_memory},
    {"GAMECONFIG", "low_display_card", &CGameCilentRuntime::low_display_card},
    {"GAMECONFIG", "low_directx", &CGameCilentRuntime::low_directx},
    {"GAMECONFIG", "low_storage", &CGameCilentRuntime::low_storage},
    {"SETTING", "auto_start", &CGameCilentRuntime::auto_start},
    {"SETTING", "start_after_game", &CGameCilentRuntime::start_after_game},
    {"SETTING", "close_type", &CGameCilentRuntime::close_type},
    {"SETTING", "speed_limit", &CGameCilentRuntime::speed_limit},
    {"SETTING", "user_url", &CGameCilentRuntime::user_url},
    {"SETTING", "privacy_url", &CGameCilentRuntime::privacy_url},
};

const char kVcSection[] = "VC_REDIST";
const char kGameLogSection[] = "GAME_LOG";

const int kDefaultVcSwitch = 1;
const int kDefaultVcVersion1 = 14;
const int kDefaultVcVersion2 = 40;
const int kDefaultVcVersion3 = 33810;
const int kDefaultVcVersion4 = 0;
const int kDefaultVcFlag = 1;
const int kDefaultGameLogSwitch = 0;

const wchar_t kGameLogSuffix[] = L"\\morvu\\Veltharion";
const wchar_t kLocalPersistentFolder[] = L"LocalPersistentData\\";
const int kPlatformGameId = 47203;

std::wstring DefaultVcDownloadUrl() {
    return FormatWide(L"https://%s/tool/pcgame/VC_redist.x64.exe", CdnHost().c_str());
}

// Leading decimal number as atoi reads it (white space, a sign, digits);
// out-of-range numbers stop at the int limits instead of wrapping.
int ParseLeadingInt(const std::string& text) {
    // Skips the white space of the C locale: the space, and '\t' through '\r' (tab, newline,
    // vertical tab, form feed, carriage return).
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The loop stops once value passes INT_MAX + 1, so value stays far inside long long.
        // INT_MAX + 1 itself is allowed so that "-2147483648" comes out as INT_MIN exactly.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    // Example: "  -12abc" gives -12. "99999999999" breaks at 9999999999 and is clamped to INT_MAX.
    // A text with no digits gives 0.
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

int ReadInt(CSettingsFile& file, const char* section, const char* key, int fallback) {
    std::string text = file.GetValue(section, key);
    // Only an absent or empty value takes the fallback; a value such as "abc" or "x1" parses to 0.
    return text.empty() ? fallback : ParseLeadingInt(text);
}

// DLC sections are numbered from 1: "DLC1", "DLC2", and so on.
std::string DlcSection(size_t number) {
    return "DLC" + std::to_string(number);
}

std::wstring VersionFilePath(const std::wstring& gameFolder) {
    return gameFolder + kGameCode + L"_config.ini";
}

// A file as it was before a save that may have to be undone.
struct FileBefore {
    // present without read marks a file that existed but could not be read, which PutFileBack then
    // cannot restore.
    bool present = false;
    bool read = false;
    std::string bytes;
};

FileBefore ReadFileBefore(const std::wstring& path) {
    FileBefore before;
    before.read = ReadWholeFile(path, before.bytes);
    // GetFileAttributesW tells an existing but unreadable file apart from a missing one.
    before.present = before.read || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    return before;
}

void PutFileBack(const std::wstring& path, const FileBefore& before) {
    // There was no file before the save, so the file the save made is removed.
    if (!before.present) {
        if (!DeleteFileForce(path))
            LOG_INFO(FormatWide(L"cannot remove %s, which a failed save made", path.c_str()));
        return;
    }
    if (!before.read) {
        LOG_INFO(FormatWide(L"cannot put back %s: it could not be read before the save", path.c_str()));
        return;
    }
    // A file the save could not replace is as it was: writing it again
    // would only fail again.
    std::string now;
    if (ReadWholeFile(path, now) && now == before.bytes)
        return;
    ReplaceFileContent(path, before.bytes);
}

const std::wstring& DefaultGameLogDir() {
    // Computed once, on first use. A failed folder lookup leaves base empty, so the result is the
    // suffix alone. CoTaskMemFree runs whatever the outcome, as SHGetKnownFolderPath requires, and
    // it accepts null.
    static const std::wstring folder = [] {
        PWSTR localLow = nullptr;
        std::wstring base;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &localLow)) && localLow)
            base = localLow;
        CoTaskMemFree(localLow);
        return base + kGameLogSuffix;
    }();
    return folder;
}

} // namespace

CGameCilentRuntime* CGameCilentRuntime::GetInstance() {
    return g_gameCilentRuntimeHolder.Get();
}

CGameCilentRuntime::CGameCilentRuntime() {
    LoadConfig();
}

void CGameCilentRuntime::LoadConfig() {
    CSettingsFile file;
    // Missing keys read as empty text, so their fields become empty strings.
    for (const TextField& text : kTextFields)
        this->*text.field = Utf8ToWide(file.GetValue(text.section, text.key));

    vcSwitch = ReadInt(file, kVcSection, "switch", kDefaultVcSwitch);
    vcVersion1 = ReadInt(file, kVcSection, "version1", kDefaultVcVersion1);
    vcVersion2 = ReadInt(file, kVcSection, "version2", kDefaultVcVersion2);
    vcVersion3 = ReadInt(file, kVcSection, "version3", kDefaultVcVersion3);
    vcVersion4 = ReadInt(file, kVcSection, "version4", kDefaultVcVersion4);
    std::string url = file.GetValue(kVcSection, "download_url");
    // An absent or empty download_url takes the default address built from CdnHost.
    vcDownloadUrl = url.empty() ? DefaultVcDownloadUrl() : Utf8ToWide(url);
    vcFlag = ReadInt(file, kVcSection, "flag", kDefaultVcFlag);

    gameLogSwitch = ReadInt(file, kGameLogSection, "switch", kDefaultGameLogSwitch);
    gameLogPath = file.GetValue(kGameLogSection, "path");

    // Without a game folder, LoadVersionInfo is not called, and gameversion and dlcList keep what
    // they held.
    if (!gamesavepath.empty())
        LoadVersionInfo(VersionFilePath(gamesavepath), gameversion);
}

bool CGameCilentRuntime::SaveConfig() {
    // Only records the call when a test build finds it off the owner thread; the save still goes
    // ahead.
    CheckOwnerThread("SaveConfig");
    CSettingsFile file;
    for (const TextField& text : kTextFields)
        file.SetValue(text.section, text.key, WideToUtf8(this->*text.field));
    bool saved = file.Save();

    // Tried even when default.conf failed: each file that can be written is.
    if (!gamesavepath.empty() && !SaveVersionInfo(VersionFilePath(gamesavepath), gameversion))
        saved = false;
    return saved;
}

bool CGameCilentRuntime::SaveInstalledVersion(const std::wstring& version) {
    // SaveConfig writes the version file even when default.conf failed, so
    // a failed save can leave the new version on disk.
    const bool hasFolder = !gamesavepath.empty();
    const std::wstring path = VersionFilePath(gamesavepath);
    // The snapshot must be taken before gameversion changes and SaveConfig writes; after that, the
    // disk would already hold the new version.
    const FileBefore before = hasFolder ? ReadFileBefore(path) : FileBefore();
    const std::wstring previous = gameversion;
    gameversion = version;
    if (SaveConfig())
        return true;
    // Rollback runs only on failure. It restores the version in memory and the version file;
    // default.conf is not written back.
    gameversion = previous;
    if (hasFolder)
        PutFileBack(path, before);
    return false;
}

void CGameCilentRuntime::SaveCloudConfig() {
    CSettingsFile file;
    file.SetValue(kVcSection, "switch", std::to_string(vcSwitch));
    file.SetValue(kVcSection, "version1", std::to_string(vcVersion1));
    file.SetValue(kVcSection, "version2", std::to_string(vcVersion2));
    file.SetValue(kVcSection, "version3", std::to_string(vcVersion3));
    file.SetValue(kVcSection, "version4", std::to_string(vcVersion4));
    file.SetValue(kVcSection, "download_url", WideToUtf8(vcDownloadUrl));
    file.SetValue(kVcSection, "flag", std::to_string(vcFlag));
    file.SetValue(kGameLogSection, "path", gameLogPath);
    file.SetValue(kGameLogSection, "switch", std::to_string(gameLogSwitch.load()));
}

void CGameCilentRuntime::LoadVersionInfo(const std::wstring& path, std::wstring& version) {
    // Returns before dlcList is cleared, so a missing file keeps the list from the previous read.
    if (!FileExists(path)) {
        version.clear();
        return;
    }

    bool read = false;
    CSettingsFile file(path, read);
    // Entries past the sections the file holds could only be empty ones; a
    // damaged count must not make start-up build millions of them.
    const int sectionsInFile = static_cast<int>(std::min<size_t>(file.Sections().size(), INT_MAX));
    version = Utf8ToWide(file.GetValue("GAME", "gameversion"));
    // Example: DLCNUM 5000000 in a file with 4 sections reads 4 entries. A negative or non-numeric
    // DLCNUM gives no entries.
    int count = std::min(ReadInt(file, "COUNT", "DLCNUM", 0), sectionsInFile);
    // The file describes the whole list: reading it again (another install
    // folder) replaces the list instead of adding to it.
    dlcList.clear();
    for (int number = 1; number <= count; ++number) {
        std::string section = DlcSection(static_cast<size_t>(number));
        // A section lacking version or product_id still adds an entry, with empty strings.
        dlcList.push_back({file.GetValue(section, "version"), file.GetValue(section, "product_id")});
    }
}

bool CGameCilentRuntime::SaveVersionInfo(const std::wstring& path, const std::wstring& version) {
    // There is nothing to record without a version; returning true lets SaveConfig count this as a
    // success.
    if (version.empty())
        return true;
    if (!FileExists(path)) {
        // CREATE_NEW makes an empty file when there is none. The handle closes at the end of this
        // block, before CSettingsFile opens the path.
        UniqueFile created(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    bool read = false;
    CSettingsFile file(path, read);
    file.SetValue("GAME", "gameversion", WideToUtf8(version));
    // Example: two DLCs write DLCNUM=2 and the sections DLC1 and DLC2, matching the numbering
    // LoadVersionInfo reads.
    file.SetValue("COUNT", "DLCNUM", std::to_string(dlcList.size()));
    for (size_t i = 0; i < dlcList.size(); ++i) {
        std::string section = DlcSection(i + 1);
        file.SetValue(section, "version", dlcList[i].version);
        file.SetValue(section, "product_id", dlcList[i].product_id);
    }
    return file.Save();
}

std::wstring CGameCilentRuntime::GetGameLogDir() {
    const std::wstring& defaultFolder = DefaultGameLogDir();
    // With no game folder, the default is returned without taking gameLogMutex.
    if (gamesavepath.empty())
        return defaultFolder;

    std::lock_guard<std::mutex> lock(gameLogMutex);
    // The cases go in order. With no configured path, the result is the LocalPersistentData folder
    // if the game qualifies and the folder exists. With a configured path and gameLogSwitch below
    // 1, it is the default. Otherwise it is the configured folder if it exists. Example:
    // gamesavepath D:\Games\X\, path "Logs" and switch 1 give D:\Games\X\Logs\.
    if (gameLogPath.empty()) {
        std::wstring candidate = gamesavepath + kLocalPersistentFolder;
        return IsLocalPersistentGame() && DirectoryExists(candidate) ? candidate : defaultFolder;
    }
    if (gameLogSwitch < 1)
        return defaultFolder;
    std::wstring candidate = gamesavepath + Utf8ToWide(gameLogPath) + L"\\";
    return DirectoryExists(candidate) ? candidate : defaultFolder;
}

bool CGameCilentRuntime::IsLocalPersistentGame() {
    static const std::set<int> localPersistentGames = {kPlatformGameId};
    return localPersistentGames.count(kPlatformGameId) != 0;
}

void CGameCilentRuntime::TakeOwnership() {
    // if constexpr removes the body from release builds, so there owner_ stays unset and nothing
    // is ever recorded.
    if constexpr (BuildConfig::kTestHooks) {
        std::lock_guard<std::mutex> lock(ownerMutex_);
        owner_ = std::this_thread::get_id();
    }
}

void CGameCilentRuntime::CheckOwnerThread(const char* use) {
    if constexpr (BuildConfig::kTestHooks) {
        std::lock_guard<std::mutex> lock(ownerMutex_);
        // Until TakeOwnership runs, owner_ is the default id and no use is recorded.
        if (owner_ != std::thread::id() && owner_ != std::this_thread::get_id())
            usesOffOwner_.push_back(use);
    }
}

std::vector<std::string> CGameCilentRuntime::UsesOffOwnerThread() {
    std::lock_guard<std::mutex> lock(ownerMutex_);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // recording.
    return usesOffOwner_;
}
