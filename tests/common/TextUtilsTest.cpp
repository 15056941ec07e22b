/*
 * Exercises the TextUtils helpers with Google Test: UTF-8 and UTF-16 round trips, cutting at the
 * first NUL, replacing invalid bytes, converting to the active ANSI code page, a per-thread cached
 * conversion, ASCII-only lowercasing, ReplaceAll and printf-style wide formatting. Most cases are
 * tables of rows checked in a loop, with the row name streamed into each failure message. Tests
 * whose expected bytes hold only under code page 936 use the TextUtilsAnsiTest fixture, which
 * stops them under any other code page.
 */
#include "TextUtils.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace {

// 中文 in UTF-8 and in code page 936 (GBK).
const char kChineseUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87";
const char kChineseGbk[] = "\xD6\xD0\xCE\xC4";
const wchar_t kChineseWide[] = L"\u4E2D\u6587";

class TextUtilsAnsiTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp fails the test and skips its body, so the code page 936 byte
    // expectations are never compared under another code page.
    void SetUp() override { ASSERT_EQ(GetACP(), 936u) << "run under Wine with LC_ALL=zh_CN.UTF-8"; }
};

} // namespace

TEST(TextUtilsTest, Conversions_RoundTripAsciiChineseAndEmpty) {
    struct Row {
        const char* name;
        std::string utf8;
        std::wstring wide;
    };
    // The outside-BMP row turns one four-byte UTF-8 sequence into a surrogate pair of two wchar_t
    // values. The empty row checks that zero length gives an empty result rather than an error.
    const Row rows[] = {
        {"empty", "", L""},
        {"ascii", "Game.exe v1.2", L"Game.exe v1.2"},
        {"chinese", kChineseUtf8, kChineseWide},
        {"mixed path", std::string("C:\\") + kChineseUtf8 + "\\a b",
         std::wstring(L"C:\\") + kChineseWide + L"\\a b"},
        {"outside BMP", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Utf8ToWide(row.utf8), row.wide) << row.name;
        EXPECT_EQ(WideToUtf8(row.wide), row.utf8) << row.name;
    }
}

// Each input is built with an explicit length so that the NUL stays inside it. Output keeps only
// what comes before the first NUL, so input that starts with NUL gives an empty string.
TEST(TextUtilsTest, Conversions_StopAtFirstNul) {
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(Utf8ToAnsi(std::string("\0cd", 3)), "");
}

TEST(TextUtilsTest, Utf8ToWide_InvalidBytesBecomeReplacementCharacter) {
    // The literal is split because a hex escape would otherwise also take the following b as a hex
    // digit. 0xFF never occurs in valid UTF-8.
    std::wstring wide = Utf8ToWide("a\xFF"
                                   "b");
    EXPECT_EQ(wide, L"a\uFFFDb");
}

TEST_F(TextUtilsAnsiTest, WideToAnsi_UsesActiveCodePage) {
    EXPECT_EQ(WideToAnsi(kChineseWide), kChineseGbk);
    // ASCII passes through code page 936 unchanged.
    EXPECT_EQ(WideToAnsi(L"log.txt"), "log.txt");
    // Thai is not in code page 936: the code page's default character.
    EXPECT_EQ(WideToAnsi(L"a\u0E01b"), "a?b");
}

TEST_F(TextUtilsAnsiTest, Utf8ToAnsi_GoesThroughUtf16) {
    EXPECT_EQ(Utf8ToAnsi(kChineseUtf8), kChineseGbk);
    EXPECT_EQ(Utf8ToAnsi(std::string("D:\\") + kChineseUtf8), std::string("D:\\") + kChineseGbk);
    EXPECT_EQ(Utf8ToAnsi(""), "");
}

TEST(TextUtilsTest, WideToUtf8Cached_KeepsEachThreadsResultApart) {
    // mine is a reference into the cache and is checked only after the other thread has called the
    // same function. The test therefore fails if the threads share one buffer.
    const std::string& mine = WideToUtf8Cached(kChineseWide);
    std::string theirs;
    std::thread other([&theirs] { theirs = WideToUtf8Cached(L"other thread"); });
    other.join();
    EXPECT_EQ(mine, kChineseUtf8);
    EXPECT_EQ(theirs, "other thread");
    // An empty input after a non-empty one must clear the cached result.
    EXPECT_EQ(WideToUtf8Cached(L""), "");
}

TEST(TextUtilsTest, ToLowerInPlace_ChangesOnlyAsciiCapitals) {
    // '@' and '[' sit just outside 'A'..'Z' in ASCII and catch off-by-one range checks. The
    // trailing bytes are above 0x7F and must come through untouched.
    std::string text = std::string("ABC xyz [@Z] ") + kChineseGbk + "\xC4\xD6";
    ToLowerInPlace(text);
    EXPECT_EQ(text, std::string("abc xyz [@z] ") + kChineseGbk + "\xC4\xD6");
}

TEST(TextUtilsTest, ReplaceAll_Table) {
    struct Row {
        const wchar_t* text;
        const wchar_t* search;
        const wchar_t* replacement;
        const wchar_t* expected;
    };
    // "aaa" with a→aa gives six a's, so inserted text is not scanned again. Three backslashes with
    // a two-backslash search give two: matches do not overlap, so the first pair becomes one and
    // the third stays. An empty search returns the text unchanged instead of looping.
    const Row rows[] = {
        {L"a.b.c", L".", L"\\", L"a\\b\\c"},  {L"aaa", L"a", L"aa", L"aaaaaa"},
        {L"\\\\\\", L"\\\\", L"\\", L"\\\\"}, {L"C:\\\\x\\\\y", L"\\\\", L"\\", L"C:\\x\\y"},
        {L"abc", L"", L"x", L"abc"},          {L"abc", L"d", L"x", L"abc"},
        {L"abcabc", L"abc", L"", L""},        {L"", L"a", L"b", L""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ReplaceAll(row.text, row.search, row.replacement), row.expected)
            << "text '" << WideToUtf8(row.text) << "' search '" << WideToUtf8(row.search) << "'";
}

TEST(TextUtilsTest, FormatWide_FollowsWindowsWideConvention) {
    // In the Windows wide printf family, %s takes a wide string and %S a narrow one. This is the
    // reverse of standard C swprintf, where %s means narrow.
    EXPECT_EQ(FormatWide(L"%s|%S", L"wide", "narrow"), L"wide|narrow");
    EXPECT_EQ(FormatWide(L"%s%s", L"C:\\Docs", L"\\QMTR\\"), L"C:\\Docs\\QMTR\\");
    // One format mixes a signed value, zero padding, a 64-bit integer, uppercase hex and a literal
    // percent.
    EXPECT_EQ(FormatWide(L"%d.%02d %lld %X %%", -3, 7, 12345678901234LL, 0xBEEFu),
              L"-3.07 12345678901234 BEEF %");
    EXPECT_EQ(FormatWide(L"%s", kChineseWide), kChineseWide);
    EXPECT_EQ(FormatWide(L""), L"");
}

TEST(TextUtilsTest, FormatWide_HasNoLengthLimit) {
    // 10000 characters exceed any small fixed buffer, so truncation would show up as a mismatch.
    std::wstring longText(10000, L'x');
    std::wstring result = FormatWide(L"<%s>%d", longText.c_str(), 42);
    EXPECT_EQ(result, L"<" + longText + L">42");
}
