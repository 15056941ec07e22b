/*
 * Tests IsSafeItemPath on a table of item paths an archive might hold, each marked as allowed or
 * refused.
 */
#include "ArchiveTestSupport.h"
#include "ItemPathCheck.h"

#include <gtest/gtest.h>

using archive_test::Narrow;

namespace {

TEST(ItemPathCheckTest, IsSafeItemPath_Table) {
    // Allowed: names that only contain or begin with dots, and names that merely resemble device
    // names. Refused: empty paths; components that are . or .. or only dots and spaces; rooted,
    // drive, UNC and long-form paths; a stream colon; and names such as CON, NUL or COM1 in any
    // case, with an extension or inside a folder, along with CONOUT$.
    struct Row {
        const wchar_t* path;
        bool safe;
    } rows[] = {
        {L"file.txt", true},
        {L"dir\\sub/file.txt", true},
        {L"[Content]", true},
        {L"中文目录\\说明.txt", true},
        {L"a..b\\..c\\d..", true},
        {L".hidden", true},
        {L"console.txt", true},
        {L"COM10", true},
        {L"LPTX", true},
        {L"", false},
        {L"..", false},
        {L"..\\x", false},
        {L"a/../../x", false},
        {L"a\\..", false},
        {L".\\x", false},
        {L"...\\x", false},
        {L". .\\x", false},
        {L"\\x", false},
        {L"/x", false},
        {L"\\\\server\\share\\x", false},
        {L"\\\\?\\C:\\x", false},
        {L"C:\\x", false},
        {L"C:x", false},
        {L"file.txt:stream", false},
        {L"CON", false},
        {L"dir\\nul.txt", false},
        {L"Aux", false},
        {L"prn .log", false},
        {L"com1", false},
        {L"LPT9.dat", false},
        {L"COM\u00B9", false},
        {L"CONOUT$", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.safe, IsSafeItemPath(row.path)) << Narrow(row.path);
}

} // namespace
