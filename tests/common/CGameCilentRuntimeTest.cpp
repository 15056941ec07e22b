/*
 * Tests CGameCilentRuntime, whose constructor reads default.conf from a QMTR folder under
 * Documents and, through gamesavepath, a QMTR_config.ini in the game folder; its settings are
 * public fields. SaveConfig writes changed fields back to both files, SaveCloudConfig writes the
 * GAME_LOG and VC_REDIST blocks, and LoadVersionInfo/SaveVersionInfo handle the game version and
 * DLC list. The fixture swaps Documents for a scratch profile, so every file the store touches is
 * a scratch one. The cases cover first-start defaults, integer parsing, UTF-8 round trips, DLC
 * counts, files held by other programs, log folder choice and the shared instance.
 */
#include "CGameCilentRuntime.h"

#include "BuildConfig.h"
#include "CSettingsFile.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

using test_scratch::PathPresent;
using test_scratch::ReadBytes;
using test_scratch::ScratchDocuments;
using test_scratch::WriteBytes;

namespace {

// Builds the fallback log folder the tests expect from GetGameLogDir: the LocalLow known folder
// plus a fixed suffix. If the lookup fails, base stays empty and only the suffix is returned;
// CoTaskMemFree accepts the null pointer left in that case.
std::wstring DefaultLogDir() {
    PWSTR localLow = nullptr;
    std::wstring base;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &localLow)))
        base = localLow;
    CoTaskMemFree(localLow);
    return base + L"\\morvu\\Veltharion";
}

// Pairs an INI section and key with a pointer to the wide-string member that holds it, so a test
// can loop over all text settings through store.*field.
struct TextKey {
    const char* section;
    const char* key;
    std::wstring CGameCilentRuntime::*field;
};

// gameversion is absent because it lives in the game folder's version file, not in default.conf.
// The order fixes the index n each key gets in the SaveConfig test.
const TextKey kTextKeys[] = {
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

// Every test works in a scratch profile: the store's settings file is the
// scratch one, so the real Documents folder never gets one from a test. (The
// real file itself is no witness: the launcher's window tests write it while
// these run.)
class CGameCilentRuntimeTest : public ::testing::Test {
protected:
    // Asserting here stops a test before its store is built if the settings path still points at
    // the real Documents folder.
    void SetUp() override { ASSERT_EQ(CSettingsFile::DefaultPath(), DefaultConf()); }

    std::wstring DefaultConf() const { return documents_.Path() + L"QMTR\\default.conf"; }
    void WriteDefaultConf(const std::string& bytes) {
        // When the folder already exists the call fails and its result is ignored, so a test can
        // rewrite the file several times.
        CreateDirectoryW((documents_.Path() + L"QMTR").c_str(), nullptr);
        WriteBytes(DefaultConf(), bytes);
    }
    // The returned path ends in a backslash; tests append file names to it directly and compare
    // GetGameLogDir results that end the same way.
    std::wstring GameFolder(const std::wstring& name) {
        std::wstring folder = documents_.Path() + name + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    }

    ScratchDocuments documents_;
};

} // namespace

TEST_F(CGameCilentRuntimeTest, FirstStart_CreatesAnEmptyDefaultConfAndTakesTheDefaults) {
    CGameCilentRuntime store;
    // Constructing the store is enough to create the file, and it stays zero bytes.
    EXPECT_TRUE(PathPresent(DefaultConf()));
    EXPECT_EQ(ReadBytes(DefaultConf()), "");

    for (const TextKey& text : kTextKeys)
        EXPECT_EQ(store.*text.field, L"") << text.key;
    EXPECT_EQ(store.gameversion, L"");
    EXPECT_TRUE(store.dlcList.empty());
    EXPECT_EQ(store.vcSwitch, 1);
    EXPECT_EQ(store.vcVersion1, 14);
    EXPECT_EQ(store.vcVersion2, 40);
    EXPECT_EQ(store.vcVersion3, 33810);
    EXPECT_EQ(store.vcVersion4, 0);
    EXPECT_EQ(store.vcDownloadUrl,
              std::wstring(L"https://") + BuildConfig::kCdnHost + L"/tool/pcgame/VC_redist.x64.exe");
    EXPECT_EQ(store.vcFlag, 1);
    EXPECT_EQ(store.gameLogSwitch, 0);
    EXPECT_EQ(store.gameLogPath, "");

    store.SaveConfig();
    // Unchanged fields produce no keys, so the file is still zero bytes after the save.
    EXPECT_EQ(ReadBytes(DefaultConf()), "") << "saving unchanged values must write nothing";
}

TEST_F(CGameCilentRuntimeTest, IntegerKeys_ReadTheirLeadingNumberOrTheDefaultWhenEmpty) {
    struct Case {
        const char* text;
        int expected;
    };
    // Traced: "" keeps the default 40, while "abc" gives 0 because non-empty text counts even
    // without digits. " 7x" skips the space and stops at x. "+5" and "-3" keep their sign.
    // "99999999999" is beyond int and is clamped to INT_MAX.
    const Case cases[] = {
        {"", 40}, {"41", 41}, {"abc", 0}, {" 7x", 7}, {"-3", -3}, {"+5", 5}, {"99999999999", INT_MAX},
    };
    for (const Case& c : cases) {
        // A new store is built for each case because the values under test are the ones read while
        // the store is constructed.
        WriteDefaultConf(std::string("[VC_REDIST]\r\nversion2=") + c.text + "\r\n");
        CGameCilentRuntime store;
        EXPECT_EQ(store.vcVersion2, c.expected) << "version2=" << c.text;
    }

    // Mixed case: switch=abc reads as 0 and version3= keeps its default 33810. The URL keeps
    // everything after the first '=', including its own "=1".
    WriteDefaultConf("[GAME_LOG]\r\npath=Saved\\Logs\r\nswitch=2\r\n"
                     "[VC_REDIST]\r\ndownload_url=https://h/vc.exe?a=1\r\nflag=0\r\nswitch=abc\r\n"
                     "version1=15\r\nversion3=\r\nversion4=9\r\n");
    CGameCilentRuntime store;
    EXPECT_EQ(store.vcSwitch, 0);
    EXPECT_EQ(store.vcVersion1, 15);
    EXPECT_EQ(store.vcVersion3, 33810);
    EXPECT_EQ(store.vcVersion4, 9);
    EXPECT_EQ(store.vcDownloadUrl, L"https://h/vc.exe?a=1");
    EXPECT_EQ(store.vcFlag, 0);
    EXPECT_EQ(store.gameLogSwitch, 2);
    EXPECT_EQ(store.gameLogPath, "Saved\\Logs");
}

TEST_F(CGameCilentRuntimeTest, SaveConfig_WritesChangedFieldsAndTheyReadBack) {
    // The unrelated [OTHER] section and the version1 value must survive the save, while
    // close_type=1 is overwritten.
    WriteDefaultConf("[OTHER]\r\nkeep=1\r\n[SETTING]\r\nclose_type=1\r\n[VC_REDIST]\r\nversion1=15\r\n");
    {
        CGameCilentRuntime store;
        int n = 0;
        for (const TextKey& text : kTextKeys)
            store.*text.field = Utf8ToWide(std::string(text.key) + "-值" + std::to_string(n++));
        store.gamesavepath.clear();
        // A URL holding '=' and '&' must come back whole, since only the first '=' on a line
        // splits key from value.
        store.user_url = L"https://h/agree?lang=zh&v=2";
        store.SaveConfig();
    }
    CGameCilentRuntime store;
    int n = 0;
    for (const TextKey& text : kTextKeys) {
        std::wstring expected = Utf8ToWide(std::string(text.key) + "-值" + std::to_string(n++));
        if (text.field == &CGameCilentRuntime::gamesavepath)
            expected.clear();
        if (text.field == &CGameCilentRuntime::user_url)
            expected = L"https://h/agree?lang=zh&v=2";
        EXPECT_EQ(store.*text.field, expected) << text.key;
    }
    EXPECT_EQ(store.vcVersion1, 15);

    std::string bytes = ReadBytes(DefaultConf());
    EXPECT_NE(bytes.find("[OTHER]\r\nkeep=1\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("[VC_REDIST]\r\nversion1=15\r\n"), std::string::npos) << bytes;
    // gameversion belongs to the version file and must never appear in default.conf.
    EXPECT_EQ(bytes.find("gameversion"), std::string::npos) << bytes;
}

TEST_F(CGameCilentRuntimeTest, ChineseInstallPath_RoundTripsThroughBothFiles) {
    // A folder name with Chinese characters and a space checks both files' paths through the UTF-8
    // conversion.
    std::wstring gameFolder = GameFolder(L"游戏 目录");
    {
        CGameCilentRuntime store;
        store.gamesavepath = gameFolder;
        store.gameversion = L"1.2.3";
        store.dlcList = {{"1.0", "dlc-a"}, {"2.0", "dlc-b"}};
        store.SaveConfig();
    }
    std::string conf = ReadBytes(DefaultConf());
    EXPECT_NE(conf.find("\r\ngamesavepath=" + WideToUtf8(gameFolder) + "\r\n"), std::string::npos) << conf;
    // The exact bytes pin the layout: CRLF line ends, DLC sections numbered from 1, and sections
    // and keys in alphabetical order (product_id before version).
    EXPECT_EQ(ReadBytes(gameFolder + L"QMTR_config.ini"), "[COUNT]\r\nDLCNUM=2\r\n"
                                                          "[DLC1]\r\nproduct_id=dlc-a\r\nversion=1.0\r\n"
                                                          "[DLC2]\r\nproduct_id=dlc-b\r\nversion=2.0\r\n"
                                                          "[GAME]\r\ngameversion=1.2.3\r\n");

    CGameCilentRuntime store;
    EXPECT_EQ(store.gamesavepath, gameFolder);
    EXPECT_EQ(store.gameversion, L"1.2.3");
    ASSERT_EQ(store.dlcList.size(), 2u);
    EXPECT_EQ(store.dlcList[0].version, "1.0");
    EXPECT_EQ(store.dlcList[0].product_id, "dlc-a");
    EXPECT_EQ(store.dlcList[1].version, "2.0");
    EXPECT_EQ(store.dlcList[1].product_id, "dlc-b");
}

TEST_F(CGameCilentRuntimeTest, LoadVersionInfo_ReplacesTheDlcListAndKeepsItWhenTheFileIsMissing) {
    std::wstring gameFolder = GameFolder(L"game");
    std::wstring versionFile = gameFolder + L"QMTR_config.ini";
    // DLC2 precedes DLC1 in the file, yet the list comes out ordered by section number.
    WriteBytes(versionFile, "[COUNT]\r\nDLCNUM=2\r\n[DLC2]\r\nversion=2\r\nproduct_id=b\r\n"
                            "[DLC1]\r\nversion=1\r\nproduct_id=a\r\n[GAME]\r\ngameversion=9.9\r\n");
    CGameCilentRuntime store;
    std::wstring version;
    store.LoadVersionInfo(versionFile, version);
    // Loading twice checks that the list is replaced, not appended to.
    store.LoadVersionInfo(versionFile, version);
    EXPECT_EQ(version, L"9.9");
    ASSERT_EQ(store.dlcList.size(), 2u) << "reading again must not add the list twice";
    EXPECT_EQ(store.dlcList[0].product_id, "a");
    EXPECT_EQ(store.dlcList[1].product_id, "b");

    // A missing file clears the version but leaves the earlier DLC list as it was.
    store.LoadVersionInfo(gameFolder + L"missing.ini", version);
    EXPECT_EQ(version, L"");
    EXPECT_EQ(store.dlcList.size(), 2u);

    // A file without a COUNT section empties the list.
    WriteBytes(versionFile, "[GAME]\r\ngameversion=1.0\r\n");
    store.LoadVersionInfo(versionFile, version);
    EXPECT_EQ(version, L"1.0");
    EXPECT_TRUE(store.dlcList.empty()) << "no DLCNUM means no DLC";
}

TEST_F(CGameCilentRuntimeTest, LoadVersionInfo_DlcCountReadsEntriesUpToWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> productIds;
    };
    // Traced: DLCNUM=3 with DLC2 absent gives an empty product id between a and c.
    // DLCNUM=2000000000 yields only two entries here, not two billion. A negative or non-numeric
    // count gives no entries.
    const Case cases[] = {
        {"gap gives an empty entry",
         "[COUNT]\r\nDLCNUM=3\r\n[DLC1]\r\nproduct_id=a\r\n[DLC3]\r\nproduct_id=c\r\n[GAME]\r\ngameversion="
         "1\r\n",
         {"a", "", "c"}},
        {"damaged count", "[COUNT]\r\nDLCNUM=2000000000\r\n[DLC1]\r\nproduct_id=a\r\n", {"a", ""}},
        {"negative count", "[COUNT]\r\nDLCNUM=-4\r\n[DLC1]\r\nproduct_id=a\r\n", {}},
        {"count not a number", "[COUNT]\r\nDLCNUM=two\r\n[DLC1]\r\nproduct_id=a\r\n", {}},
    };
    std::wstring versionFile = GameFolder(L"game") + L"QMTR_config.ini";
    // One store serves every case, so each load must replace the previous case's list.
    CGameCilentRuntime store;
    for (const Case& c : cases) {
        WriteBytes(versionFile, c.bytes);
        std::wstring version;
        store.LoadVersionInfo(versionFile, version);
        std::vector<std::string> productIds;
        for (const DlcInfo& dlc : store.dlcList)
            productIds.push_back(dlc.product_id);
        EXPECT_EQ(productIds, c.productIds) << c.name;
    }
}

TEST_F(CGameCilentRuntimeTest, SaveVersionInfo_WritesNothingForAnEmptyVersion) {
    std::wstring versionFile = GameFolder(L"game") + L"QMTR_config.ini";
    CGameCilentRuntime store;
    EXPECT_TRUE(store.SaveVersionInfo(versionFile, L"")) << "nothing to write is no failure";
    EXPECT_FALSE(PathPresent(versionFile));
}

// Either file held by another program (a scanner, an editor): the save
// says so, writes what it can, and the held file keeps its old content.
TEST_F(CGameCilentRuntimeTest, SaveConfig_ReportsAFileThatCannotBeWritten) {
    std::wstring gameFolder = GameFolder(L"game");
    std::wstring versionFile = gameFolder + L"QMTR_config.ini";
    // gamesavepath points at the game folder, which is how the store finds the version file and
    // reads 1.0.0 from it.
    const std::string oldConf = "[GAME]\r\ngamesavepath=" + WideToUtf8(gameFolder) + "\r\n";
    const std::string oldVersion = "[GAME]\r\ngameversion=1.0.0\r\n";
    struct Row {
        const char* name;
        std::wstring held; // empty: none
        bool saved;
    } rows[] = {
        {"nothing held", L"", true},
        {"default.conf held", DefaultConf(), false},
        {"version file held", versionFile, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteDefaultConf(oldConf);
        WriteBytes(versionFile, oldVersion);
        CGameCilentRuntime store;
        ASSERT_EQ(store.gameversion, L"1.0.0");
        store.gameversion = L"1.0.1";
        store.close_type = L"2";
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (!row.held.empty()) {
            // Read access with only read sharing blocks any other writer, so the store can still
            // read this file but its write fails.
            holder = CreateFileW(row.held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }

        // SaveConfig returns false when either file fails, and still writes the other one.
        EXPECT_EQ(store.SaveConfig(), row.saved);

        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        bool confHeld = row.held == DefaultConf();
        bool versionHeld = row.held == versionFile;
        std::string conf = ReadBytes(DefaultConf());
        // The held file keeps its old bytes exactly. The other file changes: close_type=2 lands in
        // default.conf, and gameversion=1.0.1 in the version file.
        EXPECT_EQ(conf == oldConf, confHeld) << conf;
        std::string version = ReadBytes(versionFile);
        EXPECT_EQ(version == oldVersion, versionHeld) << version;
        EXPECT_EQ(version.find("gameversion=1.0.1") != std::string::npos, !versionHeld) << version;
    }
}

TEST_F(CGameCilentRuntimeTest, SaveCloudConfig_WritesBothBlocksBesideTheOtherKeys) {
    WriteDefaultConf("[GAME]\r\ngamesavepath=D:\\G\\\r\n[VC_REDIST]\r\nflag=1\r\nversion4=0\r\n");
    CGameCilentRuntime store;
    {
        // The VC fields are set under vcMutex, the lock that guards them.
        std::lock_guard<std::mutex> lock(store.vcMutex);
        store.vcSwitch = 0;
        store.vcVersion1 = 14;
        store.vcVersion2 = 42;
        store.vcVersion3 = 34433;
        store.vcVersion4 = 0;
        store.vcDownloadUrl = L"https://cdn/vc.exe?k=v";
        // A negative flag checks that a sign is written out and not lost.
        store.vcFlag = -1;
    }
    store.gameLogSwitch = 1;
    {
        std::lock_guard<std::mutex> lock(store.gameLogMutex);
        store.gameLogPath = "Saved\\日志";
        // SaveCloudConfig runs while this thread holds gameLogMutex, so it must not lock that
        // mutex again: std::mutex is not recursive.
        store.SaveCloudConfig();
    }
    // The GAME section is untouched, and the old flag and version4 lines are replaced in place
    // rather than repeated.
    EXPECT_EQ(ReadBytes(DefaultConf()), "[GAME]\r\ngamesavepath=D:\\G\\\r\n"
                                        "[GAME_LOG]\r\npath=Saved\\日志\r\nswitch=1\r\n"
                                        "[VC_REDIST]\r\ndownload_url=https://cdn/vc.exe?k=v\r\nflag=-1\r\n"
                                        "switch=0\r\nversion1=14\r\nversion2=42\r\nversion3=34433\r\n"
                                        "version4=0\r\n");
}

TEST_F(CGameCilentRuntimeTest, GetGameLogDir_PicksTheConfiguredOrPersistentFolderOnlyWhenItExists) {
    std::wstring gameFolder = GameFolder(L"游戏");
    CreateDirectoryW((gameFolder + L"Saved").c_str(), nullptr);
    CreateDirectoryW((gameFolder + L"Saved\\Logs").c_str(), nullptr);
    std::wstring persistentGame = GameFolder(L"persistent");
    CreateDirectoryW((persistentGame + L"LocalPersistentData").c_str(), nullptr);

    struct Case {
        const char* name;
        std::wstring gamesavepath;
        std::string gameLogPath;
        int gameLogSwitch;
        std::wstring expected;
    };
    const std::wstring fallback = DefaultLogDir();
    // Traced: the configured folder wins only when gameLogSwitch is non-zero and gamesavepath plus
    // gameLogPath exists, returned with a trailing backslash. With an empty gameLogPath,
    // LocalPersistentData under the game folder is used if present, even with the switch at 0.
    // Every other case falls back to DefaultLogDir().
    const Case cases[] = {
        {"no game folder", L"", "Saved\\Logs", 1, fallback},
        {"configured folder exists", gameFolder, "Saved\\Logs", 1, gameFolder + L"Saved\\Logs\\"},
        {"configured folder missing", gameFolder, "Saved\\Gone", 1, fallback},
        {"configured but switched off", gameFolder, "Saved\\Logs", 0, fallback},
        {"persistent data folder", persistentGame, "", 0, persistentGame + L"LocalPersistentData\\"},
        {"no persistent data folder", gameFolder, "", 1, fallback},
    };
    CGameCilentRuntime store;
    // A default-constructed store reports a local persistent game, which the LocalPersistentData
    // case relies on.
    EXPECT_TRUE(store.IsLocalPersistentGame());
    for (const Case& c : cases) {
        // One store is reused, so each case sets all three inputs before calling GetGameLogDir.
        store.gamesavepath = c.gamesavepath;
        store.gameLogPath = c.gameLogPath;
        store.gameLogSwitch = c.gameLogSwitch;
        EXPECT_EQ(store.GetGameLogDir(), c.expected) << c.name;
    }
}

TEST_F(CGameCilentRuntimeTest, GetInstance_RacingFirstCallsShareOneLoadedStore) {
    // The file is written before either thread starts, so whichever call builds the instance reads
    // close_type=2.
    WriteDefaultConf("[SETTING]\r\nclose_type=2\r\n");
    CGameCilentRuntime* seen[2] = {};
    std::thread first([&seen] { seen[0] = CGameCilentRuntime::GetInstance(); });
    std::thread second([&seen] { seen[1] = CGameCilentRuntime::GetInstance(); });
    first.join();
    second.join();
    ASSERT_NE(seen[0], nullptr);
    // Both racing first calls must get the same pointer, and a later call returns it too.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->close_type, L"2");
    EXPECT_EQ(CGameCilentRuntime::GetInstance(), seen[0]);
}
