// The settings dialog opened from a real main window: what it shows for the
// stored settings, what OK saves and applies, the speed limit's clamp, the
// buttons that depend on the launcher's state, the requests it hands back,
// and the sections that follow the list's scrolling.
#include "LauncherWindowFixture.h"

#include "CEditUI.h"
#include "CListUI.h"
#include "COptionUI.h"
#include "CSettingWnd.h"
#include "DialogTestSupport.h"
#include "GameIdentity.h"
#include "PathUtils.h"

#include <string>

using namespace launcher_window_test;
using SkinUI::CCheckBoxUI;
using SkinUI::COptionUI;

namespace {

const wchar_t kUserRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The machine-wide Run key is given through its Wow6432Node path; RunValue and the auto-start test
// read it at exactly this path.
const wchar_t kMachineRun[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";

// The autostart value under a Run key; "<none>" when it is missing, "<no key>"
// when the key cannot be opened.
std::wstring RunValue(HKEY root, const wchar_t* key) {
    HKEY run = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &run) != ERROR_SUCCESS)
        return L"<no key>";
    wchar_t data[1024] = {};
    // One wchar_t is left out of the size, so the zero-filled buffer stays terminated even when
    // the stored value has no terminator of its own.
    DWORD bytes = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    LONG result = RegQueryValueExW(run, kGameCode, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(run);
    if (result != ERROR_SUCCESS)
        return L"<none>";
    // Only REG_SZ is compared as text. Any other type gives "<not text>", so a value of the wrong
    // type never equals the expected path.
    return type == REG_SZ ? std::wstring(data) : L"<not text>";
}

// The value written names a different executable. The "every value set" case still expects the box
// checked, so the mere presence of the value decides autostart.
void SetUserRunValue(bool present) {
    HKEY run = nullptr;
    // ASSERT_EQ inside a void helper only returns from the helper on failure; the calling test
    // goes on.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, kUserRun, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr),
        ERROR_SUCCESS);
    if (present) {
        const wchar_t value[] = L"\"C:\\elsewhere\\launcher.exe\"";
        // sizeof(value) counts the terminating null, so the stored string includes it.
        RegSetValueExW(run, kGameCode, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value));
    } else {
        RegDeleteValueW(run, kGameCode);
    }
    RegCloseKey(run);
}

class SettingsTest : public LauncherWindowTest {
protected:
    // Each test starts with no user Run value and the four stored settings empty, so the dialog
    // has to fill in their defaults.
    void SetUp() override {
        LauncherWindowTest::SetUp();
        SetUserRunValue(false);
        runtime_->auto_start.clear();
        runtime_->start_after_game.clear();
        runtime_->close_type.clear();
        runtime_->speed_limit.clear();
    }

    // Autostart is removed, and close_type and speed_limit are put back to "2" and "0", the same
    // values a first opening stores.
    void TearDown() override {
        CSettingWnd::SetAutoRun(false);
        runtime_->close_type = L"2";
        runtime_->speed_limit = L"0";
        LauncherWindowTest::TearDown();
    }

    // The dialog while it is shown and laid out; null otherwise.
    CSettingWnd* Dialog() {
        // WindowObject maps the handle back to its window object. The dialog counts as ready only
        // once it is visible and btnOk has been placed by layout; until then null keeps the caller
        // waiting.
        HWND handle = wnd_->m_hSettingWnd;
        if (handle == nullptr || !IsWindowVisible(handle))
            return nullptr;
        auto* dialog = dynamic_cast<CSettingWnd*>(WindowObject(handle));
        return dialog != nullptr && dialogtest::IsPlaced(dialog->btnOk) ? dialog : nullptr;
    }

    // Runs the step inside the dialog's modal loop once it is ready; the step
    // must end the dialog. A dialog the step never ends is closed after the
    // ceiling, and the test fails.
    void WhenSettingsOpen(std::function<void(CSettingWnd&)> step) {
        // The start is taken once, outside the callback. GetTickCount differences are unsigned, so
        // the 15000 ms ceiling still holds if the tick count wraps.
        const DWORD start = GetTickCount();
        // Returning false keeps the wait going; returning true ends it, whether the step ran or
        // the ceiling was reached.
        WhenModal([this, step, start] {
            CSettingWnd* dialog = Dialog();
            if (dialog != nullptr) {
                step(*dialog);
                return true;
            }
            if (GetTickCount() - start > 15000) {
                ADD_FAILURE() << "the settings dialog did not open";
                return true;
            }
            return false;
        });
    }

    // Opens the dialog as the settings button does and runs step in it.
    void RunSettings(std::function<void(CSettingWnd&)> step) {
        bool ran = false;
        WhenSettingsOpen([&](CSettingWnd& dialog) {
            ran = true;
            step(dialog);
            // The dialog is closed only if it still exists and the main window still records it,
            // so a step that already ended it is not sent a second close.
            if (IsWindow(dialog.GetHWND()) && wnd_->m_hSettingWnd != nullptr)
                PostMessageW(dialog.GetHWND(), WM_CLOSE, 0, 0);
        });
        // The modal loop runs inside OnSettingBtn, so by the time it returns the step has run and
        // the dialog is gone, which leaves m_hSettingWnd null.
        wnd_->OnSettingBtn();
        EXPECT_TRUE(ran);
        EXPECT_EQ(wnd_->m_hSettingWnd, nullptr);
    }

    // Painted first: the window is read from its own device context.
    static void Shoot(CSettingWnd& dialog, const char* name) {
        // Forces the pending paint first, so the saved image is not taken before the window has
        // drawn.
        UpdateWindow(dialog.GetHWND());
        screenshot::SaveWindow(dialog.GetHWND(), name);
    }

    void Press(CSettingWnd& dialog, SkinUI::CControlUI* button) {
        ASSERT_NE(button, nullptr);
        // SendNotify delivers "click" through the dialog's own notification handling, as a real
        // click would, without any mouse input.
        dialog.GetPaintManager()->SendNotify(button, L"click");
    }

    // Moves the focus into the speed edit with a text and out again, as
    // the player leaves the edit.
    static std::wstring LeaveSpeedEdit(CSettingWnd& dialog, const wchar_t* text) {
        // The limit option is checked first so the edit's text counts. Moving the focus from the
        // edit to btnOk is what clamps the text; for example, "50" becomes "100".
        dialog.cbSpeedVal->SetCheck(true);
        dialog.edSpeedVal->SetText(text);
        dialog.GetPaintManager()->SetFocus(dialog.edSpeedVal);
        dialog.GetPaintManager()->SetFocus(dialog.btnOk);
        return Text(dialog.edSpeedVal);
    }
};

struct ShownCase {
    const char* name;
    // Whether the user Run value exists before the dialog opens.
    bool registry;
    const wchar_t* startAfterGame;
    const wchar_t* closeType;
    const wchar_t* speedLimit;
    // What the dialog shows.
    bool autoStart;
    bool showAfterGame;
    bool minimise;
    bool speedVal;
    const wchar_t* speedText;
    // What the store holds after the opening.
    const wchar_t* storedCloseType;
    const wchar_t* storedSpeedLimit;
};

TEST_F(SettingsTest, OpeningShowsTheStoredSettingsAndFillsEmptyOnes) {
    // In "unknown values", close type "3" stays stored yet shows the quit option, and a limit of
    // "0" shows no limit with an empty edit. Only empty values are replaced by defaults.
    const ShownCase cases[] = {
        {"empty section", false, L"", L"", L"", false, true, false, false, L"", L"2", L"0"},
        {"every value set", true, L"false", L"1", L"2048", true, false, true, true, L"2048", L"1", L"2048"},
        {"unknown values", false, L"yes", L"3", L"0", false, false, false, false, L"", L"3", L"0"},
    };
    Open();
    for (const ShownCase& row : cases) {
        SCOPED_TRACE(row.name);
        SetUserRunValue(row.registry);
        // auto_start is set to the opposite of the registry state, so the row can show that the
        // registry wins.
        runtime_->auto_start = row.registry ? L"false" : L"true";
        runtime_->start_after_game = row.startAfterGame;
        runtime_->close_type = row.closeType;
        runtime_->speed_limit = row.speedLimit;
        RunSettings([&](CSettingWnd& dialog) {
            EXPECT_EQ(dialog.cbAutoStart->IsSelected(), row.autoStart);
            EXPECT_EQ(dialog.showAfterGame->IsSelected(), row.showAfterGame);
            EXPECT_EQ(dialog.cbMinimizeSys->IsSelected(), row.minimise);
            EXPECT_EQ(dialog.cbQuitLauncher->IsSelected(), !row.minimise);
            EXPECT_EQ(dialog.cbSpeedVal->IsSelected(), row.speedVal);
            EXPECT_EQ(dialog.cbSpeedNon->IsSelected(), !row.speedVal);
            EXPECT_EQ(Text(dialog.edSpeedVal), row.speedText);
            // Every opening starts on the general section.
            EXPECT_TRUE(dialog.selGeneral->IsSelected());
            Press(dialog, dialog.btnCancel);
        });
        // The registry decides autostart; empty values got their defaults;
        // start_after_game stays as it was.
        EXPECT_EQ(runtime_->auto_start, row.registry ? L"true" : L"false");
        EXPECT_EQ(runtime_->start_after_game, row.startAfterGame);
        EXPECT_EQ(runtime_->close_type, row.storedCloseType);
        EXPECT_EQ(runtime_->speed_limit, row.storedSpeedLimit);
    }
}

TEST_F(SettingsTest, OkAfterAFirstOpeningSavesTheDefaultsAndReportsThem) {
    Open();
    std::wstring shownLauncher, shownGame;
    // The stored installed version is cleared, so the game line reports none installed next to the
    // newest version 1.0.1.
    wnd_->m_strLauncherVersion = L"3.0.16.0";
    wnd_->m_packageInfo.game_version = "1.0.1";
    runtime_->gameversion.clear();
    RunSettings([&](CSettingWnd& dialog) {
        shownLauncher = Text(dialog.launcher_version);
        shownGame = Text(dialog.game_version);
        Press(dialog, dialog.btnOk);
    });
    EXPECT_EQ(shownLauncher, L"当前版本：3.0.16.0");
    EXPECT_EQ(shownGame, L"当前版本：无  最新版本：1.0.1");

    // A freshly constructed runtime is expected to hold what OK saved, so the values are checked
    // as stored and not only in runtime_.
    CGameCilentRuntime saved;
    EXPECT_EQ(saved.start_after_game, L"true");
    EXPECT_EQ(saved.close_type, L"2");
    EXPECT_EQ(saved.speed_limit, L"0");
    EXPECT_EQ(saved.auto_start, L"false");
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER, kUserRun), L"<none>");

    // Exactly one confirm event is expected. With the defaults, close type "2" reports
    // close_setting 0, and start_after_game "true" reports is_quitGame_pop 1.
    std::vector<Json::Value> events = process_->Events("launcher_settingNew.setting_confirm.click");
    ASSERT_EQ(events.size(), 1u);
    const Json::Value& extensions = events[0]["extensions"];
    EXPECT_EQ(extensions["is_auto_run"].asInt(), 0);
    EXPECT_EQ(extensions["is_quitGame_pop"].asInt(), 1);
    EXPECT_EQ(extensions["close_setting"].asInt(), 0);
    // isBool is checked first because asBool alone would also accept a number.
    EXPECT_TRUE(extensions["is_download_speedLimit"].isBool());
    EXPECT_FALSE(extensions["is_download_speedLimit"].asBool());
    EXPECT_EQ(extensions["speedLimit_value"].asInt(), 0);
    EXPECT_GE(extensions["cost"].asInt64(), 0);
}

struct SpeedCase {
    const wchar_t* typed;
    const wchar_t* shown;
    const wchar_t* saved;
};

TEST_F(SettingsTest, SpeedTextIsClampedOnLeavingTheEditAndTheSavedLimitReachesTheDownloads) {
    // A typed value below 100, 0 included, rises to 100; one above 10240 falls to 10240. An empty
    // edit stays empty and saves "0".
    const SpeedCase cases[] = {
        {L"50", L"100", L"100"}, {L"99999", L"10240", L"10240"},
        {L"0", L"100", L"100"},  {L"2048", L"2048", L"2048"},
        {L"", L"", L"0"},
    };
    Open();
    // A downloader is attached so the applied limit can be read back from it. The window keeps
    // kilobytes and the downloader bytes: 2048 becomes 2097152.
    wnd_->m_pMultiDownloader = std::make_shared<CMultiDownloader>();
    for (const SpeedCase& row : cases) {
        SCOPED_TRACE(testing::Message() << "typed \"" << WideToUtf8(row.typed) << "\"");
        std::wstring shown = L"<not run>";
        RunSettings([&](CSettingWnd& dialog) {
            shown = LeaveSpeedEdit(dialog, row.typed);
            Press(dialog, dialog.btnOk);
        });
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(runtime_->speed_limit, row.saved);
        // For the empty row the saved "0" gives a limit of 0 in both places.
        const int64_t limit = _wtoi(row.saved);
        EXPECT_EQ(wnd_->m_llSpeedLimitKB.load(), limit);
        EXPECT_EQ(wnd_->m_pMultiDownloader->speedLimit(), limit * 1024);
    }
    // A limit edited into the file by hand is clamped as the dialog would.
    runtime_->speed_limit = L"20";
    // HandleSettingConfig applies the stored value without the dialog; "20" lies below the floor,
    // so 100 is applied.
    wnd_->HandleSettingConfig();
    EXPECT_EQ(wnd_->m_llSpeedLimitKB.load(), 100);
    wnd_->m_pMultiDownloader.reset();
}

TEST_F(SettingsTest, OkWritesTheQuotedLauncherPathUnderBothRunKeysAndUncheckedDeletesThem) {
    Open();
    // Both Run keys must hold the launcher's own path wrapped in double quotes.
    const std::wstring quoted = L"\"" + GetExePath() + L"\"";
    // Checking first and then unchecking shows that the values written by the first pass are
    // deleted by the second.
    for (bool enable : {true, false}) {
        SCOPED_TRACE(enable ? "checked" : "unchecked");
        RunSettings([&](CSettingWnd& dialog) {
            dialog.cbAutoStart->SetCheck(enable);
            Press(dialog, dialog.btnOk);
        });
        EXPECT_EQ(runtime_->auto_start, enable ? L"true" : L"false");
        EXPECT_EQ(RunValue(HKEY_CURRENT_USER, kUserRun), enable ? quoted : L"<none>");
        // The machine key needs the rights to write it; Wine's prefix gives them.
        EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE, kMachineRun), enable ? quoted : L"<none>");
        std::vector<Json::Value> events = process_->Events("launcher_settingNew.setting_confirm.click");
        ASSERT_FALSE(events.empty());
        // back() reads the newest confirm event, the one from this pass.
        EXPECT_EQ(events.back()["extensions"]["is_auto_run"].asInt(), enable ? 1 : 0);
        process_->Mark();
    }
}

struct ButtonCase {
    const char* name;
    bool idle;
    bool gameRunning;
    const wchar_t* installed;
    bool upgrade;
    bool repair;
};

TEST_F(SettingsTest, VersionCheckAndRepairAreOfferedOnlyWhenIdleWithTheGameClosed) {
    // Version check needs idle with the game closed; repair also needs the installed version to
    // equal the newest, 1.0.1.
    const ButtonCase cases[] = {
        {"idle, latest installed", true, false, L"1.0.1", true, true},
        {"idle, older installed", true, false, L"1.0.0", true, false},
        {"download under way", false, false, L"1.0.1", false, false},
        {"game running", true, true, L"1.0.1", false, false},
    };
    Open();
    // A temporary game folder with a logs subfolder, so the game log button finds an existing
    // folder.
    const std::wstring folder = TempName(L"vt_settings_");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring logs = folder + L"\\logs";
    ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
    const std::wstring exe = GetExePath();
    const std::wstring exeName = exe.substr(exe.find_last_of(L'\\') + 1);
    wnd_->m_packageInfo.game_version = "1.0.1";
    for (const ButtonCase& row : cases) {
        SCOPED_TRACE(row.name);
        // This test program stands in for the running game.
        runtime_->gamesavepath = row.gameRunning ? GetExeDir() : folder + L"\\";
        wnd_->m_packageInfo.game_exe = WideToUtf8(exeName);
        runtime_->gameversion = row.installed;
        {
            // gameLogPath is written under gameLogMutex, the lock that guards it.
            std::lock_guard<std::mutex> lock(runtime_->gameLogMutex);
            runtime_->gameLogPath = "logs";
        }
        // A switch of 1 together with the "logs" path gives GetGameLogDir the logs folder created
        // above.
        runtime_->gameLogSwitch = 1;
        InterlockedExchange(&wnd_->m_bIdle, row.idle ? 1 : 0);
        RunSettings([&](CSettingWnd& dialog) {
            EXPECT_EQ(dialog.btnUpgradeGame->IsEnabled(), row.upgrade);
            EXPECT_EQ(dialog.btnRepairGame->IsEnabled(), row.repair);
            EXPECT_EQ(Text(dialog.lbGameFolder), runtime_->gamesavepath);
            if (!row.gameRunning) {
                EXPECT_TRUE(dialog.btnOpenGameLogDir->IsEnabled()) << "the game's log folder exists";
            }
            Press(dialog, dialog.btnCancel);
        });
    }
    // Without its log folder the game's log button is off.
    RemoveDirectoryW(logs.c_str());
    runtime_->gamesavepath = folder + L"\\";
    // RemoveDirectoryW fails quietly on a folder that is not empty, so this part runs only when
    // the log folder is really gone.
    if (!DirectoryExists(runtime_->GetGameLogDir())) {
        RunSettings([&](CSettingWnd& dialog) {
            EXPECT_FALSE(dialog.btnOpenGameLogDir->IsEnabled());
            Press(dialog, dialog.btnCancel);
        });
    }
    runtime_->gamesavepath.clear();
    runtime_->gameLogSwitch = 0;
    RemoveDirectoryW(folder.c_str());
}

struct RequestCase {
    const wchar_t* button;
    UINT posted;
    UINT notPosted;
    const char* event;
};

// Opened through a click on the real settings button; the request is posted
// once the dialog is gone, and nothing edited is saved.
TEST_F(SettingsTest, VersionCheckAndRepairCloseTheDialogUnsavedAndPostTheirRequest) {
    // Each row pairs the request its button must post with the other request, which must not be
    // posted.
    const RequestCase cases[] = {
        {L"btnUpgradeGame", WM_LAUNCHER_RECHECK, WM_LAUNCHER_REPAIR, "launcher_settingNew.game_update.click"},
        {L"btnRepairGame", WM_LAUNCHER_REPAIR, WM_LAUNCHER_RECHECK,
         "launcher_settingNew.gameResource_repair.click"},
    };
    Open();
    for (const RequestCase& row : cases) {
        SCOPED_TRACE(WideToUtf8(row.button));
        InterlockedExchange(&wnd_->m_bIdle, 1);
        wnd_->m_packageInfo.game_version = "1.0.1";
        wnd_->m_packageInfo.game_exe = "Veltharion.exe";
        runtime_->gameversion = L"1.0.1";
        posted_.clear();
        // The count of finished version checks is taken before the click, so the wait below can
        // see it rise.
        const size_t checks = CheckResults();
        bool pluginShown = false;
        WhenSettingsOpen([&](CSettingWnd& dialog) {
            pluginShown = wnd_->m_pPluginWnd->IsVisible();
            // The change to minimise is never saved: close_type is expected to stay "2".
            dialog.cbMinimizeSys->SetCheck(true);
            SkinUI::CControlUI* button = dialog.GetPaintManager()->FindControl(row.button);
            dialog.GetPaintManager()->SendNotify(button, L"click");
        });
        // The step was registered first because the modal loop starts inside this click and only
        // returns once the dialog has ended.
        ClickControl(wnd_->m_pBtnSetting);
        // Pumps messages until the row's request appears among those posted to the main window.
        ASSERT_TRUE(Pump([&] { return std::count(posted_.begin(), posted_.end(), row.posted) > 0; }));
        EXPECT_TRUE(pluginShown);
        // The plugin window is shown while the dialog is open and hidden once it has gone.
        EXPECT_FALSE(wnd_->m_pPluginWnd->IsVisible());
        EXPECT_EQ(wnd_->m_hSettingWnd, nullptr);
        EXPECT_EQ(runtime_->close_type, L"2");
        EXPECT_EQ(std::count(posted_.begin(), posted_.end(), row.notPosted), 0);
        std::vector<Json::Value> events = process_->Events(row.event);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0]["extensions"]["cost"].isIntegral());
        EXPECT_TRUE(process_->Events("launcher_settingNew.setting_confirm.click").empty());
        if (row.posted == WM_LAUNCHER_RECHECK) {
            // The re-check's version check is over before the next row.
            ASSERT_TRUE(Pump([&] { return CheckResults() > checks; }));
        }
        process_->Mark();
    }
}

struct OpenerCase {
    const char* name;
    // A pointer to member, so one table drives five buttons through dialog.*row.button.
    SkinUI::CButtonUI* CSettingWnd::*button;
    const char* event;
    // The event's one extension besides "cost" (null: none) and its value.
    const char* key;
    std::string value;
    std::wstring logged;
};

// The three folder buttons and the two agreement links: each opens its
// target (logged; the test build starts no program) and reports its click,
// and the dialog stays open.
TEST_F(SettingsTest, FolderAndAgreementButtonsOpenTheirTargetAndReportTheirClick) {
    Open();
    const std::wstring game = TempName(L"vt_settings_open_") + L"\\";
    ASSERT_TRUE(CreateDirectoryTree(game));
    runtime_->gamesavepath = game;
    const std::wstring gameLogs = runtime_->GetGameLogDir();
    ASSERT_TRUE(CreateDirectoryTree(gameLogs));
    SetEnvironmentVariableW(L"VELTHARION_TEST_NO_BROWSER", L"1");
    // These two entries are the agreement addresses each link is expected to log.
    wnd_->m_extraInfo.texts[5] = "https://agreements.example/user-terms";
    wnd_->m_extraInfo.texts[6] = "https://agreements.example/privacy";
    const OpenerCase cases[] = {
        {"install folder", &CSettingWnd::btnFindLocalGame, "launcher_settingNew.open_install_dir.click",
         nullptr, "", L"打开游戏安装路径：" + game},
        {"launcher log", &CSettingWnd::btnOpenLogDir, "launcher_settingNew.export_downloaderLog.click",
         nullptr, "", L"打开下载器日志路径：" + GetExeDir() + L"LauncherLog\\"},
        {"game log", &CSettingWnd::btnOpenGameLogDir, "launcher_settingNew.export_gameLog.click", "path",
         WideToUtf8(gameLogs), L"打开游戏日志路径：" + gameLogs},
        {"user terms", &CSettingWnd::btnUserAgreement, "launcher_settingNew.agreement.click",
         "agreement_type", "user_terms", L"点击用户协议: https://agreements.example/user-terms"},
        {"privacy", &CSettingWnd::btnPrivacyTerms, "launcher_settingNew.agreement.click", "agreement_type",
         "privacy", L"点击隐私政策: https://agreements.example/privacy"},
    };
    // Log line counts are taken before any press, so each press must add exactly one line.
    std::vector<int> loggedBefore;
    for (const OpenerCase& row : cases)
        loggedBefore.push_back(CountLogLines(row.logged));
    bool stayedOpen = true;
    RunSettings([&](CSettingWnd& dialog) {
        for (const OpenerCase& row : cases) {
            SCOPED_TRACE(row.name);
            EXPECT_TRUE((dialog.*row.button)->IsEnabled());
            Press(dialog, dialog.*row.button);
            // Stays true only if the dialog is still visible after every press.
            stayedOpen = stayedOpen && IsWindowVisible(dialog.GetHWND());
        }
    });
    // A null value removes the variable again once the dialog has closed.
    SetEnvironmentVariableW(L"VELTHARION_TEST_NO_BROWSER", nullptr);
    EXPECT_TRUE(stayedOpen);

    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const OpenerCase& row = cases[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CountLogLines(row.logged), loggedBefore[i] + 1);
        bool found = false;
        for (const Json::Value& event : process_->Events(row.event)) {
            const Json::Value& extensions = event["extensions"];
            // Both agreement rows share one event name, so events whose agreement_type differs
            // from the row's value are skipped.
            if (row.key != nullptr && extensions[row.key].asString() != row.value)
                continue;
            EXPECT_FALSE(found) << "reported twice";
            found = true;
            EXPECT_EQ(event["page_name"].asString(), "launcher_settingNew");
            // Two extensions when the row names a key (that key plus "cost"); one ("cost")
            // otherwise.
            EXPECT_EQ(extensions.size(), row.key != nullptr ? 2u : 1u) << WriteJsonCompact(extensions);
            EXPECT_TRUE(extensions["cost"].isIntegral());
        }
        EXPECT_TRUE(found);
    }
    runtime_->gamesavepath.clear();
    RemoveDirectoryW(gameLogs.c_str());
    RemoveDirectoryW(game.c_str());
}

TEST_F(SettingsTest, AShutDownWhileTheDialogIsOpenClosesItUnsavedThenTheMainWindow) {
    Open();
    HWND dialogWindow = nullptr;
    WhenSettingsOpen([&](CSettingWnd& dialog) {
        dialogWindow = dialog.GetHWND();
        dialog.cbMinimizeSys->SetCheck(true);
        // WM_CLOSE is posted to the main window from inside the dialog's modal loop, while the
        // dialog is still open.
        PostMessageW(window_, WM_CLOSE, 0, 0);
    });
    // A CBT hook on this thread records destroyed windows in order into g_destroyed. It is
    // installed before the click so that both destructions are recorded.
    HHOOK hook = SetWindowsHookExW(WH_CBT, RecordDestroy, nullptr, GetCurrentThreadId());
    g_destroyed.clear();
    ClickControl(wnd_->m_pBtnSetting);
    const bool gone = WindowGone();
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(gone);
    ASSERT_NE(dialogWindow, nullptr);
    const auto dialogAt = std::find(g_destroyed.begin(), g_destroyed.end(), dialogWindow);
    const auto mainAt = std::find(g_destroyed.begin(), g_destroyed.end(), window_);
    ASSERT_NE(dialogAt, g_destroyed.end());
    ASSERT_NE(mainAt, g_destroyed.end());
    // The iterators compare positions in the recorded order, so the dialog must be destroyed
    // first.
    EXPECT_LT(dialogAt, mainAt) << "the dialog ends before the main window";
    // The checked minimise option was not saved, and no confirm was reported.
    EXPECT_EQ(runtime_->close_type, L"2");
    EXPECT_TRUE(process_->Events("launcher_settingNew.setting_confirm.click").empty());
}

TEST_F(SettingsTest, SectionOptionsAndTheListScrollFollowEachOther) {
    Open();
    int general = 0, resource = 0;
    std::vector<std::pair<int, std::wstring>> selectedAt;
    int afterVersion = -1, afterGeneral = -1, afterOther = -1;
    std::wstring speedAfterScroll;
    int speedGap = -1;
    RunSettings([&](CSettingWnd& dialog) {
        SkinUI::CListUI* list = dialog.liSetting;
        general = dialog.elGeneral->GetHeight();
        resource = dialog.elResource->GetHeight();
        // The selected option switches at 365, the general section's height, and again at 465.
        // Positions on either side of each switch are probed.
        for (int y : {0, 364, 365, 400, 464, 465, 470, 515}) {
            list->SetScrollPos(SIZE{0, y});
            std::wstring shown;
            for (COptionUI* option : {dialog.selGeneral, dialog.selResource, dialog.selVersion}) {
                if (option->IsSelected())
                    shown += option->GetName().GetData();
            }
            // Records the list's actual position rather than y, so any scroll the list clamped
            // shows up in the comparison.
            selectedAt.emplace_back(list->GetScrollPos().cy, shown);
        }
        dialog.selGeneral->Select(true);
        // General is selected first so that selecting version is a real change. It scrolls to 515,
        // the general height plus the resource height.
        dialog.selVersion->Select(true);
        afterVersion = list->GetScrollPos().cy;
        Shoot(dialog, "settings_version_page");
        dialog.selResource->Select(true);
        Shoot(dialog, "settings_resource_page");
        dialog.selGeneral->Select(true);
        afterGeneral = list->GetScrollPos().cy;
        list->SetScrollPos(SIZE{0, 200});
        // A "selectchanged" of another control finds no scrolling entry.
        dialog.GetPaintManager()->SendNotify(dialog.cbAutoStart, L"selectchanged");
        afterOther = list->GetScrollPos().cy;
        // Scrolling takes the focus off the speed edit, which clamps it.
        list->SetScrollPos(SIZE{0, 0});
        Shoot(dialog, "settings_general_page");
        // The gap between the option's right edge and the edit's left edge; 8 is expected.
        speedGap = dialog.edSpeedVal->GetPos().left - dialog.cbSpeedVal->GetPos().right;
        dialog.cbSpeedVal->SetCheck(true);
        dialog.edSpeedVal->SetText(L"50");
        dialog.GetPaintManager()->SetFocus(dialog.edSpeedVal);
        // Scrolling while the edit holds "50" and the focus clamps the text to "100".
        list->SetScrollPos(SIZE{0, 10});
        speedAfterScroll = Text(dialog.edSpeedVal);
        Press(dialog, dialog.btnCancel);
    });
    EXPECT_EQ(general, 365);
    EXPECT_EQ(resource, 150);
    const std::vector<std::pair<int, std::wstring>> expected = {
        {0, L"selGeneral"},    {364, L"selGeneral"}, {365, L"selResource"}, {400, L"selResource"},
        {464, L"selResource"}, {465, L"selVersion"}, {470, L"selVersion"},  {515, L"selVersion"},
    };
    EXPECT_EQ(selectedAt, expected);
    EXPECT_EQ(afterVersion, general + resource);
    EXPECT_EQ(afterGeneral, 0);
    EXPECT_EQ(afterOther, 200);
    EXPECT_EQ(speedAfterScroll, L"100");
    EXPECT_EQ(speedGap, 8) << "the speed edit stands beside its option";
}

} // namespace
