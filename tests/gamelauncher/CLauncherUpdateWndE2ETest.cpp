// The real launcher's self-update against the stand-in publisher: the offer,
// the download with its retries over the main and backup addresses, the
// start of the new launcher with "/S=update" and the old one's exit, the
// failures as the player reads them, and packages that must never start.
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace launcher_driver;

// Package path on the "cdn" host that the "newer" demo answer offers. PackageAttempts also counts
// the same path with "/backup" in front of it as the backup address.
const char kDemoPackage[] = "/launcher/VeltharionLauncher-9.0.0.0.exe";
// Window class the tests look for in the launcher's process before they read any controls or press
// any buttons.
const wchar_t kUpdateWindowClass[] = L"CLauncherUpdateWnd";
// Start of the progress label's text when a transfer fails. The trailing space is part of it.
// Tests use rfind(prefix, 0) == 0, which is a starts-with check.
const wchar_t kNetworkErrorPrefix[] = L"下载失败，网络错误： ";

// GetTempPathW returns a path that ends in a backslash, so callers append file names directly, as
// in TempFolder() + L"VeltharionLauncher-9.0.0.0.exe".
std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, buffer);
    return buffer;
}

// The start records the demo launcher leaves beside itself, one per start.
std::vector<nlohmann::json> StartRecords(const std::wstring& program) {
    // Cuts the last four characters, the ".exe", so "X.exe" becomes "X.starts.jsonl". The program
    // path must therefore end in a four-character extension.
    std::wstring records = program.substr(0, program.size() - 4) + L".starts.jsonl";
    std::vector<nlohmann::json> found;
    // A missing records file leaves the stream failed, so the loop never runs and the result is
    // empty. Tests read an empty result as "never started".
    std::ifstream in(records.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        found.push_back(nlohmann::json::parse(line, nullptr, false));
    return found;
}

// Removes both the package and its start records, so a previous run's leftovers cannot satisfy
// StartRecords or FileExists. A delete that fails on a missing file is ignored.
void ForgetPackage(const std::wstring& program) {
    DeleteFileW(program.c_str());
    DeleteFileW((program.substr(0, program.size() - 4) + L".starts.jsonl").c_str());
}

// Reference bytes, read from demogame.exe beside the test executable. A downloaded launcher must
// equal them byte for byte, and the refused-package rows take their MD5 and size from them.
std::string DemoLauncherBytes() {
    return ReadFileBytes(GetExeDir() + L"demogame.exe");
}

// A version answer that offers a newer launcher with these package fields.
std::string SelfUpdateAnswer(const std::string& url, const std::string& backup, const std::string& md5,
                             const std::string& size) {
    nlohmann::json answer = {{"code", 0},
                             {"message", "ok"},
                             {"data",
                              {{"game_version", "1.0.1"},
                               {"game_package", {{"game_exe", "Veltharion.exe"}}},
                               {"launcher_info",
                                {{"launcher_version", "9.0.0.0"},
                                 {"launcher_md5", md5},
                                 {"launcher_url", url},
                                 {"launcher_url_backup", backup},
                                 {"launcher_size", size}}}}}};
    return answer.dump();
}

// One transfer attempt: the run of consecutive requests to one address.
struct Attempt {
    // Requested path: either the package path or its "/backup" form.
    std::string path;
    // First and last receive times of the run, in the seconds Describe prints. The gap from one
    // attempt's last to the next attempt's first is what the tests measure as a pause.
    double first = 0;
    double last = 0;
};

// Walks the "cdn" requests in their recorded order and keeps only the package path and its backup
// form. Consecutive requests to the same path are merged, so main, main, backup, main yields three
// attempts.
std::vector<Attempt> PackageAttempts(const StandinServer& standin, const std::string& path) {
    std::vector<Attempt> attempts;
    for (const StandinServer::Request& request : standin.requests("cdn")) {
        if (request.path != path && request.path != "/backup" + path)
            continue;
        // A new attempt starts only when the path changes. Two passes on the same address with
        // nothing between them therefore count as one attempt.
        if (attempts.empty() || attempts.back().path != request.path)
            attempts.push_back({request.path, request.received, request.received});
        // Every request moves the current attempt's end time forward, so last is the final request
        // of the run.
        attempts.back().last = request.received;
    }
    return attempts;
}

// Failure-message text that lists each attempt's path and start time on its own indented line.
std::string Describe(const std::vector<Attempt>& attempts) {
    std::ostringstream text;
    for (const Attempt& attempt : attempts)
        text << "\n  " << attempt.path << " at " << attempt.first << " s";
    return text.str();
}

// Builds on LauncherE2ETest, which supplies standin, process_ and the driver helpers that the
// methods below call.
class LauncherUpdateE2E : public LauncherE2ETest {
protected:
    // Defined after the tests. Two tests share it, splitting its rows by whether the package gets
    // transferred.
    void ExpectRefusedPackagesNeverStart(bool transferred);

    // The update window of the launcher once it offers the update.
    HWND StartUntilOffer(LauncherRun& run) {
        // Kept in the fixture so WaitForExit and CancelAndExpectExit later wait on the same
        // process.
        process_ = run.Start();
        HWND window = WaitForWindow(kUpdateWindowClass, process_.id, true);
        if (window == nullptr)
            return nullptr;
        // The offer counts only when both buttons and the version label are shown, which is the
        // state the first test then reads.
        bool offered = WaitForState(window, [](const WindowState& state) {
            return Shown(state, "btnUpdate") && Shown(state, "btnCancel") && Shown(state, "lbUpdateVersion");
        });
        // Null for either a missing window or an offer that never appeared, so callers check both
        // cases with one assertion.
        return offered ? window : nullptr;
    }

    void PressUpdate(HWND window) {
        std::string why;
        // A failed ASSERT inside a void helper returns from the helper only. The calling test goes
        // on after the fatal failure is recorded.
        ASSERT_TRUE(Click(window, "btnUpdate", &why)) << why;
    }

    // The progress label's text once it satisfies the predicate; nothing
    // when it never did.
    std::optional<std::wstring>
    WaitForProgressText(HWND window, const std::function<bool(const std::wstring&)>& predicate) {
        // Receives the final state WaitForState polled. It feeds both the failure message and the
        // returned text.
        std::optional<WindowState> last;
        bool seen = WaitForState(
            window,
            [&](const WindowState& state) {
                const ControlInfo* label = state.Find("ibprogress");
                // Only a visible label counts, so text left in a hidden label never matches.
                return label != nullptr && label->effectiveVisible && predicate(Utf8ToWide(label->text));
            },
            &last);
        if (!seen) {
            // On a timeout, reports the label's last text, or "none" when the last state had no
            // such label.
            const ControlInfo* label = last ? last->Find("ibprogress") : nullptr;
            ADD_FAILURE() << "progress text never matched; last: " << (label ? label->text : "none");
            return std::nullopt;
        }
        // Reads the matching state instead of querying again, so the returned text is the one that
        // satisfied the predicate.
        return Utf8ToWide(last->Find("ibprogress")->text);
    }

    // Cancel closes the whole launcher, which exits with 0.
    void CancelAndExpectExit(LauncherRun& run, HWND window) {
        std::string why;
        ASSERT_TRUE(Click(window, "btnCancel", &why)) << why;
        // WaitForExit gives the exit code. 0 is the launcher's normal exit after cancel.
        EXPECT_EQ(run.WaitForExit(process_), 0u);
    }
};

TEST_F(LauncherUpdateE2E, NewerLauncherIsDownloadedCheckedAndStartedInPlaceOfTheOldOne) {
    // The tests expect the new launcher to be saved under the temp folder with the package's file
    // name. Its start records and bytes are checked at this path.
    const std::wstring program = TempFolder() + L"VeltharionLauncher-9.0.0.0.exe";
    ForgetPackage(program);
    standin.setDemo({{"launcher", "newer"}});
    // Slow enough for the progress to be seen and photographed.
    standin.setFaults("cdn", kDemoPackage, nlohmann::json::array({{{"drip", 200000}, {"times", 0}}}));
    // The run starts only after the faults are set, so its first package request is already
    // slowed.
    LauncherRun run(standin);
    HWND window = StartUntilOffer(run);
    ASSERT_NE(window, nullptr) << "no update offer";

    std::optional<WindowState> offer = Query(window);
    ASSERT_TRUE(offer);
    EXPECT_EQ(Utf8ToWide(offer->Find("lbUpdateVersion")->text), L"当前版本：3.0.16.0  最新版本：9.0.0.0");
    EXPECT_EQ(Utf8ToWide(offer->Find("lbUpdateTips")->text), L"检测到启动器有新版本，是否立即更新？");
    // The progress label stays hidden until the player presses update.
    EXPECT_FALSE(Shown(*offer, "ibprogress"));
    // The show event's cost is only required to be non-negative.
    nlohmann::json pop = WaitForEvent(standin, "launcher_update.update_pop.show");
    ASSERT_FALSE(pop.is_null());
    EXPECT_EQ(Extensions(pop)["launcher_version"], "3.0.16.0");
    EXPECT_EQ(Extensions(pop)["update_version"], "9.0.0.0");
    EXPECT_GE(Extensions(pop)["cost"].get<long long>(), 0);

    PressUpdate(window);
    std::optional<std::wstring> progress = WaitForProgressText(window, [](const std::wstring& text) {
        // swscanf reads the number before the percent sign, so "…37%" gives 37. Requiring 0 <
        // percent < 100 catches the label mid-transfer, which the slow drip makes possible.
        int percent = -1;
        return swscanf(text.c_str(), L"下载进度：%d%%", &percent) == 1 && percent > 0 && percent < 100;
    });
    ASSERT_TRUE(progress);
    std::optional<WindowState> downloading = Query(window);
    ASSERT_TRUE(downloading);
    // While the download runs, the update button is hidden and cancel stays available.
    EXPECT_FALSE(Shown(*downloading, "btnUpdate"));
    EXPECT_TRUE(Shown(*downloading, "btnCancel"));
    EXPECT_TRUE(Shown(*downloading, "client_down_progress"));
    SaveScreenshot(window, "launcher_update_downloading");

    // The old launcher exits with 0 once it has started the new one.
    ASSERT_EQ(run.WaitForExit(process_), 0u) << "the old launcher did not close itself";
    // The new launcher runs on by itself and records its start.
    ASSERT_TRUE(WaitUntil([&] { return !StartRecords(program).empty(); }))
        << "the new launcher never started";
    std::vector<nlohmann::json> starts = StartRecords(program);
    // Exactly one start: the new launcher is not launched twice.
    ASSERT_EQ(starts.size(), 1u) << "the new launcher was not started once";
    EXPECT_EQ(starts[0]["exe_path"], WideToUtf8(program));
    // The new launcher's command line must contain "/S=update".
    EXPECT_NE(starts[0]["command_line"].get<std::string>().find("/S=update"), std::string::npos)
        << starts[0]["command_line"];
    EXPECT_EQ(ReadFileBytes(program), DemoLauncherBytes());

    // auto_update is false because the player pressed the button. The internet-cafe test expects
    // true.
    nlohmann::json confirm = WaitForEvent(standin, "launcher_update.update_confirm.click");
    ASSERT_FALSE(confirm.is_null());
    EXPECT_EQ(Extensions(confirm)["auto_update"], false);
    for (const char* event : {"launcher_update.update_succeed.show", "launcher_update.run_now.click"}) {
        nlohmann::json found = WaitForEvent(standin, event);
        ASSERT_FALSE(found.is_null()) << event;
        // Both later events must carry a cost of at least the confirm event's cost.
        EXPECT_GE(Extensions(found)["cost"].get<long long>(), Extensions(confirm)["cost"].get<long long>());
    }
    std::vector<Attempt> attempts = PackageAttempts(standin, kDemoPackage);
    // A single attempt: a successful main address leads to no retry and no backup request.
    ASSERT_EQ(attempts.size(), 1u) << Describe(attempts);
    EXPECT_EQ(attempts[0].path, kDemoPackage);
    EXPECT_TRUE(run.WaitForLog(L"启动下载器更新程序：" + program));
}

// The main address fails and the backup serves: the backup is asked at once,
// without the pause between passes, the new launcher starts, and the main
// address's failure text never shows while the window is up.
TEST_F(LauncherUpdateE2E, FailingMainAddressHandsOverToTheBackupAtOnceAndNeverShowsItsFailure) {
    const std::wstring program = TempFolder() + L"VeltharionLauncher-9.0.0.0.exe";
    ForgetPackage(program);
    standin.setDemo({{"launcher", "newer"}});
    const std::string backup = std::string("/backup") + kDemoPackage;
    // With times 0, the 503 applies to every request here. The three-failure test relies on the
    // same setting through four attempts.
    standin.setFaults("cdn", kDemoPackage, nlohmann::json::array({{{"status", 503}, {"times", 0}}}));
    // Slow enough for the label to be watched while the backup serves.
    standin.setFaults("cdn", backup, nlohmann::json::array({{{"drip", 200000}, {"times", 0}}}));
    LauncherRun run(standin);
    HWND window = StartUntilOffer(run);
    ASSERT_NE(window, nullptr) << "no update offer";
    PressUpdate(window);

    // Every text the progress label shows until the window is gone.
    std::vector<std::wstring> shown;
    // Polls until the window is gone. Each query waits up to 5 s, and a failed query ends the wait
    // only once IsWindow says the window no longer exists.
    bool gone = WaitUntil([&] {
        std::optional<WindowState> state = Query(window, std::chrono::seconds(5));
        if (!state)
            return !IsWindow(window);
        const ControlInfo* label = state->Find("ibprogress");
        // Records a text only when it differs from the last one recorded, so shown is the sequence
        // of distinct label texts.
        if (label != nullptr && label->effectiveVisible &&
            (shown.empty() || shown.back() != Utf8ToWide(label->text)))
            shown.push_back(Utf8ToWide(label->text));
        return false;
    });
    ASSERT_TRUE(gone) << "the update window stays";
    ASSERT_EQ(run.WaitForExit(process_), 0u) << "the old launcher did not close itself";
    ASSERT_FALSE(shown.empty());
    for (const std::wstring& text : shown)
        EXPECT_NE(text.rfind(kNetworkErrorPrefix, 0), 0u) << "failure shown: " << WideToUtf8(text);
    EXPECT_TRUE(
        run.WaitForLog(L"下载器更新下载失败，开始重试：" + Utf8ToWide(standin.url("cdn", kDemoPackage))));
    EXPECT_TRUE(run.WaitForLog(L"下载器更新下载成功：" + Utf8ToWide(standin.url("cdn", backup))));

    std::vector<Attempt> attempts = PackageAttempts(standin, kDemoPackage);
    ASSERT_EQ(attempts.size(), 2u) << Describe(attempts);
    EXPECT_EQ(attempts[0].path, kDemoPackage);
    EXPECT_EQ(attempts[1].path, backup);
    // A gap under 2 s separates the hand-over from the 3 s pause between passes.
    EXPECT_LT(attempts[1].first - attempts[0].last, 2.0) << "a pause before the backup";
    ASSERT_TRUE(WaitUntil([&] { return !StartRecords(program).empty(); }))
        << "the new launcher never started";
    EXPECT_EQ(StartRecords(program).size(), 1u);
    EXPECT_EQ(ReadFileBytes(program), DemoLauncherBytes());
}

// Both addresses fail: main, backup, a pause of 3 s, main, backup, another
// pause, then the failure; cancel then closes the launcher.
TEST_F(LauncherUpdateE2E, FailingAddressesAreTriedMainBackupMainBackupWithPausesThenTheFailureShows) {
    const std::wstring program = TempFolder() + L"VeltharionLauncher-9.0.0.0.exe";
    ForgetPackage(program);
    standin.setDemo({{"launcher", "newer"}});
    const nlohmann::json unavailable = nlohmann::json::array({{{"status", 503}, {"times", 0}}});
    standin.setFaults("cdn", kDemoPackage, unavailable);
    standin.setFaults("cdn", std::string("/backup") + kDemoPackage, unavailable);
    LauncherRun run(standin);
    HWND window = StartUntilOffer(run);
    ASSERT_NE(window, nullptr) << "no update offer";
    PressUpdate(window);

    // Waits until at least four attempts are recorded, then notes the time so the failure's delay
    // can be measured from it.
    ASSERT_TRUE(WaitUntil([&] { return PackageAttempts(standin, kDemoPackage).size() >= 4; }));
    DWORD fourthSeen = GetTickCount();
    std::optional<std::wstring> failure = WaitForProgressText(
        window, [](const std::wstring& text) { return text.rfind(kNetworkErrorPrefix, 0) == 0; });
    ASSERT_TRUE(failure);
    DWORD failureAfterMs = GetTickCount() - fourthSeen;
    // The failure text carries the HTTP status, here 503.
    EXPECT_NE(failure->find(L"503"), std::wstring::npos) << WideToUtf8(*failure);

    std::vector<Attempt> attempts = PackageAttempts(standin, kDemoPackage);
    ASSERT_EQ(attempts.size(), 4u) << Describe(attempts);
    const std::string backup = std::string("/backup") + kDemoPackage;
    const std::string order[] = {kDemoPackage, backup, kDemoPackage, backup};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(attempts[i].path, order[i]) << "attempt " << i + 1 << Describe(attempts);
    // For example, gaps of 0.1, 3.1 and 0.1 s meet every bound below: the hand-overs are under 2 s
    // and the pause falls in [2.95, 5.0).
    double toBackup = attempts[1].first - attempts[0].last;
    double pause = attempts[2].first - attempts[1].last;
    double toSecondBackup = attempts[3].first - attempts[2].last;
    std::cout << "[ measured ] main->backup " << toBackup << " s, pause " << pause << " s, main->backup "
              << toSecondBackup << " s, failure shown " << failureAfterMs
              << " ms after the 4th attempt was seen" << std::endl;
    EXPECT_LT(toBackup, 2.0);
    // The 2.95 lower bound leaves room for timing that lands slightly under the 3 s pause.
    EXPECT_GE(pause, 2.95);
    EXPECT_LT(pause, 5.0);
    EXPECT_LT(toSecondBackup, 2.0);
    // The second pause comes before the failure; the poll may see the
    // fourth attempt late, never early.
    EXPECT_GE(failureAfterMs, 2000u);

    std::optional<WindowState> failed = Query(window);
    ASSERT_TRUE(failed);
    // After the failure the update button stays hidden, so cancel is the only way on.
    EXPECT_FALSE(Shown(*failed, "btnUpdate"));
    EXPECT_TRUE(Shown(*failed, "btnCancel"));
    CancelAndExpectExit(run, window);
    EXPECT_TRUE(StartRecords(program).empty());
    // Nothing started and no package left on disk.
    EXPECT_FALSE(FileExists(program));
}

// The cancel button, and the main window's close (the tray's exit) while the
// update window is open, end the running download at once and close the
// launcher without starting anything.
TEST_F(LauncherUpdateE2E, CancelOrCloseDuringTheDownloadEndsItAndClosesTheLauncher) {
    const std::wstring program = TempFolder() + L"VeltharionLauncher-9.0.0.0.exe";
    // Runs the same scenario twice, ending the download once with the cancel button and once with
    // the main window's WM_CLOSE.
    const bool byCancel[] = {true, false};
    for (bool cancel : byCancel) {
        SCOPED_TRACE(cancel ? "cancel button" : "main window closed");
        ForgetPackage(program);
        // A fresh server each pass, so requests from the first pass cannot count in the second.
        StandinServer own;
        own.setDemo({{"launcher", "newer"}});
        // A drip of 20000 stretches the transfer to about 40 s, so any quick exit must come from
        // the stop.
        own.setFaults("cdn", kDemoPackage, nlohmann::json::array({{{"drip", 20000}, {"times", 0}}}));
        LauncherRun run(own);
        process_ = run.Start();
        HWND window = WaitForWindow(kUpdateWindowClass, process_.id, true);
        ASSERT_NE(window, nullptr) << "no update offer";
        ASSERT_TRUE(WaitForState(window, [](const WindowState& state) { return Shown(state, "btnUpdate"); }));
        PressUpdate(window);
        ASSERT_TRUE(WaitForProgressText(window, [](const std::wstring& text) {
            // Any progress text except the 0% one shows the transfer is under way.
            return text.rfind(L"下载进度：", 0) == 0 && text != L"下载进度：0%";
        }));
        DWORD stopped = GetTickCount();
        if (cancel) {
            std::string why;
            ASSERT_TRUE(Click(window, "btnCancel", &why)) << why;
        } else {
            HWND main = WaitForWindow(kMainWindowClass, process_.id);
            ASSERT_NE(main, nullptr);
            // Posted rather than sent, so the test does not wait on the launcher's handling.
            PostMessageW(main, WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(run.WaitForExit(process_), 0u);
        // The transfer ends with the stop instead of dripping on for 40 s.
        EXPECT_LT(GetTickCount() - stopped, 15000u);
        EXPECT_TRUE(StartRecords(program).empty());
        std::vector<Attempt> attempts = PackageAttempts(own, kDemoPackage);
        // One attempt means the stop did not fall through to the backup address.
        EXPECT_EQ(attempts.size(), 1u) << "no further address after the stop" << Describe(attempts);
        EXPECT_TRUE(run.WaitForLog(L"launcher update: ended after")) << "the download thread was not joined";
    }
}

// The internet-cafe package presses the update button by itself.
TEST_F(LauncherUpdateE2E, InternetCafePackageUpdatesByItself) {
    const std::wstring program = TempFolder() + L"VeltharionLauncher-9.0.0.0.exe";
    ForgetPackage(program);
    standin.setDemo({{"launcher", "newer"}});
    LauncherRun run(standin);
    // The environment variable, set before Start, makes this run behave as the internet-cafe
    // package.
    run.SetVariable(L"VELTHARION_TEST_INTERNET_CAFE", L"1");
    process_ = run.Start();
    EXPECT_TRUE(run.WaitForLog(L"网吧包启动器执行自动更新"));
    // The exit with 0 comes without any click from the test.
    ASSERT_EQ(run.WaitForExit(process_), 0u);
    ASSERT_TRUE(WaitUntil([&] { return !StartRecords(program).empty(); }))
        << "the new launcher never started";
    nlohmann::json confirm = WaitForEvent(standin, "launcher_update.update_confirm.click");
    ASSERT_FALSE(confirm.is_null());
    // auto_update is true here, against false when the player presses.
    EXPECT_EQ(Extensions(confirm)["auto_update"], true);
}

// Message 22, the automatic update's number, is also WM_ENDSESSION, which
// the system sends to every window at logoff: sent to the update window it
// starts nothing. (The window's own post in the internet-cafe package still
// presses the button: InternetCafePackageUpdatesByItself.)
TEST_F(LauncherUpdateE2E, EndSessionSentToTheUpdateWindowStartsNoUpdate) {
    const std::wstring program = TempFolder() + L"VeltharionLauncher-9.0.0.0.exe";
    ForgetPackage(program);
    standin.setDemo({{"launcher", "newer"}});
    LauncherRun run(standin);
    HWND window = StartUntilOffer(run);
    ASSERT_NE(window, nullptr) << "no update offer";

    // Sends both wParam values: TRUE for a session that ends and FALSE for one that goes on.
    for (WPARAM ending : {TRUE, FALSE}) {
        DWORD_PTR answer = 0;
        // SMTO_ABORTIFHUNG with a 20 s timeout. A non-zero return means the message was delivered
        // and handled.
        ASSERT_NE(SendMessageTimeoutW(window, WM_ENDSESSION, ending, 0, SMTO_ABORTIFHUNG, 20000, &answer), 0);
    }
    // Sent messages are handled before SendMessageTimeout returns: whatever
    // they did has happened.
    EXPECT_TRUE(run.WaitForLog(L"消息22不是本窗口的自动更新，忽略"));
    std::optional<WindowState> after = Query(window);
    ASSERT_TRUE(after);
    // The offer is unchanged: the update button is still shown and no progress appears.
    EXPECT_TRUE(Shown(*after, "btnUpdate"));
    EXPECT_FALSE(Shown(*after, "ibprogress"));
    std::wstring log = run.Log();
    // Neither the click's log line nor the internet-cafe line may appear.
    EXPECT_EQ(log.find(L"点击更新下载按钮"), std::wstring::npos);
    EXPECT_EQ(log.find(L"网吧包启动器执行自动更新"), std::wstring::npos);

    CancelAndExpectExit(run, window);
    // No "cdn" request at all: nothing was downloaded.
    EXPECT_TRUE(PackageAttempts(standin, kDemoPackage).empty())
        << Describe(PackageAttempts(standin, kDemoPackage));
    EXPECT_TRUE(StartRecords(program).empty());
}

// Packages that do not match what the answer announces, an answer without
// an MD5 and addresses of another scheme never start: the demo launcher
// records no start, and the window says why. The rows whose package is
// transferred, or the ones refused before any transfer.
void LauncherUpdateE2E::ExpectRefusedPackagesNeverStart(bool transferred) {
    // MD5 and size come from the real bytes, so in each row only the deliberately wrong field
    // differs from the truth.
    const std::string bytes = DemoLauncherBytes();
    ASSERT_FALSE(bytes.empty());
    const std::string md5 = Md5OfBytes(bytes);
    const std::string size = std::to_string(bytes.size());
    // Appending "x" yields an MD5 that cannot match the served bytes.
    const std::string otherMd5 = Md5OfBytes(bytes + "x");
    const std::wstring runFolder = TempFolder() + L"update_file_scheme\\";
    CreateDirectoryTree(runFolder);
    const std::wstring local = runFolder + L"VeltharionLauncher-local.exe";
    {
        std::ofstream out(local.c_str(), std::ios::binary);
        out << bytes;
    }
    std::string localUrl = "file:///" + WideToUtf8(local);
    for (char& c : localUrl) {
        if (c == '\\')
            c = '/';
    }
    // text is the expected label and logged a fragment of the expected log line. A non-zero
    // attempts value both counts the cdn attempts and marks the row as transferred; for example,
    // "wrong md5" expects four attempts.
    struct Row {
        const char* name;
        std::string file; // the package's last path segment
        std::string md5;
        std::string size;
        bool fileAddress;
        std::wstring text;
        std::wstring logged;
        size_t attempts;
    } rows[] = {
        {"wrong md5", "VeltharionLauncher-md5.exe", otherMd5, size, false,
         L"启动器更新失败：下载的安装包与服务器公布的不一致", L"MD5不一致 公布：" + Utf8ToWide(otherMd5), 4},
        {"wrong size", "VeltharionLauncher-size.exe", md5, std::to_string(bytes.size() + 1), false,
         L"启动器更新失败：下载的安装包与服务器公布的不一致", L"大小不一致", 4},
        {"no md5", "VeltharionLauncher-nomd5.exe", "", size, false,
         L"启动器更新失败：服务器未提供安装包的大小和校验值", L"拒绝更新", 0},
        {"file address", "VeltharionLauncher-local.exe", md5, size, true,
         L"启动器更新失败：安装包的下载地址不安全", L"下载器更新地址不安全，已拒绝：file:", 0},
    };
    for (const Row& row : rows) {
        // Rows whose attempts count does not match the requested kind are skipped: 4-attempt rows
        // run only when transferred is true, 0-attempt rows only when it is false.
        if ((row.attempts > 0) != transferred)
            continue;
        SCOPED_TRACE(row.name);
        const std::string path = "/launcher/" + row.file;
        const std::wstring program = TempFolder() + Utf8ToWide(row.file);
        ForgetPackage(program);
        // Both addresses serve the correct bytes, so any refusal comes from the announced MD5 or
        // size, or from the address scheme.
        standin.putFile(path, bytes);
        standin.putFile("/backup" + path, bytes);
        // The file-address row points both the main and the backup URL at the local copy.
        std::string url = row.fileAddress ? localUrl : standin.url("cdn", path);
        std::string backup = row.fileAddress ? localUrl : standin.url("cdn", "/backup" + path);
        // Replaces the version-check answer for this row only. Each row then starts its own
        // launcher run.
        standin.setResponse("api", "POST", kVersionCheckPath, 200,
                            SelfUpdateAnswer(url, backup, row.md5, row.size),
                            {{"Content-Type", "application/json"}});
        LauncherRun run(standin);
        HWND window = StartUntilOffer(run);
        ASSERT_NE(window, nullptr) << "no update offer";
        PressUpdate(window);
        ASSERT_TRUE(WaitForProgressText(window, [&](const std::wstring& text) { return text == row.text; }));
        EXPECT_TRUE(run.WaitForLog(row.logged));
        EXPECT_EQ(PackageAttempts(standin, path).size(), row.attempts);
        CancelAndExpectExit(run, window);
        EXPECT_TRUE(StartRecords(program).empty()) << "the package was started";
        // The local copy must never be started either, even though its bytes match.
        EXPECT_TRUE(StartRecords(local).empty()) << "the local file was started";
        EXPECT_FALSE(FileExists(program)) << "a refused package stays on disk";
    }
    // Cleans up the local copy and its folder once all rows have run.
    DeleteFileW(local.c_str());
    RemoveDirectoryW(runFolder.c_str());
}

TEST_F(LauncherUpdateE2E, PackageThatDoesNotMatchTheAnswerIsNeverStarted) {
    // Runs the wrong-md5 and wrong-size rows, which transfer the package before refusing it.
    ExpectRefusedPackagesNeverStart(true);
}

TEST_F(LauncherUpdateE2E, AnswerWithoutMd5OrWithAFileAddressIsRefusedBeforeAnyTransfer) {
    // Runs the no-md5 and file-address rows, which are refused with no request to the cdn host.
    ExpectRefusedPackagesNeverStart(false);
}

} // namespace
