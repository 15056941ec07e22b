// The install folder of a real main window: the folder a dialog choice
// gives, and its confirmation with the free-space check, the registry, the
// store and the action button that the installed version decides.
#include "LauncherWindowFixture.h"

#include "CEditUI.h"
#include "CRegistryHelper.h"
#include "PathUtils.h"

#include <shlobj.h>

using namespace launcher_window_test;

namespace {

// A choice gets "QMTR Game\" appended with exactly one backslash between them, so a drive root
// such as "D:\" does not end up with two in a row.
TEST(InstallFolderText, ChosenFolderGetsTheGameSubFolderWithOneBackslash) {
    EXPECT_EQ(InstallFolderForChoice(L"D:\\"), L"D:\\QMTR Game\\");
    EXPECT_EQ(InstallFolderForChoice(L"C:\\Games"), L"C:\\Games\\QMTR Game\\");
}

// Rejected inputs are an empty string, a unit suffix, a sign, an exponent, a leading space and
// twenty nines, which is past the unsigned 64-bit range; only a plain run of digits parses.
TEST(InstallFolderText, OnlyDecimalByteCountsAreSizes) {
    double bytes = -1;
    EXPECT_TRUE(ParseByteCount("1048576", bytes));
    EXPECT_EQ(bytes, 1048576.0);
    for (const char* bad : {"", "12MB", "-5", "1e9", " 7", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseByteCount(bad, bytes));
    }
}

// Free space counts only whole megabytes: 11 MiB minus one byte is 10 whole MiB, so a need of
// exactly 10 MiB fits while 10 MiB plus one byte does not.
TEST(InstallFolderText, FreeSpaceCountsWholeMegabytesAndAnEqualNeedFits) {
    const unsigned long long kMiB = 1048576;
    struct Row {
        const char* name;
        double needed;
        unsigned long long available;
        bool fits;
    } rows[] = {
        {"equal", 10.0 * kMiB, 10 * kMiB, true},
        {"a byte short of the next megabyte free", 10.0 * kMiB, 11 * kMiB - 1, true},
        {"a byte more than the whole free megabytes", 10.0 * kMiB + 1, 11 * kMiB - 1, false},
        {"a megabyte more", 11.0 * kMiB, 10 * kMiB, false},
        {"nothing needed on a full disk", 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FitsFreeSpace(row.needed, row.available), row.fits);
    }
}

class InstallFolderTest : public LauncherWindowTest {
protected:
    // The tests write the shared runtime's save path and version, and the default-row test expects
    // an empty path, so both are cleared before the base teardown.
    void TearDown() override {
        runtime_->gamesavepath.clear();
        runtime_->gameversion.clear();
        LauncherWindowTest::TearDown();
    }

    // A folder that does not exist yet, with the game's version file written
    // into it when version is not empty.
    std::wstring NewFolder(const std::string& version) {
        // The folder ends in a backslash, as InstallFolderForChoice's results do. It is created
        // only when a version is written, so the tests can check that the confirmation creates it.
        std::wstring folder = TempName(L"vt_install_") + L"\\QMTR Game\\";
        if (!version.empty()) {
            CreateDirectoryTree(folder);
            // The version written to the [GAME] section's gameversion key is what the confirmation
            // must report in runtime_->gameversion and in the step label.
            std::ofstream(WideToAnsi(folder + L"QMTR_config.ini"))
                << "[GAME]\ngameversion=" << version << "\n";
        }
        return folder;
    }

    std::wstring Registry(const wchar_t* name) {
        std::wstring value;
        DWORD type = 0;
        // ReadString's result is not checked; a missing value shows up as a failed comparison with
        // the expected path.
        CRegistryHelper(HKEY_CURRENT_USER).ReadString(L"SOFTWARE\\QMTR", name, value, type);
        return value;
    }
};

TEST_F(InstallFolderTest, ConfirmationRecordsTheFolderAndTheInstalledVersionPicksTheButton) {
    Open();
    struct Row {
        const char* installed;
        const char* needed;
        SkinUI::CButtonUI* CGameLauncherWnd::*button;
        bool startEnabled;
    } rows[] = {
        {"1.0.1", "1048576", &CGameLauncherWnd::m_pBtnStartGame, true},
        {"1.0.0", "", &CGameLauncherWnd::m_pBtnUpdateGame, false},
        {"1.0.0", "lots", &CGameLauncherWnd::m_pBtnUpdateGame, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.installed + std::string(" ") + row.needed);
        // Each row resets the package, reopens the choose row and disables start, because the
        // previous row's confirmation hid the row and may have enabled the button.
        wnd_->m_packageInfo.game_version = "1.0.1";
        wnd_->m_packageInfo.game_exe = "Veltharion.exe";
        wnd_->m_packageInfo.package_uncompress_size = row.needed;
        wnd_->m_pChoosePathLayout->SetVisible(true);
        wnd_->m_pBtnStartGame->SetEnabled(false);
        const std::wstring folder = NewFolder(row.installed);
        wnd_->m_pGamePathEdit->SetText(folder.c_str());
        wnd_->OnChoosePathOKBtnClick();
        EXPECT_TRUE(DirectoryExists(folder));
        EXPECT_EQ(runtime_->gamesavepath, folder);
        EXPECT_EQ(runtime_->gameversion, Utf8ToWide(row.installed));
        EXPECT_EQ(Registry(L"GameInstallPath"), folder);
        EXPECT_EQ(Registry(L"GameEXEPath"), folder + L"Veltharion.exe");
        EXPECT_TRUE((wnd_->*row.button)->IsVisible());
        EXPECT_EQ(wnd_->m_pBtnStartGame->IsEnabled(), row.startEnabled);
        EXPECT_FALSE(wnd_->m_pChoosePathLayout->IsVisible());
        EXPECT_TRUE(wnd_->m_pLabStep->IsVisible());
        EXPECT_EQ(Text(wnd_->m_pLabStep),
                  FormatWide(L"当前版本：%s  最新版本：%s", Utf8ToWide(row.installed).c_str(), L"1.0.1"));
    }
}

TEST_F(InstallFolderTest, NotEnoughFreeSpaceShowsTheBoxAndConfirmsNothing) {
    Open();
    runtime_->gamesavepath.clear();
    wnd_->m_packageInfo.game_exe = "Veltharion.exe";
    // Far more than any disk: 2^60 bytes.
    wnd_->m_packageInfo.package_uncompress_size = "1152921504606846976";
    const std::wstring folder = NewFolder("");
    wnd_->m_pGamePathEdit->SetText(folder.c_str());
    std::wstring title, shown;
    // The handler is registered before the click because the box opens inside
    // OnChoosePathOKBtnClick. It records the message and presses the box's OK button.
    WhenModal([&] {
        SkinUI::WindowImplBase* box = OpenBox();
        if (box == nullptr)
            return false;
        shown = Text(box->GetPaintManager()->FindControl(L"lbMsg"));
        box->GetPaintManager()->SendNotify(box->GetPaintManager()->FindControl(L"btnOk"), L"click");
        return true;
    });
    wnd_->OnChoosePathOKBtnClick();
    EXPECT_EQ(shown, L"磁盘空间不足，请预留足够的磁盘空间后再试。需要大小：1099511627776.0 M。");
    // Refused space leaves the folder uncreated and no path stored, and the main window stays
    // open.
    EXPECT_FALSE(DirectoryExists(folder));
    EXPECT_TRUE(runtime_->gamesavepath.empty());
    EXPECT_TRUE(IsWindow(window_));
}

TEST_F(InstallFolderTest, UnconfirmedFolderShowsTheProposedDefaultRow) {
    runtime_->gamesavepath.clear();
    Open();
    // With no confirmed folder, the edit proposes "QMTR Game\" under the program's folder, and the
    // choose row shows in place of the step label.
    EXPECT_EQ(Text(wnd_->m_pGamePathEdit), GetExeDir() + L"QMTR Game\\");
    EXPECT_TRUE(wnd_->m_pChoosePathLayout->IsVisible());
    EXPECT_FALSE(wnd_->m_pLabStep->IsVisible());
    EXPECT_TRUE(runtime_->gamesavepath.empty());
}

// The callback stops the enumeration by returning FALSE at the first visible "#32770" (standard
// dialog class) window owned by search->first; any longer class name cannot match that
// six-character name.
BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<std::pair<HWND, HWND>*>(data);
    wchar_t name[16] = {};
    GetClassNameW(window, name, static_cast<int>(sizeof(name) / sizeof(name[0])));
    if (std::wstring(name) == L"#32770" && GetWindow(window, GW_OWNER) == search->first &&
        IsWindowVisible(window)) {
        search->second = window;
        return FALSE;
    }
    return TRUE;
}

// The folder dialog the main window owns, while it is open.
HWND OwnedFolderDialog(HWND owner) {
    std::pair<HWND, HWND> search(owner, nullptr);
    // Only the current thread's windows are searched, since the folder dialog opens from a click
    // handled on this thread.
    EnumThreadWindows(GetCurrentThreadId(), FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.second;
}

TEST_F(InstallFolderTest, FolderDialogChoiceIsShownButNotConfirmedAndCancelKeepsTheText) {
    runtime_->gamesavepath.clear();
    Open();
    ASSERT_TRUE(wnd_->m_pBtnChoosePath->IsVisible());
    const std::wstring proposed = Text(wnd_->m_pGamePathEdit);
    struct Row {
        const wchar_t* choice; // null: cancel
        std::wstring shown;
    } rows[] = {{L"C:\\", L"C:\\QMTR Game\\"}, {L"C:\\windows", L"C:\\windows\\QMTR Game\\"}, {nullptr, L""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.choice ? WideToUtf8(row.choice) : "cancel");
        const std::wstring before = Text(wnd_->m_pGamePathEdit);
        bool done = false;
        WhenModal([&] {
            HWND dialog = OwnedFolderDialog(window_);
            if (dialog == nullptr)
                return false;
            if (row.choice != nullptr) {
                // With wParam TRUE, lParam is taken as a path string; OK is then posted so the
                // dialog closes with that selection.
                SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(row.choice));
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            } else {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            }
            done = true;
            return true;
        });
        ClickControl(wnd_->m_pBtnChoosePath);
        // The first wait is for the dialog to have been handled and closed. The second is for the
        // edit text to change, and a cancel passes it at once because it changes nothing.
        ASSERT_TRUE(Pump([&] { return done && OwnedFolderDialog(window_) == nullptr; }));
        ASSERT_TRUE(Pump([&] { return row.choice == nullptr || Text(wnd_->m_pGamePathEdit) != before; },
                         std::chrono::seconds(10)));
        EXPECT_EQ(Text(wnd_->m_pGamePathEdit), row.choice ? row.shown : before);
        EXPECT_TRUE(runtime_->gamesavepath.empty()) << "a choice alone confirms nothing";
    }
    // The cancel keeps the last chosen text, so the edit no longer holds the first proposal.
    EXPECT_NE(proposed, Text(wnd_->m_pGamePathEdit));
}

} // namespace
