// The check cycle after the version check: the package chosen from the
// version answer and the installed version, its size from a stand-in content
// network, the hash of its local copy and the plan with its one action
// button, its status event and the launcher's own next step.
#include "CMD5.h"
#include "LauncherWindowFixture.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "UniqueHandle.h"

using namespace launcher_window_test;

namespace {

// MD5 of "abc".
const char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";

// Writes the bytes in binary mode, replacing any earlier file. An open failure is not reported;
// the stream just writes nothing.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << bytes;
}

// Hashes the whole file through a binary stream. Tests use it to give a version answer the real
// hash of a copied package, so the plan takes the verified-local-package path.
std::string FileMd5(const std::wstring& path) {
    CMD5 md5;
    std::ifstream in(path.c_str(), std::ios::binary);
    md5.UpdateFromStream(in);
    return md5.ToHexString();
}

// Converts the UTF-8 log texts written in this file to wide text before the fixture counts them.
// Tests compare the count against one taken earlier, or require at least one, rather than
// expecting an exact total.
int CountLogLines(const std::string& utf8) {
    return launcher_window_test::CountLogLines(Utf8ToWide(utf8));
}

// Gives each test a new empty game folder and a window with no installed version. Each cycle is
// driven through the real worker threads, and the messages the window posts are read back from
// posted_.
class CheckCycleTest : public LauncherWindowTest {
protected:
    // The Documents override is made once per process by the function-local static and is set
    // before the base SetUp runs. The base fixture's startup and every later test therefore share
    // the one scratch folder.
    void SetUp() override {
        // Record files go to a scratch Documents folder of this process.
        static const std::wstring documents = [] {
            std::wstring folder = TempName(L"vt_plan_docs_");
            CreateDirectoryTree(folder);
            SetDocumentsFolderOverride(folder);
            return folder;
        }();
        LauncherWindowTest::SetUp();
        standin_ = &process_->Standin();
        folder_ = TempName(L"vt_plan_game_") + L"\\";
        CreateDirectoryTree(folder_);
        runtime_->gamesavepath = folder_;
        // An empty version means nothing is installed, so a test that sets no version plans a
        // fresh install.
        runtime_->gameversion.clear();
        process_->Mark();
    }

    // A version answer whose packages the stand-in serves: the full package
    // "/pkg/game_<version>.7z" of 3 bytes ("abc") and a patch per entry.
    GamePackageInfo Answer(const std::string& version) {
        // package_size "1048576" deliberately differs from the 3 served bytes. A planned size of 3
        // then proves it came from the HEAD request, and 1048576 proves it fell back to the
        // answer's text.
        GamePackageInfo answer;
        answer.game_version = version;
        answer.game_exe = "bin\\game.exe";
        answer.package_url = standin_->url("cdn", "/pkg/game_" + version + ".7z");
        answer.package_url_backup = standin_->url("cdn", "/backup/game_" + version + ".7z");
        answer.package_md5 = kAbcMd5;
        answer.package_size = "1048576";
        answer.package_uncompress_size = "4096";
        // Serving "abc" makes the HEAD size 3 and makes kAbcMd5 the true hash of the served file.
        // The backup path is never served, so only its text is checked.
        standin_->putFile("/pkg/game_" + version + ".7z", "abc");
        return answer;
    }

    // Serves 5 bytes ("abcde"), so a planned size of 5 identifies a chosen patch. Its backup
    // address is the main path plus ".bak", which the choice test matches against.
    DiffPackageInfo Patch(const std::string& from, const std::string& path) {
        DiffPackageInfo patch;
        patch.diff_version = from;
        patch.diff_package_md5 = kAbcMd5;
        patch.diff_package_uncompress_size = "2048";
        patch.diff_package_url = standin_->url("cdn", path);
        patch.diff_package_url_backup = standin_->url("cdn", path + ".bak");
        standin_->putFile(path, "abcde");
        return patch;
    }

    // One cycle from the version check's hand-over to the end of the plan.
    bool RunCycle(const GamePackageInfo& answer) {
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = GameUpdateInfo();
        posted_.clear();
        wnd_->StartGameInfoThread();
        return Pump([this] { return Posted(WM_LAUNCHER_AUTO_EXECUTE); });
    }

    // Linear search of the messages recorded since posted_ was last cleared.
    bool Posted(UINT message) const {
        return std::find(posted_.begin(), posted_.end(), message) != posted_.end();
    }

    // Not owned; it points into process_ and is valid only after the base SetUp.
    StandinServer* standin_ = nullptr;
    std::wstring folder_;
};

// The package choice and the size query, run as the worker runs them.
TEST_F(CheckCycleTest, ChoosesFullPackageOrPatchAndAsksTheContentNetworkForItsSize) {
    // Each row below calls GetGameInfo synchronously on the test thread. The choice and its HEAD
    // request happen here and are not run by the window's worker.
    Open();
    // For example, "first matching patch" has installed version 1.0.2 with patches from 1.0.1,
    // 1.0.2 and 1.0.2. The first 1.0.2 entry, b, wins, and its HEAD gives 5 bytes. isPatch is true
    // only because its name carries "_sdk_diff".
    struct Row {
        const char* name;
        std::wstring installed;
        std::vector<std::string> patches; // "from:path"
        std::string expectedPath;         // empty: nothing planned
        bool isPatch;
        double size;
        double unpacked;
    } rows[] = {
        {"fresh install", L"", {"1.0.1:/d/p_sdk_diff.7z"}, "/pkg/game_1.0.3.7z", false, 3, 4096},
        {"first matching patch",
         L"1.0.2",
         {"1.0.1:/d/a_sdk_diff.7z", "1.0.2:/d/b_sdk_diff.7z", "1.0.2:/d/c.7z"},
         "/d/b_sdk_diff.7z",
         true,
         5,
         2048},
        {"patch without the diff marker", L"1.0.2", {"1.0.2:/d/plain.7z"}, "/d/plain.7z", false, 5, 2048},
        {"versions compared as whole texts",
         L"1.0.3.0",
         {"1.0.3:/d/x.7z"},
         "/pkg/game_1.0.3.7z",
         false,
         3,
         4096},
        {"up to date", L"1.0.3", {"1.0.1:/d/y.7z"}, "", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Marked again per row, so the request and event checks below see only this row's traffic.
        process_->Mark();
        // Re-serves the full package each row, so every row starts from the same answer.
        GamePackageInfo answer = Answer("1.0.3");
        for (const std::string& patch : row.patches) {
            size_t colon = patch.find(':');
            // Splits at the first colon only, so a path could itself contain colons.
            answer.diff_packages.push_back(Patch(patch.substr(0, colon), patch.substr(colon + 1)));
        }
        runtime_->gameversion = row.installed;
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = CGameLauncherWnd::GetGameInfo(answer, runtime_->gameversion);
        const GameUpdateInfo& info = wnd_->m_gameInfo;
        // An up-to-date install plans nothing and must not even ask the content network for a
        // size.
        if (row.expectedPath.empty()) {
            EXPECT_TRUE(info.packageUrl.empty());
            EXPECT_TRUE(process_->CdnRequests().empty());
            continue;
        }
        EXPECT_EQ(info.packageUrl, standin_->url("cdn", row.expectedPath));
        ASSERT_EQ(info.backupUrls.size(), 1u);
        // Whether a patch was chosen is read from the path prefix. isPatch cannot tell, since
        // "/d/plain.7z" is chosen but is not a patch.
        bool patchChosen = row.expectedPath.rfind("/d/", 0) == 0;
        // Exactly one backup: the chosen patch's own ".bak" address, or the answer's full-package
        // backup.
        EXPECT_EQ(info.backupUrls[0], patchChosen ? info.packageUrl + ".bak" : answer.package_url_backup);
        EXPECT_EQ(info.isPatch, row.isPatch);
        EXPECT_EQ(info.packageSize, row.size);
        EXPECT_EQ(info.unpackedSize, row.unpacked);
        EXPECT_EQ(info.packageMd5, kAbcMd5);
        // A single HEAD for the chosen file shows that no backup was tried once the main address
        // answered.
        EXPECT_EQ(process_->CdnRequests(), std::vector<std::string>{"HEAD " + row.expectedPath});
        // Only a fresh install reports the answer's size.
        std::vector<std::string> sizeEvents = process_->KeyValues("get game 7z size");
        // The size event carries the answer's size text, 1048576, and not the served 3 bytes.
        if (row.installed.empty()) {
            EXPECT_EQ(sizeEvents, std::vector<std::string>{"url:" + answer.package_url + " size:1048576"});
        } else {
            EXPECT_TRUE(sizeEvents.empty());
        }
    }
}

// Both HEADs fail, 404 then 500, so the chosen patch takes the answer's full-package size of
// 1048576. Each failure is reported with its address, main first and then backup.
TEST_F(CheckCycleTest, FailedSizeQueriesFallBackToTheAnswersFullPackageSizeAndBadSizesCountAsUnknown) {
    Open();
    runtime_->gameversion = L"1.0.2";
    GamePackageInfo answer = Answer("1.0.3");
    answer.diff_packages.push_back(Patch("1.0.2", "/d/gone_sdk_diff.7z"));
    standin_->setResponse("cdn", "HEAD", "/d/gone_sdk_diff.7z", 404, "");
    standin_->setResponse("cdn", "HEAD", "/d/gone_sdk_diff.7z.bak", 500, "");
    wnd_->m_packageInfo = answer;
    wnd_->m_gameInfo = CGameLauncherWnd::GetGameInfo(answer, runtime_->gameversion);
    EXPECT_EQ(wnd_->m_gameInfo.packageSize, 1048576);
    EXPECT_EQ(process_->CdnRequests(),
              (std::vector<std::string>{"HEAD /d/gone_sdk_diff.7z", "HEAD /d/gone_sdk_diff.7z.bak"}));
    EXPECT_EQ(process_->KeyValues("get game 7z size failed"),
              (std::vector<std::string>{answer.diff_packages[0].diff_package_url,
                                        answer.diff_packages[0].diff_package_url_backup}));

    // Each text must be a plain decimal integer that fits, or the size becomes 0. This covers
    // empty text, units, a sign, exponent form, a leading blank and a 23-digit number. The patch's
    // unpacked size is checked too because the patch is still the choice.
    for (const char* bad : {"", "12MB", "-5", "1e6", " 7", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        answer.package_size = bad;
        answer.diff_packages[0].diff_package_uncompress_size = bad;
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = CGameLauncherWnd::GetGameInfo(answer, runtime_->gameversion);
        EXPECT_EQ(wnd_->m_gameInfo.packageSize, 0);
        EXPECT_EQ(wnd_->m_gameInfo.unpackedSize, 0);
    }
    // The refusal is logged with the offending text; "12MB" is used as the sample.
    EXPECT_GE(CountLogLines("大小不是整数，按未知处理：package_size = 12MB"), 1);
}

// Each outcome of the plan: the one button, the status event, the queues
// and what the launcher does next by itself.
TEST_F(CheckCycleTest, EachPlanOutcomeShowsOneButtonAndReportsItsStatus) {
    // Status numbers are compared as given. Rows sharing a number share their plan; for example,
    // both rows expecting 6 end with m_bUpdateMode set to 1.
    struct Row {
        const char* name;
        std::wstring installed;
        const char* localBytes; // the package file in the folder; null: none
        bool gameFiles;
        bool patch;
        bool updatePending;
        std::wstring button;
        int status;
        size_t downloads;
        size_t extractions;
    } rows[] = {
        {"get game", L"", nullptr, false, false, false, L"btn_download", 4, 1, 0},
        {"continue", L"", "ab", false, false, false, L"btn_continuedownload", 5, 1, 0},
        {"extract", L"", nullptr, false, false, false, L"btn_startgame", 2, 0, 1},
        {"play", L"1.0.3", nullptr, true, false, false, L"btn_startgame", 3, 0, 0},
        {"update", L"1.0.2", nullptr, true, false, false, L"btn_updategame", 6, 1, 0},
        {"update after the game", L"1.0.2", nullptr, true, false, true, L"btn_updategame", 6, 1, 0},
        // The automatic update starts the download at once: its pause button shows.
        {"automatic update", L"1.0.2", nullptr, true, true, false, L"btn_stopupdate", 6, 1, 0},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        process_->Mark();
        runtime_->gameversion = row.installed;
        GamePackageInfo answer = Answer("1.0.3");
        answer.diff_packages.push_back(Patch("1.0.1", "/d/old.7z"));
        // Only this row offers a 1.0.2 patch. The other update rows see only the 1.0.1 patch and
        // so plan the 3-byte full package.
        if (row.patch) {
            answer.diff_packages.push_back(Patch("1.0.2", "/d/q_sdk_diff.7z"));
            // The automatic update's download starts at once; held open, it
            // cannot finish and add its own events while the row looks.
            standin_->setFaults(
                "cdn", "/d/q_sdk_diff.7z",
                nlohmann::json::array({{{"ignore_range", true}}, {{"hang", true}, {"times", 0}}}));
        }
        std::wstring package = folder_ + L"game_1.0.3.7z";
        // Removes the previous row's package, so only this row's local bytes decide the plan.
        DeleteFileW(package.c_str());
        if (row.localBytes != nullptr)
            WriteFile(package, row.localBytes);
        // A verified local package is extracted: a real one, named with its MD5.
        const bool extracts = row.extractions > 0;
        // The extract row has no localBytes. The real archive is copied in, and the answer's hash
        // is set to it, so the hash matches and extraction follows.
        if (extracts) {
            ASSERT_TRUE(
                CopyFileW((GetExeDir() + L"launcher-packages\\first.7z").c_str(), package.c_str(), FALSE));
            answer.package_md5 = FileMd5(package);
        }
        // bin always exists; only the two game files decide whether an installation counts as
        // present.
        CreateDirectoryTree(folder_ + L"bin");
        if (row.gameFiles) {
            WriteFile(folder_ + L"QMTR_config.ini", "[game]\n");
            WriteFile(folder_ + L"bin\\game.exe", "MZ");
        } else {
            DeleteFileW((folder_ + L"QMTR_config.ini").c_str());
            DeleteFileW((folder_ + L"bin\\game.exe").c_str());
        }
        // The records of extracted packages are loaded whatever the plan.
        SavePackageRecords(PackageRecordFilePath("1.0.3"), {PackageRecord{"u", row.name, "m"}});
        // Resets window state left by the previous row, since the window is opened once for every
        // row.
        wnd_->m_vecPackageRecords.clear();
        wnd_->m_bGameUpdatePending = row.updatePending;
        wnd_->m_bUpdateMode = 0;
        wnd_->m_bIdle = 0;
        ASSERT_TRUE(RunCycle(answer));
        // Waits for both the second WM_LAUNCHER_AUTO_EXECUTE and the deleted package, since the
        // deletion happens after that message.
        if (extracts) {
            // The end of the extraction presses again, and its thread deletes
            // the package after its message.
            ASSERT_TRUE(Pump([&] {
                return std::count(posted_.begin(), posted_.end(), WM_LAUNCHER_AUTO_EXECUTE) == 2 &&
                       !FileExists(package);
            }));
        }

        EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{row.button});
        // The extraction adds its own events, sent from its thread.
        std::vector<int> statuses = Statuses();
        // Sorted because the extraction thread's status events can arrive in any order relative to
        // the plan's.
        std::sort(statuses.begin(), statuses.end());
        EXPECT_EQ(statuses, extracts ? (std::vector<int>{2, 3, 11}) : (std::vector<int>{row.status}));
        ASSERT_EQ(wnd_->m_vecPackageRecords.size(), extracts ? 2u : 1u);
        EXPECT_EQ(wnd_->m_vecPackageRecords[0].name, row.name);
        EXPECT_EQ(wnd_->m_vecDownloadUrls.size(), row.downloads);
        EXPECT_TRUE(wnd_->m_vecUncompressFiles.empty());
        // Counts packages taken up for extraction: 1 in the extract row and 0 elsewhere.
        EXPECT_EQ(wnd_->m_nPackageCount, static_cast<int>(row.extractions));
        // Only the automatic update leaves the window busy, because its download is still running
        // (held open by the fault).
        EXPECT_EQ(wnd_->m_bIdle, row.patch ? 0 : 1);
        EXPECT_FALSE(wnd_->m_pLabelCompareMd5->IsVisible());
        // Outside the internet-cafe build nothing is pressed by itself.
        EXPECT_EQ(wnd_->m_pAutoExecuteBtn.load(), nullptr);
        EXPECT_EQ(Posted(WM_LAUNCHER_AUTO_GAME_UPDATE), row.patch);
        EXPECT_EQ(Posted(WM_LAUNCHER_GAME_UPDATE_POP), row.updatePending);
        // The pending flag is consumed by every plan. WM_LAUNCHER_GAME_UPDATE_POP is posted only
        // where it was set.
        EXPECT_FALSE(wnd_->m_bGameUpdatePending);
        EXPECT_EQ(wnd_->m_bUpdateMode, row.status == 6 ? 1 : 0);
        if (row.downloads == 1) {
            // The total is the HEAD size of the planned file: 5 for the patch, 3 for the full
            // package. The downloader's batch total must agree.
            EXPECT_EQ(wnd_->m_dTotalDownloadSize, row.patch ? 5 : 3);
            EXPECT_EQ(wnd_->m_downloader.batchTotal, wnd_->m_dTotalDownloadSize);
            EXPECT_TRUE(wnd_->m_downloader.batchMode);
        } else {
            EXPECT_EQ(wnd_->m_dTotalDownloadSize, 0);
        }
        // Resuming sets the current download to the chosen package's own address.
        if (row.status == 5) {
            EXPECT_EQ(wnd_->m_strCurDownloadUrl, Utf8ToWide(wnd_->m_gameInfo.packageUrl));
        }
        if (extracts) {
            EXPECT_EQ(wnd_->m_strCurUncompressFile, package);
            // A finished extraction records the answer's version as installed.
            EXPECT_EQ(runtime_->gameversion, L"1.0.3");
        }
        if (row.status == 3) {
            EXPECT_TRUE(wnd_->m_pBtnStartGame->IsEnabled());
        }
    }
}

TEST_F(CheckCycleTest, LocalHashIgnoresLetterCaseAndTheVersionLineShowsNoneWhenNotInstalled) {
    Open();
    GamePackageInfo answer = Answer("1.0.3");
    std::wstring package = folder_ + L"game_1.0.3.7z";
    ASSERT_TRUE(CopyFileW((GetExeDir() + L"launcher-packages\\first.7z").c_str(), package.c_str(), FALSE));
    // The answer carries the hash in capitals. The match still succeeds, and the window keeps the
    // capital form as the local hash.
    std::string upper = FileMd5(package);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    answer.package_md5 = upper;
    ASSERT_TRUE(RunCycle(answer));
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_startgame"});
    EXPECT_EQ(wnd_->m_gameInfo.localMd5, upper);
    EXPECT_EQ(wnd_->m_gameInfo.localPath, WideToUtf8(package));
    // Before extraction the version line shows no installed version.
    EXPECT_GE(CountLogLines("当前版本：无  最新版本：1.0.3"), 1);
    // The match leads to the extraction, which installs the version.
    ASSERT_TRUE(Pump([this] { return wnd_->m_pBtnStartGame->IsEnabled(); }));
    EXPECT_EQ(std::wstring(wnd_->m_pLabStep->GetText().GetData()), L"当前版本：1.0.3  最新版本：1.0.3");
}

TEST_F(CheckCycleTest, MissingGameFilesDiscardTheInstallationAndOfferTheFullPackage) {
    Open();
    runtime_->gameversion = L"1.0.3";
    GamePackageInfo answer = Answer("1.0.3");
    // Only the config file is written and bin\game.exe is missing. Version 1.0.3 is therefore
    // treated as not installed, even though it matches the answer.
    WriteFile(folder_ + L"QMTR_config.ini", "[game]\n");
    std::wstring record = PackageRecordFilePath("1.0.3");
    SavePackageRecords(record, {PackageRecord{"u", "n", "m"}});
    ASSERT_TRUE(FileExists(record));
    ASSERT_TRUE(RunCycle(answer));

    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_download"});
    EXPECT_EQ(Statuses(), std::vector<int>{4});
    // Discarding removes the version's record file and the config file, clears the version and
    // empties the loaded records.
    EXPECT_FALSE(FileExists(record));
    EXPECT_FALSE(FileExists(folder_ + L"QMTR_config.ini"));
    EXPECT_TRUE(runtime_->gameversion.empty());
    EXPECT_TRUE(wnd_->m_vecPackageRecords.empty());
    EXPECT_EQ(wnd_->m_vecDownloadUrls, std::vector<std::string>{answer.package_url});
    // The full package's HEAD size, 3 bytes, is planned, while the unpacked size still comes from
    // the answer's 4096.
    EXPECT_EQ(wnd_->m_dTotalDownloadSize, 3);
    EXPECT_EQ(wnd_->m_gameInfo.unpackedSize, 4096);
    EXPECT_EQ(std::wstring(wnd_->m_pLabStep->GetText().GetData()), L"当前版本：无  最新版本：1.0.3");
    EXPECT_EQ(process_->CdnRequests(), std::vector<std::string>{"HEAD /pkg/game_1.0.3.7z"});
}

TEST_F(CheckCycleTest, HostileNamesFromTheServerAreRefusedWithTheBoxAndNoPlan) {
    Open();
    struct Row {
        const char* name;
        std::string version;
        std::string packagePath; // empty: the served full package
        std::string exe;
        // Installed and up to date, its executable missing: the full package
        // is planned again after the hash.
        bool damaged;
        // The text that must follow the refusal prefix in the log. For a rejected package it is
        // the start of the reported address.
        const char* logged;
    } rows[] = {
        {"package escaping the folder", "1.0.3", "/pkg/..%5C..%5Cevil.7z?x=1", "bin\\game.exe", false,
         "package: "},
        {"package with a backslash", "1.0.3", "/pkg/..\\evil.7z", "bin\\game.exe", false, "package: "},
        {"package of a damaged installation", "1.0.3", "/pkg/..\\evil.7z", "bin\\game.exe", true,
         "package: "},
        {"version with a path", "../1", "", "bin\\game.exe", true, "game_version: ../1"},
        {"executable outside the folder", "1.0.3", "", "..\\..\\evil.exe", true,
         "game_exe: ..\\..\\evil.exe"},
        {"absolute executable", "1.0.3", "", "C:\\evil.exe", true, "game_exe: C:\\evil.exe"},
        {"device name", "1.0.3", "/pkg/con.7z", "bin\\game.exe", false, "package: "},
        {"device name in capitals", "1.0.3", "/pkg/CON.7Z", "bin\\game.exe", false, "package: "},
        {"device name of a damaged installation", "1.0.3", "/pkg/lpt1.7z", "bin\\game.exe", true,
         "package: "},
        {"300-character name", "1.0.3", "/pkg/" + std::string(296, 'a') + ".7z", "bin\\game.exe", false,
         "package: "},
        {"trailing dot", "1.0.3", "/pkg/game_1.0.3.7z.", "bin\\game.exe", false, "package: "},
        {"trailing blank", "1.0.3", "/pkg/game_1.0.3.7z ", "bin\\game.exe", false, "package: "},
        {"file address", "1.0.3", "file:///C:/pkg/game_1.0.3.7z", "bin\\game.exe", false, "package: file:"},
        {"ftp address", "1.0.3", "ftp://127.0.0.1/pkg/game_1.0.3.7z", "bin\\game.exe", false,
         "package: ftp:"},
        {"backup of another scheme", "1.0.3", "backup=file:///C:/pkg/game_1.0.3.7z", "bin\\game.exe", false,
         "package: file:"},
        {"executable with a device name", "1.0.3", "", "bin\\aux.exe", true, "game_exe: bin\\aux.exe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        process_->Mark();
        GamePackageInfo answer = Answer("1.0.3");
        answer.game_version = row.version;
        answer.game_exe = row.exe;
        // A path of the stand-in, a whole address of another scheme, or a
        // backup address in place of the served one.
        if (row.packagePath.rfind("backup=", 0) == 0)
            answer.package_url_backup = row.packagePath.substr(7);
        else if (row.packagePath.find("://") != std::string::npos)
            answer.package_url = row.packagePath;
        else if (!row.packagePath.empty())
            answer.package_url = standin_->url("cdn", "/x") + row.packagePath;
        int sizeQueriesBefore = CountLogLines("从cdn服务器获取文件大小");
        // Marks the version as installed. Up to date with its executable missing, the full package
        // is planned again after the hash, and the name is refused at that later point.
        if (row.damaged)
            runtime_->gameversion = Utf8ToWide(row.version);
        bool boxSeen = false;
        int refusedBefore = CountLogLines(std::string("服务器返回的名称不安全，已拒绝：") + row.logged);
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = GameUpdateInfo();
        posted_.clear();
        wnd_->StartGameInfoThread();
        std::vector<std::wstring> buttonsWithBox;
        // Polls until the window's box is visible, notes the buttons shown behind it and clicks
        // its OK button. Returning true ends the polling.
        WhenModal([&] {
            HWND box = wnd_->m_hMsgBoxWnd;
            if (box == nullptr || !IsWindowVisible(box))
                return false;
            boxSeen = true;
            buttonsWithBox = VisibleButtons();
            SkinUI::WindowImplBase* object = WindowObject(box);
            object->GetPaintManager()->SendNotify(object->GetPaintManager()->FindControl(L"btnOk"), L"click");
            return true;
        });
        // Waits until the box has been seen and then closed, so the checks that follow run after
        // the click.
        ASSERT_TRUE(Pump([&] { return boxSeen && wnd_->m_hMsgBoxWnd == nullptr; }));
        EXPECT_EQ(buttonsWithBox, std::vector<std::wstring>{L"btn_cannotdown"});
        // No plan was made; looked at before the box's new check reports
        // its own status.
        EXPECT_TRUE(Statuses().empty());
        // The box offers a new check; its version answer is in before the
        // next row sets its own.
        EXPECT_TRUE(Pump([&] { return Posted(WM_LAUNCHER_RECHECK); }));
        // Waits for the new check's version answer, so it cannot land after the next row sets its
        // own answer.
        EXPECT_TRUE(Pump([&] { return Posted(CGameLauncherWnd::kVersionCheckDoneMessage); }));
        EXPECT_EQ(CountLogLines(std::string("服务器返回的名称不安全，已拒绝：") + row.logged),
                  refusedBefore + 1);
        EXPECT_TRUE(wnd_->m_vecDownloadUrls.empty());
        EXPECT_FALSE(Posted(WM_LAUNCHER_AUTO_EXECUTE));
        // A refused name is never asked for, not even for its size.
        EXPECT_TRUE(process_->CdnRequests().empty()) << process_->CdnRequests().front();
        EXPECT_EQ(CountLogLines("从cdn服务器获取文件大小"), sizeQueriesBefore);
        runtime_->gameversion.clear();
    }
}

TEST_F(CheckCycleTest, ANewCycleSupersedesTheRunningOneAndStartsFromZero) {
    Open();
    GamePackageInfo answer = Answer("1.0.3");
    wnd_->m_packageInfo = answer;
    wnd_->m_gameInfo = GameUpdateInfo();
    // Starts a first cycle; RunCycle then starts a second before the first can plan.
    wnd_->StartGameInfoThread();
    // A second check before the first one's plan: exactly one plan follows.
    ASSERT_TRUE(RunCycle(answer));
    // Gives any late result of the superseded cycle time to arrive, so a second plan would show up
    // below.
    Pump([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(Statuses(), std::vector<int>{4});
    EXPECT_EQ(std::count(posted_.begin(), posted_.end(), WM_LAUNCHER_AUTO_EXECUTE), 1);
    EXPECT_EQ(wnd_->m_vecDownloadUrls.size(), 1u);
    EXPECT_EQ(wnd_->m_dTotalDownloadSize, 3);

    // A hand-over of a superseded cycle and a stray hash report change nothing.
    process_->Mark();
    posted_.clear();
    // release gives up the test's ownership to the posted message. The run number one below the
    // current run marks the result as belonging to a superseded cycle.
    auto stale = std::make_unique<CGameLauncherWnd::GameInfoResult>();
    stale->info.packageUrl = answer.package_url;
    PostMessageW(window_, CGameLauncherWnd::kGameInfoReadyMessage, reinterpret_cast<WPARAM>(stale.release()),
                 static_cast<LPARAM>(wnd_->m_gameInfoWorker.CurrentRun() - 1));
    // A hash-done report with no hash running must be ignored.
    PostMessageW(window_, WM_LAUNCHER_FILE_MD5_DONE, 0, 0);
    Pump([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(Posted(WM_LAUNCHER_AUTO_EXECUTE));
    EXPECT_TRUE(Statuses().empty());
}

// A hash stopped by the close or a re-check ends without reporting, and no
// plan is made.
TEST_F(CheckCycleTest, StoppedHashEndsWithoutAPlan) {
    Open();
    GamePackageInfo answer = Answer("1.0.3");
    // Large enough that the stop comes while it is read.
    {
        // A 256 MiB file (256 << 20 bytes) whose name matches the package. Reading it takes long
        // enough for the stop request to arrive during the hash.
        UniqueFile file(CreateFileW((folder_ + L"game_1.0.3.7z").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER size;
        size.QuadPart = 256LL << 20;
        ASSERT_TRUE(SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
    }
    int doneBefore = CountLogLines("本地文件MD5获取完成");
    wnd_->m_packageInfo = answer;
    wnd_->m_gameInfo = GameUpdateInfo();
    wnd_->m_gameInfo.packageUrl = answer.package_url;
    posted_.clear();
    // Called directly with only the package address set, this starts the hash worker. It is
    // stopped at once and must be joined within 30 seconds.
    wnd_->CompareGameVersion();
    wnd_->m_fileMd5Worker.RequestStop();
    EXPECT_TRUE(wnd_->m_fileMd5Worker.Join(30000));
    // Gives any stray report time to arrive before the absences below are checked.
    Pump([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(Posted(WM_LAUNCHER_FILE_MD5_DONE));
    EXPECT_FALSE(Posted(WM_LAUNCHER_AUTO_EXECUTE));
    EXPECT_EQ(CountLogLines("本地文件MD5获取完成"), doneBefore);
    EXPECT_TRUE(Statuses().empty());
    EXPECT_TRUE(wnd_->m_gameInfo.localMd5.empty());
}

TEST_F(CheckCycleTest, AutoExecuteWithoutARememberedButtonPressesNothing) {
    Open();
    wnd_->m_bIdle = 0;
    wnd_->ShowActionButton(wnd_->m_pBtnDownload);
    // In this build the button is not remembered, so the check below must find nothing to press.
    wnd_->SetAutoExecuteBtn(wnd_->m_pBtnDownload);
    EXPECT_EQ(wnd_->m_pAutoExecuteBtn.load(), nullptr);
    EXPECT_FALSE(wnd_->CanAutoExecuteStart());
    posted_.clear();
    // A manual WM_LAUNCHER_AUTO_EXECUTE with no remembered button leaves the download button as
    // the only one shown.
    PostMessageW(window_, WM_LAUNCHER_AUTO_EXECUTE, 0, 0);
    ASSERT_TRUE(Pump([this] { return Posted(WM_LAUNCHER_AUTO_EXECUTE); }));
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_download"});
}

} // namespace
