// Every worker of the main window under the one rule, in a real window: a
// table of the workers, each stopped while it runs, stopped before it got
// going, running while the window closes, and answered by a result of an
// older run; and the window answering within a second through a check cycle
// and an install while the stand-in content network stalls.
#include "LauncherWindowFixture.h"

#include "CMD5.h"
#include "HeapCheck.h"
#include "HomePageNews.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "UniqueHandle.h"

#include <atomic>
#include <filesystem>
#include <mutex>

using namespace launcher_window_test;

namespace {

// Under the stand-in's stall a size query or a transfer waits for ever; a
// worker that holds the window must still answer its stop within this.
constexpr auto kStopBound = std::chrono::milliseconds(1000);
// A run let go ends within this of its stop: below the 5 s time-out of the
// web-API requests the rows hold and the stall limit of the content network's.
constexpr auto kLetGoBound = std::chrono::milliseconds(3000);
// The window's end waits for its workers at most this long.
constexpr auto kCloseBound = std::chrono::seconds(20);
const char kNewsPath[] = "/api/pcg/launcher/info";

std::wstring BuiltPackage(const wchar_t* name) {
    return GetExeDir() + L"launcher-packages\\" + name;
}

std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A file of zeros that takes a while to hash, made without writing it.
void MakeLargeFile(const std::wstring& path) {
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    LARGE_INTEGER size;
    size.QuadPart = 512LL << 20;
    ASSERT_TRUE(SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.get()));
}

// A result whose end the test sees.
template <typename T> struct Tracked : T {
    explicit Tracked(std::shared_ptr<std::atomic<bool>> freed) : freed_(std::move(freed)) {}
    ~Tracked() override { *freed_ = true; }
    std::shared_ptr<std::atomic<bool>> freed_;
};
using Freed = std::shared_ptr<std::atomic<bool>>;

// Public: the worker table's rows reach into it.
class WorkersTest : public LauncherWindowTest {
public:
    void SetUp() override {
        static const std::wstring documents = [] {
            std::wstring folder = TempName(L"vt_workers_docs_");
            CreateDirectoryTree(folder);
            SetDocumentsFolderOverride(folder);
            return folder;
        }();
        LauncherWindowTest::SetUp();
        standin_ = &process_->Standin();
        folder_ = TempName(L"vt_workers_game_") + L"\\";
        CreateDirectoryTree(folder_);
        runtime_->gamesavepath = folder_;
        runtime_->gameversion.clear();
        runtime_->speed_limit.clear();
    }

    void TearDown() override {
        ClearFaults();
        LauncherWindowTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
    }

    // Every request of role to path waits without an answer from now on.
    void Stall(const std::string& role, const std::string& path, int times = 0) {
        standin_->setFaults(role, path, nlohmann::json::array({{{"hang", true}, {"times", times}}}));
        faulted_.push_back({role, path});
    }
    void ClearFaults() {
        for (const auto& [role, path] : faulted_)
            standin_->setFaults(role, path, nlohmann::json::array());
    }
    size_t Requests(const std::string& role, const std::string& method, const std::string& path) {
        size_t count = 0;
        for (const StandinServer::Request& request : standin_->requests(role))
            count += request.method == method && request.path == path ? 1 : 0;
        return count;
    }

    bool Posted(UINT message) const {
        return std::find(posted_.begin(), posted_.end(), message) != posted_.end();
    }
    size_t PostedCount(UINT message) const { return std::count(posted_.begin(), posted_.end(), message); }

    StandinServer* standin_ = nullptr;
    std::wstring folder_;
    // Role and path of each faulted address.
    std::vector<std::pair<std::string, std::string>> faulted_;
    // News requests the stand-in had when the news row started.
    size_t newsAsked_ = 0;
};

// One worker of the window: how a test makes it run until stopped, how it
// sees the body at work, the window's own stop for it and its hand-over.
struct WorkerRow {
    const char* name;
    CLauncherWorker CGameLauncherWnd::*worker;
    UINT handOver;
    std::function<void(WorkersTest&, CGameLauncherWnd&)> start;
    std::function<bool(WorkersTest&, CGameLauncherWnd&)> atWork;
    std::function<void(CGameLauncherWnd&)> stop;
    // A result of this worker's kind (null: the message carries none), as an
    // older run would hand it over; empty for a worker whose results are
    // told apart by their check cycle instead.
    std::function<CLauncherWorker::Result*(Freed)> result;
    // Its stop ends the run within kStopBound. The others hold only copies
    // and are let go; their requests still end at the stop, long before
    // their own network time-outs.
    bool joined;
};

class WorkerTableTest : public WorkersTest {
protected:
    std::vector<WorkerRow> Rows() {
        auto hashResult = [](Freed freed) { return new Tracked<CGameLauncherWnd::PackageHashResult>(freed); };
        return {
            {"local package hash", &CGameLauncherWnd::m_fileMd5Worker, WM_LAUNCHER_FILE_MD5_DONE,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 MakeLargeFile(t.folder_ + L"local.7z");
                 w.m_packageInfo.game_version = "1.0.3";
                 w.m_gameInfo.packageUrl = t.standin_->url("cdn", "/pkg/local.7z");
                 w.CompareGameVersion();
             },
             [](WorkersTest&, CGameLauncherWnd& w) { return w.m_fileMd5Worker.IsRunning(); },
             [](CGameLauncherWnd& w) { w.StopPlanThreads(); }, hashResult, true},
            {"game information", &CGameLauncherWnd::m_gameInfoWorker, CGameLauncherWnd::kGameInfoReadyMessage,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 t.Stall("cdn", "/pkg/info.7z");
                 w.m_packageInfo.game_version = "1.0.3";
                 w.m_packageInfo.package_url = t.standin_->url("cdn", "/pkg/info.7z");
                 w.StartGameInfoThread();
             },
             [](WorkersTest& t, CGameLauncherWnd&) { return t.Requests("cdn", "HEAD", "/pkg/info.7z") > 0; },
             [](CGameLauncherWnd& w) { w.StopPlanThreads(); },
             [](Freed freed) { return new Tracked<CGameLauncherWnd::GameInfoResult>(freed); }, false},
            {"package download", &CGameLauncherWnd::m_downloadWorker, WM_LAUNCHER_DOWNLOAD_SUCCESS,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 t.Stall("cdn", "/pkg/hung.7z");
                 w.m_gameInfo.packageUrl = t.standin_->url("cdn", "/pkg/hung.7z");
                 w.m_vecDownloadUrls = {w.m_gameInfo.packageUrl};
                 w.StartDownload(false);
             },
             // The downloader asks for the size first: that request hangs.
             [](WorkersTest& t, CGameLauncherWnd&) {
                 return t.Requests("cdn", "HEAD", "/pkg/hung.7z") + t.Requests("cdn", "GET", "/pkg/hung.7z") >
                        0;
             },
             [](CGameLauncherWnd& w) { EXPECT_TRUE(w.StopInstallWorkers()); },
             [](Freed) -> CLauncherWorker::Result* { return nullptr; }, true},
            {"package verification", &CGameLauncherWnd::m_packageMd5Worker, WM_LAUNCHER_PACKAGE_MD5_DONE,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 MakeLargeFile(t.folder_ + L"verify.7z");
                 w.m_gameInfo.packageUrl = t.standin_->url("cdn", "/pkg/verify.7z");
                 w.StartPackageVerification();
             },
             [](WorkersTest&, CGameLauncherWnd& w) { return w.m_packageMd5Worker.IsRunning(); },
             [](CGameLauncherWnd& w) { EXPECT_TRUE(w.StopInstallWorkers()); }, hashResult, true},
            {"extraction", &CGameLauncherWnd::m_uncompressWorker, WM_LAUNCHER_UNZIP_SUCCESS,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 std::wstring package = t.folder_ + L"large.7z";
                 ASSERT_TRUE(CopyFileW(BuiltPackage(L"large.7z").c_str(), package.c_str(), FALSE));
                 w.m_vecUncompressFiles = {package};
                 w.m_strCurUncompressFile.clear();
                 w.UncompressGame();
             },
             [](WorkersTest& t, CGameLauncherWnd&) { return t.PostedCount(WM_LAUNCHER_UNZIP_PROGRESS) > 0; },
             [](CGameLauncherWnd& w) { EXPECT_TRUE(w.StopInstallWorkers()); },
             [](Freed freed) { return new Tracked<CGameLauncherWnd::ExtractionResult>(freed); }, true},
            {"version check", &CGameLauncherWnd::m_versionCheckWorker,
             CGameLauncherWnd::kVersionCheckDoneMessage,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 t.Stall("api", LauncherProcess::kVersionCheckPath);
                 w.InitGameConfig();
             },
             [](WorkersTest& t, CGameLauncherWnd&) {
                 return t.Requests("api", "POST", LauncherProcess::kVersionCheckPath) > 0;
             },
             // What a newer cycle does to it (without a newer check, whose
             // answer would open a box): let go, its answer for an older cycle.
             [](CGameLauncherWnd& w) {
                 w.m_versionCheckWorker.Detach();
                 ++w.m_nCheckCycle;
             },
             nullptr, false},
            {"news", &CGameLauncherWnd::m_newsWorker, CGameLauncherWnd::kNewsReadyMessage,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 t.Stall("api", kNewsPath);
                 t.newsAsked_ = t.Requests("api", "POST", kNewsPath);
                 w.m_bNewsLoaded = false;
                 w.StartNewsThread();
             },
             [](WorkersTest& t, CGameLauncherWnd&) {
                 return t.Requests("api", "POST", kNewsPath) > t.newsAsked_;
             },
             // Only the window's end stops it: let go, its request ends at
             // the stop.
             [](CGameLauncherWnd& w) { w.m_newsWorker.Detach(); },
             [](Freed freed) { return new Tracked<NewsAnswer>(freed); }, false},
            {"repair scan", &CGameLauncherWnd::m_repairScanWorker, WM_LAUNCHER_REPAIR_SCAN_DONE,
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 MakeLargeFile(t.folder_ + L"scan.bin");
                 t.standin_->putFile(
                     "/repair/scan.json",
                     R"({"game_version":"1.0.3","version_files":[{"file":"scan.bin",)"
                     R"("md5":"00000000000000000000000000000000","size":536870912,"timestamp":0}]})");
                 w.m_packageInfo.config_url = t.standin_->url("cdn", "/repair/scan.json");
                 w.m_packageInfo.config_url_backup.clear();
                 w.m_packageInfo.game_file_url = t.standin_->url("cdn", "/repair/files");
                 w.m_packageInfo.game_file_url_backup.clear();
                 // A stopped scan of an earlier row left its repair marked.
                 w.m_bRepairRunning = false;
                 w.OnRepairGame();
             },
             [](WorkersTest& t, CGameLauncherWnd& w) {
                 return w.m_repairScanWorker.IsRunning() &&
                        t.PostedCount(WM_LAUNCHER_REPAIR_SCAN_PROGRESS) > 0;
             },
             // The window's end: the stop aborts the hash.
             [](CGameLauncherWnd& w) {
                 EXPECT_TRUE(w.m_repairScanWorker.Stop(static_cast<DWORD>(kStopBound.count())));
             },
             [](Freed freed) { return new Tracked<CGameLauncherWnd::RepairScanResult>(freed); }, true},
        };
    }

    // The window's own stop of the row's run returns at once; a joined run
    // has ended, and nothing is handed over afterwards: neither its message
    // reaches the window nor does the window move on.
    void ExpectStoppedInBound(const WorkerRow& row, int liveBefore) {
        auto begin = std::chrono::steady_clock::now();
        row.stop(*wnd_);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound);
        std::vector<std::wstring> buttons = VisibleButtons();
        Pump([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_FALSE(Posted(row.handOver));
        EXPECT_EQ(VisibleButtons(), buttons);
        EXPECT_EQ(std::count(posted_.begin(), posted_.end(), static_cast<UINT>(WM_LAUNCHER_AUTO_EXECUTE)), 0);
        if (row.joined) {
            EXPECT_FALSE((wnd_->*row.worker).IsRunning());
            EXPECT_EQ(CLauncherWorker::Result::Live(), liveBefore);
        } else {
            EXPECT_TRUE(Pump([&] { return !(wnd_->*row.worker).AnyRunGoing(); }, kLetGoBound))
                << "a run let go ends at its stop, not at its request's time-out";
        }
        EXPECT_TRUE(AllHeapsValid());
    }
};

// Each worker stopped by the window while it works, and right after its
// start before it got going.
TEST_F(WorkerTableTest, StoppedRunEndsInItsBoundAndHandsNothingOver) {
    Open();
    for (bool atWork : {true, false}) {
        for (const WorkerRow& row : Rows()) {
            SCOPED_TRACE(std::string(row.name) + (atWork ? ", stopped while it runs" : ", stopped at once"));
            process_->Mark();
            int liveBefore = CLauncherWorker::Result::Live();
            posted_.clear();
            row.start(*this, *wnd_);
            if (atWork) {
                ASSERT_TRUE(Pump([&] { return row.atWork(*this, *wnd_); }));
                posted_.clear();
            }
            ExpectStoppedInBound(row, liveBefore);
        }
    }
}

// A result of an older run reaching the window while a newer run works is
// dropped and freed; the newer run still hands over.
TEST_F(WorkerTableTest, ResultOfAnOlderRunIsDroppedWhileANewerOneWorks) {
    Open();
    for (const WorkerRow& row : Rows()) {
        if (!row.result)
            continue;
        SCOPED_TRACE(row.name);
        row.start(*this, *wnd_);
        uint32_t older = (wnd_->*row.worker).CurrentRun();
        row.stop(*wnd_);
        row.start(*this, *wnd_);
        ASSERT_TRUE(Pump([&] { return row.atWork(*this, *wnd_); }));
        uint32_t newer = (wnd_->*row.worker).CurrentRun();
        ASSERT_NE(newer, older);
        std::vector<std::wstring> buttons = VisibleButtons();
        GameUpdateInfo before = wnd_->m_gameInfo;
        size_t downloaded = wnd_->m_vecDownloadedFiles.size();
        posted_.clear();
        auto freed = std::make_shared<std::atomic<bool>>(false);
        CLauncherWorker::Result* stale = row.result(freed);
        ASSERT_TRUE(
            PostMessageW(window_, row.handOver, reinterpret_cast<WPARAM>(stale), static_cast<LPARAM>(older)));
        ASSERT_TRUE(Pump([&] { return Posted(row.handOver); }));
        Pump([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(VisibleButtons(), buttons);
        EXPECT_EQ(wnd_->m_gameInfo.packageUrl, before.packageUrl);
        EXPECT_EQ(wnd_->m_gameInfo.localMd5, before.localMd5);
        EXPECT_EQ(wnd_->m_vecDownloadedFiles.size(), downloaded);
        EXPECT_EQ((wnd_->*row.worker).CurrentRun(), newer);
        if (stale != nullptr) {
            EXPECT_TRUE(freed->load());
        }
        row.stop(*wnd_);
    }
}

// The window goes while each worker runs: it is gone within its bound, the
// worker's late hand-over is freed, not posted to a freed window, and the
// heaps stay sound.
TEST_F(WorkerTableTest, RunningWhileTheWindowClosesLeavesNothingBehind) {
    for (const WorkerRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        quitSeen_ = false;
        Open();
        int liveBefore = CLauncherWorker::Result::Live();
        posted_.clear();
        row.start(*this, *wnd_);
        ASSERT_TRUE(Pump([&] { return row.atWork(*this, *wnd_); }));
        auto begin = std::chrono::steady_clock::now();
        DestroyWindow(window_);
        ASSERT_TRUE(WindowGone());
        EXPECT_LT(std::chrono::steady_clock::now() - begin, kCloseBound);
        // A later window of the same process starts clean.
        EXPECT_TRUE(Pump([&] { return CLauncherWorker::Result::Live() <= liveBefore; }));
        EXPECT_TRUE(AllHeapsValid());
        ClearFaults();
    }
}

} // namespace

namespace {

// Asks the window a message from its own thread every 50 ms and keeps the
// moments it took longer than a second to answer, with the step the test
// was at.
class ResponsivenessProbe {
public:
    explicit ResponsivenessProbe(HWND window) : window_(window), thread_([this] { Run(); }) {}
    ~ResponsivenessProbe() { Stop(); }

    void Step(const std::string& step) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = step;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<std::string> Late() {
        std::lock_guard<std::mutex> lock(mutex_);
        return late_;
    }
    int Answered() const { return answered_.load(); }

private:
    void Run() {
        while (!stop_) {
            DWORD_PTR result = 0;
            auto begin = std::chrono::steady_clock::now();
            LRESULT sent = SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result);
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin);
            // Stop joins this thread from the window's own thread, which then
            // answers nothing: a send in flight at that moment says nothing.
            if (!IsWindow(window_) || stop_)
                return;
            if (sent == 0 || took > std::chrono::milliseconds(1000)) {
                std::lock_guard<std::mutex> lock(mutex_);
                late_.push_back(step_ + ": " + std::to_string(took.count()) + " ms");
            } else {
                ++answered_;
            }
            Sleep(50);
        }
    }

    HWND window_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::mutex mutex_;
    std::string step_ = "start";
    std::vector<std::string> late_;
    std::thread thread_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// A fresh install while the content network stalls: the size query hangs
// and the player asks for a re-check, the download hangs and the player
// pauses, continues into another hang and asks for a re-check again. The
// window answers within a second throughout, and the install still ends with
// the start button. (The test programs have no version resource, so their
// version check asks for a self-update; the test hands each cycle the answer
// itself, as the check's hand-over does.)
TEST_F(WorkersTest, WindowAnswersWithinASecondThroughACheckCycleAndAnInstallWhileTheNetworkStalls) {
    const std::string path = "/pkg/stalled_1.0.1.7z";
    std::string package = ReadBytes(BuiltPackage(L"first.7z"));
    ASSERT_FALSE(package.empty());
    standin_->putFile(path, package);
    GamePackageInfo answer;
    answer.game_version = "1.0.1";
    answer.game_exe = "first.txt";
    answer.package_url = standin_->url("cdn", path);
    answer.package_md5 = Md5Hex(package);
    answer.package_size = std::to_string(package.size());
    answer.package_uncompress_size = "1024";
    // Requests for the package in order: the first size query, the second
    // (answered, dripping as fast as it likes), the first two downloads; all
    // later ones are answered at once.
    standin_->setFaults("cdn", path,
                        nlohmann::json::array({{{"hang", true}, {"times", 1}},
                                               {{"drip", 1 << 20}, {"times", 1}},
                                               {{"hang", true}, {"times", 2}}}));
    faulted_.push_back({"cdn", path});
    auto packageRequests = [&] { return Requests("cdn", "HEAD", path) + Requests("cdn", "GET", path); };
    auto runCycle = [&] {
        wnd_->m_packageInfo = answer;
        wnd_->StartGameInfoThread();
    };

    Open();
    ResponsivenessProbe probe(window_);

    probe.Step("size query stalled");
    runCycle();
    ASSERT_TRUE(Pump([&] { return packageRequests() == 1; }));
    Pump([] { return false; }, std::chrono::milliseconds(1500));
    probe.Step("re-check over the stalled size query");
    PostMessageW(window_, WM_LAUNCHER_RECHECK, 0, 0);
    ASSERT_TRUE(Pump([&] { return Posted(WM_LAUNCHER_RECHECK); }));
    runCycle();
    ASSERT_TRUE(Pump([&] { return wnd_->m_pBtnDownload->IsVisible(); }));

    probe.Step("download stalled");
    wnd_->StartDownload(false);
    ASSERT_TRUE(Pump([&] { return packageRequests() == 3; }));
    Pump([] { return false; }, std::chrono::milliseconds(1500));
    probe.Step("pause over the stalled download");
    wnd_->OnCancleDownloadBtnClick();
    ASSERT_TRUE(Pump([&] { return wnd_->m_pBtnContinueDownload->IsEnabled(); }));
    probe.Step("continue into a stall");
    wnd_->OnContinueDownloadBtnClick();
    ASSERT_TRUE(Pump([&] { return packageRequests() == 4; }));
    Pump([] { return false; }, std::chrono::milliseconds(1500));
    probe.Step("re-check over the stalled download");
    int stops = CountLogLines(L"重新检查前停止正在进行的下载");
    posted_.clear();
    PostMessageW(window_, WM_LAUNCHER_RECHECK, 0, 0);
    ASSERT_TRUE(Pump([&] { return Posted(WM_LAUNCHER_RECHECK); }));
    EXPECT_FALSE(wnd_->m_downloadWorker.IsRunning());
    EXPECT_EQ(CountLogLines(L"重新检查前停止正在进行的下载"), stops + 1);

    probe.Step("check, download, verification and extraction");
    runCycle();
    ASSERT_TRUE(
        Pump([&] { return wnd_->m_pBtnContinueDownload->IsVisible() || wnd_->m_pBtnDownload->IsVisible(); }));
    if (wnd_->m_pBtnContinueDownload->IsVisible())
        wnd_->OnContinueDownloadBtnClick();
    else
        wnd_->StartDownload(false);
    ASSERT_TRUE(Pump([&] { return wnd_->m_pBtnStartGame->IsVisible() && wnd_->m_pBtnStartGame->IsEnabled(); },
                     std::chrono::seconds(60)));
    EXPECT_EQ(runtime_->gameversion, L"1.0.1");
    EXPECT_TRUE(FileExists(folder_ + L"first.txt"));

    probe.Stop();
    EXPECT_TRUE(probe.Late().empty()) << "the window answered late:" << Joined(probe.Late());
    EXPECT_GT(probe.Answered(), 20);
}

} // namespace
