// The real launcher repairing an installed demo game when WM_LAUNCHER_REPAIR
// reaches its window: damaged and missing files mended, nothing to mend, no
// list, a file no address serves right, pause and continue, and a launcher
// killed in the middle of a repair.
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "LauncherMessages.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace launcher_driver;

const char kListPath[] = "/repair/1.0.1/version_files.json";
const char kBackupListPath[] = "/backup/repair/1.0.1/version_files.json";
const std::string kFilesPath = "/repair/1.0.1/files/";
const std::string kBackupFilesPath = "/backup/repair/1.0.1/files/";
constexpr std::chrono::milliseconds kRepairCeiling{120000};
const wchar_t kDoneText[] = L"游戏资源修复已经完成！";
const wchar_t kNothingText[] = L"所有文件都正常，无需修复";
const wchar_t kFailedText[] = L"资源下载失败，请检查网络后重试修复功能";
const char kSlowFile[] = "data/world.pak";

struct Box {
    HWND window = nullptr;
    std::wstring title;
    std::wstring message;
};

std::wstring Backslashed(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return Utf8ToWide(name);
}

void ReplaceFileBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << bytes;
}

class RepairE2E : public LauncherE2ETest {
protected:
    void SetUp() override {
        standin.setDemo({{"game_version", "1.0.1"}, {"patches", nlohmann::json::array()}});
        listing_ = nlohmann::json::parse(Fetch(kListPath))["version_files"];
        ASSERT_GE(listing_.size(), 4u);
    }

    std::string Fetch(const std::string& path) { return FetchFromCdn(standin, path); }

    // The demo game installed as the repair list has it, every listed file
    // in place; the launcher then shows its play button.
    HWND StartInstalled(LauncherRun& run) {
        folder_ = run.InstallDemoGame("1.0.1");
        for (const nlohmann::json& entry : listing_) {
            std::string name = entry["file"].get<std::string>();
            std::wstring path = folder_ + Backslashed(name);
            CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
            ReplaceFileBytes(path, Fetch(kFilesPath + name));
        }
        HWND main = StartMain(run);
        if (main != nullptr) {
            EXPECT_TRUE(WaitForButton(main, "btn_startgame"));
        }
        return main;
    }

    bool WaitForButton(HWND main, const char* name, std::chrono::milliseconds ceiling = kDefaultCeiling) {
        return WaitForState(
            main,
            [&](const WindowState& state) {
                const ControlInfo* control = state.Find(name);
                return control != nullptr && control->effectiveVisible && control->enabled;
            },
            nullptr, ceiling);
    }

    void Repair(HWND main) {
        Mark();
        ASSERT_TRUE(PostMessageW(main, WM_LAUNCHER_REPAIR, 0, 0));
    }

    // As a player asks for it: the settings button, the resource page, its
    // repair button; the dialog closes and the repair starts.
    void RepairThroughSettings(HWND main) {
        Mark();
        ASSERT_TRUE(Click(main, "setbtn"));
        HWND dialog = WaitForWindow(L"CSettingWnd", process_.id, true);
        ASSERT_NE(dialog, nullptr) << "no settings dialog";
        ASSERT_TRUE(WaitForButton(dialog, "selResource"));
        // The display activates a new dialog a moment after it shows; the
        // click waits for that, and is made again while the page has not
        // moved. The repair button already shows at the general page's
        // foot, so it is clicked only once the resource section stands at
        // the list's top, or the click would land where the button was.
        WaitUntil([&] { return GetForegroundWindow() == dialog; }, std::chrono::seconds(10));
        auto resourcePageShown = [](const WindowState& state) {
            const ControlInfo* list = state.Find("liSetting");
            const ControlInfo* section = state.Find("elResource");
            const ControlInfo* button = state.Find("btnRepairGame");
            return list != nullptr && section != nullptr && button != nullptr && button->effectiveVisible &&
                   button->enabled && section->rect.top < list->rect.top + 100 &&
                   button->rect.bottom <= list->rect.bottom;
        };
        bool scrolled = false;
        for (int attempt = 0; attempt < 3 && !scrolled; ++attempt) {
            ASSERT_TRUE(Click(dialog, "selResource"));
            scrolled = WaitForState(dialog, resourcePageShown, nullptr, std::chrono::seconds(10));
        }
        ASSERT_TRUE(scrolled) << "the resource page did not scroll into view";
        std::string why;
        ASSERT_TRUE(Click(dialog, "btnRepairGame", &why)) << why;
        for (int attempt = 0;
             attempt < 2 && !WaitUntil([&] { return !IsWindow(dialog); }, std::chrono::seconds(15));
             ++attempt) {
            if (!Click(dialog, "btnRepairGame", &why))
                break;
        }
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); })) << "the dialog stays open";
    }

    Box WaitForBox(std::chrono::milliseconds ceiling = kRepairCeiling) {
        Box box;
        box.window = WaitForWindow(L"CErrorMsgWnd", process_.id, true, ceiling);
        if (box.window == nullptr)
            return box;
        std::optional<WindowState> state = Query(box.window);
        if (state && state->Find("lbTitle") && state->Find("lbMsg")) {
            box.title = Utf8ToWide(state->Find("lbTitle")->text);
            box.message = Utf8ToWide(state->Find("lbMsg")->text);
        }
        return box;
    }

    // Closes the box and waits until it is gone.
    void Dismiss(const Box& box, const char* button) {
        ASSERT_NE(box.window, nullptr);
        ASSERT_TRUE(Click(box.window, button));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box.window); }));
    }

    // The repair files asked for since the mark, main and backup addresses
    // apart, as list names.
    std::multiset<std::string> FileGets(const std::string& prefix) {
        std::multiset<std::string> names;
        std::vector<StandinServer::Request> all = standin.requests("cdn");
        for (size_t i = mark_; i < all.size(); ++i) {
            if (all[i].method == "GET" && all[i].path.rfind(prefix, 0) == 0)
                names.insert(all[i].path.substr(prefix.size()));
        }
        return names;
    }
    size_t ListGets() {
        size_t count = 0;
        std::vector<StandinServer::Request> all = standin.requests("cdn");
        for (size_t i = mark_; i < all.size(); ++i)
            count += all[i].path == kListPath || all[i].path == kBackupListPath;
        return count;
    }
    void Mark() { mark_ = standin.requests("cdn").size(); }

    // Every listed file holds the bytes the list names.
    void ExpectInstallMatchesList() {
        for (const nlohmann::json& entry : listing_) {
            std::string name = entry["file"].get<std::string>();
            SCOPED_TRACE(name);
            EXPECT_EQ(Md5OfBytes(ReadFileBytes(folder_ + Backslashed(name))),
                      entry["md5"].get<std::string>());
        }
    }

    // The installation with kSlowFile damaged, which the content network
    // then serves over about twelve seconds.
    HWND StartWithSlowDamagedFile(LauncherRun& run, std::string& damaged) {
        HWND main = StartInstalled(run);
        damaged = Damage(kSlowFile);
        const int rate = static_cast<int>(Fetch(kFilesPath + kSlowFile).size() / 12);
        standin.setFaults("cdn", kFilesPath + kSlowFile,
                          nlohmann::json::array({{{"drip", rate}, {"times", 0}}}));
        return main;
    }

    std::wstring Path(const char* name) { return folder_ + Backslashed(name); }
    std::string Damage(const char* name) {
        std::string bytes = ReadFileBytes(Path(name));
        bytes[bytes.size() / 2] ^= 0x5a;
        ReplaceFileBytes(Path(name), bytes);
        return bytes;
    }

    nlohmann::json listing_;
    std::wstring folder_;
    size_t mark_ = 0;
};

// Asked for through the settings dialog, as a player does.
TEST_F(RepairE2E, TwoDamagedFilesAndOneMissingAreMendedAndNothingElseIsFetched) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    Damage("data/world.pak");
    Damage("data/readme.txt");
    ASSERT_TRUE(DeleteFileW(Path("data/quests.pak").c_str()));

    RepairThroughSettings(main);
    Box box = WaitForBox();
    ASSERT_NE(box.window, nullptr) << "no result box";
    EXPECT_EQ(box.title, L"资源修复");
    EXPECT_EQ(box.message, kDoneText);
    ExpectInstallMatchesList();
    EXPECT_EQ(FileGets(kFilesPath),
              (std::multiset<std::string>{"data/quests.pak", "data/readme.txt", "data/world.pak"}));
    EXPECT_TRUE(FileGets(kBackupFilesPath).empty());
    EXPECT_EQ(ListGets(), 1u);
    EXPECT_FALSE(WaitForEvent(standin, "launcher_settingNew.gameResource_repair.click").is_null());
    Dismiss(box, "btnOk");
    EXPECT_TRUE(WaitForButton(main, "btn_startgame"));
    nlohmann::json view = WaitForEvent(standin, "repaire_game_files.windows.view");
    ASSERT_FALSE(view.is_null());
    EXPECT_EQ(Extensions(view).value("type", -1), 1);
}

// The list's hashes count in either letter case, so nothing is fetched for
// an intact installation; a second repair in the same run goes the same way.
TEST_F(RepairE2E, NothingDamagedFetchesNoFileWhateverTheListsLetterCase) {
    struct Row {
        const char* name;
        bool upperCase;
    } rows[] = {{"list as served", false}, {"upper-case list", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.upperCase) {
            nlohmann::json list = nlohmann::json::parse(Fetch(kListPath));
            for (nlohmann::json& entry : list["version_files"]) {
                std::string md5 = entry["md5"].get<std::string>();
                std::transform(md5.begin(), md5.end(), md5.begin(), ::toupper);
                entry["md5"] = md5;
            }
            standin.putFile(kListPath, list.dump());
        }
        LauncherRun run(standin);
        HWND main = StartInstalled(run);
        ASSERT_NE(main, nullptr);
        for (int repair = 0; repair < 2; ++repair) {
            Repair(main);
            Box box = WaitForBox();
            ASSERT_NE(box.window, nullptr) << "no box";
            EXPECT_EQ(box.message, kNothingText);
            EXPECT_TRUE(FileGets(kFilesPath).empty());
            Dismiss(box, "btnOk");
            EXPECT_TRUE(WaitForButton(main, "btn_startgame"));
        }
        ExpectInstallMatchesList();
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(run.WaitForExit(process_), 0u);
    }
}

// Neither list address answers: the list box, whose retry repairs again.
TEST_F(RepairE2E, NoListAtEitherAddressShowsTheListBoxAndItsRetryRepairs) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    Damage("data/world.pak");
    standin.setFaults("cdn", kListPath, nlohmann::json::array({{{"status", 404}, {"times", 0}}}));
    standin.setFaults("cdn", kBackupListPath, nlohmann::json::array({{{"status", 503}, {"times", 0}}}));

    Repair(main);
    Box box = WaitForBox();
    ASSERT_NE(box.window, nullptr) << "no list box";
    EXPECT_EQ(box.title, L"资源修复");
    EXPECT_EQ(box.message, L"资源配置文件获取失败，请重试");
    EXPECT_EQ(ListGets(), 2u);
    EXPECT_TRUE(FileGets(kFilesPath).empty());
    EXPECT_FALSE(FileExists(folder_ + L"version_files.json"));
    // Behind the box: exactly the start button, enabled.
    std::optional<WindowState> state;
    EXPECT_TRUE(WaitForState(
        main,
        [](const WindowState& s) {
            return VisibleActionButtons(s) == std::vector<std::string>{"btn_startgame"};
        },
        &state))
        << "visible: " << (state ? Joined(VisibleActionButtons(*state)) : "no answer");
    const ControlInfo* start = state ? state->Find("btn_startgame") : nullptr;
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->enabled);

    standin.setFaults("cdn", kListPath, nlohmann::json::array());
    standin.setFaults("cdn", kBackupListPath, nlohmann::json::array());
    Mark();
    Dismiss(box, "btnOk");
    box = WaitForBox();
    ASSERT_NE(box.window, nullptr) << "the retry repaired nothing";
    EXPECT_EQ(box.message, kDoneText);
    EXPECT_EQ(FileGets(kFilesPath), (std::multiset<std::string>{"data/world.pak"}));
    ExpectInstallMatchesList();
}

// A file that no address serves right ends the repair with one box; the
// damaged file stays as it was (never replaced by a wrong or partial copy),
// and the box's retry mends it once the server does.
TEST_F(RepairE2E, FileFailingAtBothAddressesShowsOneBoxKeepsTheFileAndRetryMendsIt) {
    const std::string name = "data/world.pak";
    std::string good = Fetch(kFilesPath + name);
    std::string wrong = good;
    wrong[10] ^= 0x33;
    struct Row {
        const char* label;
        bool wrongBytes;
    } rows[] = {{"not found at both", false}, {"wrong bytes at both", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        LauncherRun run(standin);
        HWND main = StartInstalled(run);
        ASSERT_NE(main, nullptr);
        std::string damaged = Damage(name.c_str());
        for (const std::string& prefix : {kFilesPath, kBackupFilesPath}) {
            if (row.wrongBytes)
                standin.putFile(prefix + name, wrong);
            else
                standin.setFaults("cdn", prefix + name,
                                  nlohmann::json::array({{{"status", 404}, {"times", 0}}}));
        }

        Repair(main);
        Box box = WaitForBox();
        ASSERT_NE(box.window, nullptr) << "no failure box";
        EXPECT_EQ(box.title, L"资源修复");
        EXPECT_EQ(box.message, kFailedText);
        EXPECT_GE(FileGets(kFilesPath).count(name), 1u);
        EXPECT_GE(FileGets(kBackupFilesPath).count(name), 1u);
        // The list's failure follows the file's: it opens no second box.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        size_t shown = 0;
        for (HWND window : FindWindows(L"CErrorMsgWnd", process_.id))
            shown += IsWindowVisible(window) ? 1 : 0;
        EXPECT_EQ(shown, 1u);
        EXPECT_EQ(ReadFileBytes(Path(name.c_str())), damaged);

        for (const std::string& prefix : {kFilesPath, kBackupFilesPath}) {
            if (row.wrongBytes)
                standin.putFile(prefix + name, good);
            else
                standin.setFaults("cdn", prefix + name, nlohmann::json::array());
        }
        Mark();
        Dismiss(box, "btnOk");
        box = WaitForBox();
        ASSERT_NE(box.window, nullptr) << "the retry repaired nothing";
        EXPECT_EQ(box.message, kDoneText);
        ExpectInstallMatchesList();
        Dismiss(box, "btnOk");
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(run.WaitForExit(process_), 0u);
    }
}

// The package download's pause and continue buttons hold and resume the
// repair; the damaged file is untouched until its new copy is whole.
TEST_F(RepairE2E, PauseAndContinueDuringARepair) {
    const std::string name = kSlowFile;
    LauncherRun run(standin);
    std::string damaged;
    HWND main = StartWithSlowDamagedFile(run, damaged);
    ASSERT_NE(main, nullptr);

    Repair(main);
    ASSERT_TRUE(WaitForButton(main, "btn_stopdownload"));
    ASSERT_TRUE(WaitUntil([&] { return !FileGets(kFilesPath).empty(); }));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(Click(main, "btn_stopdownload"));
    ASSERT_TRUE(WaitForButton(main, "btn_continuedownload"));
    EXPECT_EQ(ReadFileBytes(Path(name.c_str())), damaged);
    std::optional<WindowState> paused = Query(main);
    ASSERT_TRUE(paused);
    EXPECT_EQ(VisibleActionButtons(*paused), std::vector<std::string>{"btn_continuedownload"});
    // No second repair while this one is paused.
    size_t lists = ListGets();
    PostMessageW(main, WM_LAUNCHER_REPAIR, 0, 0);
    EXPECT_TRUE(run.WaitForLog(L"修复正在进行，不再开启新的修复"));
    EXPECT_EQ(ListGets(), lists);

    standin.setFaults("cdn", kFilesPath + name, nlohmann::json::array());
    ASSERT_TRUE(Click(main, "btn_continuedownload"));
    Box box = WaitForBox();
    ASSERT_NE(box.window, nullptr) << "no result box";
    EXPECT_EQ(box.message, kDoneText);
    ExpectInstallMatchesList();
}

// A launcher killed while a file downloads leaves the damaged file as it
// was; the next start's repair mends it.
TEST_F(RepairE2E, LauncherKilledDuringARepairAndTheNextRepairFinishesIt) {
    const std::string name = kSlowFile;
    LauncherRun run(standin);
    std::string damaged;
    HWND main = StartWithSlowDamagedFile(run, damaged);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(DeleteFileW(Path("data/quests.pak").c_str()));

    Repair(main);
    ASSERT_TRUE(WaitUntil([&] { return FileGets(kFilesPath).count(name) > 0; }));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(TerminateProcess(process_.handle, 1));
    ASSERT_EQ(WaitForSingleObject(process_.handle, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(ReadFileBytes(Path(name.c_str())), damaged);

    standin.setFaults("cdn", kFilesPath + name, nlohmann::json::array());
    main = StartMain(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WaitForButton(main, "btn_startgame"));
    Repair(main);
    Box box = WaitForBox();
    ASSERT_NE(box.window, nullptr) << "no result box";
    EXPECT_EQ(box.message, kDoneText);
    ExpectInstallMatchesList();
}

} // namespace
