// The main window as the launcher runs it: a real native window built from
// the skin linked into this program, driven by the messages, timers and
// clicks that reach it, with its telemetry sent to a stand-in collector.
#include "CreateRefusingClass.h"
#include "HeapCheck.h"
#include "LauncherWindowFixture.h"
#include "WindowPixels.h"

using namespace launcher_window_test;

namespace {

// The rows sit on each unit border. 1048576 bytes per second still reads 1024.00Kb/s, and one byte
// more turns into 1.00Mb/s; 1024 stays in bytes while 1025 becomes 1.00Kb/s. Times below 90000
// seconds (25 hours) read as hours, minutes and seconds, so 89999 gives 24:59:59 and 86400 gives
// 24:00:00. At 90000 and above the fixed day text is shown instead.
TEST_F(LauncherWindowTest, DownloadProgressShowsPercentSpeedAndTimeAtTheUnitBorders) {
    Open();
    struct Row {
        double speed;
        double secondsLeft;
        int percent;
        const wchar_t* speedText;
        const wchar_t* timeText;
    } rows[] = {
        {1048576, 0, 10, L"1024.00Kb/s", L"00:00:00"},   {1048577, 89999, 20, L"1.00Mb/s", L"24:59:59"},
        {1024, 90000, 30, L"1024.00b/s", L"1天以上"},    {1025, 3661, 40, L"1.00Kb/s", L"01:01:01"},
        {1536, 86400, 99, L"1.50Kb/s", L"24:00:00"},     {0, 59, 0, L"0.00b/s", L"00:00:59"},
        {5242880, 360000, 100, L"5.00Mb/s", L"1天以上"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speedText);
        // Speed and remaining time are read from the downloader when the message is handled, so
        // they are set before it is sent; only the percent travels in wParam.
        wnd_->m_downloader.speed = row.speed;
        wnd_->m_downloader.remainingSeconds = row.secondsLeft;
        // SendMessageW runs the handler before it returns, so the labels can be checked at once
        // without pumping.
        SendMessageW(window_, WM_LAUNCHER_DOWNLOAD_PROGRESS, row.percent, 0);
        EXPECT_EQ(Text(wnd_->m_pLabelSpeed), row.speedText);
        EXPECT_EQ(Text(wnd_->m_pLabelTime), row.timeText);
        // The percent label is the wParam followed by a percent sign (20 gives "20%"), and the bar
        // takes the same value, 0 and 100 included.
        EXPECT_EQ(Text(wnd_->m_pLabelPercent), FormatWide(L"%d%%", row.percent));
        EXPECT_EQ(wnd_->m_pDownProgress->GetValue(), row.percent);
    }
}

// Unlike the package download, the repair hands its speed (bytes in wParam) and time (seconds in
// lParam) in the message itself and writes upper-case units. 7322 seconds is 2 h 2 min 2 s, hence
// 02:02:02.
TEST_F(LauncherWindowTest, RepairSpeedUsesUpperCaseBytesAndIgnoresNegativeTime) {
    Open();
    struct Row {
        LONG_PTR bytes;
        LONG_PTR seconds;
        const wchar_t* speedText;
        const wchar_t* timeText;
    } rows[] = {
        {1048576, 89999, L"1024.00KB/s", L"24:59:59"},
        {1048577, 90000, L"1.00MB/s", L"1天以上"},
        {1024, 0, L"1024.00B/s", L"00:00:00"},
        {1025, 7322, L"1.00KB/s", L"02:02:02"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speedText);
        // The byte count goes through WPARAM, so it is cast from the row's LONG_PTR; the seconds
        // fit LPARAM as they are.
        SendMessageW(window_, WM_LAUNCHER_REPAIR_SPEED, static_cast<WPARAM>(row.bytes), row.seconds);
        EXPECT_EQ(Text(wnd_->m_pLabelSpeed), row.speedText);
        EXPECT_EQ(Text(wnd_->m_pLabelTime), row.timeText);
    }
    // Handled, 2048 bytes would read 2.00KB/s. Both labels instead keep the last row's 1.00KB/s
    // and 02:02:02, so a negative time drops the whole message, speed included.
    SendMessageW(window_, WM_LAUNCHER_REPAIR_SPEED, 2048, -1);
    EXPECT_EQ(Text(wnd_->m_pLabelSpeed), L"1.00KB/s");
    EXPECT_EQ(Text(wnd_->m_pLabelTime), L"02:02:02");
}

// The overall value is (finished × 100 + percent) / packages, capped at 100. Two packages with one
// finished and 50 give (100 + 50) / 2 = 75; 150 gives 125, shown as 100; three packages, none
// finished, at 99 give 33, the division truncating.
TEST_F(LauncherWindowTest, UncompressPercentCountsFinishedPackagesAndStopsAtOneHundred) {
    Open();
    struct Row {
        int packages;
        int finished;
        int percent;
        int overall;
    } rows[] = {{1, 0, 0, 0},     {1, 0, 57, 57},   {2, 1, 50, 75},
                {2, 1, 150, 100}, {1, 1, 100, 100}, {3, 0, 99, 33}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.packages << " " << row.finished << " " << row.percent);
        // Package count and finished count are window fields, set directly; only the current
        // package's percent travels in wParam.
        wnd_->m_nPackageCount = row.packages;
        wnd_->m_nUncompressedCount = row.finished;
        SendMessageW(window_, WM_LAUNCHER_UNZIP_PROGRESS, row.percent, 0);
        EXPECT_EQ(wnd_->m_pUncompressProgress->GetValue(), row.overall);
        // The label shows the same capped overall value as the bar, not the raw wParam.
        EXPECT_EQ(Text(wnd_->m_pLabelUncompress), FormatWide(L"正在解压  %d%%", row.overall));
    }
}

// The list holds 100 empty entries only for their number, which becomes the denominator of the
// count label.
TEST_F(LauncherWindowTest, RepairCountRunsToOneHundredAndOnlyTheLastFillsTheProgress) {
    Open();
    wnd_->m_listRepairFiles.resize(100);
    wnd_->m_pDownProgress->SetValue(0);
    // The count is taken only while a repair is marked running, so the flag is set by hand here.
    wnd_->m_bRepairRunning = true;
    // A count of another repair run is not this one's.
    SendMessageW(window_, WM_LAUNCHER_REPAIR_ITEM_DONE, wnd_->m_nRepairRun + 1, 0);
    EXPECT_EQ(wnd_->m_nRepairDoneCount, 0);
    // This wParam matches the window's own run id, so it counts: the label reads 1 of 100, ending
    // in a space.
    SendMessageW(window_, WM_LAUNCHER_REPAIR_ITEM_DONE, wnd_->m_nRepairRun, 0);
    EXPECT_EQ(Text(wnd_->m_pLabelRepairNum), L"1 / 100 ");
    // The remaining messages carry 0 in wParam and are still counted, bringing the label to 99 of
    // 100.
    for (int done = 2; done < 100; ++done)
        SendMessageW(window_, WM_LAUNCHER_REPAIR_ITEM_DONE, 0, 0);
    EXPECT_EQ(Text(wnd_->m_pLabelRepairNum), L"99 / 100 ");
    // Counts 1 to 99 leave the download bar where it was set, at 0.
    EXPECT_EQ(wnd_->m_pDownProgress->GetValue(), 0);
    // Only the hundredth and last count fills the bar, to 100.
    SendMessageW(window_, WM_LAUNCHER_REPAIR_ITEM_DONE, 0, 0);
    EXPECT_EQ(Text(wnd_->m_pLabelRepairNum), L"100 / 100 ");
    EXPECT_EQ(wnd_->m_pDownProgress->GetValue(), 100);

    // The scan label starts with m_strRepairStepText, set here directly, and goes on with checked
    // and total.
    wnd_->m_strRepairStepText = L"检查文件资源中";
    // 7 of 20 gives 35 percent on the extraction bar, which the scan uses for its own progress.
    SendMessageW(window_, WM_LAUNCHER_REPAIR_SCAN_PROGRESS, 7, 20);
    EXPECT_EQ(Text(wnd_->m_pLabelRepairGame), L"检查文件资源中 7 / 20 ");
    EXPECT_EQ(wnd_->m_pUncompressProgress->GetValue(), 35);
    // A list with no entry left is all checked.
    SendMessageW(window_, WM_LAUNCHER_REPAIR_SCAN_PROGRESS, 0, 0);
    EXPECT_EQ(Text(wnd_->m_pLabelRepairGame), L"检查文件资源中 0 / 0 ");
    EXPECT_EQ(wnd_->m_pUncompressProgress->GetValue(), 100);
    // PostOwnedText hands the heap string over with the post, and the window reads it only when
    // the message is pumped, so the check waits in Pump rather than testing at once.
    CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_REPAIR_SIZE_TEXT,
                                    new std::wstring(L"12.5MB / 80.0MB"));
    ASSERT_TRUE(Pump([this] { return Text(wnd_->m_pLabelRepairSize) == L"12.5MB / 80.0MB"; }));
    // The repair's own percent sets both the percent label and the download bar.
    SendMessageW(window_, WM_LAUNCHER_REPAIR_PROGRESS, 42, 0);
    EXPECT_EQ(Text(wnd_->m_pLabelPercent), L"42%");
    EXPECT_EQ(wnd_->m_pDownProgress->GetValue(), 42);
}

TEST_F(LauncherWindowTest, StepDotsCycleThroughThreeDotsOneAndTwo) {
    Open();
    // The label starts with two dots, and the running timer goes on from
    // wherever it is: three ticks show each form once, in this order.
    const std::wstring base = wnd_->m_strStepText;
    ASSERT_FALSE(base.empty());
    const std::wstring forms[] = {base + L"...", base + L".", base + L".."};
    // The first tick is used only to learn where the cycle stands, since the running timer may
    // have ticked already.
    SendMessageW(window_, WM_TIMER, TIMER_STEP_DOTS, 0);
    std::wstring first = Text(wnd_->m_pLabelCompareMd5);
    int start = -1;
    for (int i = 0; i < 3; ++i) {
        if (forms[i] == first)
            start = i;
    }
    // A label matching none of the three forms fails here, printing what was shown.
    ASSERT_NE(start, -1) << WideToUtf8(first);
    // Each later tick moves one step and wraps round: a start at index 2 is followed by forms 0, 1
    // and 2.
    for (int tick = 1; tick <= 3; ++tick) {
        SendMessageW(window_, WM_TIMER, TIMER_STEP_DOTS, 0);
        EXPECT_EQ(Text(wnd_->m_pLabelCompareMd5), forms[(start + tick) % 3]);
    }
}

// Each action button is tried in turn, and a null choice last, which must leave every button
// hidden.
TEST_F(LauncherWindowTest, ExactlyOneActionButtonIsVisible) {
    Open();
    std::vector<CControlUI*> buttons = ActionButtons();
    std::vector<CControlUI*> choices = buttons;
    choices.push_back(nullptr);
    for (CControlUI* choice : choices) {
        SCOPED_TRACE(choice ? WideToUtf8(choice->GetName().GetData()) : std::string("null"));
        // ShowActionButton must hide every other button, whatever the previous call made visible.
        wnd_->ShowActionButton(choice);
        for (CControlUI* button : buttons)
            EXPECT_EQ(button->IsVisible(), button == choice) << WideToUtf8(button->GetName().GetData());
    }
}

// The table maps close_type to the close button: "" and "2" end the window, "1" and "22" hide it
// to the tray.
TEST_F(LauncherWindowTest, CloseButtonHidesToTheTrayOrEndsAsCloseTypeSays) {
    struct Row {
        const wchar_t* closeType;
        bool hides;
    } rows[] = {{L"", false}, {L"1", true}, {L"2", false}, {L"22", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(std::wstring(L"close_type=") + row.closeType));
        // close_type is read when the window opens, so each row sets it before opening a fresh
        // window.
        runtime_->close_type = row.closeType;
        quitSeen_ = false;
        Open();
        ClickControl(wnd_->m_pBtnClose);
        if (row.hides) {
            // A hidden window stays alive with its tray icon added; it is destroyed here so that
            // WindowGone holds for every row.
            EXPECT_TRUE(Pump([this] { return !IsWindowVisible(window_); }));
            EXPECT_TRUE(IsWindow(window_));
            EXPECT_TRUE(wnd_->m_trayIcon.IsAdded());
            DestroyWindow(window_);
        }
        EXPECT_TRUE(WindowGone());
    }
}

// None of these inputs may close, move, hide or maximise the window.
TEST_F(LauncherWindowTest, EscapeReturnAndCaptionDoubleClickChangeNothing) {
    Open();
    RECT before = {};
    GetWindowRect(window_, &before);
    PostMessageW(window_, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(window_, WM_KEYDOWN, VK_RETURN, 0);
    // The double-click lands 300 pixels right and 20 down from the window's corner, inside the
    // caption the hit test code names.
    PostMessageW(window_, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(before.left + 300, before.top + 20));
    // A marker posted last: posted messages are handled in order, so once it shows in posted_ the
    // three inputs before it have been handled too.
    PostMessageW(window_, WM_APP + 99, 0, 0);
    ASSERT_TRUE(Pump([this] { return !posted_.empty() && posted_.back() == WM_APP + 99; }));
    RECT after = {};
    GetWindowRect(window_, &after);
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_FALSE(IsZoomed(window_));
    // Equal rectangles mean the window neither moved nor changed its size.
    EXPECT_TRUE(EqualRect(&before, &after));
}

// The window is both minimised and hidden, so the left click must show it and restore it.
TEST_F(LauncherWindowTest, TrayNotifyLeftUpShowsAndRestores) {
    Open();
    ShowWindow(window_, SW_MINIMIZE);
    ShowWindow(window_, SW_HIDE);
    SendMessageW(window_, WM_LAUNCHER_TRAY_NOTIFY, IDI_LAUNCHER, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_FALSE(IsIconic(window_));

    ShowWindow(window_, SW_HIDE);
    // Any other mouse notice, here a move, leaves the window hidden.
    SendMessageW(window_, WM_LAUNCHER_TRAY_NOTIFY, IDI_LAUNCHER, WM_MOUSEMOVE);
    EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(LauncherWindowTest, TrayNotifyRightUpOpensTheTrayMenu) {
    Open();
    // The menu opens a moment later, so it is looked for by its window text while pumping.
    SendMessageW(window_, WM_LAUNCHER_TRAY_NOTIFY, IDI_LAUNCHER, WM_RBUTTONUP);
    HWND menu = nullptr;
    ASSERT_TRUE(Pump([&] {
        menu = FindWindowExW(nullptr, nullptr, nullptr, L"托盘菜单");
        return menu != nullptr && IsWindowVisible(menu);
    }));
    // The menu is owned by the main window.
    EXPECT_EQ(GetWindow(menu, GW_OWNER), window_);
    RECT rect = {};
    GetWindowRect(menu, &rect);
    // Its size is fixed at 100 by 60 pixels, whatever the screen.
    EXPECT_EQ(rect.right - rect.left, 100);
    EXPECT_EQ(rect.bottom - rect.top, 60);
    PostMessageW(menu, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Pump([&] { return !IsWindow(menu); }));
}

// A tray menu refused at WM_CREATE ends inside CreateWindowExW, its final
// message before Create returns: the menu is freed once, and the next right
// click opens one.
TEST_F(LauncherWindowTest, ATrayMenuRefusedAtItsCreationIsFreedOnce) {
    Open();
    {
        // For this block, windows of the menu's class are created from a class that refuses
        // WM_CREATE and counts each refusal.
        CreateRefusingClass refusing(SkinUI::CPaintManagerUI::GetInstance(), L"CTrayWnd",
                                     &SkinUI::CWindowWnd::WindowProc);
        ASSERT_TRUE(refusing.Registered());
        SendMessageW(window_, WM_LAUNCHER_TRAY_NOTIFY, IDI_LAUNCHER, WM_RBUTTONUP);
        // One refusal with every heap still valid shows the refused menu object was freed once and
        // not twice.
        EXPECT_EQ(refusing.Refused(), 1);
        EXPECT_TRUE(AllHeapsValid());
    }
    // Once the block has ended, a right click is expected to open a visible CTrayWnd menu again.
    SendMessageW(window_, WM_LAUNCHER_TRAY_NOTIFY, IDI_LAUNCHER, WM_RBUTTONUP);
    HWND menu = nullptr;
    ASSERT_TRUE(Pump([&] {
        menu = FindWindowExW(nullptr, nullptr, L"CTrayWnd", nullptr);
        return menu != nullptr && IsWindowVisible(menu);
    }));
    PostMessageW(menu, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Pump([&] { return !IsWindow(menu); }));
}

TEST_F(LauncherWindowTest, TrayCommandShowShowsAndExitCloses) {
    Open();
    ShowWindow(window_, SW_HIDE);
    SendMessageW(window_, WM_LAUNCHER_TRAY_COMMAND, TRAY_COMMAND_SHOW, 0);
    EXPECT_TRUE(IsWindowVisible(window_));
    // 7 is neither the show nor the exit command, and is ignored: the window stays.
    SendMessageW(window_, WM_LAUNCHER_TRAY_COMMAND, 7, 0);
    EXPECT_TRUE(IsWindow(window_));
    SendMessageW(window_, WM_LAUNCHER_TRAY_COMMAND, TRAY_COMMAND_EXIT, 0);
    EXPECT_TRUE(WindowGone());
}

TEST_F(LauncherWindowTest, CloseWithABoxOpenClosesTheBoxFirstThenTheWindow) {
    Open();
    HWND box = nullptr;
    g_destroyed.clear();
    // The CBT hook on this thread reports window destructions through RecordDestroy into
    // g_destroyed, whose order is compared at the end.
    HHOOK hook = SetWindowsHookExW(WH_CBT, RecordDestroy, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // The error text opens a modal box; WhenModal's callback runs within that box's loop, and
    // returning false lets it be called again.
    CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT, new std::wstring(L"网络请求失败"));
    WhenModal([&] {
        if (OpenBox() == nullptr)
            return false;
        box = wnd_->m_hMsgBoxWnd;
        // The close arrives while the box is open, and the box must go before the main window.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return true;
    });
    EXPECT_TRUE(WindowGone());
    UnhookWindowsHookEx(hook);
    ASSERT_NE(box, nullptr);
    // Had the main window gone first, its destruction would have taken the
    // box with it, after the main window's own record.
    auto boxAt = std::find(g_destroyed.begin(), g_destroyed.end(), box);
    auto mainAt = std::find(g_destroyed.begin(), g_destroyed.end(), window_);
    // Both handles must have been recorded before their order means anything.
    ASSERT_NE(boxAt, g_destroyed.end());
    ASSERT_NE(mainAt, g_destroyed.end());
    EXPECT_LT(boxAt, mainAt);
}

TEST_F(LauncherWindowTest, BoxWithTheCloseFlagEndsTheWindowWhicheverWayItIsDismissed) {
    // A drive that does not exist: its free space cannot be read.
    std::wstring missingDrive;
    // Bit (letter − 'A') of GetLogicalDrives is set for each present drive; the first clear bit
    // from Q to Y gives a drive with no volume.
    for (wchar_t letter = L'Q'; letter <= L'Y' && missingDrive.empty(); ++letter) {
        if ((GetLogicalDrives() & (1u << (letter - L'A'))) == 0)
            missingDrive = std::wstring(1, letter) + L":\\QMTR Game\\";
    }
    ASSERT_FALSE(missingDrive.empty());
    struct Row {
        std::wstring folder;
        // 1e15 bytes / 1048576 = 953674316.40625 megabytes, the figure formatted into the
        // low-space text.
        double unpackedSize;
        const wchar_t* titleId;
        std::wstring message;
        bool pressOk;
    } rows[] = {
        {L"C:\\", 0, L"HINT",
         SkinUI::CResourceRegistry::GetInstance().GetText(L"GAME_INSTALL_FILE_EXCEPTION").GetData(), true},
        // Far more than any disk: the low-space text with the megabytes needed.
        {L"C:\\", 1e15, L"HINT_INSTALL",
         FormatWide(SkinUI::CResourceRegistry::GetInstance()
                        .GetText(L"GAME_INSTALL_FILE_FAILED_EXCEPTION")
                        .GetData(),
                    953674316.40625),
         false},
        // Unknown free space is not a full disk.
        {missingDrive, 1e15, L"HINT",
         L"游戏文件安装失败，无法获取游戏目录所在磁盘的剩余空间，请检查磁盘后重新启动启动器", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.titleId) + " " + WideToUtf8(row.folder));
        // Folder and unpacked size differ per row; the mark makes the single show event checked
        // below this row's own.
        runtime_->gamesavepath = row.folder;
        process_->Mark();
        quitSeen_ = false;
        Open();
        // The unpacked size is set after Open, so the window's own reading at start is overwritten
        // before the failure.
        wnd_->m_gameInfo.unpackedSize = row.unpackedSize;
        // The failure handler picks the text from the folder's free space and the unpacked size.
        PostMessageW(window_, WM_LAUNCHER_UNZIP_FAILED, 0, 0);
        std::wstring title;
        std::wstring message;
        WhenModal([&] {
            SkinUI::WindowImplBase* box = OpenBox();
            if (box == nullptr)
                return false;
            SkinUI::CPaintManagerUI* manager = box->GetPaintManager();
            title = Text(manager->FindControl(L"lbTitle"));
            message = Text(manager->FindControl(L"lbMsg"));
            // Two rows press OK and one closes the box by WM_CLOSE; both must end the main window.
            if (row.pressOk)
                manager->SendNotify(manager->FindControl(L"btnOk"), L"click");
            else
                PostMessageW(box->GetHWND(), WM_CLOSE, 0, 0);
            return true;
        });
        EXPECT_TRUE(WindowGone());
        EXPECT_EQ(title, SkinUI::CResourceRegistry::GetInstance().GetText(row.titleId).GetData());
        EXPECT_EQ(message, row.message);
        std::vector<Json::Value> shown = process_->Events("launcher_mainInterface.download_error.show");
        ASSERT_EQ(shown.size(), 1u);
        // This box offers no retry, and its event says so along with the text shown.
        EXPECT_FALSE(shown[0]["extensions"]["bretry"].asBool());
        EXPECT_EQ(shown[0]["extensions"]["value"].asString(), WideToUtf8(row.message));
    }
}

TEST_F(LauncherWindowTest, BoxClosesAnOpenSettingsDialogFirst) {
    Open();
    // Any live window stands in for the settings dialog here.
    HWND settings = CreateWindowExW(0, L"STATIC", L"settings", WS_POPUP, 0, 0, 10, 10, window_, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(settings, nullptr);
    wnd_->m_hSettingWnd = settings;
    bool settingsGoneWhileBoxOpen = false;
    CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT, new std::wstring(L"失败"));
    WhenModal([&] {
        SkinUI::WindowImplBase* box = OpenBox();
        if (box == nullptr)
            return false;
        settingsGoneWhileBoxOpen = !IsWindow(settings);
        if (!settingsGoneWhileBoxOpen)
            return false;
        box->GetPaintManager()->SendNotify(box->GetPaintManager()->FindControl(L"btnCancel"), L"click");
        return true;
    });
    // After Cancel the box handle is cleared; the window stays open and can close, and no retry is
    // reported.
    EXPECT_TRUE(Pump([&] { return settingsGoneWhileBoxOpen && wnd_->m_hMsgBoxWnd == nullptr; }));
    wnd_->m_hSettingWnd = nullptr;
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_TRUE(wnd_->m_bCanClose);
    EXPECT_TRUE(process_->Events("launcher_mainInterface.try_again.click").empty());
}

TEST_F(LauncherWindowTest, CloseDuringABoxOpenedInsideAnotherClosesBothBoxesThenTheWindow) {
    Open();
    HWND outer = nullptr;
    HWND inner = nullptr;
    g_destroyed.clear();
    HHOOK hook = SetWindowsHookExW(WH_CBT, RecordDestroy, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // The second text is posted from within the first box's loop and opens a second box on top of
    // it.
    CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT, new std::wstring(L"第一个"));
    // The second text arrives while the first box is open.
    WhenModal([&] {
        if (OpenBox() == nullptr)
            return false;
        // The first call records the outer box and posts the second text; calls while the outer
        // box is still the current one are skipped.
        if (outer == nullptr) {
            outer = wnd_->m_hMsgBoxWnd;
            CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT, new std::wstring(L"第二个"));
            return false;
        }
        if (wnd_->m_hMsgBoxWnd == outer)
            return false;
        inner = wnd_->m_hMsgBoxWnd;
        // The close arrives with both boxes open: inner, then outer, then main must be destroyed.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return true;
    });
    EXPECT_TRUE(WindowGone());
    UnhookWindowsHookEx(hook);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    auto innerAt = std::find(g_destroyed.begin(), g_destroyed.end(), inner);
    auto outerAt = std::find(g_destroyed.begin(), g_destroyed.end(), outer);
    auto mainAt = std::find(g_destroyed.begin(), g_destroyed.end(), window_);
    ASSERT_NE(mainAt, g_destroyed.end());
    EXPECT_LT(innerAt, outerAt);
    EXPECT_LT(outerAt, mainAt);
}

// Bar, speed label, disabled start button and stop button stand for a repair in progress, so the
// result can be seen to reset each of them.
TEST_F(LauncherWindowTest, FinishedRepairShowsItsBoxThenLeavesOnlyTheEnabledStartButton) {
    Open();
    wnd_->m_pDownProgress->SetVisible(true);
    wnd_->m_pDownProgress->SetValue(60);
    wnd_->m_pLabelSpeed->SetText(L"1.00MB/s");
    wnd_->m_pBtnStartGame->SetEnabled(false);
    wnd_->ShowActionButton(wnd_->m_pBtnStopDownload);
    wnd_->m_bRepairRunning = true;
    // This run's id with lParam 0 ends the repair with the done text.
    PostMessageW(window_, WM_LAUNCHER_REPAIR_RESULT, wnd_->m_nRepairRun, 0);
    std::wstring message;
    // The next box is answered with btnOk and its text kept in message.
    AnswerNextBox(L"btnOk", message);
    ASSERT_TRUE(Pump([&] { return !message.empty() && wnd_->m_hMsgBoxWnd == nullptr; }));
    EXPECT_EQ(message, L"游戏资源修复已经完成！");
    EXPECT_FALSE(wnd_->m_pDownProgress->IsVisible());
    EXPECT_EQ(wnd_->m_pDownProgress->GetValue(), 0);
    EXPECT_EQ(Text(wnd_->m_pLabelSpeed), L"");
    for (CControlUI* button : ActionButtons())
        EXPECT_EQ(button->IsVisible(), button == wnd_->m_pBtnStartGame);
    EXPECT_TRUE(wnd_->m_pBtnStartGame->IsEnabled());
    // After the repair the window is idle again.
    EXPECT_EQ(wnd_->m_bIdle, 1);
    // One view event and one completion click of type 1 are sent for a finished repair.
    EXPECT_EQ(process_->Events("repaire_game_files.windows.view").size(), 1u);
    std::vector<Json::Value> completed = process_->Events("repaire_game_files.complete.click");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0]["page_name"].asString(), "repaire_game_files");
    EXPECT_EQ(completed[0]["extensions"]["type"].asInt(), 1);
}

// The downloader reports a failed file and then the failed list; a stale
// run's end comes late. One box, the failed file's.
TEST_F(LauncherWindowTest, OneRepairFailureBoxPerRunAndOtherRunsAreIgnored) {
    // With no install folder, nothing a box might start can touch a real folder.
    std::wstring folder = runtime_->gamesavepath;
    runtime_->gamesavepath.clear();
    Open();
    wnd_->m_bRepairRunning = true;
    const uint32_t run = wnd_->m_nRepairRun;
    // A stale run's result, this run's item failure, then this run's result with 10001: posted
    // messages are handled in this order.
    PostMessageW(window_, WM_LAUNCHER_REPAIR_RESULT, run + 1, 0);
    PostMessageW(window_, WM_LAUNCHER_REPAIR_ITEM_FAILED, run, 0);
    PostMessageW(window_, WM_LAUNCHER_REPAIR_RESULT, run, 10001);
    // Every box that opens within three seconds is closed without retry,
    // the queued ends having been handled inside the first one.
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    // For the first half second the callback does nothing, leaving the queued messages time to
    // arrive; after that it cancels any open box, and it stops after three seconds.
    WhenModal([&] {
        if (elapsed() < std::chrono::milliseconds(500))
            return false;
        if (SkinUI::WindowImplBase* box = OpenBox())
            box->GetPaintManager()->SendNotify(box->GetPaintManager()->FindControl(L"btnCancel"), L"click");
        return elapsed() > std::chrono::seconds(3);
    });
    // Past four seconds no box may be open.
    ASSERT_TRUE(Pump([&] { return elapsed() > std::chrono::seconds(4) && wnd_->m_hMsgBoxWnd == nullptr; }));
    runtime_->gamesavepath = folder;
    std::vector<Json::Value> boxes = process_->Events("launcher_mainInterface.download_error.show");
    // Only the item failure's box was shown; the later result opened none and still ended the run.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["extensions"]["value"].asString(), "资源下载失败，请检查网络后重试修复功能");
    EXPECT_FALSE(wnd_->m_bRepairRunning);
    EXPECT_TRUE(process_->Events("repaire_game_files.windows.view").empty());
}

// A repair starts only when no other repair runs and nothing of the install
// road writes the folder; over a paused package download it takes the pause
// and continue buttons.
TEST_F(LauncherWindowTest, RepairStartsOnlyWhenNothingElseWritesTheInstallFolder) {
    // A fresh temporary folder, so that the one repair allowed to start writes nowhere real.
    std::wstring folder = runtime_->gamesavepath;
    runtime_->gamesavepath = TempName(L"vt_repair_") + L"\\";
    Open();
    // A worker body that keeps its worker busy until it is asked to stop, checking every 10 ms.
    auto holdUntilStopped = [](const CLauncherWorker::Context& context) {
        while (!context.StopRequested())
            Sleep(10);
    };
    struct Row {
        const char* name;
        CLauncherWorker* busy;
        bool repairRunning;
        const wchar_t* logLine;
    } rows[] = {
        {"a repair runs", nullptr, true, L"修复正在进行，不再开启新的修复"},
        {"package download", &wnd_->m_downloadWorker, false, L"游戏正在下载、校验或解压，暂不修复"},
        {"package verification", &wnd_->m_packageMd5Worker, false, L"游戏正在下载、校验或解压，暂不修复"},
        {"extraction", &wnd_->m_uncompressWorker, false, L"游戏正在下载、校验或解压，暂不修复"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row fakes one thing that may write the folder: a running repair flag or one busy
        // worker.
        wnd_->m_bRepairRunning = row.repairRunning;
        if (row.busy) {
            ASSERT_TRUE(row.busy->Start(window_, holdUntilStopped));
        }
        const uint32_t run = wnd_->m_nRepairRun;
        // The refusal is seen as exactly one more log line of the row's text.
        const int refusals = CountLogLines(row.logLine);
        SendMessageW(window_, WM_LAUNCHER_REPAIR, 0, 0);
        EXPECT_EQ(CountLogLines(row.logLine), refusals + 1);
        // A refused request leaves the run id as it was and starts no scan worker.
        EXPECT_EQ(wnd_->m_nRepairRun, run);
        EXPECT_FALSE(wnd_->m_repairScanWorker.IsRunning());
        if (row.busy) {
            // The busy worker is stopped within five seconds before the next row.
            EXPECT_TRUE(row.busy->Stop(5000));
        }
    }

    // Over a paused package download: the scan starts (and, with no list
    // address, ends in the list box).
    wnd_->m_bRepairRunning = false;
    // The active flag with no download worker running stands for a paused package download.
    wnd_->m_bPackageDownloadActive = true;
    // With both list addresses empty the scan fails at once, so the list box follows.
    wnd_->m_packageInfo.config_url.clear();
    wnd_->m_packageInfo.config_url_backup.clear();
    std::wstring message;
    AnswerNextBox(L"btnCancel", message);
    SendMessageW(window_, WM_LAUNCHER_REPAIR, 0, 0);
    // The repair takes over at once: the package download flag is cleared and the repair flag set
    // before any message is pumped.
    EXPECT_FALSE(wnd_->m_bPackageDownloadActive);
    EXPECT_TRUE(wnd_->m_bRepairRunning);
    ASSERT_TRUE(Pump([&] { return !message.empty() && wnd_->m_hMsgBoxWnd == nullptr; }));
    EXPECT_EQ(message, L"资源配置文件获取失败，请重试");
    // The list box ends the run and clears the flag again.
    EXPECT_FALSE(wnd_->m_bRepairRunning);
    runtime_->gamesavepath = folder;
}

// The other way round: an update that a re-check or its prompt starts
// while a repair runs leaves the install folder to the repair.
TEST_F(LauncherWindowTest, NoPackageDownloadStartsWhileARepairRuns) {
    std::wstring folder = runtime_->gamesavepath;
    runtime_->gamesavepath = TempName(L"vt_repair_") + L"\\";
    Open();
    wnd_->m_bRepairRunning = true;
    // A download address is set, so only the running repair can keep the download from starting.
    wnd_->m_vecDownloadUrls = {"https://127.0.0.1:9/pkg/Veltharion-1.0.1.7z"};
    const int refusals = CountLogLines(L"修复正在进行，暂不下载游戏");
    for (bool update : {true, false}) {
        // Both an update and a fresh install are refused, each with one log line.
        wnd_->StartDownload(update);
        EXPECT_FALSE(wnd_->m_downloadWorker.IsRunning()) << update;
        EXPECT_FALSE(wnd_->m_bPackageDownloadActive) << update;
    }
    EXPECT_EQ(CountLogLines(L"修复正在进行，暂不下载游戏"), refusals + 2);
    wnd_->m_bRepairRunning = false;
    runtime_->gamesavepath = folder;
}

TEST_F(LauncherWindowTest, PayImagesShowTheButtonOnlyWhenTheImageFileExists) {
    Open();
    // A path that does not exist: the button stays hidden and no show event is sent.
    wnd_->m_webPayInfo.local_path = WideToUtf8(TempName(L"vt_missing_pay_") + L".png");
    SendMessageW(window_, WM_LAUNCHER_PAY_IMAGES, 0, 0);
    EXPECT_FALSE(wnd_->m_pWebPayBtn->IsVisible());
    EXPECT_TRUE(process_->Events("launcher_resourceNew.webpay.show").empty());

    const std::wstring image = TempName(L"vt_pay_") + L".png";
    { std::ofstream(WideToAnsi(image), std::ios::binary) << "png"; }
    // The image file now exists; only its existence is checked, not its content.
    wnd_->m_webPayInfo.local_path = WideToUtf8(image);
    wnd_->m_webPayInfo.id = "pay-1";
    wnd_->m_webPayInfo.href = "https://pay.example/";
    wnd_->m_webPayInfo.imgUrl = "https://img.example/pay.png";
    SendMessageW(window_, WM_LAUNCHER_PAY_IMAGES, 0, 0);
    EXPECT_TRUE(wnd_->m_pWebPayBtn->IsVisible());
    std::vector<Json::Value> events = process_->Events("launcher_resourceNew.webpay.show");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["page_name"].asString(), "launcher_resourceNew");
    EXPECT_EQ(events[0]["extensions"]["id"].asString(), "pay-1");
    EXPECT_EQ(events[0]["extensions"]["url"].asString(), "https://pay.example/");
    // The event carries the pay info's id, link and image address as set above.
    EXPECT_EQ(events[0]["extensions"]["img_url"].asString(), "https://img.example/pay.png");
    DeleteFileW(image.c_str());
}

TEST_F(LauncherWindowTest, RetryPostsRecheckOrRepair) {
    struct Row {
        UINT message;
        UINT expected;
    } rows[] = {{WM_LAUNCHER_ERROR_TEXT, WM_LAUNCHER_RECHECK},
                {WM_LAUNCHER_ERROR_TEXT_UTF8, WM_LAUNCHER_RECHECK},
                {WM_LAUNCHER_REPAIR_CONFIG_FAILED, WM_LAUNCHER_REPAIR},
                {WM_LAUNCHER_REPAIR_ITEM_FAILED, WM_LAUNCHER_REPAIR},
                {WM_LAUNCHER_REPAIR_RESULT, WM_LAUNCHER_REPAIR}};
    // With no install folder, the repair a retry posts finds nothing to repair and only logs.
    std::wstring folder = runtime_->gamesavepath;
    runtime_->gamesavepath.clear();
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        posted_.clear();
        // The two error texts go as owned heap strings, wide and UTF-8; the repair failures as
        // plain posts, the result with lParam 10001.
        if (row.message == WM_LAUNCHER_ERROR_TEXT)
            CGameLauncherWnd::PostOwnedText(window_, row.message, new std::wstring(L"版本检查失败"));
        else if (row.message == WM_LAUNCHER_ERROR_TEXT_UTF8)
            CGameLauncherWnd::PostOwnedText(window_, row.message, new std::string(u8"版本检查失败"));
        else
            PostMessageW(window_, row.message, 0, row.message == WM_LAUNCHER_REPAIR_RESULT ? 10001 : 0);
        // The failure of a running repair (run 0, no scan started); the
        // retry's repair finds no install folder and only logs.
        wnd_->m_bRepairRunning = row.expected == WM_LAUNCHER_REPAIR;
        std::wstring shownText;
        WhenModal([&] {
            SkinUI::WindowImplBase* box = OpenBox();
            if (box == nullptr)
                return false;
            shownText = Text(box->GetPaintManager()->FindControl(L"lbMsg"));
            // OK is the retry: it posts the recheck or the repair, as the row expects.
            box->GetPaintManager()->SendNotify(box->GetPaintManager()->FindControl(L"btnOk"), L"click");
            return true;
        });
        // The retry's message is looked for among all messages posted since the row began.
        EXPECT_TRUE(Pump([&] {
            for (UINT message : posted_) {
                if (message == row.expected)
                    return true;
            }
            return false;
        }));
        EXPECT_TRUE(IsWindow(window_));
        EXPECT_EQ(wnd_->m_hMsgBoxWnd, nullptr);
        // After a repair failure the window is idle again; after a version check failure it is
        // not. The flag is reset for each row.
        EXPECT_EQ(wnd_->m_bIdle, row.expected == WM_LAUNCHER_REPAIR ? 1 : 0);
        if (row.expected == WM_LAUNCHER_RECHECK) {
            EXPECT_EQ(shownText, L"版本检查失败");
        } else {
            EXPECT_TRUE(wnd_->m_pBtnStartGame->IsVisible());
            // A failed download of repair files leaves the start button off
            // until the repair is retried; a missing list leaves it on.
            EXPECT_EQ(wnd_->m_pBtnStartGame->IsEnabled(), row.message == WM_LAUNCHER_REPAIR_CONFIG_FAILED);
        }
        wnd_->m_bIdle = 0;
    }
    runtime_->gamesavepath = folder;
    std::vector<Json::Value> retries = process_->Events("launcher_mainInterface.try_again.click");
    // Five rows, five retry events, the first marked as a retry.
    ASSERT_EQ(retries.size(), 5u);
    EXPECT_TRUE(retries[0]["extensions"]["bretry"].asBool());
}

// A pop-up that takes its time: it notes WM_CLOSE and stays.
bool g_popupAskedToClose = false;

// Returning 0 on WM_CLOSE without calling DefWindowProcW keeps the window alive, since the default
// handling would destroy it.
LRESULT CALLBACK StubbornPopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        g_popupAskedToClose = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// An extraction body that only reports progress until it is asked to stop.
void RunExtractionStandIn(const CLauncherWorker::Context& context, std::atomic<bool>& sawStop) {
    // OnUncompressProgress returns true while extraction may go on, so progress is posted every 10
    // ms until the stop. The callback takes a non-const context, hence the const_cast.
    while (CGameLauncherWnd::OnUncompressProgress(50.0f, const_cast<CLauncherWorker::Context*>(&context)))
        Sleep(10);
    sawStop = context.StopRequested();
}

TEST_F(LauncherWindowTest, CloseStopsTheWorkersWaitsForExtractionAndKeepsTheWindowWhileAPopUpIsOpen) {
    Open();
    WNDCLASSW popupClass = {};
    popupClass.lpfnWndProc = StubbornPopupProc;
    popupClass.hInstance = GetModuleHandleW(nullptr);
    popupClass.lpszClassName = L"VtStubbornPopup";
    RegisterClassW(&popupClass);
    g_popupAskedToClose = false;
    // A child of the main window that refuses to close stands in for the settings dialog.
    HWND popup = CreateWindowExW(0, L"VtStubbornPopup", L"settings", WS_POPUP, 0, 0, 10, 10, window_, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(popup, nullptr);
    wnd_->m_hSettingWnd = popup;
    // The body holds the shared flag by value, so the flag lives as long as whichever of test and
    // worker uses it last.
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(wnd_->m_uncompressWorker.Start(window_, [sawStop](const CLauncherWorker::Context& context) {
        RunExtractionStandIn(context, *sawStop);
    }));

    // SendMessageW returns only after WM_CLOSE is handled, so sawStop being already set shows the
    // close waited for the extraction to see its stop.
    SendMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(sawStop->load());
    EXPECT_FALSE(wnd_->m_uncompressWorker.IsRunning());
    // The close also set both stop flags, for the download and the extraction.
    EXPECT_EQ(wnd_->IsDownloadStopped(), 1);
    EXPECT_EQ(wnd_->m_bStopUncompress, 1);
    EXPECT_TRUE(wnd_->m_bClosing);
    // While the pop-up is open the window may not close yet.
    EXPECT_FALSE(wnd_->m_bCanClose);
    // The pop-up is asked to close by a posted WM_CLOSE, which it notes and ignores.
    EXPECT_TRUE(Pump([] { return g_popupAskedToClose; }));
    EXPECT_TRUE(IsWindow(window_));

    // The pop-up's modal loop ends as every pop-up's does: the handle is
    // cleared and the main window is closed again.
    DestroyWindow(popup);
    wnd_->m_hSettingWnd = nullptr;
    wnd_->m_bCanClose = true;
    // With the pop-up gone and closing allowed, the window's second close ends it.
    wnd_->Close(1);
    EXPECT_TRUE(WindowGone());
}

TEST_F(LauncherWindowTest, ProgressCallbacksPostPercentsAndAnswerTheStopFlags) {
    Open();
    struct Row {
        LONG stopDownload;
        LONG stopUncompress;
    } rows[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.stopDownload << " " << row.stopUncompress);
        // The download stop flag is a window field; the extraction's stop comes from its own
        // context.
        wnd_->m_bStopDownload = row.stopDownload;
        // The extraction answers its own worker's stop request.
        auto stop = std::make_shared<std::atomic<bool>>(row.stopUncompress != 0);
        CLauncherWorker::Context extraction(window_, 1, stop);
        // cancelCallback returns the download stop flag as it stands.
        EXPECT_EQ(wnd_->m_downloader.cancelCallback(), row.stopDownload);
        // The extraction goes on only while its stop is not requested; 66.9 is posted as 66, cut
        // and not rounded.
        EXPECT_EQ(CGameLauncherWnd::OnUncompressProgress(66.9f, &extraction), row.stopUncompress == 0);
        wnd_->m_downloader.percentCallback(55);
        MSG msg = {};
        std::vector<std::pair<UINT, WPARAM>> queued;
        // Every progress message queued for the window is drained, so the next row starts empty.
        while (
            PeekMessageW(&msg, window_, WM_LAUNCHER_DOWNLOAD_PROGRESS, WM_LAUNCHER_UNZIP_PROGRESS, PM_REMOVE))
            queued.emplace_back(msg.message, msg.wParam);
        std::vector<std::pair<UINT, WPARAM>> expected = {{WM_LAUNCHER_UNZIP_PROGRESS, 66}};
        // A paused download reports no progress; the extraction always does.
        if (row.stopDownload == 0)
            expected.insert(expected.begin(), {WM_LAUNCHER_DOWNLOAD_PROGRESS, 55});
        // Sorted, the pairs no longer depend on the order of the posts.
        std::sort(queued.begin(), queued.end());
        EXPECT_EQ(queued, expected);
    }
    wnd_->m_bStopDownload = 0;
}

TEST_F(LauncherWindowTest, TextsStillQueuedWhenTheWindowGoesAreFreed) {
    Open();
    // Big texts, so that a leak shows in the private bytes.
    constexpr size_t kChars = 2 * 1024 * 1024;
    constexpr int kEach = 12;
    const SIZE_T before = PrivateBytes();
    for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(
            CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT, new std::wstring(kChars, L'x')));
        ASSERT_TRUE(CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_REPAIR_SIZE_TEXT,
                                                    new std::wstring(kChars, L'y')));
        ASSERT_TRUE(CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT_UTF8,
                                                    new std::string(2 * kChars, 'z')));
    }
    const SIZE_T queued = PrivateBytes();
    // The bar asks for at least 72 MiB more, half of what was queued, to show the texts were
    // really held.
    ASSERT_GT(queued, before + 3 * kEach * 2 * kChars / 2);
    DestroyWindow(window_);
    EXPECT_TRUE(WindowGone());
    // Destroying the window must free the queued texts: under 32 MiB above the start, far below
    // 144 MiB.
    EXPECT_LT(PrivateBytes(), before + 32 * 1024 * 1024);

    // The window is gone: the post fails and the sender frees the text.
    for (int i = 0; i < kEach * 3; ++i)
        EXPECT_FALSE(
            CGameLauncherWnd::PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT, new std::wstring(kChars, L'w')));
    // 36 more failed posts would add about 144 MiB if the sender kept them.
    EXPECT_LT(PrivateBytes(), before + 32 * 1024 * 1024);
}

class DownloadStatisticsTest : public LauncherWindowTest {
protected:
    // A package download thread that reports its start as the real one does
    // and runs until it is asked to stop; the detail it hands over is taken
    // in.
    void StartReportingDownload() {
        // The body captures the window pointer, not this, and reports its detail as the real
        // download does on starting.
        CGameLauncherWnd* wnd = wnd_;
        const size_t before = PostedCount(CGameLauncherWnd::kDownloadDetailMessage);
        ASSERT_TRUE(wnd->m_downloadWorker.Start(window_, [wnd](const CLauncherWorker::Context& context) {
            wnd->ReportDownloadDetail();
            // Up to 3000 × 10 ms, thirty seconds, or until the worker is stopped.
            for (int i = 0; i < 3000 && !context.StopRequested(); ++i)
                Sleep(10);
        }));
        // The detail must have reached the window before the caller goes on.
        ASSERT_TRUE(Pump([&] { return PostedCount(CGameLauncherWnd::kDownloadDetailMessage) > before; }));
    }

    // Killing is the only way to ask: a caller that goes on restarts it.
    bool StatisticsTimerRuns() { return KillTimer(window_, TIMER_DOWNLOAD_STATS) != FALSE; }
};

TEST_F(DownloadStatisticsTest, TickSendsNothingAtSpeedZero) {
    Open();
    // With no game version the event carries an empty string.
    runtime_->gameversion.clear();
    wnd_->m_downloader.speed = 0;
    ASSERT_NO_FATAL_FAILURE(StartReportingDownload());
    // Speed zero: the tick sends no event.
    SendMessageW(window_, WM_TIMER, TIMER_DOWNLOAD_STATS, 0);
    EXPECT_TRUE(process_->Events("launcher_mainInterface.gameDownload_detail.api").empty());

    // 1536 bytes per second reads 1.50Kb/s; 41.6 seconds left is sent as 42, rounded.
    wnd_->m_downloader.speed = 1536;
    wnd_->m_downloader.remainingSeconds = 41.6;
    // The rate comes from the percent of the last progress message, here 37.
    SendMessageW(window_, WM_LAUNCHER_DOWNLOAD_PROGRESS, 37, 0);
    SendMessageW(window_, WM_TIMER, TIMER_DOWNLOAD_STATS, 0);
    std::vector<Json::Value> events = process_->Events("launcher_mainInterface.gameDownload_detail.api");
    ASSERT_EQ(events.size(), 1u);
    const Json::Value& extensions = events[0]["extensions"];
    EXPECT_EQ(events[0]["page_name"].asString(), "launcher_mainInterface");
    EXPECT_EQ(extensions["game_version"].asString(), "");
    EXPECT_EQ(extensions["install_speed"].asString(), "1.50Kb/s");
    EXPECT_EQ(extensions["install_rate"].asString(), "37%");
    EXPECT_EQ(extensions["time_remain"].asString(), "42");
    EXPECT_TRUE(extensions["cost"].isIntegral());
    // While the download runs, a tick keeps the timer going.
    EXPECT_TRUE(StatisticsTimerRuns()) << "ticks keep the timer while the download runs";
    EXPECT_TRUE(wnd_->m_downloadWorker.Stop(CLauncherWorker::kTailCeilingMs));
}

TEST_F(DownloadStatisticsTest, DetailFromTheDownloadThreadStartsTheTimerAndSendsOnlyWhenMoving) {
    Open();
    runtime_->gameversion = L"1.0.0";
    // The label still reads as the download start left it: nothing yet.
    wnd_->m_pLabelSpeed->SetText(L"0Kb/s");
    wnd_->m_downloader.speed = 2048;
    ASSERT_NO_FATAL_FAILURE(StartReportingDownload());
    // The detail from the download thread starts the statistics timer.
    EXPECT_TRUE(StatisticsTimerRuns());
    EXPECT_TRUE(process_->Events("launcher_mainInterface.gameDownload_detail.api").empty());

    wnd_->m_pLabelSpeed->SetText(L"2.00Kb/s");
    // A second detail from another thread; the window takes it through its message queue.
    std::thread([this] { wnd_->ReportDownloadDetail(); }).join();
    ASSERT_TRUE(Pump([this] { return PostedCount(CGameLauncherWnd::kDownloadDetailMessage) == 2; }));
    EXPECT_TRUE(StatisticsTimerRuns());
    std::vector<Json::Value> events = process_->Events("launcher_mainInterface.gameDownload_detail.api");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["extensions"]["game_version"].asString(), "1.0.0");
    EXPECT_EQ(events[0]["extensions"]["install_speed"].asString(), "2.00Kb/s");
    EXPECT_TRUE(wnd_->m_downloadWorker.Stop(CLauncherWorker::kTailCeilingMs));
}

// Timer 25 belongs to a running download: one the window stops posts no
// outcome, and a detail or a tick arriving with no download must not keep
// the timer waking the idle window (or the one hidden in the tray).
TEST_F(DownloadStatisticsTest, TimerStopsWhenNoDownloadThreadRuns) {
    Open();
    wnd_->m_pLabelSpeed->SetText(L"2.00Kb/s");
    wnd_->m_downloader.speed = 2048;

    // A timer set by hand with no download running.
    ASSERT_NE(SetTimer(window_, TIMER_DOWNLOAD_STATS, 5000, nullptr), 0u);
    SendMessageW(window_, WM_TIMER, TIMER_DOWNLOAD_STATS, 0);
    EXPECT_FALSE(StatisticsTimerRuns()) << "a tick with no download stops the timer";

    // A detail arriving after its download ended neither starts the timer nor sends an event.
    std::thread([this] { wnd_->ReportDownloadDetail(); }).join();
    ASSERT_TRUE(Pump([this] { return PostedCount(CGameLauncherWnd::kDownloadDetailMessage) == 1; }));
    EXPECT_FALSE(StatisticsTimerRuns()) << "a detail handed over after its download ended";
    EXPECT_TRUE(process_->Events("launcher_mainInterface.gameDownload_detail.api").empty());

    // A re-check stops the download; the close kills every timer with the
    // window.
    ASSERT_NO_FATAL_FAILURE(StartReportingDownload());
    // StopInstallWorkers ends the download worker and its timer together.
    wnd_->StopInstallWorkers();
    EXPECT_FALSE(wnd_->m_downloadWorker.IsRunning());
    EXPECT_FALSE(StatisticsTimerRuns());
}

TEST_F(LauncherWindowTest, StatusEventCarriesVersionStatusTextAndCost) {
    Open();
    // The start time lies five seconds back, so the cost must be at least 5000 ms.
    wnd_->m_llStartTime = LauncherNowMs() - 5000;
    // The status is reported from another thread, as a worker would.
    std::thread([this] { wnd_->ReportStatus(8, "download package failed"); }).join();
    std::vector<Json::Value> events = process_->Events("launcher_mainInterface.0.show");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["page_name"].asString(), "launcher_mainInterface");
    const Json::Value& extensions = events[0]["extensions"];
    EXPECT_EQ(extensions["launcher_version"].asString(), "3.0.16");
    ASSERT_TRUE(extensions["status"].isInt());
    EXPECT_EQ(extensions["status"].asInt(), 8);
    EXPECT_EQ(extensions["status_msg"].asString(), "download package failed");
    ASSERT_TRUE(extensions["cost"].isIntegral());
    EXPECT_GE(extensions["cost"].asInt64(), 5000);
    // Sixty seconds of margin for a slow machine.
    EXPECT_LT(extensions["cost"].asInt64(), 5000 + 60000);
}

TEST_F(LauncherWindowTest, StartUpReportsShowWithCostFromTheLauncherStart) {
    // Open then returns without waiting for the check, while the window still shows its checking
    // state.
    waitForCheck_ = false;
    Open();
    // For people: the window as it first shows, in its checking state.
    ASSERT_TRUE(Pump([this] { return wnd_->m_pLabelCompareMd5->GetPos().right > 0; }));
    UpdateWindow(window_);
    screenshot::SaveWindow(window_, "main-window-checking");
    std::vector<Json::Value> events = process_->Events("launcher_mainInterface.show_launcher.show");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["extensions"]["launcher_version"].asString(), "3.0.16");
    EXPECT_GE(events[0]["extensions"]["cost"].asInt64(), 0);
    EXPECT_TRUE(GetPropW(window_, L"CGameLauncherWnd") != nullptr);
    // The window has no sizing border.
    EXPECT_FALSE(GetWindowLongW(window_, GWL_STYLE) & WS_THICKFRAME);
    EXPECT_TRUE(wnd_->m_pLabelCompareMd5->IsVisible());
    EXPECT_EQ(wnd_->m_strStepText,
              SkinUI::CResourceRegistry::GetInstance().GetText(L"LAUNCHER_CHECKING_POLICY").GetData());
    EXPECT_FALSE(wnd_->m_pWebPayBtn->IsVisible());
    EXPECT_FALSE(wnd_->m_pMobileTips->IsVisible());
    EXPECT_FALSE(wnd_->m_pBtnCannotDown->IsEnabled());
    // At start the pay button, mobile tips and repair details are hidden and the cannot-download
    // button is disabled.
    EXPECT_FALSE(wnd_->m_pRepairDetail->IsVisible());
    EXPECT_EQ(CGameLauncherWnd::GetInstance(), wnd_);
}

TEST_F(LauncherWindowTest, BackgroundComesFromTheConfiguredFileOrFallsBack) {
    const std::wstring missing = TempName(L"vt_missing_bg_") + L".jpg";
    // A missing image file: the default background is set and logged once.
    runtime_->imagepath = missing;
    const int fallbacksBefore = CountLogLines(L"设置默认背景图");
    Open();
    EXPECT_EQ(CountLogLines(L"设置默认背景图"), fallbacksBefore + 1);
    const std::wstring layoutBackground = wnd_->m_pRoot->GetBkImage().GetData();
    // The layout's background may not name the missing file.
    EXPECT_EQ(layoutBackground.find(missing), std::wstring::npos);
    DestroyWindow(window_);
    ASSERT_TRUE(WindowGone());

    const std::wstring present = TempName(L"vt_bg_") + L".jpg";
    { std::ofstream(WideToAnsi(present), std::ios::binary) << "not really a picture"; }
    // The file exists but is not a picture; only the reference set on the root is checked.
    runtime_->imagepath = present;
    quitSeen_ = false;
    Open();
    // The image is set as file='path', the form the skin reads.
    EXPECT_EQ(std::wstring(wnd_->m_pRoot->GetBkImage().GetData()), L"file='" + present + L"'");
    EXPECT_EQ(CountLogLines(L"设置背景图: " + present), 1);
    DeleteFileW(present.c_str());
}

// A plain bottom-up 24-bit picture of one colour (0xRRGGBB).
void WriteBmp(const std::wstring& path, int width, int height, DWORD colour) {
    // Each row is padded to a multiple of four bytes: 1280 × 3 = 3840 needs none, while width 5
    // gives 15 bytes, padded to 16.
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    // 0x4D42 is "BM" as stored little-endian, the bitmap file signature.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    // Whole file: both headers, then height rows of stride bytes.
    file.bfSize = file.bfOffBits + static_cast<DWORD>(stride) * height;
    info.biSize = sizeof(info);
    info.biWidth = width;
    // A positive height makes the rows bottom-up.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string row(stride, '\0');
    for (int x = 0; x < width; ++x) {
        // Pixels are stored blue, green, red, so the colour's low byte comes first.
        row[x * 3] = static_cast<char>(colour & 0xFF);
        row[x * 3 + 1] = static_cast<char>((colour >> 8) & 0xFF);
        row[x * 3 + 2] = static_cast<char>((colour >> 16) & 0xFF);
    }
    std::ofstream out(WideToAnsi(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    // All rows are the same, so one buffer is written height times.
    for (int y = 0; y < height; ++y)
        out.write(row.data(), stride);
}

// A background downloaded while the window is open replaces the one shown,
// and a newer file under the same name is read again, not the picture
// decoded from the older one.
TEST_F(LauncherWindowTest, ArrivingBackgroundIsShownAndANewerFileOfTheSameNameToo) {
    Open();
    const std::wstring path = TempName(L"vt_arriving_bg_") + L".bmp";
    const DWORD colours[] = {0x2060A0, 0xA06020};
    for (DWORD colour : colours) {
        SCOPED_TRACE(colour);
        // The same path is rewritten with another colour on the second pass.
        WriteBmp(path, 1280, 730, colour);
        runtime_->imagepath = path;
        // The background timer's tick reads the configured file again, even under an unchanged
        // name.
        SendMessageW(window_, WM_TIMER, TIMER_BG_IMAGE, 0);
        EXPECT_EQ(std::wstring(wnd_->m_pRoot->GetBkImage().GetData()), L"file='" + path + L"'");
        UpdateWindow(window_);
        // Right of the logo, below the title bar: nothing but the background.
        WindowPixels pixels(window_);
        // The pixel must carry the colour just written, not the one decoded from the older file.
        EXPECT_EQ(pixels.At(1000, 120), colour);
    }
    DeleteFileW(path.c_str());
}

TEST_F(LauncherWindowTest, EmptyStartAfterGameBecomesTrueOthersAreKeptAndTheEndSavesIt) {
    struct Row {
        const wchar_t* before;
        const wchar_t* after;
    } rows[] = {{L"", L"true"}, {L"false", L"false"}, {L"true", L"true"}, {L"yes", L"yes"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.before));
        // start_after_game is read when the window opens: empty turns into "true", every other
        // value is kept.
        runtime_->start_after_game = row.before;
        quitSeen_ = false;
        Open();
        EXPECT_EQ(runtime_->start_after_game, row.after);
        // The tray's exit ends the window, which saves the setting.
        SendMessageW(window_, WM_LAUNCHER_TRAY_COMMAND, TRAY_COMMAND_EXIT, 0);
        ASSERT_TRUE(WindowGone());
        // The window's end saved the setting: a store loaded afresh reads it.
        CGameCilentRuntime reloaded;
        EXPECT_EQ(reloaded.start_after_game, row.after);
    }
}

// The game watch runs on its own thread while the UI thread may install
// another version (an extraction ends, a re-check): it reports the version
// copied when the game started, never reading the store itself.
TEST_F(LauncherWindowTest, GameWatchReportsTheVersionTheGameStartedWith) {
    const std::wstring savedFolder = runtime_->gamesavepath;
    const std::wstring savedVersion = runtime_->gameversion;
    // A program that ends at once stands in for the game.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring folder = TempName(L"vt_watch_game_") + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // A system program that ends at once, copied into the game folder under its own name.
    const wchar_t kGame[] = L"hostname.exe";
    ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\" + kGame).c_str(), (folder + kGame).c_str(), FALSE));
    Open();
    runtime_->gamesavepath = folder;
    runtime_->gameversion = L"1.0.0";
    runtime_->start_after_game = L"false";
    // vcSwitch is shared under vcMutex; it is turned off for the test and restored at the end.
    int savedVcSwitch = 0;
    {
        std::lock_guard<std::mutex> lock(runtime_->vcMutex);
        savedVcSwitch = runtime_->vcSwitch;
        runtime_->vcSwitch = 0;
    }
    // The mark makes the events counted below this test's own.
    process_->Mark();

    wnd_->OnStartGameBtnClick(kGame);
    // The window leaves idle only if the game really started.
    ASSERT_EQ(wnd_->m_bIdle, 0) << "the game did not start";
    // Installed while the game runs; the watch reads its version only after
    // the game's end, at least a second from now.
    runtime_->gameversion = L"1.0.1";
    // The window turns idle again once the watch has seen the game end.
    ASSERT_TRUE(Pump([this] { return wnd_->m_bIdle == 1; }));

    std::vector<Json::Value> closes = process_->Events("launcher_mainInterface.game_process_close.api");
    ASSERT_EQ(closes.size(), 1u);
    // The close reports the version copied at start, not the 1.0.1 set while the game ran.
    EXPECT_EQ(closes[0]["extensions"]["game_version"].asString(), "1.0.0");
    // The close carries the same click id the start recorded.
    EXPECT_EQ(closes[0]["extensions"]["click_id"].asString(), wnd_->m_strGameClickId);
    std::vector<Json::Value> clicks = process_->Events("launcher_mainInterface.game_start.click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]["extensions"]["game_version"].asString(), "1.0.0");

    runtime_->gamesavepath = savedFolder;
    runtime_->gameversion = savedVersion;
    {
        std::lock_guard<std::mutex> lock(runtime_->vcMutex);
        runtime_->vcSwitch = savedVcSwitch;
    }
    DestroyWindow(window_);
    EXPECT_TRUE(WindowGone());
    // RemoveDirectoryW removes only an empty folder, so the copied program and the config file go
    // first.
    DeleteFileW((folder + kGame).c_str());
    DeleteFileW((folder + L"QMTR_config.ini").c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
