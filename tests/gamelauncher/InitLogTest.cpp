/*
 * Checks that InitLog starts the process-wide logger with a file sink in a LauncherLog folder
 * beside the executable. The file is named from the executable's name and today's date. The log
 * must hold a start banner followed by the macros' lines, each with a timestamp and a
 * [file<line>function] prefix.
 */
#include "InitLog.h"

#include "CLogger.h"
#include "PathUtils.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadLines(const std::string& ansiPath) {
    std::ifstream in(ansiPath, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Strips the carriage return of CRLF line endings, which getline leaves in place.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// The logger is process-wide: this is the only test here that builds it.
TEST(InitLogTest, OpensDailyFileInLauncherLogAndWritesStartBanner) {
    InitLog();

    std::wstring folder = GetExeDir() + L"LauncherLog\\";
    EXPECT_TRUE(DirectoryExists(folder));

    CLogger& logger = CLogger::GetInstance();
    ASSERT_TRUE(logger.IsEnabled());
    EXPECT_EQ(logger.GetSinks(), CLogger::kSinksWithFile);

    std::time_t now = std::time(nullptr);
    std::tm date = {};
    localtime_s(&date, &now);
    const std::wstring& exePath = GetExePath();
    // The log folder plus the executable's file name, the part after its last backslash.
    std::string prefix = WideToAnsi(folder + exePath.substr(exePath.rfind(L'\\') + 1));
    EXPECT_EQ(logger.GetFileName(), CLogger::MakeFileName(prefix, date));

    // The line of the LOG_INFO call; LOG_INFO_A is on the line after it.
    const int macroLine = __LINE__ + 1;
    LOG_INFO(L"wide \u4E2D\u6587");
    LOG_INFO_A("ansi line");

    std::vector<std::string> lines = ReadLines(logger.GetFileName());
    ASSERT_GE(lines.size(), 3u);
    // Date and time with three millisecond digits, of which the first two may be padding spaces.
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[ 0-9]{2}[0-9] ";
    // Read from the end, as the banner and the two macro lines are the last three lines of the
    // file.
    const std::string& banner = lines[lines.size() - 3];
    EXPECT_TRUE(std::regex_match(
        banner, std::regex(stamp + "\\[InitLog\\.cpp<[0-9]+>InitLog\\] : \\*{28} Log Start \\*{33}")))
        << banner;
    // The text from " [" onwards skips the timestamp, leaving file, line, function and message.
    EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].find(" [")),
              " [InitLogTest.cpp<" + std::to_string(macroLine) +
                  ">TestBody] : " + WideToAnsi(L"wide \u4E2D\u6587"));
    EXPECT_EQ(lines.back().substr(lines.back().find(" [")),
              " [InitLogTest.cpp<" + std::to_string(macroLine + 1) + ">TestBody] : ansi line");
}
