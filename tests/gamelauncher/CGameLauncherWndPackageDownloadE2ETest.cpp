// The real launcher installing the demo game through its window: the full
// install from the get-game button to the play button, pause and continue,
// a kill in the middle of the download, backup addresses, all addresses
// failing, a damaged package and the speed limit.
#include "LauncherRun.h"

#include "CMD5.h"
#include "CRegistryHelper.h"
#include "LauncherDriver.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace launcher_driver;

const char kPrimaryPackagePath[] = "/pkg/Veltharion-1.0.1.7z";
const char kBackupPath[] = "/backup/pkg/Veltharion-1.0.1.7z";
constexpr std::chrono::milliseconds kInstallCeiling{180000};

// Size from the folder entry: the launcher holds the file open unshared.
long long FileSize(const std::wstring& path) {
    // Zeroed before the call; a missing entry, as before the launcher creates the package, returns
    // -1, which the later checks for a size above zero also reject.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // The two 32-bit halves are joined: high 1 and low 16 give 4294967312 bytes.
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                  data.nFileSizeLow);
}

// Requires the control to exist and be effectively visible, and also enabled unless enabled is
// passed as false, so a button shown greyed during a state change does not count yet.
bool Shows(const WindowState& state, const char* name, bool enabled = true) {
    const ControlInfo* control = state.Find(name);
    return control != nullptr && control->effectiveVisible && (!enabled || control->enabled);
}

class PackageDownloadE2E : public LauncherE2ETest {
protected:
    // Every test starts from a demo answer of version 1.0.1 with an empty patch list, the version
    // the package paths above carry.
    void SetUp() override {
        standin.setDemo({{"game_version", "1.0.1"}, {"patches", nlohmann::json::array()}});
    }

    // The demo package and the repair list of its files, as the content
    // network serves them.
    std::string Fetch(const std::string& path) { return FetchFromCdn(standin, path); }

    bool WaitFor(HWND main, const char* button, std::chrono::milliseconds ceiling = kDefaultCeiling) {
        return WaitForState(
            main, [&](const WindowState& state) { return Shows(state, button); }, nullptr, ceiling);
    }

    // Waits for the button first, since a click on a control not yet shown fails; a failed click
    // records the driver's reason and is still returned so the caller's ASSERT stops the test.
    bool ClickWhenShown(HWND main, const char* button) {
        if (!WaitFor(main, button))
            return false;
        std::string why;
        bool clicked = Click(main, button, &why);
        EXPECT_TRUE(clicked) << button << ": " << why;
        return clicked;
    }

    // The content network's GET requests for path since the mark.
    std::vector<StandinServer::Request> Gets(const std::string& path) {
        // Skips the first mark_ entries of the log: with five requests logged before Mark(),
        // indices 0 to 4 are ignored and only later GETs of this exact path are kept.
        std::vector<StandinServer::Request> found;
        std::vector<StandinServer::Request> all = standin.requests("cdn");
        for (size_t i = mark_; i < all.size(); ++i) {
            if (all[i].method == "GET" && all[i].path == path)
                found.push_back(all[i]);
        }
        return found;
    }
    // The request log only grows, so its current length marks where the next phase begins; call it
    // just before the action whose requests are checked.
    void Mark() { mark_ = standin.requests("cdn").size(); }

    // Status events with their costs.
    std::multimap<int, long long> Statuses() {
        // Keyed by status with the cost as value; a status sent twice appears twice, which the
        // tests detect through count().
        std::multimap<int, long long> statuses;
        for (const nlohmann::json& event : CollectorEvents(standin)) {
            if (event.value("event_id", "") != "launcher_mainInterface.0.show")
                continue;
            nlohmann::json extensions = Extensions(event);
            // operator[] on a missing key yields null and get<>() on null throws, so an event
            // without status or cost fails the test instead of counting as zero.
            statuses.emplace(extensions["status"].get<int>(), extensions["cost"].get<long long>());
        }
        return statuses;
    }

    std::wstring InstallFolder(const LauncherRun& run) { return run.Folder() + L"QMTR Game\\"; }
    std::wstring LocalPackage(const LauncherRun& run) { return InstallFolder(run) + L"Veltharion-1.0.1.7z"; }

    // Start index into the content network's request log for Gets; 0 until the test first calls
    // Mark().
    size_t mark_ = 0;
};

TEST_F(PackageDownloadE2E, FullInstallFromTheGetGameButtonToThePlayButton) {
    // Fetched straight from the content network before the launcher runs, so each installed file
    // can be checked against the hashes of the repair list.
    std::string listing = Fetch("/repair/1.0.1/version_files.json");
    nlohmann::json files = nlohmann::json::parse(listing)["version_files"];
    ASSERT_FALSE(files.empty());
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    // Marked once the window is up, so the request checks below cover only what the download
    // button set off.
    Mark();
    ASSERT_TRUE(ClickWhenShown(main, "btn_download"));
    ASSERT_TRUE(WaitFor(main, "btn_startgame", kInstallCeiling));

    // The folder proposed beside the launcher was created and stored.
    std::wstring folder = InstallFolder(run);
    EXPECT_TRUE(DirectoryExists(folder));
    std::wstring stored;
    DWORD type = 0;
    CRegistryHelper(HKEY_CURRENT_USER).ReadString(L"SOFTWARE\\QMTR", L"GameInstallPath", stored, type);
    EXPECT_EQ(stored, folder);

    // One plain download of the planned package: its size, then the body.
    std::vector<StandinServer::Request> gets = Gets(kPrimaryPackagePath);
    // Exactly one GET without a Range header: the body came in one piece, not resumed, and the
    // backup path saw no GET.
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(RequestHeader(gets[0], "Range"), "<none>");
    EXPECT_TRUE(Gets(kBackupPath).empty());

    for (const nlohmann::json& entry : files) {
        std::string name = entry["file"].get<std::string>();
        // The launcher writes the installed version into this one itself.
        if (name == "QMTR_config.ini")
            continue;
        std::replace(name.begin(), name.end(), '/', '\\');
        SCOPED_TRACE(name);
        EXPECT_EQ(Md5OfBytes(ReadFileBytes(folder + Utf8ToWide(name))), entry["md5"].get<std::string>());
    }
    EXPECT_NE(ReadFileBytes(folder + L"QMTR_config.ini").find("1.0.1"), std::string::npos);
    wchar_t documents[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    EXPECT_TRUE(FileExists(std::wstring(documents) + L"\\QMTR\\DATA\\data1.0.1"));

    // Get game, downloaded, verifying, verified, extracting, extracted, play:
    // sent from several threads, so their order is read from their costs.
    const int order[] = {4, 7, 9, 10, 2, 11, 3};
    std::multimap<int, long long> statuses;
    // Events reach the collector asynchronously, so this polls until each of the seven statuses
    // was seen exactly once; a duplicate keeps the wait false until it times out.
    ASSERT_TRUE(WaitUntil([&] {
        statuses = Statuses();
        return std::all_of(std::begin(order), std::end(order), [&](int s) { return statuses.count(s) == 1; });
    })) << "statuses seen: "
        << statuses.size();
    // Status 8, which the window tests count for a failed attempt, must not appear in a clean
    // install.
    EXPECT_EQ(statuses.count(8), 0u);
    // Costs must not decrease along the order: 4 at cost 10 followed by 7 at cost 9 fails. find()
    // never returns end here because the wait asserted one of each.
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_LE(statuses.find(order[i - 1])->second, statuses.find(order[i])->second);
    }
}

// The internet-cafe package presses the one button of its plan by itself:
// the log names the button, the install event says the click was automatic,
// and after the install the play button is pressed the same way, its start
// event saying so too.
TEST_F(PackageDownloadE2E, InternetCafePackagePressesItsButtonsByItself) {
    LauncherRun run(standin);
    // Set in the launcher's environment for this run only, switching it to the internet-cafe
    // package.
    run.SetVariable(L"VELTHARION_TEST_INTERNET_CAFE", L"1");
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(run.WaitForLog(L"即将自动触发按钮，按钮：btn_download"));
    nlohmann::json click = WaitForEvent(standin, "launcher_mainInterface.game_install.click");
    ASSERT_FALSE(click.is_null());
    // value() defaults to false, so an event without auto_download counts as a manual click.
    EXPECT_EQ(Extensions(click).value("auto_download", false), true) << click.dump();
    ASSERT_TRUE(WaitFor(main, "btn_startgame", kInstallCeiling));
    EXPECT_EQ(Gets(kPrimaryPackagePath).size(), 1u);
    EXPECT_TRUE(run.WaitForLog(L"即将自动触发按钮，按钮：btn_startgame"));
    nlohmann::json start = WaitForEvent(standin, "launcher_mainInterface.game_start.click");
    ASSERT_FALSE(start.is_null());
    EXPECT_EQ(Extensions(start).value("auto_start", false), true) << start.dump();
}

// Pause and continue resume with a Range; a launcher killed in the middle
// of the download resumes on its next start from the bytes it had written.
TEST_F(PackageDownloadE2E, PauseContinueAndAKilledLauncherResumeFromTheBytesOnDisk) {
    std::string package = Fetch(kPrimaryPackagePath);
    // The package must be big enough that the drip below spreads it over several seconds.
    ASSERT_GT(package.size(), 50000u);
    // About twelve seconds for the whole package.
    const int rate = static_cast<int>(package.size() / 12);
    // A 600000-byte package gives a rate of 50000 bytes a second, slow enough that the pause and
    // the kill land mid-transfer.
    standin.setFaults("cdn", kPrimaryPackagePath, nlohmann::json::array({{{"drip", rate}, {"times", 0}}}));
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(ClickWhenShown(main, "btn_download"));
    std::wstring local = LocalPackage(run);
    // Pausing only after bytes reach the disk makes the resumed Range start above zero.
    ASSERT_TRUE(WaitUntil([&] { return FileSize(local) > 0; }));

    ASSERT_TRUE(ClickWhenShown(main, "btn_stopdownload"));
    ASSERT_TRUE(WaitFor(main, "btn_continuedownload"));
    // Read once continue is offered, when the transfer has stopped, so this is the size the resume
    // must start from.
    long long paused = FileSize(local);
    ASSERT_GT(paused, 0);
    Mark();
    ASSERT_TRUE(ClickWhenShown(main, "btn_continuedownload"));
    ASSERT_TRUE(WaitUntil([&] { return !Gets(kPrimaryPackagePath).empty(); }));
    // Continue's first GET asks for the rest from the paused size: 30000 bytes on disk gives
    // "bytes=30000-".
    EXPECT_EQ(RequestHeader(Gets(kPrimaryPackagePath)[0], "Range"), "bytes=" + std::to_string(paused) + "-");

    // Waits for more than a second's worth past the pause so the kill falls inside the resumed
    // transfer.
    ASSERT_TRUE(WaitUntil([&] { return FileSize(local) > paused + rate; }));
    long long atKill = FileSize(local);
    // A hard kill with no shutdown path; the handle wait confirms the process is gone before the
    // file size is read.
    ASSERT_TRUE(TerminateProcess(process_.handle, 1));
    ASSERT_EQ(WaitForSingleObject(process_.handle, 30000), WAIT_OBJECT_0);
    long long kept = FileSize(local);
    ASSERT_LT(kept, static_cast<long long>(package.size()));
    // What was on disk a moment before the kill stays; at most a few
    // seconds' worth is fetched again.
    EXPECT_GE(kept, atKill);

    // Drops the drip so the resumed download finishes within the install ceiling.
    standin.setFaults("cdn", kPrimaryPackagePath, nlohmann::json::array());
    main = StartMain(run);
    ASSERT_NE(main, nullptr);
    Mark();
    ASSERT_TRUE(ClickWhenShown(main, "btn_continuedownload"));
    ASSERT_TRUE(WaitFor(main, "btn_startgame", kInstallCeiling));
    std::vector<StandinServer::Request> gets = Gets(kPrimaryPackagePath);
    ASSERT_EQ(gets.size(), 1u);
    std::string range = RequestHeader(gets[0], "Range");
    ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
    // substr(6) drops "bytes=" and stoll stops at the '-': "bytes=123456-" gives 123456.
    long long resumedFrom = std::stoll(range.substr(6));
    EXPECT_EQ(resumedFrom, kept);
    // Three times the drip rate is three seconds of transfer at the speed in force before the
    // kill.
    EXPECT_GE(resumedFrom, atKill - 3LL * rate) << "more than three seconds' worth fetched again";
    EXPECT_TRUE(FileExists(InstallFolder(run) + L"Veltharion.exe"));
}

TEST_F(PackageDownloadE2E, BackupAddressServesWhenThePrimaryFailsAndAllFailingShowsTheBox) {
    struct Row {
        const char* name;
        bool backupFails;
    } rows[] = {{"backup serves", false}, {"all addresses fail", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The primary answers 503 in both rows; the backup answers 404 only in the failing row.
        standin.setFaults("cdn", kPrimaryPackagePath,
                          nlohmann::json::array({{{"status", 503}, {"times", 0}}}));
        standin.setFaults("cdn", kBackupPath,
                          row.backupFails ? nlohmann::json::array({{{"status", 404}, {"times", 0}}})
                                          : nlohmann::json::array());
        LauncherRun run(standin);
        HWND main = StartMain(run);
        ASSERT_NE(main, nullptr);
        Mark();
        ASSERT_TRUE(ClickWhenShown(main, "btn_download"));
        if (!row.backupFails) {
            ASSERT_TRUE(WaitFor(main, "btn_startgame", kInstallCeiling));
            // The backup delivered the body in one GET and no GET reached the primary.
            EXPECT_EQ(Gets(kBackupPath).size(), 1u);
            EXPECT_TRUE(Gets(kPrimaryPackagePath).empty());
            EXPECT_TRUE(FileExists(InstallFolder(run) + L"Veltharion.exe"));
            EXPECT_TRUE(run.WaitForLog(L"切线下载成功：" + Utf8ToWide(standin.url("cdn", kBackupPath))));
        } else {
            HWND box = WaitForWindow(L"CErrorMsgWnd", process_.id, true);
            ASSERT_NE(box, nullptr) << "no failure box";
            std::optional<WindowState> state = Query(box);
            ASSERT_TRUE(state);
            ASSERT_NE(state->Find("lbTitle"), nullptr);
            EXPECT_EQ(Utf8ToWide(state->Find("lbTitle")->text), L"下载失败 已经启用继续下载");
            EXPECT_EQ(Utf8ToWide(state->Find("lbMsg")->text).rfind(L"下载失败，网络错误： ", 0), 0u);
            ASSERT_TRUE(Click(box, "btnOk"));
            // OK on the box leaves the download paused with continue offered and nothing
            // extracted.
            EXPECT_TRUE(WaitFor(main, "btn_continuedownload"));
            EXPECT_FALSE(FileExists(InstallFolder(run) + L"Veltharion.exe"));
        }
        // Each row's launcher must exit with code 0 before the next row starts a fresh one.
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(run.WaitForExit(process_), 0u);
    }
    standin.setFaults("cdn", kPrimaryPackagePath, nlohmann::json::array());
    standin.setFaults("cdn", kBackupPath, nlohmann::json::array());
}

TEST_F(PackageDownloadE2E, DamagedPackageIsDeletedAndOfferedAgain) {
    std::string package = Fetch(kPrimaryPackagePath);
    std::string damaged = package;
    // XOR with 0x5a always changes the middle byte and keeps the size, so only the hash comparison
    // can catch it.
    damaged[damaged.size() / 2] ^= 0x5a;
    standin.putFile(kPrimaryPackagePath, damaged);
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(ClickWhenShown(main, "btn_download"));

    HWND box = WaitForWindow(L"CErrorMsgWnd", process_.id, true, kInstallCeiling);
    ASSERT_NE(box, nullptr) << "no damaged-file box";
    std::optional<WindowState> state = Query(box);
    ASSERT_TRUE(state);
    ASSERT_NE(state->Find("lbMsg"), nullptr);
    EXPECT_EQ(Utf8ToWide(state->Find("lbTitle")->text), L"文件错误");
    EXPECT_EQ(Utf8ToWide(state->Find("lbMsg")->text), L"检测到文件被损坏，需要重新下载");
    // By the time the box shows, the damaged package has already been removed from the install
    // folder.
    EXPECT_FALSE(FileExists(LocalPackage(run)));
    ASSERT_TRUE(Click(box, "btnOk"));

    standin.putFile(kPrimaryPackagePath, package);
    Mark();
    ASSERT_TRUE(ClickWhenShown(main, "btn_download"));
    ASSERT_TRUE(WaitFor(main, "btn_startgame", kInstallCeiling));
    std::vector<StandinServer::Request> gets = Gets(kPrimaryPackagePath);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(RequestHeader(gets[0], "Range"), "<none>") << "the deleted file is fetched from its start";
    EXPECT_TRUE(FileExists(InstallFolder(run) + L"Veltharion.exe"));
}

// speed_limit 100 (KB/s) holds the package to 102400 bytes a second.
TEST_F(PackageDownloadE2E, SpeedLimitHoldsTheDownload) {
    std::string package = Fetch(kPrimaryPackagePath);
    LauncherRun run(standin);
    run.WriteSetting("SETTING", "speed_limit", "100");
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(ClickWhenShown(main, "btn_download"));
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.WaitForLog(L"所有文件下载完毕，开始比较文件MD5", kInstallCeiling));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A 1024000-byte package takes 10 seconds at the limit; the 0.8 factor leaves 2 seconds of
    // slack, so at least 8 are required.
    double atLimit = static_cast<double>(package.size()) / 102400.0;
    EXPECT_GE(seconds, atLimit * 0.8) << package.size() << " bytes";
    EXPECT_TRUE(run.WaitForLog(L"处理设置限速：100"));
}

} // namespace
