// The real launcher extracting a verified package found in its install
// folder at start-up: a package that is no 7z archive although its hash
// matches, a close while a large package is being extracted, and a launcher
// killed between an extraction and its record.
#include "LauncherRun.h"

#include "CMD5.h"
#include "LauncherDriver.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace launcher_driver;

const char kServedPackagePath[] = "/pkg/game_1.0.1.7z";

// The record file of version 1.0.1 in the player's Documents folder.
std::wstring RecordFile() {
    // The Documents folder is resolved for the current user at each call, and the version part of
    // the name matches the 1.0.1 that the version answer in Prepare reports.
    wchar_t documents[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    return std::wstring(documents) + L"\\QMTR\\DATA\\data1.0.1";
}

// Each test calls Prepare before Start, because Prepare fills folder_ and package_, which the
// later assertions read.
class ExtractionE2E : public LauncherE2ETest {
protected:
    // The install folder holds the package, and the version answer names it
    // with its MD5: the start-up plan goes straight to the extraction.
    void Prepare(LauncherRun& run, const std::string& package) {
        // The trailing backslash lets later concatenations such as folder_ + L"first.txt" name
        // files inside the install folder.
        folder_ = run.Folder() + L"Game\\";
        ASSERT_TRUE(CreateDirectoryTree(folder_));
        package_ = folder_ + L"game_1.0.1.7z";
        // The temporary stream is destroyed at the end of the statement, so the package is fully
        // written and closed before the launcher starts.
        std::ofstream(package_.c_str(), std::ios::binary) << package;
        run.WriteSetting("GAME", "gamesavepath", WideToUtf8(folder_));
        standin.putFile(kServedPackagePath, package);
        std::string url = standin.url("cdn", kServedPackagePath);
        // package_md5 and package_size come from the exact bytes placed locally, so the launcher
        // sees a verified package and skips the download; the uncompressed size stays 1024
        // whatever the package holds.
        standin.setResponse(
            "api", "POST", kVersionCheckPath, 200,
            R"({"code":0,"message":"success","data":{"game_id":"47203","game_version":"1.0.1",)"
            R"("game_name":"Veltharion","game_package":{"game_exe":"Veltharion.exe","package_md5":")" +
                Md5OfBytes(package) + R"(","package_size":")" + std::to_string(package.size()) +
                R"(","package_uncompress_size":"1024","package_url":")" + url +
                R"(","package_url_backup":")" + url +
                R"("},"launcher_info":{"launcher_version":"3.0.16.0"}}})",
            {{"Content-Type", "application/json"}});
    }

    // Only main-interface show events count, and the sort makes arrival order irrelevant: events
    // arriving as 12 then 2 yield {2, 12}.
    std::vector<int> Statuses() {
        std::vector<int> statuses;
        for (const nlohmann::json& event : CollectorEvents(standin)) {
            if (event.value("event_id", "") == "launcher_mainInterface.0.show")
                statuses.push_back(Extensions(event)["status"].get<int>());
        }
        std::sort(statuses.begin(), statuses.end());
        return statuses;
    }

    std::wstring folder_;
    std::wstring package_;
};

TEST_F(ExtractionE2E, PackageThatIsNoArchiveShowsTheInstallFailureBoxAndIsNotRecorded) {
    LauncherRun run(standin);
    // The bytes hash to the MD5 in the answer, so the launcher trusts the package and fails only
    // when it opens it as an archive.
    Prepare(run, "these bytes are no 7z archive, whatever their hash says\n");
    LauncherRun::Process process = run.Start();
    ASSERT_NE(run.WaitForMainWindow(process), nullptr);

    HWND box = WaitForWindow(L"CErrorMsgWnd", process.id, true);
    ASSERT_NE(box, nullptr) << "no install-failure box";
    std::optional<WindowState> state = Query(box);
    ASSERT_TRUE(state);
    const ControlInfo* message = state->Find("lbMsg");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Utf8ToWide(message->text), L"游戏文件安装失败，请检查磁盘后重新启动启动器");

    // The key/value event carries the package path followed by ",code=12", the same code that the
    // log line reports.
    nlohmann::json failed = WaitForKeyEvent(standin, "compress file failed: ");
    ASSERT_FALSE(failed.is_null());
    EXPECT_EQ(KeyEventValue(failed), WideToUtf8(package_) + ",code=12");
    EXPECT_TRUE(run.WaitForLog(L"解压失败:" + package_ + L" code:12"));
    // Events reach the collector asynchronously, so the test polls until both statuses have
    // arrived instead of reading them once.
    EXPECT_TRUE(WaitUntil([&] {
        return Statuses() == std::vector<int>{2, 12};
    })) << "statuses seen: "
        << ::testing::PrintToString(Statuses());
    // A failed extraction keeps the package and writes no record.
    EXPECT_TRUE(FileExists(package_));
    EXPECT_FALSE(FileExists(RecordFile()));
    EXPECT_EQ(run.Log().find(L"全部解压完成"), std::wstring::npos);
}

TEST_F(ExtractionE2E, CloseDuringTheExtractionOfALargePackageEndsTheLauncherWithNothingRecorded) {
    std::string large = ReadFileBytes(GetExeDir() + L"launcher-packages\\large.7z");
    // A small package could finish before WM_CLOSE arrives; this size keeps the extraction running
    // at the close.
    ASSERT_GT(large.size(), 100000u);
    LauncherRun run(standin);
    Prepare(run, large);
    LauncherRun::Process process = run.Start();
    HWND main = run.WaitForMainWindow(process);
    ASSERT_NE(main, nullptr);

    ASSERT_TRUE(run.WaitForLog(L"开始解压:" + package_));
    // The window belongs to another process, so the close is posted and handled there, and the
    // exit code then shows how it ended.
    ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
    EXPECT_EQ(run.WaitForExit(process), 0u);

    std::wstring log = run.Log();
    EXPECT_NE(log.find(L"解压失败:用户手动触发"), std::wstring::npos) << "the extraction was not stopped";
    EXPECT_EQ(log.find(L"全部解压完成"), std::wstring::npos);
    // A stop caused by the close is logged as a failure but shows no error box and sends no status
    // 12.
    EXPECT_EQ(FindWindows(L"CErrorMsgWnd", process.id).size(), 0u);
    EXPECT_TRUE(FileExists(package_));
    // large.bin is the content of large.7z, so its absence shows that the stopped extraction left
    // no output file.
    EXPECT_FALSE(FileExists(folder_ + L"large.bin"));
    EXPECT_FALSE(FileExists(RecordFile()));
    EXPECT_EQ(Statuses(), std::vector<int>{2});
}

// The test build waits between an extraction and its record when asked to;
// the launcher is killed in that gap. The next start finds the package
// still there and extracts it again instead of downloading it.
TEST_F(ExtractionE2E, KillBetweenExtractionAndRecordLeavesThePackageForTheNextStart) {
    std::string package = ReadFileBytes(GetExeDir() + L"launcher-packages\\first.7z");
    ASSERT_FALSE(package.empty());
    LauncherRun run(standin);
    Prepare(run, package);
    // The test build reads this variable and waits after extracting; the value keeps the first
    // process in that gap until it is killed.
    run.SetVariable(L"VELTHARION_TEST_HOLD_BEFORE_RECORD", L"300000");
    LauncherRun::Process first = run.Start();
    ASSERT_NE(first.handle, nullptr);
    ASSERT_TRUE(run.WaitForLog(L"测试：解压完成，记录之前等待")) << "the extraction did not finish";
    // TerminateProcess runs none of the launcher's own cleanup, so what remains on disk is exactly
    // what a crash would leave.
    ASSERT_TRUE(TerminateProcess(first.handle, 9));
    ASSERT_EQ(WaitForSingleObject(first.handle, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(ReadFileBytes(folder_ + L"first.txt"), "first package\r\n");
    EXPECT_TRUE(FileExists(package_)) << "the package went before its record";
    EXPECT_FALSE(FileExists(RecordFile()));
    // No version file exists yet, because the version is installed only after the record.
    EXPECT_FALSE(FileExists(folder_ + L"QMTR_config.ini"));

    // An empty value clears the hold, so the second start runs straight through to its record.
    run.SetVariable(L"VELTHARION_TEST_HOLD_BEFORE_RECORD", L"");
    LauncherRun::Process second = run.Start();
    HWND main = run.WaitForMainWindow(second);
    ASSERT_NE(main, nullptr);
    std::optional<WindowState> last;
    // An enabled, visible start button marks the end of the second extraction and its record.
    EXPECT_TRUE(WaitForState(
        main,
        [](const WindowState& state) {
            const ControlInfo* start = state.Find("btn_startgame");
            return start != nullptr && start->effectiveVisible && start->enabled;
        },
        &last));
    std::wstring log = run.Log();
    size_t firstExtraction = log.find(L"开始解压:" + package_);
    ASSERT_NE(firstExtraction, std::wstring::npos);
    // The log holds both runs; the search resumes after the first match, so a second "start
    // extraction" line proves the package was extracted again.
    EXPECT_NE(log.find(L"开始解压:" + package_, firstExtraction + 1), std::wstring::npos)
        << "the next start did not extract the package again";

    std::vector<PackageRecord> records;
    LoadPackageRecords(RecordFile(), records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strurl, standin.url("cdn", kServedPackagePath));
    EXPECT_EQ(records[0].name, WideToUtf8(package_));
    std::string md5 = Md5OfBytes(package);
    // The record stores the hash in upper case, so the expected value is converted: "ab12…"
    // becomes "AB12…".
    std::transform(md5.begin(), md5.end(), md5.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(records[0].md5, md5);
    EXPECT_FALSE(FileExists(package_));
    EXPECT_NE(ReadFileBytes(folder_ + L"QMTR_config.ini").find("1.0.1"), std::string::npos);
    // No GET on the package path among the cdn requests shows the second start used the local
    // package.
    for (const StandinServer::Request& request : standin.requests("cdn"))
        EXPECT_FALSE(request.method == "GET" && request.path == kServedPackagePath)
            << "the package was downloaded";
}

} // namespace
