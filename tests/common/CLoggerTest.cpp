/*
 * Tests CLogger in three layers. The first is the pure helpers that format the timestamp, the
 * source file name, the whole line and the dated log file name. The second is construction from a
 * scripted Environment, which decides which folders are probed and which of the file, console and
 * debugger sinks are used. The third is real writes into a scratch folder, including many threads
 * at once. The construction tests inject the folder, flag, module name and three callbacks, so the
 * fallback runs without touching the machine. That fallback goes from the given folder to the
 * console user's documents, then to a drive D check.
 */
#include "CLogger.h"

#include "PathUtils.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using test_scratch::ReadBytes;
using test_scratch::ScratchFolder;

namespace {

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds) {
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = milliseconds;
    return time;
}

// MakeFileName with an empty prefix gives only the dated suffix, such as "_2025_3_7.log", which
// the tests append to folder plus module name.
std::string TodaysSuffix() {
    std::time_t now = std::time(nullptr);
    std::tm date = {};
    localtime_s(&date, &now);
    return CLogger::MakeFileName("", date);
}

// Splits text in which every line ends in CR LF: "a\r\nb\r\n" gives {"a", "b"}, and text left
// after the last CR LF fails the check.
std::vector<std::string> SplitCrLfLines(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t end;
    while ((end = content.find("\r\n", start)) != std::string::npos) {
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, content.size()) << "content must end in CR LF";
    return lines;
}

// Construction inputs with a scripted environment: which probes succeed and
// what the console user's folder is.
class CLoggerConstructionTest : public ::testing::Test {
protected:
    // A probe succeeds only for a folder present as a key in writable_, whatever its mapped value,
    // and every probe is recorded in probed_ in call order.
    CLogger::Environment Environment(bool flag) {
        CLogger::Environment environment;
        environment.folder = WideToAnsi(scratch_.Path());
        environment.folderFlag = flag;
        environment.moduleName = "game.exe";
        environment.probeFolder = [this](const std::string& folder) {
            probed_.push_back(folder);
            return writable_.count(folder) != 0;
        };
        environment.consoleUserFolder = [this] { return consoleUser_; };
        environment.fallbackDriveExists = [this] { return driveD_; };
        return environment;
    }

    ScratchFolder scratch_;
    std::map<std::string, bool> writable_;
    std::vector<std::string> probed_;
    // Left empty, it means no console user at all. An empty string means a user without a
    // documents folder, which makes the logger probe the working folder "".
    std::optional<std::string> consoleUser_;
    bool driveD_ = false;
};

} // namespace

// Milliseconds are right-aligned in three places with blanks rather than zeros, so 5 gives ".  5"
// and 42 gives ". 42".
TEST(CLoggerTest, FormatTimestamp_PadsMillisecondsWithBlanks) {
    struct Row {
        WORD milliseconds;
        const char* expected;
    };
    const Row rows[] = {
        {5, "2025-03-07 09:05:02.  5"},
        {42, "2025-03-07 09:05:02. 42"},
        {999, "2025-03-07 09:05:02.999"},
        {0, "2025-03-07 09:05:02.  0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CLogger::FormatTimestamp(Time(2025, 3, 7, 9, 5, 2, row.milliseconds)), row.expected)
            << row.milliseconds;
    EXPECT_EQ(CLogger::FormatTimestamp(Time(2024, 12, 31, 23, 59, 59, 100)), "2024-12-31 23:59:59.100");
}

// The name is the part after the last slash or backslash, but a separator standing only at the
// very start is kept, as "\\a" shows.
TEST(CLoggerTest, SourceFileName_Table) {
    struct Row {
        const char* path;
        const char* name;
    };
    const Row rows[] = {
        {"C:\\src\\x\\a", "a"},
        {"a", "a"},
        {"\\a", "\\a"},
        {"/work/main/gamelauncher/InitLog.cpp", "InitLog.cpp"},
        {"..\\common\\CLogger.cpp", "CLogger.cpp"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CLogger::SourceFileName(row.path), row.name) << row.path;
}

// The line is the stamp, then the file name in brackets with the line number in angle brackets and
// the function right after, then " : " and the message.
TEST(CLoggerTest, FormatLine_StampFileLineFunctionMessage) {
    EXPECT_EQ(CLogger::FormatLine(Time(2025, 3, 7, 9, 5, 2, 42), "C:\\src\\a", 79, "Init", "ok"),
              "2025-03-07 09:05:02. 42 [a<79>Init] : ok");
}

// The year is tm_year + 1900 and the month tm_mon + 1, both printed without padding, so tm_year
// 125 and tm_mon 2 give "_2025_3_7".
TEST(CLoggerTest, MakeFileName_DateWithoutLeadingZeros) {
    std::tm march7 = {};
    march7.tm_year = 2025 - 1900;
    march7.tm_mon = 2;
    march7.tm_mday = 7;
    EXPECT_EQ(CLogger::MakeFileName("D:\\LauncherLog\\game.exe", march7),
              "D:\\LauncherLog\\game.exe_2025_3_7.log");

    std::tm december31 = {};
    december31.tm_year = 2024 - 1900;
    december31.tm_mon = 11;
    december31.tm_mday = 31;
    EXPECT_EQ(CLogger::MakeFileName("x", december31), "x_2024_12_31.log");
}

// With the flag set and the folder writable, one probe decides: the file goes in that folder and
// all three sinks are on.
TEST_F(CLoggerConstructionTest, WritableFolderWithFlag_LogsToFileConsoleAndDebugger) {
    std::string folder = WideToAnsi(scratch_.Path());
    writable_[folder] = true;
    CLogger logger(Environment(true));

    EXPECT_TRUE(logger.IsEnabled());
    EXPECT_EQ(logger.GetSinks(), CLogger::kSinksWithFile);
    EXPECT_EQ(probed_, std::vector<std::string>{folder});
    EXPECT_EQ(logger.GetFileName(), folder + "game.exe" + TodaysSuffix());
}

// Without the flag no file sink is chosen, and even after a Write and the logger's destruction no
// dated file exists in the folder.
TEST_F(CLoggerConstructionTest, BuiltBeforeTheFlag_ConsoleAndDebuggerOnly) {
    writable_[WideToAnsi(scratch_.Path())] = true;
    {
        CLogger logger(Environment(false));
        EXPECT_TRUE(logger.IsEnabled());
        EXPECT_EQ(logger.GetSinks(), CLogger::kSinksWithoutFile);
        logger.Write(2, __FILE__, __LINE__, "Test", "console only");
    }
    EXPECT_FALSE(test_scratch::PathPresent(scratch_.File(L"game.exe" + Utf8ToWide(TodaysSuffix()))));
}

// When the given folder fails its probe, the console user's documents folder is probed second and
// the file goes there.
TEST_F(CLoggerConstructionTest, UnwritableFolder_FallsBackToConsoleUsersDocuments) {
    std::string documents = "C:\\users\\player\\Documents\\";
    consoleUser_ = documents;
    writable_[documents] = true;
    CLogger logger(Environment(true));

    EXPECT_EQ(probed_, (std::vector<std::string>{WideToAnsi(scratch_.Path()), documents}));
    EXPECT_EQ(logger.GetSinks(), CLogger::kSinksWithFile);
    EXPECT_EQ(logger.GetFileName(), documents + "game.exe" + TodaysSuffix());
}

// An empty console user folder becomes a probe of "", so the file name has no folder part and
// lands in the working folder.
TEST_F(CLoggerConstructionTest, ConsoleUserWithoutDocuments_ProbesWorkingFolder) {
    consoleUser_ = std::string();
    writable_[""] = true;
    CLogger logger(Environment(true));

    EXPECT_EQ(probed_, (std::vector<std::string>{WideToAnsi(scratch_.Path()), ""}));
    EXPECT_EQ(logger.GetFileName(), "game.exe" + TodaysSuffix());
}

// Even with both probes out of reach, a present drive D still keeps console and debugger output.
TEST_F(CLoggerConstructionTest, NothingWritable_DriveDKeepsConsoleAndDebugger) {
    driveD_ = true;
    CLogger logger(Environment(true));

    EXPECT_EQ(probed_.size(), 1u) << "no token for the console user: no second probe";
    EXPECT_TRUE(logger.IsEnabled());
    EXPECT_EQ(logger.GetSinks(), CLogger::kSinksWithoutFile);
}

// Both probes fail and there is no drive D, so the logger turns itself off with no sinks at all.
TEST_F(CLoggerConstructionTest, NothingWritableNoDriveD_StaysSilent) {
    consoleUser_ = std::string("C:\\users\\player\\Documents\\");
    CLogger logger(Environment(true));

    EXPECT_EQ(probed_.size(), 2u);
    EXPECT_FALSE(logger.IsEnabled());
    EXPECT_EQ(logger.GetSinks(), 0);
}

// The real environment takes the module name from the text after the last backslash of the
// executable path. Its probe returns false for a missing folder and leaves no debug.txt behind in
// a writable one.
TEST(CLoggerTest, ProcessEnvironment_ProbeLeavesNoFileBehind) {
    ScratchFolder scratch;
    CLogger::Environment environment = CLogger::ProcessEnvironment();
    const std::wstring& exePath = GetExePath();
    EXPECT_EQ(environment.moduleName, WideToAnsi(exePath.substr(exePath.rfind(L'\\') + 1)));

    std::string folder = WideToAnsi(scratch.Path());
    EXPECT_TRUE(environment.probeFolder(folder));
    EXPECT_FALSE(test_scratch::PathPresent(scratch.File(L"debug.txt")));
    EXPECT_FALSE(environment.probeFolder(folder + "missing\\"));
}

// A debug.txt that is already there keeps its content through the probe.
TEST(CLoggerTest, ProcessEnvironment_ProbeLeavesAnExistingDebugTxtAsItWas) {
    ScratchFolder scratch;
    test_scratch::WriteBytes(scratch.File(L"debug.txt"), "the user's notes");
    CLogger::Environment environment = CLogger::ProcessEnvironment();

    EXPECT_TRUE(environment.probeFolder(WideToAnsi(scratch.Path())));
    EXPECT_EQ(ReadBytes(scratch.File(L"debug.txt")), "the user's notes");
}

class CLoggerFileTest : public ::testing::Test {
protected:
    // Every probe succeeds here, so each logger writes its dated file in the scratch folder.
    void SetUp() override {
        environment_.folder = WideToAnsi(scratch_.Path());
        environment_.folderFlag = true;
        environment_.moduleName = "game.exe";
        environment_.probeFolder = [](const std::string&) { return true; };
    }

    // GetFileName gives UTF-8 text, which is converted to a wide path for reading.
    std::string FileContent(const CLogger& logger) { return ReadBytes(Utf8ToWide(logger.GetFileName())); }

    ScratchFolder scratch_;
    CLogger::Environment environment_;
};

TEST_F(CLoggerFileTest, Write_AppendsFormattedLineEndingInCrLf) {
    CLogger logger(environment_);
    logger.Write(2, "C:\\src\\launcher\\GameLauncherWnd.cpp", 79, "Init", "ok");
    logger.WriteW(1, "/build/src/a.cpp", 5, "Other", L"\u4E2D\u6587 wide");

    std::vector<std::string> lines = SplitCrLfLines(FileContent(logger));
    ASSERT_EQ(lines.size(), 2u);
    // Matches the 23-character stamp, whose first two millisecond places may be blanks.
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[ 0-9]{2}[0-9]";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + " \\[GameLauncherWnd\\.cpp<79>Init\\] : ok")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + " \\[a\\.cpp<5>Other\\] : .*"))) << lines[1];
    // WriteW converts the wide message to the ANSI code page before writing it.
    EXPECT_EQ(lines[1].substr(lines[1].find("] : ") + 4), WideToAnsi(L"\u4E2D\u6587 wide"))
        << "message in the ANSI code page";
}

TEST_F(CLoggerFileTest, Write_DropsLinesAboveTheThreshold) {
    CLogger logger(environment_);
    // Level 3 is above this logger's threshold and is dropped; level 2 is kept.
    logger.Write(3, __FILE__, __LINE__, "Test", "too verbose");
    logger.Write(2, __FILE__, __LINE__, "Test", "kept");
    std::vector<std::string> lines = SplitCrLfLines(FileContent(logger));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

// Two loggers of the same day and module resolve to one file, and the second appends after the
// first one's line instead of truncating it.
TEST_F(CLoggerFileTest, SecondLoggerSameDay_AppendsToTheSameFile) {
    std::string fileName;
    {
        CLogger first(environment_);
        first.Write(2, __FILE__, __LINE__, "Run", "first run");
        fileName = first.GetFileName();
    }
    CLogger second(environment_);
    second.Write(2, __FILE__, __LINE__, "Run", "second run");
    EXPECT_EQ(second.GetFileName(), fileName);

    std::vector<std::string> lines = SplitCrLfLines(FileContent(second));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("first run"), std::string::npos);
    EXPECT_NE(lines[1].find("second run"), std::string::npos);
}

TEST_F(CLoggerFileTest, ConcurrentWriters_EveryLineWholeAndNoneLost) {
    CLogger logger(environment_);
    // File only, so the test's output is not flooded through the console.
    logger.Open(WideToAnsi(scratch_.Path()) + "game.exe", CLogger::kSinkFile);

    // 8 threads of 300 padded lines give 2400 lines, long enough that writes mixing inside one
    // line would break the expected shape.
    const int threadCount = 8;
    const int linesPerThread = 300;
    const std::string padding(120, '.');
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < linesPerThread; ++i) {
                std::ostringstream message;
                message << "thread " << t << " line " << i << " " << padding << " end";
                logger.Write(2, __FILE__, __LINE__, "Worker", message.str());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<std::string> lines = SplitCrLfLines(FileContent(logger));
    ASSERT_EQ(lines.size(), static_cast<size_t>(threadCount * linesPerThread));
    const std::regex shape(
        "[-0-9 :.]{23} \\[CLoggerTest\\.cpp<[0-9]+>Worker\\] : thread ([0-9]+) line ([0-9]+) " + padding +
        " end");
    // Holds the next line number expected from each thread, so a line lost, doubled or out of
    // order within one thread fails the comparison.
    std::vector<int> nextLine(threadCount, 0);
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        int thread = std::stoi(match[1]);
        ASSERT_LT(thread, threadCount);
        EXPECT_EQ(std::stoi(match[2]), nextLine[thread]) << "lines of one thread stay in order";
        ++nextLine[thread];
    }
}

// The instance is the same object on every call.
TEST(CLoggerProcessTest, GetInstance_BeforeTheFolderIsSetLogsWithoutFile) {
    CLogger& logger = CLogger::GetInstance();
    EXPECT_EQ(&logger, &CLogger::GetInstance());
    // The working folder is writable here, or there is no drive D: either way
    // no file is opened before the start-up has set the folder.
    EXPECT_EQ(logger.GetSinks() & CLogger::kSinkFile, 0);
}
