// The extraction of queued packages in a real main window: real 7z packages
// made at build time, the record file read back through its own reader,
// the installed version, the buttons, the status and key/value events, and
// the close while a large package is being extracted.
#include "LauncherWindowFixture.h"

#include "CMD5.h"
#include "CSettingsFile.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "UniqueHandle.h"

#include <filesystem>

using namespace launcher_window_test;

namespace {

const char kVersion[] = "1.0.1";
const char kPackageUrl[] = "https://127.0.0.1:9/pkg/game_1.0.1.7z";
const char kPackageMd5[] = "0123456789ABCDEF0123456789ABCDEF";
// A second queued package has an address and a hash of its own.
const char kSecondUrl[] = "https://127.0.0.1:9/pkg/game_1.0.1_part2.7z";
const char kSecondMd5[] = "00112233445566778899aabbccddeeff";

std::wstring BuiltPackage(const wchar_t* name) {
    return GetExeDir() + L"launcher-packages\\" + name;
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string FileMd5(const std::wstring& path) {
    CMD5 md5;
    std::ifstream in(path.c_str(), std::ios::binary);
    md5.UpdateFromStream(in);
    return md5.ToHexString();
}

std::vector<PackageRecord> Records(const std::wstring& path) {
    std::vector<PackageRecord> records;
    LoadPackageRecords(path, records);
    return records;
}

class ExtractionTest : public LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        savedFolder_ = runtime_->gamesavepath;
        savedVersion_ = runtime_->gameversion;
        savedDlcs_ = runtime_->dlcList;
        documents_ = TempName(L"vt_extract_docs_");
        ASSERT_TRUE(CreateDirectoryTree(documents_));
        SetDocumentsFolderOverride(documents_);
        folder_ = TempName(L"vt_extract_game_") + L"\\";
        ASSERT_TRUE(CreateDirectoryTree(folder_));
        runtime_->gamesavepath = folder_;
        runtime_->gameversion = L"1.0.0";
        record_ = PackageRecordFilePath(kVersion);
    }

    void TearDown() override {
        LauncherWindowTest::TearDown();
        runtime_->gamesavepath = savedFolder_;
        runtime_->gameversion = savedVersion_;
        runtime_->dlcList = savedDlcs_;
        SetDocumentsFolderOverride(L"");
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
        std::filesystem::remove_all(std::filesystem::path(documents_), ignored);
    }

    // The window's plan as the version check and the hash leave it for a
    // local package of the latest version whose MD5 matches.
    void PlanVerifiedPackage(const std::wstring& package) {
        wnd_->m_packageInfo.game_version = kVersion;
        wnd_->m_packageInfo.game_exe = "first.txt";
        wnd_->m_gameInfo.packageUrl = kPackageUrl;
        wnd_->m_gameInfo.localPath = WideToUtf8(package);
        wnd_->m_gameInfo.localMd5 = FileMd5(package);
        wnd_->m_gameInfo.packageMd5 = wnd_->m_gameInfo.localMd5;
    }

    // A built package copied into the install folder.
    std::wstring Place(const wchar_t* package, const wchar_t* name) {
        std::wstring target = folder_ + name;
        EXPECT_TRUE(CopyFileW(BuiltPackage(package).c_str(), target.c_str(), FALSE)) << WideToUtf8(target);
        return target;
    }

    // The packages queued as the plan and the verification leave them.
    void Queue(const std::vector<std::wstring>& packages) {
        wnd_->m_packageInfo.game_version = kVersion;
        wnd_->m_gameInfo.packageUrl = kPackageUrl;
        wnd_->m_gameInfo.packageMd5 = kPackageMd5;
        wnd_->m_gameInfo.localPath = WideToUtf8(packages.front());
        wnd_->m_vecUncompressFiles.clear();
        for (size_t i = 0; i < packages.size(); ++i)
            wnd_->QueuePackageForExtraction(packages[i], i == 0 ? kPackageUrl : kSecondUrl,
                                            i == 0 ? kPackageMd5 : kSecondMd5);
        wnd_->m_nPackageCount = static_cast<int32_t>(packages.size());
        wnd_->m_nUncompressedCount = 0;
        wnd_->m_pBtnStartGame->SetEnabled(false);
        posted_.clear();
    }

    size_t Count(UINT message) const { return std::count(posted_.begin(), posted_.end(), message); }

    // Waits for a message to the window without dispatching it.
    bool Queued(UINT message) {
        auto deadline = std::chrono::steady_clock::now() + kCeiling;
        MSG msg = {};
        while (!PeekMessageW(&msg, window_, message, message, PM_NOREMOVE)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE);
        }
        return true;
    }

    std::wstring savedFolder_;
    std::wstring savedVersion_;
    std::vector<DlcInfo> savedDlcs_;
    std::wstring documents_;
    std::wstring folder_;
    std::wstring record_;
};

TEST_F(ExtractionTest, TwoQueuedPackagesAreRecordedOneByOneAndOnlyTheLastInstallsTheVersion) {
    Open();
    // A record from an earlier start, as the plan loads it.
    const PackageRecord earlier{"https://127.0.0.1:9/pkg/old.7z", "C:\\old.7z",
                                "FEDCBA9876543210FEDCBA9876543210"};
    SavePackageRecords(record_, {earlier});
    wnd_->m_vecPackageRecords = {earlier};
    std::wstring first = Place(L"first.7z", L"game_a.7z");
    std::wstring second = Place(L"second.7z", L"game_b.7z");
    Queue({first, second});
    process_->Mark();

    wnd_->UncompressGame();
    ASSERT_TRUE(Pump([this] { return Count(WM_LAUNCHER_UNZIP_SUCCESS) == 1; }));
    EXPECT_EQ(Records(record_).size(), 2u);
    EXPECT_EQ(wnd_->m_nUncompressedCount, 1);
    EXPECT_EQ(wnd_->m_vecUncompressFiles, std::vector<std::wstring>{second});
    EXPECT_EQ(wnd_->m_strCurUncompressFile, second);
    EXPECT_EQ(runtime_->gameversion, L"1.0.0");
    EXPECT_FALSE(wnd_->m_pBtnStartGame->IsEnabled());
    EXPECT_FALSE(FileExists(folder_ + L"QMTR_config.ini"));
    EXPECT_EQ(ReadFile(folder_ + L"first.txt"), "first package\r\n");
    EXPECT_FALSE(FileExists(first));
    EXPECT_TRUE(FileExists(second));

    ASSERT_TRUE(Pump([this] { return wnd_->m_pBtnStartGame->IsEnabled(); }));
    EXPECT_EQ(Count(WM_LAUNCHER_UNZIP_SUCCESS), 2u);
    EXPECT_EQ(ReadFile(folder_ + L"sub\\second.txt"), "second package\r\n");
    EXPECT_TRUE(wnd_->m_vecUncompressFiles.empty());
    EXPECT_EQ(wnd_->m_nUncompressedCount, 1);
    EXPECT_EQ(runtime_->gameversion, L"1.0.1");
    EXPECT_TRUE(FileExists(folder_ + L"QMTR_config.ini"));
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_startgame"});
    EXPECT_EQ(wnd_->m_bIdle, 1);
    EXPECT_FALSE(wnd_->m_pUncompressProgress->IsVisible());
    EXPECT_FALSE(wnd_->m_pLabelUncompress->IsVisible());
    EXPECT_EQ(Text(wnd_->m_pLabStep), L"当前版本：1.0.1  最新版本：1.0.1");
    ASSERT_TRUE(Pump([this] { return Count(WM_LAUNCHER_AUTO_EXECUTE) == 1; }));

    // The record file holds the earlier line and one per package, each with
    // its own package's address, path and hash (upper case).
    std::vector<PackageRecord> records = Records(record_);
    ASSERT_EQ(records.size(), 3u);
    const PackageRecord expected[] = {earlier,
                                      {kPackageUrl, WideToUtf8(first), kPackageMd5},
                                      {kSecondUrl, WideToUtf8(second), "00112233445566778899AABBCCDDEEFF"}};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].strurl, expected[i].strurl);
        EXPECT_EQ(records[i].name, expected[i].name);
        EXPECT_EQ(records[i].md5, expected[i].md5);
    }

    // Each extracted package is deleted once its record is written.
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(second));
    EXPECT_EQ(Statuses(), (std::vector<int>{3, 11, 11}));
    std::vector<std::string> done = {WideToUtf8(first), WideToUtf8(second)};
    std::sort(done.begin(), done.end());
    EXPECT_EQ(process_->KeyValues("compress file success: "), done);
    EXPECT_TRUE(wnd_->m_uncompressWorker.Join(CLauncherWorker::kTailCeilingMs));
}

// The plan's Extract outcome starts the extraction of the verified package.
TEST_F(ExtractionTest, PlanWithAVerifiedLocalPackageExtractsItAndShowsTheStartButton) {
    Open();
    std::wstring package = Place(L"first.7z", L"game_1.0.1.7z");
    PlanVerifiedPackage(package);
    posted_.clear();
    process_->Mark();

    wnd_->GetFilesMd52();
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_startgame"});
    EXPECT_FALSE(wnd_->m_pBtnStartGame->IsEnabled());
    EXPECT_EQ(Text(wnd_->m_pLabelUncompress), L"正在解压 0%");
    EXPECT_EQ(wnd_->m_strCurUncompressFile, package);

    ASSERT_TRUE(Pump([this] { return wnd_->m_pBtnStartGame->IsEnabled(); }));
    EXPECT_EQ(runtime_->gameversion, L"1.0.1");
    std::vector<PackageRecord> records = Records(record_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].md5, wnd_->m_gameInfo.packageMd5);
    EXPECT_EQ(Statuses(), (std::vector<int>{2, 3, 11}));
}

TEST_F(ExtractionTest, PackageThatCannotBeOpenedFailsWithCode11AndIsKeptUnrecorded) {
    Open();
    std::wstring package = Place(L"first.7z", L"game_1.0.1.7z");
    // Held without sharing: the archive library cannot open it.
    UniqueFile held(CreateFileW(package.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    Queue({package});
    process_->Mark();

    wnd_->UncompressGame();
    ASSERT_TRUE(Queued(WM_LAUNCHER_UNZIP_FAILED));
    EXPECT_TRUE(wnd_->m_uncompressWorker.Join(CLauncherWorker::kTailCeilingMs));
    EXPECT_EQ(Statuses(), std::vector<int>{12});
    EXPECT_EQ(process_->KeyValues("compress file failed: "),
              std::vector<std::string>{WideToUtf8(package) + ",code=11"});
    EXPECT_TRUE(process_->KeyValues("compress file success: ").empty());
    EXPECT_GE(CountLogLines(L"解压失败:" + package + L" code:11"), 1);

    // The failure box closes the launcher; nothing was recorded or installed.
    bool boxShown = false;
    WhenModal([&] {
        SkinUI::WindowImplBase* box = OpenBox();
        if (box == nullptr)
            return false;
        boxShown = true;
        SkinUI::CPaintManagerUI* manager = box->GetPaintManager();
        manager->SendNotify(manager->FindControl(L"btnOk"), L"click");
        return true;
    });
    EXPECT_TRUE(WindowGone());
    EXPECT_TRUE(boxShown);
    held.reset();
    EXPECT_TRUE(FileExists(package));
    EXPECT_FALSE(FileExists(record_));
    EXPECT_EQ(runtime_->gameversion, L"1.0.0");
}

// A full or locked disk right after the extraction: when the record, the
// installed version or default.conf cannot be written, the package is kept,
// the version file stays as it was, the failure box shows instead of the
// start button and closes the launcher, and the next start extracts the kept
// package again without downloading anything.
TEST_F(ExtractionTest, FailedWriteAtTheEndKeepsThePackageAndTheVersionFileForTheNextStart) {
    // As the launcher writes it, so that the close's own save leaves it as it is.
    const std::string oldVersionFile = "[COUNT]\r\nDLCNUM=0\r\n[GAME]\r\ngameversion=1.0.0\r\n";
    // Sections out of the order the settings writer uses, so that only the
    // former bytes themselves compare equal.
    const std::string dlcVersionFile = "[GAME]\r\ngameversion=1.0.0\r\n[COUNT]\r\nDLCNUM=1\r\n"
                                       "[DLC1]\r\nversion=2.3\r\nproduct_id=dlc-sky\r\n";
    const PackageRecord earlier{"https://127.0.0.1:9/pkg/old.7z", "C:\\old.7z",
                                "FEDCBA9876543210FEDCBA9876543210"};
    enum class Held { kRecord, kVersion, kSettings };
    const struct {
        const char* name;
        Held held;
        const std::string* versionFile; // null: a first install
    } rows[] = {
        {"record file locked", Held::kRecord, &oldVersionFile},
        {"version file locked", Held::kVersion, &oldVersionFile},
        {"default.conf locked, first install", Held::kSettings, nullptr},
        {"default.conf locked, update with a DLC", Held::kSettings, &dlcVersionFile},
    };
    const std::wstring versionFile = folder_ + L"QMTR_config.ini";
    const std::wstring settingsFile = CSettingsFile::DefaultPath();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        quitSeen_ = false;
        ASSERT_TRUE(SavePackageRecords(record_, {earlier}));
        const std::string oldRecords = ReadFile(record_);
        DeleteFileW(versionFile.c_str());
        if (row.versionFile) {
            std::ofstream out(versionFile.c_str(), std::ios::binary);
            out << *row.versionFile;
        }
        // Read as a start reads it, DLC list included.
        runtime_->dlcList.clear();
        runtime_->LoadVersionInfo(versionFile, runtime_->gameversion);
        const std::wstring formerVersion = runtime_->gameversion;
        // An earlier start's settings, with a value (the fixture's close
        // type is 2) that the save must write.
        {
            std::ofstream out(settingsFile.c_str(), std::ios::binary);
            out << "[SETTING]\r\nclose_type=1\r\n";
        }
        Open();
        wnd_->m_vecPackageRecords = {earlier};
        std::wstring package = Place(L"first.7z", L"game_1.0.1.7z");
        const std::wstring held = row.held == Held::kRecord    ? record_
                                  : row.held == Held::kVersion ? versionFile
                                                               : settingsFile;
        // Held as a scanner holds a file it reads: reading is shared, writing
        // and deleting are not, so it cannot be replaced.
        UniqueFile holder(
            CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        Queue({package});
        process_->Mark();
        const int failuresBefore = CountLogLines(L"cannot replace " + held);

        struct AtTheBox {
            bool shown = false;
            bool startEnabled = true;
            bool packageThere = false;
            bool versionFileThere = false;
            std::string versionFile;
            int failureLines = 0;
            std::wstring text;
        } box;
        WhenModal([&] {
            SkinUI::WindowImplBase* open = OpenBox();
            if (open == nullptr)
                return false;
            box.shown = true;
            box.startEnabled = wnd_->m_pBtnStartGame->IsEnabled();
            box.packageThere = FileExists(package);
            // What a kill at the box would leave for the next start.
            box.versionFileThere = FileExists(versionFile);
            box.versionFile = ReadFile(versionFile);
            box.failureLines = CountLogLines(L"cannot replace " + held) - failuresBefore;
            SkinUI::CPaintManagerUI* manager = open->GetPaintManager();
            box.text = Text(manager->FindControl(L"lbMsg"));
            manager->SendNotify(manager->FindControl(L"btnOk"), L"click");
            return true;
        });
        wnd_->UncompressGame();
        EXPECT_TRUE(WindowGone());
        holder.reset();

        EXPECT_TRUE(box.shown) << "no failure box";
        EXPECT_FALSE(box.startEnabled) << "the start button was offered";
        EXPECT_TRUE(box.packageThere);
        EXPECT_EQ(box.text, LanguageText(L"GAME_INSTALL_FILE_EXCEPTION"));
        EXPECT_EQ(Count(WM_LAUNCHER_AUTO_EXECUTE), 0u);
        // Status 11: extracted; status 3 would be the start button's.
        std::vector<int> statuses = Statuses();
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 11), 1);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 3), 0);
        // One line, where the write failed (the close saves once more).
        EXPECT_EQ(box.failureLines, 1);
        EXPECT_TRUE(FileExists(package));
        EXPECT_EQ(runtime_->gameversion, formerVersion);
        // The version file as it was, at the box and after the close's save.
        EXPECT_EQ(box.versionFileThere, row.versionFile != nullptr) << box.versionFile;
        EXPECT_EQ(FileExists(versionFile), row.versionFile != nullptr) << ReadFile(versionFile);
        if (row.versionFile) {
            EXPECT_EQ(box.versionFile, *row.versionFile);
            EXPECT_EQ(ReadFile(versionFile), *row.versionFile);
        }
        if (row.held == Held::kRecord) {
            EXPECT_EQ(ReadFile(record_), oldRecords);
        } else {
            EXPECT_EQ(Records(record_).size(), 2u) << "the record was written before the version";
        }

        // The next start: the plan finds the kept package with its MD5 and
        // extracts it; nothing is downloaded.
        quitSeen_ = false;
        Open();
        PlanVerifiedPackage(package);
        process_->Mark();
        wnd_->GetFilesMd52();
        EXPECT_TRUE(wnd_->m_vecDownloadUrls.empty());
        ASSERT_TRUE(Pump([this] { return wnd_->m_pBtnStartGame->IsEnabled(); }));
        EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_startgame"});
        EXPECT_EQ(runtime_->gameversion, L"1.0.1");
        EXPECT_NE(ReadFile(versionFile).find("gameversion=1.0.1"), std::string::npos);
        if (row.versionFile == &dlcVersionFile) {
            EXPECT_NE(ReadFile(versionFile).find("product_id=dlc-sky"), std::string::npos)
                << "the installed version replaced the DLC list";
        }
        EXPECT_FALSE(FileExists(package));
        EXPECT_TRUE(process_->CdnRequests().empty());
        DestroyWindow(window_);
        EXPECT_TRUE(WindowGone());
        DeleteFileW(versionFile.c_str());
    }
}

TEST_F(ExtractionTest, ProgressIsPostedAsTheTruncatedPercent) {
    Open();
    const struct {
        float percent;
        WPARAM posted;
    } rows[] = {{99.9f, 99}, {100.0f, 100}, {0.99f, 0}, {50.5f, 50}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.percent);
        CLauncherWorker::Context extraction(window_, 1, std::make_shared<std::atomic<bool>>(false));
        EXPECT_TRUE(CGameLauncherWnd::OnUncompressProgress(row.percent, &extraction));
        MSG msg = {};
        ASSERT_TRUE(
            PeekMessageW(&msg, window_, WM_LAUNCHER_UNZIP_PROGRESS, WM_LAUNCHER_UNZIP_PROGRESS, PM_REMOVE));
        EXPECT_EQ(msg.wParam, row.posted);
        EXPECT_EQ(msg.lParam, 0);
    }
}

// The engine reports about ten times per MiB: only a new whole percent
// reaches the window, in order, while every report answers the stop.
TEST_F(ExtractionTest, ProgressPostsEachWholePercentOnceAndAnswersTheStopOnEveryReport) {
    Open();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    CLauncherWorker::Context extraction(window_, 1, stop);
    CGameLauncherWnd::UncompressProgress progress{&extraction};
    const struct {
        float percent;
        bool stopBefore;
        int posted; // -1: nothing posted
    } rows[] = {{0.0f, false, 0},   {0.4f, false, -1},    {0.99f, false, -1}, {1.0f, false, 1},
                {1.5f, false, -1},  {37.2f, false, 37},   {37.9f, true, -1},  {38.1f, true, 38},
                {38.6f, false, -1}, {100.0f, false, 100}, {100.0f, false, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.percent << (row.stopBefore ? " stop" : ""));
        stop->store(row.stopBefore);

        EXPECT_EQ(CGameLauncherWnd::UncompressProgress::Report(row.percent, &progress), !row.stopBefore);

        MSG msg = {};
        bool posted =
            PeekMessageW(&msg, window_, WM_LAUNCHER_UNZIP_PROGRESS, WM_LAUNCHER_UNZIP_PROGRESS, PM_REMOVE);
        EXPECT_EQ(posted, row.posted >= 0);
        if (posted) {
            EXPECT_EQ(msg.wParam, static_cast<WPARAM>(row.posted));
        }
    }
}

// The close sequence stops the extraction and waits for it; a window
// destroyed without it stops and joins the thread in its destructor, so the
// thread never outlives the object it reads.
TEST_F(ExtractionTest, CloseOrDestroyDuringAnExtractionStopsItWithoutABoxAndRecordsNothing) {
    const std::wstring stopLine = L"解压失败:用户手动触发";
    const std::wstring refusedLine = L"解压未开始";
    for (bool closeMessage : {true, false}) {
        SCOPED_TRACE(closeMessage ? "WM_CLOSE" : "DestroyWindow");
        quitSeen_ = false;
        Open();
        std::wstring package = Place(L"large.7z", L"game_1.0.1.7z");
        Queue({package});
        process_->Mark();
        int stopsBefore = CountLogLines(stopLine);
        int refusedBefore = CountLogLines(refusedLine);

        wnd_->UncompressGame();
        ASSERT_TRUE(Pump([this] { return Count(WM_LAUNCHER_UNZIP_PROGRESS) > 0; }));
        ASSERT_TRUE(wnd_->m_uncompressWorker.IsRunning()) << "the package was extracted before the close";
        uint32_t running = wnd_->m_uncompressWorker.CurrentRun();
        // One extraction at a time: a second start while it runs starts nothing.
        wnd_->UncompressGame();
        EXPECT_EQ(wnd_->m_uncompressWorker.CurrentRun(), running);
        EXPECT_EQ(CountLogLines(refusedLine), refusedBefore + 1);

        if (closeMessage)
            SendMessageW(window_, WM_CLOSE, 0, 0);
        else
            DestroyWindow(window_);
        EXPECT_TRUE(WindowGone());

        EXPECT_EQ(CountLogLines(stopLine), stopsBefore + 1);
        EXPECT_EQ(Count(WM_LAUNCHER_UNZIP_FAILED), 0u);
        EXPECT_EQ(Count(WM_LAUNCHER_UNZIP_SUCCESS), 0u);
        EXPECT_TRUE(Statuses().empty());
        EXPECT_TRUE(process_->KeyValues("compress file failed: ").empty());
        EXPECT_TRUE(FileExists(package));
        EXPECT_FALSE(FileExists(folder_ + L"large.bin"));
        EXPECT_FALSE(FileExists(record_));
        EXPECT_EQ(runtime_->gameversion, L"1.0.0");
    }
}

// An extraction that ends with success while the window closes is recorded
// by the close (its success message reaches no window), and only then is
// its package deleted.
TEST_F(ExtractionTest, SuccessWhileTheWindowClosesIsRecordedBeforeThePackageGoes) {
    for (bool closeMessage : {true, false}) {
        SCOPED_TRACE(closeMessage ? "WM_CLOSE" : "DestroyWindow");
        quitSeen_ = false;
        runtime_->gameversion = L"1.0.0";
        DeleteFileW(record_.c_str());
        Open();
        std::wstring package = Place(L"first.7z", L"game_1.0.1.7z");
        Queue({package});

        wnd_->UncompressGame();
        // Finished, its message still waiting in the queue.
        ASSERT_TRUE(Queued(WM_LAUNCHER_UNZIP_SUCCESS));
        EXPECT_TRUE(FileExists(package));
        if (closeMessage)
            SendMessageW(window_, WM_CLOSE, 0, 0);
        else
            DestroyWindow(window_);
        EXPECT_TRUE(WindowGone());

        std::vector<PackageRecord> records = Records(record_);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].strurl, kPackageUrl);
        EXPECT_EQ(records[0].name, WideToUtf8(package));
        EXPECT_EQ(records[0].md5, kPackageMd5);
        EXPECT_EQ(runtime_->gameversion, L"1.0.1");
        EXPECT_TRUE(FileExists(folder_ + L"QMTR_config.ini"));
        EXPECT_FALSE(FileExists(package));
        DeleteFileW((folder_ + L"QMTR_config.ini").c_str());
    }
}

} // namespace
