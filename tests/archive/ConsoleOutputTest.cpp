#include "ArchiveTestSupport.h"
#include "ConsoleOutput.h"

#include <gtest/gtest.h>

namespace {

// The tests run with the Chinese OEM code page 936.
TEST(ConsoleOutputTest, PrintErrorWithPath_WritesMessageAndOemPath) {
    ASSERT_EQ(936u, GetOEMCP());
    testing::internal::CaptureStdout();
    PrintErrorWithPath("Can not open output file", L"C:\\游戏\\\u0E01\u0E02.txt");
    std::string output = testing::internal::GetCapturedStdout();
    // "游戏" in code page 936; the two Thai letters have no place in it.
    EXPECT_EQ("Error: Can not open output file\nC:\\\xD3\xCE\xCF\xB7\\__.txt\n", output);
}

TEST(ConsoleOutputTest, PrintTotal_WritesLabelAndDecimalValue) {
    testing::internal::CaptureStdout();
    PrintTotal("Archive total size", 12345678901234ull);
    EXPECT_EQ("Archive total size[12345678901234]\n", testing::internal::GetCapturedStdout());
}

} // namespace
