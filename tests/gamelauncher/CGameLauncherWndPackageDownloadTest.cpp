// The package download and its verification in a real main window: the
// worker thread against a stand-in content network (backup addresses,
// retries, pause and continue with Range, the speed limit), the hand-over to
// the hash and the comparison's two outcomes.
#include "LauncherWindowFixture.h"

#include "CEditUI.h"
#include "CMD5.h"
#include "CMultiDownloader.h"
#include "CSettingsFile.h"
#include "PathUtils.h"
#include "UrlDownloaderCURL.h"

namespace launcher_window_test {
namespace {

// Deterministic noise: a 32-bit linear congruential step (seed times 1103515245 plus 12345,
// wrapping) per byte, each byte taken from bits 16 to 23, so one seed always rebuilds the same
// file and copies at different addresses match.
std::string Noise(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string FileBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes bytes as the whole content, replacing any earlier file.
void PutLocal(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << bytes;
}

// Header names are compared without regard to case; an absent header gives an empty string.
std::string HeaderValue(const StandinServer::Request& request, const std::string& name) {
    for (const auto& header : request.headers) {
        if (_stricmp(header.first.c_str(), name.c_str()) == 0)
            return header.second;
    }
    return "";
}

class PackageDownloadTest : public LauncherWindowTest {
protected:
    void SetUp() override {
        // The Documents override is set before the base fixture's SetUp runs, giving each test its
        // own Documents folder.
        documents_ = TempName(L"vt_pkg_docs_");
        CreateDirectoryTree(documents_);
        SetDocumentsFolderOverride(documents_);
        LauncherWindowTest::SetUp();
        standin_ = &process_->Standin();
        // A fresh install folder, with trailing backslash, becomes the save path; version and
        // speed limit are cleared so no earlier value steers the download.
        folder_ = TempName(L"vt_pkg_game_") + L"\\";
        CreateDirectoryTree(folder_);
        runtime_->gamesavepath = folder_;
        runtime_->gameversion.clear();
        runtime_->speed_limit.clear();
        // Requests logged before this point belong to start-up and are left out of Cdn().
        cdnMark_ = standin_->requests("cdn").size();
    }

    // The planned package at path with its backups; queued for download as
    // the plan leaves it.
    void Plan(const std::string& path, const std::vector<std::string>& backups, const std::string& md5 = "",
              double size = 0) {
        GameUpdateInfo info;
        // Only the primary enters the download queue; the backups live in m_gameInfo alone, so an
        // address queued some other way has no backups.
        info.packageUrl = standin_->url("cdn", path);
        for (const std::string& backup : backups)
            info.backupUrls.push_back(standin_->url("cdn", backup));
        info.packageMd5 = md5;
        info.packageSize = size;
        wnd_->m_gameInfo = info;
        wnd_->m_vecDownloadUrls = {info.packageUrl};
        // Counters and the downloader's batch progress are reset so each plan starts at zero bytes
        // done out of size; size stays 0 when the test does not pass it.
        wnd_->m_vecUncompressFiles.clear();
        wnd_->m_nPackageCount = 0;
        wnd_->m_dDownloadedSize = 0;
        wnd_->m_dTotalDownloadSize = size;
        wnd_->m_downloader.batchMode = true;
        wnd_->m_downloader.batchDoneBefore = 0;
        wnd_->m_downloader.batchTotal = size;
    }

    void Fail(const std::string& path) {
        // Makes the path answer 503; Heal removes the fault.
        standin_->setFaults("cdn", path, nlohmann::json::array({{{"status", 503}, {"times", 0}}}));
    }
    void Drip(const std::string& path, int bytesPerSecond) {
        standin_->setFaults("cdn", path, nlohmann::json::array({{{"drip", bytesPerSecond}, {"times", 0}}}));
    }
    // An empty fault list serves the path normally again.
    void Heal(const std::string& path) { standin_->setFaults("cdn", path, nlohmann::json::array()); }

    // The content network's requests since the fixture began.
    std::vector<StandinServer::Request> Cdn() {
        std::vector<StandinServer::Request> all = standin_->requests("cdn");
        // Cut at cdnMark_, which tests move forward between phases to look at one phase's
        // requests.
        return std::vector<StandinServer::Request>(all.begin() + static_cast<long>(cdnMark_), all.end());
    }
    std::vector<std::string> CdnLines() {
        std::vector<std::string> lines;
        for (const StandinServer::Request& request : Cdn())
            lines.push_back(request.method + " " + request.path);
        return lines;
    }
    // Counts exact "METHOD path" lines, so a HEAD and a GET of one path are counted apart.
    size_t CdnCount(const std::string& method, const std::string& path) {
        std::vector<std::string> lines = CdnLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), method + " " + path));
    }

    Json::Value Status(int status) {
        for (const Json::Value& event : process_->Events("launcher_mainInterface.0.show")) {
            // The first event with that status wins; when none has it, a null value is returned,
            // whose cost then reads as 0.
            if (event["extensions"]["status"].asInt() == status)
                return event["extensions"];
        }
        return Json::Value();
    }

    bool WaitForSuccess(size_t count = 1) {
        // Waits until the success message has been posted count times.
        return Pump([&] { return PostedCount(WM_LAUNCHER_DOWNLOAD_SUCCESS) >= count; });
    }
    // The paused outcome has reached the UI thread.
    bool WaitForPaused() {
        // Visible alone is not enough: the button appears disabled at the pause click and is
        // enabled only after the transfer stops.
        return Pump([this] {
            return wnd_->m_pBtnContinueDownload->IsVisible() && wnd_->m_pBtnContinueDownload->IsEnabled();
        });
    }
    // Bytes of the package's local copy; read from the folder entry, since
    // the downloader holds the file open without sharing.
    size_t LocalSize(const std::string& name) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        // 0 when the file does not exist yet, so the callers' checks for a size above zero wait
        // for the first bytes.
        if (!GetFileAttributesExW((folder_ + Utf8ToWide(name)).c_str(), GetFileExInfoStandard, &data))
            return 0;
        return static_cast<size_t>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
    }

    // Takes the next box of the main window: its title and text, then OK.
    void AnswerNextBox(std::wstring* title, std::wstring* text) {
        // The lambda copies the two pointers, so the caller's strings must outlive the box; it
        // returns false while no box is open yet.
        WhenModal([=] {
            SkinUI::WindowImplBase* box = OpenBox();
            if (box == nullptr)
                return false;
            SkinUI::CPaintManagerUI* manager = box->GetPaintManager();
            *title = Text(manager->FindControl(L"lbTitle"));
            *text = Text(manager->FindControl(L"lbMsg"));
            manager->SendNotify(manager->FindControl(L"btnOk"), L"click");
            return true;
        });
    }

    // The verification that follows a finished job: these packages carry no
    // expected hash, so it ends in the damaged-file box, answered here.
    void AnswerVerification() {
        std::wstring title, text;
        AnswerNextBox(&title, &text);
        // Waits until the box was answered and closed, so the next step finds no box open.
        ASSERT_TRUE(Pump([&] { return !title.empty() && wnd_->m_hMsgBoxWnd == nullptr; }));
        EXPECT_EQ(title, L"文件错误");
    }

    // Clicks a button once the layout has placed it (a button just shown has
    // no rectangle until the next layout pass).
    void ClickPlaced(CControlUI* button) {
        ASSERT_TRUE(Pump([button] {
            RECT pos = button->GetPos();
            // A zero-width rectangle means layout has not run yet; clicking then would miss the
            // button.
            return button->IsVisible() && pos.right > pos.left;
        }));
        ClickControl(button);
    }

    StandinServer* standin_ = nullptr;
    std::wstring documents_;
    std::wstring folder_;
    // Index where Cdn() begins; moved forward by tests that check one phase's requests.
    size_t cdnMark_ = 0;
};

TEST_F(PackageDownloadTest, PrimaryFailureIsAnsweredByTheFirstBackupWithOneSuccess) {
    Open();
    // The same noise is put at all three addresses so whichever serves, the local file must equal
    // bytes.
    std::string bytes = Noise(40000, 1);
    standin_->putFile("/pkg/one.7z", bytes);
    standin_->putFile("/backup/one.7z", bytes);
    standin_->putFile("/backup2/one.7z", bytes);
    Fail("/pkg/one.7z");
    Plan("/pkg/one.7z", {"/backup/one.7z", "/backup2/one.7z"});
    // attempt starts at -1 and must be -1 again after the success.
    wnd_->m_gameInfo.attempt = -1;
    wnd_->StartDownload(false);
    // Right after the start only the pause button shows and the speed label reads zero.
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_stopdownload"});
    EXPECT_EQ(Text(wnd_->m_pLabelSpeed), L"0Kb/s");
    ASSERT_TRUE(WaitForSuccess());
    EXPECT_TRUE(FileBytes(folder_ + L"one.7z") == bytes);
    AnswerVerification();

    EXPECT_EQ(PostedCount(WM_LAUNCHER_DOWNLOAD_SUCCESS), 1u);
    EXPECT_EQ(PostedCount(WM_LAUNCHER_DOWNLOAD_FAILED), 0u);
    EXPECT_EQ(wnd_->m_gameInfo.attempt, -1);
    // The second backup is never asked: the walk stops at the first backup that serves.
    EXPECT_EQ(CdnCount("GET", "/backup2/one.7z") + CdnCount("HEAD", "/backup2/one.7z"), 0u);
    // One failed attempt, then the success; both leave the one download
    // thread in this order, and the success's cost is not below the failure's.
    std::vector<int> statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 8), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 7), 1);
    EXPECT_GE(Status(7)["cost"].asInt64(), Status(8)["cost"].asInt64());
    // The switch to the first backup is logged exactly once.
    EXPECT_EQ(CountLogLines(L"切线下载成功：" + Utf8ToWide(standin_->url("cdn", "/backup/one.7z"))), 1);
}

// The store's launcher fields are the UI thread's: the download thread gets
// the folder as a copy, and the save that precedes the download is the
// window's own.
TEST_F(PackageDownloadTest, StoreIsSavedAndItsFolderReadOnTheWindowsThreadOnly) {
    Open();
    // Baseline of the store's off-thread uses; only those this download adds are compared.
    const size_t usesBefore = runtime_->UsesOffOwnerThread().size();
    std::string bytes = Noise(20000, 7);
    standin_->putFile("/pkg/store.7z", bytes);
    standin_->putFile("/backup/store.7z", bytes);
    Fail("/pkg/store.7z");
    Plan("/pkg/store.7z", {"/backup/store.7z"});
    wnd_->StartDownload(false);
    ASSERT_TRUE(WaitForSuccess());
    EXPECT_TRUE(FileBytes(folder_ + L"store.7z") == bytes);

    std::vector<std::string> uses = runtime_->UsesOffOwnerThread();
    EXPECT_EQ(std::vector<std::string>(uses.begin() + static_cast<long>(usesBefore), uses.end()),
              std::vector<std::string>{});
    bool read = false;
    // Reading the settings file back shows the save reached disk with this test's folder.
    CSettingsFile conf(CSettingsFile::DefaultPath(), read);
    ASSERT_TRUE(read);
    EXPECT_EQ(conf.GetValue("GAME", "gamesavepath"), WideToUtf8(folder_));
    AnswerVerification();
}

// A pause while a backup address downloads remembers it; continue resumes
// there with a Range, and when it fails then, the primary address takes that
// backup's place in the walk.
TEST_F(PackageDownloadTest, PauseOnABackupContinuesOnThatBackup) {
    Open();
    struct Row {
        const char* name;
        bool backupFailsAfterPause;
    } rows[] = {{"backup still serves", false}, {"backup fails after the pause", true}};
    // round gives each row its own file name and noise seed, so the first row's local file cannot
    // satisfy the second.
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        std::string name = "resume" + std::to_string(round) + ".7z";
        std::string bytes = Noise(120000, round);
        std::string primary = "/pkg/" + name, backup = "/backup/" + name;
        standin_->putFile(primary, bytes);
        standin_->putFile(backup, bytes);
        Fail(primary);
        // At 20000 bytes a second the 120000-byte file takes about six seconds, leaving time to
        // pause mid-transfer.
        Drip(backup, 20000);
        Plan(primary, {backup});
        // Posted messages and the request mark are reset so success and requests are counted for
        // this row only.
        posted_.clear();
        cdnMark_ = standin_->requests("cdn").size();
        wnd_->StartDownload(false);
        ASSERT_TRUE(Pump([&] { return LocalSize(name) > 0; }));
        wnd_->OnCancleDownloadBtnClick();
        EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_continuedownload"});
        EXPECT_FALSE(wnd_->m_pBtnContinueDownload->IsEnabled()) << "enabled only once the transfer stopped";
        ASSERT_TRUE(WaitForPaused());
        // With the first backup serving, attempt is 0 at the pause; after the success it is back
        // to -1.
        EXPECT_EQ(wnd_->m_gameInfo.attempt, 0);
        EXPECT_EQ(wnd_->m_bIdle, 1);
        size_t kept = LocalSize(name);
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, bytes.size());

        // The drip is removed; in the second row the backup now fails and the primary serves
        // instead.
        Heal(backup);
        if (row.backupFailsAfterPause) {
            Fail(backup);
            Heal(primary);
        }
        cdnMark_ = standin_->requests("cdn").size();
        // Switch log lines for this backup before continue; continuing must add exactly one.
        int switched = CountLogLines(L"切线下载文件：" + Utf8ToWide(standin_->url("cdn", backup)));
        wnd_->OnContinueDownloadBtnClick();
        EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_stopdownload"});
        ASSERT_TRUE(WaitForSuccess());
        EXPECT_EQ(CountLogLines(L"切线下载文件：" + Utf8ToWide(standin_->url("cdn", backup))), switched + 1);
        EXPECT_TRUE(FileBytes(folder_ + Utf8ToWide(name)) == bytes);
        EXPECT_EQ(wnd_->m_gameInfo.attempt, -1);

        std::vector<StandinServer::Request> requests = Cdn();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().path, backup) << "the thread starts on the remembered backup";
        std::string resumedFrom = "bytes=" + std::to_string(kept) + "-";
        // Whichever address serves, its GET resumes from the kept size: 40000 bytes kept gives
        // "bytes=40000-".
        std::string servedBy = row.backupFailsAfterPause ? primary : backup;
        auto get = std::find_if(requests.begin(), requests.end(), [&](const StandinServer::Request& r) {
            return r.method == "GET" && r.path == servedBy;
        });
        ASSERT_NE(get, requests.end());
        EXPECT_EQ(HeaderValue(*get, "Range"), resumedFrom);
        // Faults cleared before the verification box is answered, ready for the next row.
        Heal(primary);
        Heal(backup);
        AnswerVerification();
    }
}

TEST_F(PackageDownloadTest, QueuedAddressOtherThanThePlannedPackageGetsTwoAttemptsThreeSecondsApart) {
    Open();
    // The planned package and its backup exist only for the plan; the queue is then replaced by an
    // unrelated address.
    standin_->putFile("/pkg/planned.7z", "abc");
    Plan("/pkg/planned.7z", {"/backup/planned.7z"});
    std::string queued = standin_->url("cdn", "/extra/queued.7z");
    wnd_->m_vecDownloadUrls = {queued};
    Fail("/extra/queued.7z");
    std::wstring title, text;
    // Set up before the start because the failure box opens on its own once both attempts fail.
    AnswerNextBox(&title, &text);
    int retries = CountLogLines(L"下载重试");
    auto started = std::chrono::steady_clock::now();
    wnd_->StartDownload(false);
    ASSERT_TRUE(Pump([&] { return PostedCount(WM_LAUNCHER_DOWNLOAD_FAILED) == 1 && !title.empty(); }));
    auto elapsed = std::chrono::steady_clock::now() - started;
    // Two attempts with a three-second wait between them make 3000 ms the floor for the whole run.
    EXPECT_GE(elapsed, std::chrono::milliseconds(3000));

    EXPECT_EQ(CdnCount("HEAD", "/extra/queued.7z"), 2u);
    EXPECT_EQ(CdnCount("HEAD", "/backup/planned.7z"), 0u) << "backups belong to the planned package only";
    EXPECT_EQ(title, L"下载失败 已经启用继续下载");
    EXPECT_EQ(text.rfind(L"下载失败，网络错误： ", 0), 0u) << WideToUtf8(text);
    // One status 8 per failed attempt.
    EXPECT_EQ(Statuses(), (std::vector<int>{8, 8}));
    EXPECT_EQ(CountLogLines(L"下载重试"), retries + 2);
    // The failure leaves the download paused with continue offered.
    ASSERT_TRUE(Pump([this] { return wnd_->m_hMsgBoxWnd == nullptr; }));
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_continuedownload"});
    EXPECT_TRUE(wnd_->m_pBtnContinueDownload->IsEnabled());
    EXPECT_EQ(wnd_->m_bIdle, 1);
    EXPECT_EQ(PostedCount(WM_LAUNCHER_DOWNLOAD_SUCCESS), 0u);
}

TEST_F(PackageDownloadTest, FailureTextsAndSpeedLimitSetting) {
    struct ErrorRow {
        int code;
        const wchar_t* text;
        std::wstring shown;
    } errors[] = {
        {23, L"write", L"下载失败，剩余空间不足"},
        {70, L"disk", L"下载失败，剩余空间不足"},
        {28, L"Timeout was reached", L"下载失败，网络错误： Timeout was reached"},
        {404, L"HTTP 404", L"下载失败，网络错误： HTTP 404"},
    };
    for (const ErrorRow& row : errors) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(CGameLauncherWnd::DownloadErrorText(row.code, row.text), row.shown);
    }
    struct LimitRow {
        const wchar_t* text;
        int64_t kb;
    } limits[] = {{L"512", 512}, {L"", 0}, {L"abc", 0}, {L"0", 0}, {L"10240", 10240}, {L"-5", 0}};
    for (const LimitRow& row : limits) {
        SCOPED_TRACE(WideToUtf8(row.text));
        EXPECT_EQ(CGameLauncherWnd::SpeedLimitKB(row.text), row.kb);
    }
}

// 512 KB/s holds the transfer to 524288 bytes a second; an empty or
// non-numeric setting leaves it unlimited.
TEST_F(PackageDownloadTest, SpeedLimitHoldsTheTransferAndOnlyANumberLimits) {
    Open();
    const size_t size = 1536 * 1024; // three seconds at the limit
    standin_->putFile("/pkg/limited.7z", Noise(size, 7));
    struct Row {
        const wchar_t* setting;
        bool limited;
    } rows[] = {{L"512", true}, {L"", false}, {L"fast", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.setting));
        // Deleted each row so the whole file is fetched again instead of being found complete.
        DeleteFileW((folder_ + L"limited.7z").c_str());
        runtime_->speed_limit = row.setting;
        Plan("/pkg/limited.7z", {});
        posted_.clear();
        auto started = std::chrono::steady_clock::now();
        // Log count before the start; a non-empty setting must add one line naming its value.
        int logged = CountLogLines(std::wstring(L"处理设置限速：") + row.setting);
        wnd_->StartDownload(false);
        ASSERT_TRUE(WaitForSuccess());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(LocalSize("limited.7z"), size);
        AnswerVerification();
        // The half second of slack splits the rows: at least 2.5 seconds with the limit, under 2.5
        // without.
        if (row.limited) {
            // The bytes reach the file no faster than 524288 a second.
            EXPECT_GE(seconds, size / 524288.0 - 0.5);
        } else {
            EXPECT_LT(seconds, size / 524288.0 - 0.5);
        }
        if (*row.setting != L'\0') {
            EXPECT_EQ(CountLogLines(std::wstring(L"处理设置限速：") + row.setting), logged + 1);
        }
    }
}

TEST_F(PackageDownloadTest, CompleteFileOnDiskSucceedsWithoutFetchingAndEqualPathsAreQueuedOnce) {
    Open();
    std::string bytes = Noise(5000, 3);
    standin_->putFile("/a/same.7z", bytes);
    standin_->putFile("/b/same.7z", bytes);
    // The local copy is already whole, and the planned size of 5000 matches it.
    PutLocal(folder_ + L"same.7z", bytes);
    Plan("/a/same.7z", {}, "", 5000);
    // A second address with the same file name resolves to the same local path.
    wnd_->m_vecDownloadUrls.push_back(standin_->url("cdn", "/b/same.7z"));
    wnd_->StartDownload(false);
    ASSERT_TRUE(WaitForSuccess(2));
    // No GET at all: one HEAD per address is enough to find the file complete.
    EXPECT_EQ(CdnCount("GET", "/a/same.7z") + CdnCount("GET", "/b/same.7z"), 0u);
    EXPECT_EQ(CdnCount("HEAD", "/a/same.7z"), 1u);
    EXPECT_EQ(CdnCount("HEAD", "/b/same.7z"), 1u);
    // Both addresses succeed, but the shared local path is queued for extraction once.
    EXPECT_EQ(wnd_->m_vecUncompressFiles, std::vector<std::wstring>{folder_ + L"same.7z"});
    EXPECT_EQ(wnd_->m_nPackageCount, 2);
    EXPECT_EQ(wnd_->m_vecDownloadedFiles.size(), 2u);
    // Only the planned package adds its size to the job's finished bytes.
    EXPECT_EQ(wnd_->m_dDownloadedSize, 5000);
    EXPECT_EQ(wnd_->m_downloader.batchDoneBefore, 5000);
    EXPECT_TRUE(wnd_->m_vecDownloadUrls.empty());
    EXPECT_TRUE(wnd_->m_strCurDownloadUrl.empty());
    // The last package hands over to the verification.
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_startgame"});
    EXPECT_FALSE(wnd_->m_pBtnStartGame->IsEnabled());
    EXPECT_TRUE(wnd_->m_pLabelCompareMd5->IsVisible());
    EXPECT_FALSE(wnd_->m_pDownProgress->IsVisible());
}

TEST_F(PackageDownloadTest, StartWithoutAnInstallFolderConfirmsTheShownFolderFirst) {
    Open();
    // An empty save path makes StartDownload take the folder shown in the edit box.
    runtime_->gamesavepath.clear();
    std::wstring chosen = TempName(L"vt_pkg_chosen_") + L"\\QMTR Game\\";
    wnd_->m_pGamePathEdit->SetText(chosen.c_str());
    wnd_->m_packageInfo.game_version = "1.0.1";
    wnd_->m_packageInfo.game_exe = "Veltharion.exe";
    wnd_->m_packageInfo.package_uncompress_size = "";
    standin_->putFile("/pkg/fresh.7z", "fresh");
    Plan("/pkg/fresh.7z", {});
    wnd_->StartDownload(false);
    // Stored and created by the time StartDownload returns.
    EXPECT_EQ(runtime_->gamesavepath, chosen);
    EXPECT_TRUE(DirectoryExists(chosen));
    ASSERT_TRUE(WaitForSuccess());
    EXPECT_EQ(PostedCount(WM_LAUNCHER_DOWNLOAD_SUCCESS), 1u) << "one download, not one per start";
    EXPECT_EQ(FileBytes(chosen + L"fresh.7z"), "fresh");
}

TEST_F(PackageDownloadTest, AddressWhoseNameLeavesTheFolderIsRefusedWithTheBox) {
    Open();
    Plan("/pkg/x.7z", {});
    // The URL ends in backslash dot-dot parts that would lead the file name out of the install
    // folder.
    wnd_->m_vecDownloadUrls = {standin_->url("cdn", "/pkg/..%5Cescape.7z") + "\\..\\..\\escape.7z"};
    std::wstring title, text;
    AnswerNextBox(&title, &text);
    int refused = CountLogLines(L"下载地址的文件名不安全，已拒绝：");
    wnd_->StartDownload(false);
    ASSERT_TRUE(Pump([&] { return !title.empty(); }));
    EXPECT_EQ(title, L"下载失败 已经启用继续下载");
    EXPECT_NE(text.find(L"下载地址的文件名不安全"), std::wstring::npos);
    // Refused before any request reaches the content network.
    EXPECT_TRUE(CdnLines().empty());
    EXPECT_EQ(CountLogLines(L"下载地址的文件名不安全，已拒绝："), refused + 1);
}

// A download thread that cannot be started (here: the previous run does not
// end within its bound) leaves nothing running: the failure box and an
// enabled continue button, never a pause button.
TEST_F(PackageDownloadTest, DownloadThreadThatDoesNotStartShowsTheFailureBoxAndContinue) {
    Open();
    UniqueKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE event = release.get();
    // Occupies the download worker with a job blocked on the event for up to 30 seconds, so
    // StartDownload cannot start its own thread.
    ASSERT_TRUE(wnd_->m_downloadWorker.Start(
        window_, [event](const CLauncherWorker::Context&) { WaitForSingleObject(event, 30000); }));
    Plan("/pkg/x.7z", {});
    std::wstring title, text;
    AnswerNextBox(&title, &text);
    wnd_->StartDownload(false);
    ASSERT_TRUE(Pump([&] { return !title.empty() && wnd_->m_hMsgBoxWnd == nullptr; }));
    EXPECT_EQ(title, L"下载失败 已经启用继续下载");
    EXPECT_EQ(text, L"下载失败，无法开启下载线程，请稍后点击继续下载");
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_continuedownload"});
    EXPECT_TRUE(wnd_->m_pBtnContinueDownload->IsEnabled());
    EXPECT_EQ(wnd_->m_bIdle, 1);
    EXPECT_TRUE(CdnLines().empty());
    // Releases the blocked job so the worker can be joined within its bound.
    SetEvent(event);
    EXPECT_TRUE(wnd_->m_downloadWorker.Join(CLauncherWorker::kTailCeilingMs));
}

// With a repair downloader kept from an earlier repair, pause and continue
// still act on the package download that runs; the buttons are clicked.
TEST_F(PackageDownloadTest, PauseAndContinueActOnThePackageDownloadAfterARepair) {
    Open();
    // An idle repair downloader is present; the pause must not be routed to it.
    wnd_->m_pMultiDownloader = std::make_shared<CMultiDownloader>();
    std::string bytes = Noise(100000, 9);
    standin_->putFile("/pkg/after_repair.7z", bytes);
    Drip("/pkg/after_repair.7z", 20000);
    Plan("/pkg/after_repair.7z", {});
    int pausedFirst = CountLogLines(L"下载暂停 先禁用继续下载");
    // The download button is shown first so it can be clicked as a user would.
    wnd_->ShowActionButton(wnd_->m_pBtnDownload);
    ClickPlaced(wnd_->m_pBtnDownload);
    ASSERT_TRUE(Pump([&] { return LocalSize("after_repair.7z") > 0; }));
    ClickPlaced(wnd_->m_pBtnStopDownload);
    ASSERT_TRUE(WaitForPaused());
    // The repair downloader stays unpaused: the pause acted on the package download.
    EXPECT_FALSE(wnd_->m_pMultiDownloader->isPaused());
    EXPECT_EQ(CountLogLines(L"下载暂停 先禁用继续下载"), pausedFirst + 1);
    size_t kept = LocalSize("after_repair.7z");

    Heal("/pkg/after_repair.7z");
    cdnMark_ = standin_->requests("cdn").size();
    ClickPlaced(wnd_->m_pBtnContinueDownload);
    ASSERT_TRUE(WaitForSuccess());
    EXPECT_FALSE(wnd_->m_pMultiDownloader->isPaused());
    EXPECT_TRUE(FileBytes(folder_ + L"after_repair.7z") == bytes);
    std::vector<StandinServer::Request> requests = Cdn();
    auto get = std::find_if(requests.begin(), requests.end(),
                            [](const StandinServer::Request& r) { return r.method == "GET"; });
    ASSERT_NE(get, requests.end());
    // Continue resumes from the size on disk at the pause.
    EXPECT_EQ(HeaderValue(*get, "Range"), "bytes=" + std::to_string(kept) + "-");

    std::vector<Json::Value> pauses = process_->Events("launcher_mainInterface.install_suspend.click");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_TRUE(pauses[0]["extensions"].isMember("install_rate"));
    EXPECT_EQ(process_->Events("launcher_mainInterface.install_continue.click").size(), 1u);
    std::vector<Json::Value> installs = process_->Events("launcher_mainInterface.game_install.click");
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0]["extensions"]["auto_download"], false);
    // Dropped so the window does not keep the repair downloader after the test.
    wnd_->m_pMultiDownloader.reset();
}

// The close sequence stops the download thread and waits for it before the
// window object goes.
TEST_F(PackageDownloadTest, CloseDuringADownloadStopsAndJoinsTheThread) {
    Open();
    standin_->putFile("/pkg/closing.7z", Noise(200000, 11));
    // At 10000 bytes a second the 200000-byte file needs twenty seconds, so the close lands
    // mid-transfer.
    Drip("/pkg/closing.7z", 10000);
    Plan("/pkg/closing.7z", {});
    int paused = CountLogLines(L"下载暂停 启用继续下载：");
    wnd_->StartDownload(false);
    ASSERT_TRUE(Pump([&] { return LocalSize("closing.7z") > 0; }));
    auto started = std::chrono::steady_clock::now();
    wnd_->Close(1);
    ASSERT_TRUE(WindowGone());
    // Ten seconds is half the transfer time, so the close did not wait for the download to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The thread ended through the pause path before the object went.
    EXPECT_EQ(CountLogLines(L"下载暂停 启用继续下载："), paused + 1);
    // The file is left incomplete: the thread stopped rather than finished.
    EXPECT_LT(LocalSize("closing.7z"), 200000u);
}

class PackageVerifyTest : public PackageDownloadTest {};

TEST_F(PackageVerifyTest, TruncatedPackageIsDeletedAndOfferedAgain) {
    Open();
    std::string whole = Noise(30000, 5);
    // The network hands over a cut file; the answer's hash is of the whole.
    standin_->putFile("/pkg/cut.7z", whole.substr(0, 20000));
    // The plan expects the whole file's hash and size, which the 20000 bytes served cannot match.
    Plan("/pkg/cut.7z", {}, Md5Hex(whole), 30000);
    std::wstring title, text;
    AnswerNextBox(&title, &text);
    wnd_->StartDownload(false);
    ASSERT_TRUE(Pump([&] { return !title.empty() && wnd_->m_hMsgBoxWnd == nullptr; }));
    EXPECT_EQ(title, L"文件错误");
    EXPECT_EQ(text, L"检测到文件被损坏，需要重新下载");
    EXPECT_FALSE(FileExists(folder_ + L"cut.7z"));
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_download"});
    // The queue is reset to the planned package and the counters to zero against the planned size,
    // ready for a fresh download.
    EXPECT_EQ(wnd_->m_vecDownloadUrls, std::vector<std::string>{wnd_->m_gameInfo.packageUrl});
    EXPECT_EQ(wnd_->m_nPackageCount, 0);
    EXPECT_EQ(wnd_->m_dTotalDownloadSize, 30000);
    EXPECT_EQ(wnd_->m_downloader.batchTotal, 30000);
    EXPECT_EQ(wnd_->m_downloader.batchDoneBefore, 0);
    EXPECT_FALSE(wnd_->m_pLabelCompareMd5->IsVisible());
    std::vector<int> statuses = Statuses();
    EXPECT_EQ(statuses, (std::vector<int>{4, 7, 9, 10}));
    // 10 leaves the hash thread before its message; 4 follows on the UI thread.
    EXPECT_GE(Status(4)["cost"].asInt64(), Status(10)["cost"].asInt64());
    EXPECT_FALSE(wnd_->m_pLabelUncompress->IsVisible()) << "nothing is extracted";
    EXPECT_EQ(PostedCount(WM_LAUNCHER_UNZIP_PROGRESS), 0u);
}

} // namespace
} // namespace launcher_window_test

namespace launcher_window_test {
namespace {

// The answer's hash in lower case matches the downloaded package (both sides
// are compared in upper case); the match shows the extraction step and
// extracts the package.
TEST_F(PackageVerifyTest, MatchingPackageStartsTheExtraction) {
    Open();
    const std::string path = "/pkg/Veltharion-1.0.0.7z";
    std::wstring reference = TempName(L"vt_pkg_reference_") + L".7z";
    UrlDownloaderCURL fetch;
    // A reference copy fetched straight from offset 0 supplies the bytes whose hash the plan
    // carries.
    ASSERT_TRUE(fetch.DownloadFileResumable(Utf8ToWide(standin_->url("cdn", path)), reference, 0));
    std::string bytes = FileBytes(reference);
    ASSERT_FALSE(bytes.empty());
    std::string md5 = Md5Hex(bytes);
    // Md5Hex gives lowercase here, so the window's uppercased copy checked below differs from it.
    ASSERT_EQ(md5.find_first_of("ABCDEF"), std::string::npos);

    wnd_->m_packageInfo.game_version = "1.0.0";
    wnd_->m_packageInfo.game_exe = "Veltharion.exe";
    Plan(path, {}, md5, static_cast<double>(bytes.size()));
    // Left in the queue by something else: it has no hash and is not extracted.
    const std::wstring unverified = folder_ + L"unverified.7z";
    PutLocal(unverified, "not checked");
    // A queued entry with no hash; the match must drop it from the queue and leave the file on
    // disk.
    wnd_->m_vecUncompressFiles.push_back(unverified);
    wnd_->StartDownload(false);
    // Waits for the hash thread's result message to reach the window.
    ASSERT_TRUE(Pump([this] { return PostedCount(WM_LAUNCHER_PACKAGE_MD5_DONE) == 1; }));
    EXPECT_EQ(Text(wnd_->m_pLabelUncompress), L"正在解压  0%");
    EXPECT_TRUE(wnd_->m_pLabelUncompress->IsVisible());
    EXPECT_TRUE(wnd_->m_pUncompressProgress->IsVisible());
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_startgame"});
    EXPECT_FALSE(wnd_->m_pBtnStartGame->IsEnabled());
    EXPECT_FALSE(wnd_->m_pDownProgress->IsVisible());
    EXPECT_FALSE(wnd_->m_pLabelSpeed->IsVisible());
    EXPECT_EQ(wnd_->m_nPackageCount, 1);
    // The verified package becomes the file being extracted.
    EXPECT_EQ(wnd_->m_strCurUncompressFile, folder_ + L"Veltharion-1.0.0.7z");
    EXPECT_EQ(std::count(wnd_->m_vecUncompressFiles.begin(), wnd_->m_vecUncompressFiles.end(), unverified),
              0);
    EXPECT_TRUE(wnd_->m_vecDownloadUrls.empty());
    // Both hashes were put in upper case in place for the comparison.
    EXPECT_EQ(wnd_->m_gameInfo.localMd5, wnd_->m_gameInfo.packageMd5);
    EXPECT_EQ(wnd_->m_gameInfo.packageMd5.size(), 32u);
    EXPECT_NE(wnd_->m_gameInfo.packageMd5, md5);
    EXPECT_EQ(wnd_->m_gameInfo.localPath, WideToUtf8(folder_ + L"Veltharion-1.0.0.7z"));

    ASSERT_TRUE(
        Pump([this] { return PostedCount(WM_LAUNCHER_UNZIP_SUCCESS) == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(FileExists(folder_ + L"Veltharion.exe"));
    EXPECT_TRUE(FileExists(unverified)) << "the unchecked package was not touched";
    std::vector<int> statuses = Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 2), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 4), 0);
    // Extraction status 2 is not sent before the verified status 10.
    EXPECT_GE(Status(2)["cost"].asInt64(), Status(10)["cost"].asInt64());
    // Removes the temporary reference copy.
    DeleteFileW(reference.c_str());
}

} // namespace
} // namespace launcher_window_test
