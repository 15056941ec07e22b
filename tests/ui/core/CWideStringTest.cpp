/*
 * Tests CWideString storage and text operations. Short texts must live in a buffer inside the
 * object and long ones in a heap block; IsInline checks this by comparing the data pointer with
 * the object's own bytes, and HeapUnits measures the block with _msize. The rows fix the inline
 * limit at 62 characters, the block size each operation must pick, and results when a string gets
 * its own text, a null pointer or positions out of range.
 */
#include "CWideString.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <climits>
#include <string>

using SkinUI::CWideString;

namespace {

bool IsInline(const CWideString& text) {
    // True when the data pointer falls within the object's own sizeof bytes, which only an inline
    // buffer can do.
    const char* data = reinterpret_cast<const char*>(text.GetData());
    const char* object = reinterpret_cast<const char*>(&text);
    return data >= object && data < object + sizeof(text);
}

// Code units in the heap block behind the text.
size_t HeapUnits(const CWideString& text) {
    // _msize needs a CRT heap block, so this is called only after IsInline has returned false;
    // bytes divided by wchar_t size count units including the terminator.
    return _msize(const_cast<wchar_t*>(text.GetData())) / sizeof(wchar_t);
}

std::wstring Repeat(wchar_t ch, int count) {
    return std::wstring(static_cast<size_t>(count), ch);
}

std::wstring Repeat(const wchar_t* piece, int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(CWideStringTest, StorageFollowsLengthBothWays) {
    struct Row {
        int length;
        bool inlineExpected;
    };
    // 62 characters plus the terminator fit inline; from 63 on, the text goes to a heap block of
    // exactly length + 1 units.
    const Row rows[] = {{0, true}, {1, true}, {62, true}, {63, false}, {64, false}, {300, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        std::wstring text = Repeat(L'k', row.length);
        CWideString value(text.c_str());
        EXPECT_EQ(text, value.GetData());
        EXPECT_EQ(row.length, value.GetLength());
        EXPECT_EQ(row.inlineExpected, IsInline(value));
        if (!row.inlineExpected) {
            EXPECT_EQ(static_cast<size_t>(row.length) + 1, HeapUnits(value));
        }

        // Every store applies the rule: back inline for a short text, to the heap for a long one.
        value = L"ten chars!";
        EXPECT_TRUE(IsInline(value));
        EXPECT_EQ(std::wstring(L"ten chars!"), value.GetData());
        value = text.c_str();
        EXPECT_EQ(row.inlineExpected, IsInline(value));
        EXPECT_EQ(text, value.GetData());
    }
}

TEST(CWideStringTest, HeapBlockIsReusedOnlyWhenItsTextIsLongEnough) {
    std::wstring hundred = Repeat(L'h', 100);
    std::wstring seventy = Repeat(L's', 70);
    CWideString value(hundred.c_str());
    const wchar_t* block = value.GetData();

    // Seventy characters fit the 101-unit block left by the 100-character text, so the same
    // pointer is reused.
    value = seventy.c_str();
    EXPECT_EQ(block, value.GetData());
    EXPECT_EQ(seventy, value.GetData());

    // The block now holds 70 characters, so 100 need a block of 101 units.
    value = hundred.c_str();
    EXPECT_EQ(hundred, value.GetData());
    EXPECT_EQ(101u, HeapUnits(value));
}

TEST(CWideStringTest, AppendAcrossTheInlineLimit) {
    std::wstring sixtyTwo = Repeat(L'a', 62);
    CWideString value(sixtyTwo.c_str());
    ASSERT_TRUE(IsInline(value));
    // 62 + 1 = 63 characters cross the limit, so the text moves to a heap block of 63 + 1 = 64
    // units.
    value += L'z';
    EXPECT_FALSE(IsInline(value));
    EXPECT_EQ(64u, HeapUnits(value));
    EXPECT_EQ(sixtyTwo + L"z", value.GetData());

    CWideString joined = CWideString(L"left") + L"-" + CWideString(L"right");
    EXPECT_EQ(std::wstring(L"left-right"), joined.GetData());
    // Appending or concatenating a null pointer must leave the text unchanged.
    joined += static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(std::wstring(L"left-right"), (joined + static_cast<const wchar_t*>(nullptr)).GetData());
}

TEST(CWideStringTest, AppendingItsOwnTextKeepsBothHalves) {
    // The lengths cover staying inline (5 doubles to 10), moving to the heap (40 to 80, 62 to 124)
    // and growing a heap block (90 to 180).
    for (int length : {5, 40, 62, 90}) {
        SCOPED_TRACE(length);
        std::wstring text;
        for (int i = 0; i < length; ++i)
            text += static_cast<wchar_t>(L'a' + i % 26);
        CWideString value(text.c_str());
        value += value;
        EXPECT_EQ(text + text, value.GetData());
        // Appends a tail read from its own buffer: with "abcde" the result is "abcdeabcde"
        // followed by "bcdeabcde".
        value.Append(value.GetData() + 1);
        EXPECT_EQ(text + text + (text + text).substr(1), value.GetData());
    }
}

TEST(CWideStringTest, AssignSizesByTheCharactersCopied) {
    CWideString shortText;
    // INT_MAX is only a maximum; copying stops at the terminator, so 3 characters are kept inline.
    shortText.Assign(L"abc", INT_MAX);
    EXPECT_EQ(3, shortText.GetLength());
    EXPECT_TRUE(IsInline(shortText));

    // A requested length far beyond the text must not decide the block size.
    std::wstring hundred = Repeat(L'q', 100);
    CWideString longText;
    // The block must be sized by the 100 characters found, giving 101 units, not by the 1 << 28
    // requested.
    longText.Assign(hundred.c_str(), 1 << 28);
    EXPECT_EQ(hundred, longText.GetData());
    EXPECT_EQ(101u, HeapUnits(longText));

    CWideString part;
    part.Assign(L"abcdef", 2);
    EXPECT_EQ(std::wstring(L"ab"), part.GetData());
    // A length of -1 copies the whole text; a null source leaves the string empty.
    part.Assign(L"abcdef", -1);
    EXPECT_EQ(std::wstring(L"abcdef"), part.GetData());
    part.Assign(nullptr, 4);
    EXPECT_TRUE(part.IsEmpty());
    part = static_cast<const wchar_t*>(nullptr);
    EXPECT_TRUE(part.IsEmpty());
    EXPECT_EQ(std::wstring(L"x"), CWideString(L'x').GetData());
}

TEST(CWideStringTest, StoringItsOwnTextOrTailIsSafe) {
    // Length 10 runs the self-stores inline and 100 on the heap, where the old block must not be
    // freed before its text is copied.
    for (int length : {10, 100}) {
        SCOPED_TRACE(length);
        std::wstring text = Repeat(L'm', length - 1) + L"!";
        CWideString value(text.c_str());
        value = value;
        EXPECT_EQ(text, value.GetData());
        value = value.GetData() + 1;
        EXPECT_EQ(text.substr(1), value.GetData());
        CWideString copy(value);
        // A copy gets its own storage, so clearing the original leaves it intact and returns the
        // original to inline storage.
        EXPECT_NE(copy.GetData(), value.GetData());
        value.Clear();
        EXPECT_EQ(text.substr(1), copy.GetData());
        EXPECT_TRUE(value.IsEmpty());
        EXPECT_TRUE(IsInline(value));
    }
}

TEST(CWideStringTest, Comparisons) {
    CWideString abc(L"abc");
    EXPECT_TRUE(abc == L"abc");
    EXPECT_FALSE(abc == L"ABC");
    EXPECT_TRUE(abc != L"ab");

    struct Row {
        const wchar_t* left;
        const wchar_t* right;
        bool less;
    };
    const wchar_t privateUse[] = {0xE000, 0};
    // Order is by code unit value, so privateUse sorts after "A"; a prefix sorts before the longer
    // text, and equal texts are not less.
    const Row rows[] = {
        {L"abc", L"abd", true},  {L"abd", L"abc", false}, {L"ab", L"abc", true},    {L"abc", L"ab", false},
        {L"abc", L"abc", false}, {L"", L"a", true},       {L"A", privateUse, true}, {privateUse, L"A", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::wstring(row.left) + L" < " + row.right);
        EXPECT_EQ(row.less, CWideString(row.left) < row.right);
    }

    // CompareNoCase returns 0 when only case differs, otherwise a sign taken from the case-folded
    // texts.
    EXPECT_EQ(0, CWideString(L"Launcher").CompareNoCase(L"LAUNCHER"));
    EXPECT_LT(CWideString(L"apple").CompareNoCase(L"BANANA"), 0);
    EXPECT_GT(CWideString(L"Cherry").CompareNoCase(L"banana"), 0);

    CWideString mixed(L"MiXeD Case 42");
    mixed.MakeLower();
    EXPECT_EQ(std::wstring(L"mixed case 42"), mixed.GetData());
}

TEST(CWideStringTest, FindText) {
    struct Row {
        const wchar_t* text;
        const wchar_t* search;
        int start;
        int expected;
    };
    // A start equal to the length finds only the empty search; a start past the length or negative
    // gives -1; "abab" searched from 1 finds the second match at 2.
    const Row rows[] = {
        {L"hello world", L"o", 0, 4},    {L"hello world", L"o", 5, 7},
        {L"hello world", L"xyz", 0, -1}, {L"hello world", L"o", 11, -1},
        {L"hello world", L"", 11, 11},   {L"hello world", L"o", 12, -1},
        {L"hello world", L"h", -1, -1},  {L"", L"", 0, 0},
        {L"abab", L"ab", 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::wstring(row.text) + L" / " + row.search + L" @" + std::to_wstring(row.start));
        EXPECT_EQ(row.expected, CWideString(row.text).Find(row.search, row.start));
    }
}

TEST(CWideStringTest, FindCharacter) {
    struct Row {
        const wchar_t* text;
        wchar_t ch;
        int start;
        int expected;
    };
    // A start at or past the length, or negative, gives -1; ReverseFind returns the last index of
    // the character or -1.
    const Row rows[] = {
        {L"a,b,c", L',', 0, 1},   {L"a,b,c", L',', 2, 3},  {L"a,b,c", L',', 4, -1}, {L"a,b,c", L'c', 5, -1},
        {L"a,b,c", L'a', -2, -1}, {L"a,b,c", L'z', 0, -1}, {L"", L'a', 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::wstring(row.text) + L" / " + row.ch + L" @" + std::to_wstring(row.start));
        EXPECT_EQ(row.expected, CWideString(row.text).Find(row.ch, row.start));
    }
    EXPECT_EQ(3, CWideString(L"a,b,c").ReverseFind(L','));
    EXPECT_EQ(-1, CWideString(L"abc").ReverseFind(L','));
    EXPECT_EQ(0, CWideString(L"abc").ReverseFind(L'a'));
}

TEST(CWideStringTest, Substrings) {
    struct Row {
        const wchar_t* what;
        CWideString result;
        const wchar_t* expected;
    };
    CWideString text(L"abcdef");
    // Counts clamp: negative or zero gives empty, past the end stops at the end, and a start at or
    // past the length gives empty.
    const Row rows[] = {
        {L"Left 3", text.Left(3), L"abc"},
        {L"Left -1", text.Left(-1), L""},
        {L"Left 99", text.Left(99), L"abcdef"},
        {L"Mid 2", text.Mid(2), L"cdef"},
        {L"Mid 2,2", text.Mid(2, 2), L"cd"},
        {L"Mid 4,10", text.Mid(4, 10), L"ef"},
        {L"Mid 6", text.Mid(6), L""},
        {L"Mid 9,1", text.Mid(9, 1), L""},
        {L"Mid 1,0", text.Mid(1, 0), L""},
        {L"Right 2", text.Right(2), L"ef"},
        {L"Right 10", text.Right(10), L"abcdef"},
        {L"Right 0", text.Right(0), L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(std::wstring(row.expected), row.result.GetData());
    }
}

TEST(CWideStringTest, Replace) {
    struct Row {
        std::wstring text;
        const wchar_t* from;
        const wchar_t* to;
        std::wstring expected;
        int count;
    };
    // Replacements are not rescanned ("aaa" gives six a and a count of 3), matches do not overlap
    // ("aaaa" gives "bb"), and an empty search replaces nothing. Storage must follow the result:
    // 40 x become 80 units on the heap, 73 units shrink to 3 inline.
    const Row rows[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa", 3},
        {L"abcabc", L"bc", L"", L"aa", 2},
        {L"abcabc", L"x", L"y", L"abcabc", 0},
        {L"aaaa", L"aa", L"b", L"bb", 2},
        {L"\\n line \\n", L"\\n", L"\n", L"\n line \n", 2},
        {Repeat(L'x', 40), L"x", L"yz", Repeat(L"yz", 40), 40},
        {Repeat(L'x', 70) + L"end", L"x", L"", L"end", 70},
        {L"abc", L"", L"z", L"abc", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + L" / " + row.from + L" -> " + row.to);
        CWideString value(row.text.c_str());
        EXPECT_EQ(row.count, value.Replace(row.from, row.to));
        EXPECT_EQ(row.expected, value.GetData());
        EXPECT_EQ(row.expected.size() <= 62, IsInline(value));
    }
}

TEST(CWideStringTest, FormatHasNoLengthLimit) {
    CWideString value;
    // The return is the number of characters written; the 300-character argument shows no
    // fixed-size buffer limits it.
    EXPECT_EQ(3, value.Format(L"@%d.", 5));
    EXPECT_EQ(std::wstring(L"@5."), value.GetData());
    EXPECT_EQ(9, value.Format(L"C%sUI", L"Button"));
    EXPECT_EQ(std::wstring(L"CButtonUI"), value.GetData());

    std::wstring long300 = Repeat(L'w', 300);
    EXPECT_EQ(302, value.Format(L"[%s]", long300.c_str()));
    EXPECT_EQ(L"[" + long300 + L"]", value.GetData());

    // Its own text as an argument.
    value = L"own";
    // The string's own data is an argument, so the result has to be formatted before the old text
    // is replaced.
    EXPECT_EQ(4, value.Format(L"%s!", value.GetData()));
    EXPECT_EQ(std::wstring(L"own!"), value.GetData());
}

TEST(CWideStringTest, FormatFixedCutsAtSixtyThree) {
    std::wstring sixtyThree = Repeat(L'f', 63);
    std::wstring seventy = Repeat(L'g', 70);
    struct Row {
        const wchar_t* what;
        int result;
        const wchar_t* text;
        int expectedResult;
        std::wstring expectedText;
    };
    CWideString a, b, c, d, e;
    // Up to 63 characters are kept whole and returned as the count; the 70-character row keeps its
    // first 63 and returns -1. A 63-character result lives on the heap.
    const Row rows[] = {
        {L"dest", a.FormatFixed(L"dest='%d,%d,%d,%d'", 1, 2, 30, 40), a.GetData(), 16, L"dest='1,2,30,40'"},
        {L"date", b.FormatFixed(L"%4d-%02d-%02d", 2026, 1, 5), b.GetData(), 10, L"2026-01-05"},
        {L"63", c.FormatFixed(L"%s", sixtyThree.c_str()), c.GetData(), 63, sixtyThree},
        {L"70", d.FormatFixed(L"%s", seventy.c_str()), d.GetData(), -1, seventy.substr(0, 63)},
        {L"62+1", e.FormatFixed(L"%s%d", sixtyThree.substr(1).c_str(), 7), e.GetData(), 63,
         sixtyThree.substr(1) + L"7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.expectedResult, row.result);
        EXPECT_EQ(row.expectedText, row.text);
    }
    EXPECT_FALSE(IsInline(c));

    CWideString self(L"<%d>");
    // Its own text serves as the format string, so the old text must still be readable while
    // formatting.
    EXPECT_EQ(3, self.FormatFixed(self.GetData(), 7));
    EXPECT_EQ(std::wstring(L"<7>"), self.GetData());
}
