/*
 * Tests CXmlDocument by loading text, bytes or skin files, then comparing either the resulting
 * tree or the reported error text and context against tables of expected results; Dump flattens
 * the tree into one line for the comparison. Loading from memory is checked in UTF-8, UTF-16 and
 * the ANSI code page. File loading goes first through the resource folder and then through an
 * in-memory zip, in a child process because those settings are process-wide. A last test feeds
 * mutated skin documents from a fixed seed, each placed in a guarded buffer, and walks every
 * parsed node with an explicit stack. It counts results in ParseCounts and keeps only the first
 * unexpected finding.
 */
#include "CXmlDocument.h"

#include "CPaintManagerUI.h"
#include "DamagedInput.h"
#include "TestScratch.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace SkinUI;

namespace {

// The tree as one line: name(attr=value,...)[children] siblings...
std::wstring Dump(CXmlNode node) {
    // Walks the sibling chain in a loop and recurses only into children, so "<r><a/><b
    // x=\"1\"/></r>" becomes "r()[a() b(x=1)]"; recursion depth follows nesting depth, which is
    // why the deep-nesting test walks the tree itself.
    std::wstring out;
    for (; node.IsValid(); node = node.GetSibling()) {
        out += node.GetName();
        out += L"(";
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            // A comma goes only between attributes, so the first one has none.
            out += i ? L"," : L"";
            out += std::wstring(node.GetAttributeName(i)) + L"=" + node.GetAttributeValue(i);
        }
        out += L")";
        // Brackets appear only when there are children, so an empty element reads as name()
        // whether it was written "<a></a>" or "<a/>".
        if (node.HasChildren())
            out += L"[" + Dump(node.GetChild()) + L"]";
        // A space separates siblings, with none after the last, so the expected strings need no
        // trailing blank.
        if (node.GetSibling().IsValid())
            out += L" ";
    }
    return out;
}

std::wstring DumpText(const wchar_t* text) {
    CXmlDocument document;
    // Failures come back as "error: " plus the error text, so one table column can hold trees and
    // errors alike.
    if (!document.LoadFromString(text))
        return std::wstring(L"error: ") + document.GetErrorText();
    return Dump(document.GetRoot());
}

// Copies each char as one byte without conversion, so a UTF-8 literal reaches the parser as
// written.
std::vector<BYTE> Bytes(const std::string& text) {
    return std::vector<BYTE>(text.begin(), text.end());
}

std::vector<BYTE> Utf16(const std::wstring& text, bool bigEndian) {
    // Starts with the byte-order mark FE FF or FF FE, then writes the low 16 bits of each
    // character in that order: L'A' (0x0041) gives 00 41 big-endian and 41 00 little-endian.
    std::vector<BYTE> out = bigEndian ? std::vector<BYTE>{0xFE, 0xFF} : std::vector<BYTE>{0xFF, 0xFE};
    for (wchar_t c : text) {
        BYTE high = static_cast<BYTE>(c >> 8), low = static_cast<BYTE>(c);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

TEST(CXmlDocument, ParsesElementsAttributesAndSections) {
    // The rows expect only the five named entities to be decoded, leaving "&#65;", "&unknown;" and
    // a bare "&amp" as written. Line breaks and runs of spaces in values are kept, whitespace
    // around '=' is allowed, and several top-level elements become siblings. A comment is taken to
    // end at its first "->", so the text left after it is an error in the row with "ends here -->"
    // but only whitespace in the next. Text right after a start tag is skipped, and whatever
    // follows the closed root is ignored.
    const struct {
        const wchar_t* text;
        const wchar_t* tree;
    } rows[] = {
        {L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- skin -->\n"
         L"<Window size=\"10,20\" caption=\"0,0,0,30\">\n  <Label name=\"a\"/>\n  <Box><Button "
         L"text=\"ok\"></Button></Box>\n"
         L"</Window>",
         L"Window(size=10,20,caption=0,0,0,30)[Label(name=a) Box()[Button(text=ok)]]"},
        {L"<a v=\" &amp; \" w=\"&lt;&gt;&quot;&apos;\" n=\"&#65;\" u=\"&unknown; &amp\"/>",
         L"a(v= & ,w=<>\"',n=&#65;,u=&unknown; &amp)"},
        {L"<a v=\"line\r\n  two  spaces\"/>", L"a(v=line\r\n  two  spaces)"},
        {L"<a   x = \"1\"\ty=\"\"  />", L"a(x=1,y=)"},
        {L"<first/><second k=\"v\"/>", L"first() second(k=v)"},
        {L"<a><!-- a comment -> ends here --><b/></a>", L"error: Expected start tag"},
        {L"<a><!-- a comment -> <b/></a>", L"a()[b()]"},
        {L"<ns:a_1 x:y=\"1\"/>", L"ns:a_1(x:y=1)"},
        {L"<a>text</a>", L"a()"},
        {L"<a/></b>ignored", L"a()"},
        // Sections that never close run to the end of the text; at the top
        // or in the root that ends the document.
        {L"<a><!-- never closed <b/></a>", L"a()"},
        {L"<a><b/><![CDATA[ <c/> ]]></a>", L"a()[b()]"},
        {L"<a/><? never closed <b/>", L"a()"},
        {L"<?xml version=\"1.0\" <a/>", L""},
    };
    // The row's text is printed with any mismatch so the failing input is visible.
    for (const auto& row : rows)
        EXPECT_EQ(std::wstring(row.tree), DumpText(row.text)) << row.text;
}

TEST(CXmlDocument, EmptyDocumentsAndContentAreEmpty) {
    CXmlDocument document;
    EXPECT_TRUE(document.LoadFromString(L"<?xml version=\"1.0\"?>"));
    // An invalid node answers every query with null or zero rather than failing.
    EXPECT_FALSE(document.GetRoot().IsValid());
    EXPECT_EQ(nullptr, document.GetRoot().GetName());
    EXPECT_EQ(nullptr, document.GetRoot().GetAttributeValue(0));
    EXPECT_EQ(0, document.GetRoot().GetAttributeCount());
    // The empty string also loads successfully with no root, like a declaration alone.
    EXPECT_TRUE(document.LoadFromString(L""));
    EXPECT_FALSE(document.GetRoot().IsValid());

    // Content is parsed though nothing reads it; both empty forms give "".
    ASSERT_TRUE(document.LoadFromString(L"<r><a></a><b/><c x=\"1\"/></r>"));
    // The tree is r with children a, b and c in that order.
    CXmlNode a = document.GetRoot().GetChild();
    EXPECT_STREQ(L"a", a.GetName());
    EXPECT_FALSE(a.HasAttributes());
    // A valid node without attributes returns an empty string for any index, even -1, where an
    // invalid node returns null.
    EXPECT_STREQ(L"", a.GetAttributeName(0));
    EXPECT_STREQ(L"", a.GetAttributeValue(-1));
    EXPECT_STREQ(L"b", a.GetSibling().GetName());
    // a, b and c are the only children, so the third step along the sibling chain from a is
    // invalid.
    EXPECT_FALSE(a.GetSibling().GetSibling().GetSibling().IsValid());
}

TEST(CXmlDocument, ReadsTheThreeEncodingsAlike) {
    // The same title and attribute appear as UTF-16 text and as UTF-8 bytes, so all five rows must
    // yield one tree.
    const std::wstring text = L"<Window title=\"\x5F00\x59CB\" a=\"b\"><Item/></Window>";
    const std::string utf8 = "<Window title=\"\xE5\xBC\x80\xE5\xA7\x8B\" a=\"b\"><Item/></Window>";
    const std::wstring expected = L"Window(title=\x5F00\x59CB,a=b)[Item()]";
    // Kept so the row without a mark can be built by dropping its first two bytes, the
    // little-endian mark; that row expects unmarked UTF-16 to be read as little-endian.
    const std::vector<BYTE> littleEndian = Utf16(text, false);
    const struct {
        const char* label;
        std::vector<BYTE> bytes;
        int encoding;
    } rows[] = {
        {"UTF-8", Bytes(utf8), CXmlDocument::kEncodingUtf8},
        {"UTF-8 with signature", Bytes("\xEF\xBB\xBF" + utf8), CXmlDocument::kEncodingUtf8},
        {"UTF-16 little-endian", Utf16(text, false), CXmlDocument::kEncodingUtf16},
        {"UTF-16 big-endian", Utf16(text, true), CXmlDocument::kEncodingUtf16},
        {"UTF-16 without a mark", std::vector<BYTE>(littleEndian.begin() + 2, littleEndian.end()),
         CXmlDocument::kEncodingUtf16},
    };
    for (const auto& row : rows) {
        // A fresh document for each row, so nothing from an earlier load can satisfy a later
        // check.
        CXmlDocument document;
        ASSERT_TRUE(
            document.LoadFromMemory(row.bytes.data(), static_cast<DWORD>(row.bytes.size()), row.encoding))
            << row.label << ": " << document.GetErrorText();
        EXPECT_EQ(expected, Dump(document.GetRoot())) << row.label;
    }
    // The signature alone is only skipped in front of more bytes.
    CXmlDocument document;
    const BYTE signature[] = {0xEF, 0xBB, 0xBF};
    // Two of the three signature bytes are not taken as a signature and the load fails; all three
    // leave nothing to parse, which loads like the empty string.
    EXPECT_FALSE(document.LoadFromMemory(signature, 2, CXmlDocument::kEncodingUtf8));
    EXPECT_TRUE(document.LoadFromMemory(signature, 3, CXmlDocument::kEncodingUtf8));

    // ANSI: the test harness runs with code page 936.
    const std::string gbk = "<a t=\"\xBF\xAA\xCA\xBC\"/>";
    ASSERT_TRUE(document.LoadFromMemory(reinterpret_cast<const BYTE*>(gbk.data()),
                                        static_cast<DWORD>(gbk.size()), CXmlDocument::kEncodingAnsi));
    // The expected value comes from the same code-page conversion, so the test holds only the
    // bytes and not their converted characters; the zeroed array and the limit of 7 keep a
    // terminator after the at most 4 characters that 4 bytes can give.
    wchar_t expectedAnsi[8] = {};
    MultiByteToWideChar(CP_ACP, 0, "\xBF\xAA\xCA\xBC", 4, expectedAnsi, 7);
    EXPECT_STREQ(expectedAnsi, document.GetRoot().GetAttributeValue(0));
}

TEST(CXmlDocument, IndexesTheFirst64AttributesAndCopiesValuesBounded) {
    // Builds 70 attributes k0..k69 followed by Name as the 71st, so the last one lies outside the
    // 64 that are indexed.
    std::wstring text = L"<a";
    for (int i = 0; i < 70; ++i)
        text += L" k" + std::to_wstring(i) + L"=\"v" + std::to_wstring(i) + L"\"";
    text += L" Name=\"abcdef\"/>";
    CXmlDocument document;
    ASSERT_TRUE(document.LoadFromString(text.c_str()));
    CXmlNode root = document.GetRoot();
    ASSERT_EQ(64, root.GetAttributeCount());
    EXPECT_STREQ(L"k63", root.GetAttributeName(63));
    EXPECT_STREQ(L"v63", root.GetAttributeValue(63));
    wchar_t buffer[16];
    // Lookup by name ignores case: "K5" finds k5.
    EXPECT_TRUE(root.GetAttributeValue(L"K5", buffer, 16));
    EXPECT_STREQ(L"v5", buffer);
    // k64 is the 65th attribute and Name the 71st, so both lie past the index and are not found.
    EXPECT_FALSE(root.GetAttributeValue(L"k64", buffer, 16));
    EXPECT_FALSE(root.GetAttributeValue(L"name", buffer, 16));

    // A copied node carries its index; values copy at most size - 1 characters.
    ASSERT_TRUE(document.LoadFromString(L"<a Name=\"abcdef\"/>"));
    // After the reload Name is attribute 0, inside the index.
    CXmlNode indexed = document.GetRoot();
    ASSERT_EQ(1, indexed.GetAttributeCount());
    const CXmlNode copy = indexed;
    // Each row gives a buffer size and the text expected in it: size n copies at most n - 1
    // characters plus a terminator, so 7 fits all six letters, 6 gives "abcde", 4 gives "abc" and
    // 1 only the terminator.
    const struct {
        int size;
        const wchar_t* copied;
    } rows[] = {{16, L"abcdef"}, {7, L"abcdef"}, {6, L"abcde"}, {4, L"abc"}, {1, L""}};
    for (const auto& row : rows) {
        // Filling with '#' makes any write past the terminator visible.
        wmemset(buffer, L'#', 16);
        ASSERT_TRUE(copy.GetAttributeValue(L"name", buffer, row.size)) << row.size;
        EXPECT_STREQ(row.copied, buffer) << row.size;
        // The character at index size must still be '#', proving nothing was written beyond the
        // given size; size 16 is skipped because that index lies outside the buffer.
        if (row.size < 16) {
            EXPECT_EQ(L'#', buffer[row.size]) << row.size;
        }
    }
}

TEST(CXmlDocument, ReportsEachFailureWithItsContext) {
    // The context is the text left where parsing stopped: for "<a x y=\"1\"/>" the attribute x
    // without a value stops before y, and for "<a x='1'/>" a single quote is not accepted as a
    // value start. A closing tag must match by name and have '>' right after it, so "</a" at the
    // end and "</b x>" both fail.
    const struct {
        const wchar_t* text;
        const wchar_t* error;
        const wchar_t* context;
    } rows[] = {
        {L"text", L"Expected start tag", L"text"},
        {L"<a><b/>junk</a>", L"Expected start tag", L"junk</a>"},
        {L"<a><b><c/>", L"Expected start tag", L""},
        {L"<a><b><c>text", L"Expected end-tag start", L""},
        {L"<a", L"Error parsing element name", L"a"},
        {L"<a x=\"1\" / >", L"Expected start-tag closing", L"/ >"},
        {L"<a x y=\"1\"/>", L"Error while parsing attributes", L"y=\"1\"/>"},
        {L"<a x='1'/>", L"Expected attribute value", L"'1'/>"},
        {L"<a x=\"1/>", L"Error while parsing attribute string", L"1/>"},
        {L"<a></b>", L"Unmatched closing tag", L"b>"},
        {L"<a></a", L"Unmatched closing tag", L""},
        {L"<a><b></b x></a>", L"Unmatched closing tag", L"x></a>"},
        // A section that never closes runs to the end of the text, inside
        // an element the end of text is not allowed in.
        {L"<a><b><!-- never closed", L"Expected start tag", L""},
        {L"<a><b><![CDATA[ <c/> ]]></b></a>", L"Expected start tag", L""},
    };
    for (const auto& row : rows) {
        CXmlDocument document;
        EXPECT_FALSE(document.LoadFromString(row.text)) << row.text;
        EXPECT_STREQ(row.error, document.GetErrorText()) << row.text;
        EXPECT_STREQ(row.context, document.GetErrorContext()) << row.text;
        // A failed load leaves no root behind, even after a partial parse.
        EXPECT_FALSE(document.GetRoot().IsValid()) << row.text;
    }

    // The context is cut to 49 characters.
    CXmlDocument document;
    // The 300 x's are text after <a>, followed by <b> and a closing tag that matches neither.
    const std::wstring longText = L"<a>" + std::wstring(300, L'x') + L"<b>";
    EXPECT_FALSE(document.LoadFromString((longText + L"</c>").c_str()));
    EXPECT_STREQ(L"Unmatched closing tag", document.GetErrorText());
    // Here the whole 300-character text is the context, so only its first 49 characters remain.
    EXPECT_FALSE(document.LoadFromString((std::wstring(300, L'z')).c_str()));
    EXPECT_EQ(std::wstring(49, L'z'), document.GetErrorContext());
}

TEST(CXmlDocument, AcceptsAMissingEndOfTheRootAndItsLastChild) {
    CXmlDocument document;
    // The root and its last child may be left open: text after <child> runs to the end without an
    // error, unlike the three open levels in "<a><b><c>text".
    ASSERT_TRUE(document.LoadFromString(L"<root a=\"1\"><child>text"));
    CXmlNode root = document.GetRoot();
    EXPECT_STREQ(L"root", root.GetName());
    EXPECT_STREQ(L"1", root.GetAttributeValue(0));
    EXPECT_STREQ(L"child", root.GetChild().GetName());
    ASSERT_TRUE(document.LoadFromString(L"<root><child/>"));
    EXPECT_STREQ(L"root", document.GetRoot().GetName());
    EXPECT_STREQ(L"child", document.GetRoot().GetChild().GetName());
}

TEST(CXmlDocument, DeepNestingNeitherOverflowsNorLosesLinks) {
    // 200,000 levels; a parser that recursed once per level would need that many stack frames.
    const int depth = 200000;
    std::wstring text;
    for (int i = 0; i < depth; ++i)
        text += L"<e>";
    CXmlDocument document;
    // With nothing closed, more levels are open than the root and its last child, so the load
    // fails.
    EXPECT_FALSE(document.LoadFromString(text.c_str()));
    EXPECT_STREQ(L"Expected end-tag start", document.GetErrorText());

    // Appending the closing tags to the same text makes it balanced.
    for (int i = 0; i < depth; ++i)
        text += L"</e>";
    ASSERT_TRUE(document.LoadFromString(text.c_str())) << document.GetErrorText();
    int levels = 0;
    // Follows first children in a loop, so the count itself needs no recursion.
    for (CXmlNode node = document.GetRoot(); node.IsValid(); node = node.GetChild()) {
        ASSERT_STREQ(L"e", node.GetName());
        ++levels;
    }
    EXPECT_EQ(depth, levels);
}

// The resource settings are process-wide and the zip in memory is set once,
// so the folder cases run before the zip cases, in a process of their own
// (other tests of this program set a zip too).
void LoadSkinFilesFromTheFolderThenFromTheZip() {
    test_scratch::ScratchFolder scratch;
    // Writes raw bytes, with no conversion, into the scratch folder.
    auto write = [&scratch](const wchar_t* name, const std::string& bytes) {
        std::ofstream out((scratch.Path() + name).c_str(), std::ios::binary);
        out << bytes;
    };
    // The largest accepted document, exactly 4 MiB, and one byte more.
    const std::string head = "<a>", tail = "</a>";
    // The filler is kMaxFileSize minus the 3 bytes of "<a>" and the 4 of "</a>", so the whole file
    // is exactly kMaxFileSize bytes.
    const std::string largest =
        head + std::string(CXmlDocument::kMaxFileSize - head.size() - tail.size(), 'x') + tail;
    write(L"largest.xml", largest);
    write(L"too-large.xml", largest + " ");
    write(L"empty.xml", "");
    write(L"layout.xml", "<Window><Label name=\"n\"/></Window>");

    // From here on, relative names given to LoadFromFile are looked up in the scratch folder.
    CPaintManagerUI::SetResourcePath(scratch.Path().c_str());
    ASSERT_STREQ(L"", CPaintManagerUI::GetResourceZip()) << "the zip was set before this test";
    const struct {
        const wchar_t* name;
        const wchar_t* error;
    } folderRows[] = {
        {L"largest.xml", L""},
        {L"layout.xml", L""},
        {L"too-large.xml", L"File too large"},
        {L"empty.xml", L"File is empty"},
        {L"missing.xml", L"Error opening file"},
    };
    for (const auto& row : folderRows) {
        CXmlDocument document;
        // An empty expected error means the load must succeed; any text means it must fail with
        // that text.
        EXPECT_EQ(row.error[0] == L'\0', document.LoadFromFile(row.name)) << row.name;
        EXPECT_STREQ(row.error, document.GetErrorText()) << row.name;
        // File-level failures come before parsing, so there is no context text.
        EXPECT_STREQ(L"", document.GetErrorContext()) << row.name;
    }
    CXmlDocument document;
    DWORD size = 0;
    BYTE* data = nullptr;
    // LoadFileData hands back the raw bytes and their size; the test takes ownership and frees
    // them with delete[].
    ASSERT_TRUE(document.LoadFileData(L"layout.xml", &size, &data));
    std::unique_ptr<BYTE[]> owned(data);
    const char layout[] = "<Window><Label name=\"n\"/></Window>";
    ASSERT_EQ(sizeof(layout) - 1, size);
    // A zero byte follows the data and is not counted in size.
    EXPECT_EQ(0, data[size]);
    EXPECT_EQ(0, std::memcmp(data, layout, size));

    zip_test::Entry broken{"XML/broken.xml", "<a/>"};
    // static keeps the archive bytes alive for the rest of the process, since the zip set below
    // stays in the process-wide settings; entries given 8 are deflated.
    static auto archive = zip_test::BuildZip({
        {"XML/Layout.xml", "<Window><Label name=\"z\"/></Window>", 8},
        {"XML/largest.xml", largest, 8},
        {"XML/too-large.xml", largest + " ", 8},
        {"XML/empty.xml", ""},
        broken,
    });
    // Damage the stored data of the last entry.
    archive.bytes[archive.centralRecords[0] - 2] ^= 0x20;
    // The last entry's data ends where the first central record begins, so two bytes before it lie
    // inside "<a/>"; the flipped bit makes that entry fail to unzip.
    CPaintManagerUI::SetResourceZip(archive.bytes.data(), static_cast<unsigned>(archive.bytes.size()));
    // A zip set from memory is reported under this name instead of a path.
    ASSERT_STREQ(L"membuffer", CPaintManagerUI::GetResourceZip());
    // Lookups ignore case and accept '\\' as well as '/', but they need the folder part:
    // "layout.xml" alone is not found.
    const struct {
        const wchar_t* name;
        const wchar_t* error;
    } zipRows[] = {
        {L"xml\\layout.xml", L""},
        {L"XML/Layout.xml", L""},
        {L"xml/LARGEST.xml", L""},
        {L"XML\\too-large.xml", L"File too large"},
        {L"XML\\empty.xml", L"File is empty"},
        {L"XML\\broken.xml", L"Could not unzip file"},
        {L"layout.xml", L"Could not find ziped file"},
    };
    for (const auto& row : zipRows) {
        // One document is reused across loads; each load replaces the error text.
        EXPECT_EQ(row.error[0] == L'\0', document.LoadFromFile(row.name)) << row.name;
        EXPECT_STREQ(row.error, document.GetErrorText()) << row.name;
    }
    ASSERT_TRUE(document.LoadFromFile(L"XML\\Layout.xml"));
    // name=z shows that the zip's copy was read, not the folder file with name=n.
    EXPECT_EQ(L"Window()[Label(name=z)]", Dump(document.GetRoot()));
}

TEST(CXmlDocument, LoadsSkinFilesFromTheFolderThenFromTheZip) {
    // The thread-safe style starts the test program anew for the child, so the resource settings
    // changed there do not reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 1 if any expectation failed, so the parent sees one pass or fail for
    // the whole sequence.
    EXPECT_EXIT(
        {
            LoadSkinFilesFromTheFolderThenFromTheZip();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// Totals over all runs: loads that succeeded or failed, elements walked, and rule breaks found,
// with the first one kept for the failure message.
struct ParseCounts {
    int parsed = 0;
    int failed = 0;
    int elements = 0;
    int unexpected = 0;
    std::string firstUnexpected;
};

void Unexpected(ParseCounts& counts, const std::string& what) {
    // Counts every rule break but keeps only the text of the first.
    if (counts.unexpected++ == 0)
        counts.firstUnexpected = what;
}

// Walks every element the way the layout builder does, reading every name
// and attribute; links always lead forward, so the walk is bounded.
void WalkDocument(CXmlDocument& document, ParseCounts& counts) {
    // An explicit stack replaces recursion, so deep nesting in mutated input cannot exhaust the
    // call stack.
    std::vector<CXmlNode> pending;
    if (document.GetRoot().IsValid())
        pending.push_back(document.GetRoot());
    int visited = 0;
    while (!pending.empty()) {
        CXmlNode node = pending.back();
        pending.pop_back();
        // A cap of 5,000,000 visits turns a link cycle into a reported finding instead of a hang.
        if (++visited > 5000000)
            return Unexpected(counts, "walk does not end");
        if (!node.GetName())
            return Unexpected(counts, "element without a name");
        const int attributes = node.GetAttributeCount();
        if (attributes > CXmlNode::kMaxAttributes)
            return Unexpected(counts, "more than 64 attributes");
        for (int i = 0; i < attributes; ++i) {
            // Eight slots filled with '#' but a size of 7 given: the copy must succeed, end within
            // the first 7 slots and leave the eighth untouched.
            wchar_t value[8];
            wmemset(value, L'#', 8);
            if (!node.GetAttributeValue(node.GetAttributeName(i), value, 7) || wcsnlen(value, 7) >= 7 ||
                value[7] != L'#')
                return Unexpected(counts, "attribute value copy");
            wcslen(node.GetAttributeValue(i));
        }
        // The child is pushed after the sibling, so it is taken first and the walk goes depth
        // first.
        if (node.GetSibling().IsValid())
            pending.push_back(node.GetSibling());
        if (node.GetChild().IsValid())
            pending.push_back(node.GetChild());
    }
    counts.elements += visited;
}

TEST(CXmlDocument, DamagedDocumentsNeverCrashOrHang) {
    // Copies each char as a byte into the mutator's input type.
    auto bytesOf = [](const std::string& text) {
        return std::vector<unsigned char>(text.begin(), text.end());
    };
    // Two seeds: a full window skin with signature, declaration, comment, entities and line
    // breaks, and a resource list.
    const std::vector<std::vector<unsigned char>> seeds = {
        bytesOf("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- main window -->\n"
                "<Window size=\"1280,730\" caption=\"0,0,0,40\" roundcorner=\"4,4\">\n"
                "  <Font id=\"0\" name=\"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91\" size=\"12\"/>\n"
                "  <VerticalLayout bkimage=\"file=&quot;bg.png&quot; corner=&apos;4&apos;\">\n"
                "    <Button name=\"start\" text=\"&lt;start&gt; &amp; go\" tooltip=\"a &#65; b\"></Button>\n"
                "    <Label text=\"line\r\nbreak\"/><Option group=\"g\" selected=\"true\" />\n"
                "  </VerticalLayout>\n</Window>\n"),
        bytesOf("<Res><Layout id=\"main\" path=\"XML/Main.xml\"/><Group name=\"g\"><Image id=\"a\" "
                "path=\"a.png\"/>"
                "</Group></Res>"),
    };
    // Markup fragments the mutator splices in, including comment and section openers, stray quotes
    // and entities, and both byte-order marks.
    const std::vector<std::string> tokens = {
        "<a>",          "</a>",     "<b x=\"1\">", "<!--",      "-->",   "->", "<?", "?>", "<!",
        "\"",           "=",        "&amp;",       "&",         "&quot", "/>", "<",  ">",  " k=\"v\"",
        "\xEF\xBB\xBF", "\xFF\xFE", "</",          "<![CDATA[",
    };
    ParseCounts counts;
    // A fixed seed makes every run repeat the same inputs, so a finding can be reproduced.
    damaged_input::CMutator mutator(20260416);
    // Each mutated input is placed in a 4 MiB guarded buffer so that a read past its end faults at
    // once.
    damaged_input::CGuardedBuffer guarded(4 << 20);
    const int runs = 100000;
    for (int run = 0; run < runs; ++run) {
        const auto bytes = mutator.Mutate(seeds[mutator.Next(2)], tokens);
        const unsigned char* placed = guarded.Place(bytes);
        // Place returns null when the input does not fit; the size is printed then.
        ASSERT_TRUE(placed) << bytes.size();
        // Mostly UTF-8, as every caller passes; the other two now and then.
        const uint32_t pick = mutator.Next(16);
        // Of 16 picks, 0 gives UTF-16, 1 gives ANSI and the other 14 give 0, the UTF-8 path.
        const int encoding = pick == 0   ? CXmlDocument::kEncodingUtf16
                             : pick == 1 ? CXmlDocument::kEncodingAnsi
                                         : 0;
        CXmlDocument document;
        if (!document.LoadFromMemory(placed, static_cast<DWORD>(bytes.size()), encoding)) {
            ++counts.failed;
            // A failure must carry error text, a context under 50 characters and no root.
            if (!document.GetErrorText()[0] || wcsnlen(document.GetErrorContext(), 50) >= 50 ||
                document.GetRoot().IsValid())
                Unexpected(counts, "failure without its reason");
            continue;
        }
        ++counts.parsed;
        WalkDocument(document, counts);
    }
    EXPECT_EQ(0, counts.unexpected) << counts.firstUnexpected;
    // Over 100,000 runs, the floors of 5,000 parsed, 10,000 failed and 25,000 elements make sure
    // mutation reaches both the parse and the walk, rather than failing or passing everything.
    EXPECT_GT(counts.parsed, runs / 20);
    EXPECT_GT(counts.failed, runs / 10);
    EXPECT_GT(counts.elements, runs / 4);
}

} // namespace
