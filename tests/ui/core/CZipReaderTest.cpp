/*
 * Tests the zip reader through its C-style functions and through CZipReader directly. It uses
 * fixture archives and archives that BuildZip assembles in memory, which the tests then damage by
 * patching header fields at their standard offsets. Table rows pair each input with the expected
 * result codes, cleaned names, attributes or log lines, and ExtractWhole shows the usual sequence:
 * find an entry, size a buffer from its info, extract. Extraction to memory continues across calls
 * when the buffer is short, while extraction to files refuses devices, streams, climbing paths and
 * aliases of files already written. Two mutation runs, from memory and from a file, feed damaged
 * archives to Exercise and tally results in RunCounts.
 */
#include "CZipReader.h"
#include "DamagedInput.h"
#include "FaultGuard.h"
#include "LogCapture.h"
#include "TestScratch.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace SkinUI;
using zip_test::BuildZip;
using zip_test::Entry;
using zip_test::ReadFixture;

namespace {

// Lets unique_ptr close a handle with ZipClose when it goes out of scope.
struct ZipCloser {
    void operator()(TZipHandle* zip) const { ZipClose(zip); }
};
using ZipPtr = std::unique_ptr<TZipHandle, ZipCloser>;

ZipPtr OpenBytes(const std::vector<unsigned char>& bytes, const char* password = nullptr) {
    return ZipPtr(ZipOpenMemory(bytes.data(), static_cast<unsigned>(bytes.size()), password));
}

// The content make-fixtures.sh writes to data/big.bin and data/stored.bin.
std::string BigFixtureContent() {
    // 20,000 bytes where byte i is (7i + i/256) mod 256; byte 300, for example, is (2100 + 1) &
    // 0xFF = 53.
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return data;
}

const char kStyleXml[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<Window size=\"100,50\"><Label name=\"title\" text=\"hello\"/></Window>\n";

// Finds the entry and extracts it whole into a buffer of its size.
DWORD ExtractWhole(HZIP zip, const wchar_t* name, std::string& data) {
    int index = -1;
    TZipEntryInfo info{};
    // The lookup ignores case; a failed lookup returns its code before any buffer is made.
    DWORD found = ZipFindEntry(zip, name, true, &index, &info);
    if (found != kZipSuccess)
        return found;
    // The buffer is sized from the entry's uncompressed size, so one call is expected to finish
    // the entry.
    data.assign(info.uncompressedSize, '\0');
    // An empty entry gets a null buffer and size 0.
    return ZipExtractToMemory(zip, index, data.empty() ? nullptr : &data[0],
                              static_cast<unsigned>(data.size()));
}

TEST(CZipReader, ExtractsStoredDeflatedAndEmptyEntriesBehindALongComment) {
    auto bytes = ReadFixture(L"skin.zip");
    ASSERT_GT(bytes.size(), 2000u);
    ZipPtr zip = OpenBytes(bytes);
    ASSERT_TRUE(zip);
    // The two data entries hold the same content, so both must match it; the empty entry must
    // extract to nothing.
    const struct {
        const wchar_t* name;
        std::string expected;
    } rows[] = {
        {L"XML/Style.xml", kStyleXml},
        {L"res.xml", "<Res><Layout id=\"main\" path=\"XML/Style.xml\"/></Res>\n"},
        {L"data/big.bin", BigFixtureContent()},
        {L"data/stored.bin", BigFixtureContent()},
        {L"data/empty.txt", ""},
    };
    for (const auto& row : rows) {
        std::string data;
        EXPECT_EQ(kZipSuccess, ExtractWhole(zip.get(), row.name, data)) << row.name;
        EXPECT_TRUE(data == row.expected) << row.name;
    }
}

TEST(CZipReader, OpensFromAFileAndFromAHandleBehindLeadingBytes) {
    ZipPtr fromFile(ZipOpenFile(zip_test::FixturePath(L"prefixed.zip").c_str(), nullptr));
    ASSERT_TRUE(fromFile);
    std::string data;
    EXPECT_EQ(kZipSuccess, ExtractWhole(fromFile.get(), L"data/big.bin", data));
    EXPECT_TRUE(data == BigFixtureContent());
    // A missing file gives a null handle.
    EXPECT_EQ(nullptr, ZipOpenFile(zip_test::FixturePath(L"missing.zip").c_str(), nullptr));

    // A handle positioned at the archive: offsets count from there.
    HANDLE file = CreateFileW(zip_test::FixturePath(L"prefixed.zip").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    LARGE_INTEGER start;
    start.QuadPart = 777;
    SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    {
        // A reader with no password.
        CZipReader reader(nullptr);
        ASSERT_EQ(kZipSuccess, reader.Open(file, 0, CZipReader::kSourceFileHandle));
        // A second Open on an open reader is refused and the first source stays in use, as the
        // lookup below shows.
        EXPECT_EQ(kZipAlreadyOpen, reader.Open(file, 0, CZipReader::kSourceFileHandle));
        int index = -1;
        ASSERT_EQ(kZipSuccess, reader.FindEntry(L"res.xml", false, &index, nullptr));
        // Zero-filled and larger than the 52-byte entry, so the extracted text ends with a
        // terminator for the string comparison.
        char buffer[64] = {};
        EXPECT_EQ(kZipSuccess, reader.Extract(index, buffer, sizeof(buffer), CZipReader::kExtractMemory));
        EXPECT_STREQ("<Res><Layout id=\"main\" path=\"XML/Style.xml\"/></Res>\n", buffer);
    }
    // The reader leaves a handle it was given open.
    EXPECT_TRUE(CloseHandle(file));
}

TEST(CZipReader, ContinuesAnEntryThatDidNotFitTheBuffer) {
    auto bytes = ReadFixture(L"skin.zip");
    ZipPtr zip = OpenBytes(bytes);
    ASSERT_TRUE(zip);
    for (const wchar_t* name : {L"data/big.bin", L"data/stored.bin"}) {
        int index = -1;
        ASSERT_EQ(kZipSuccess, ZipFindEntry(zip.get(), name, false, &index, nullptr)) << name;
        // 20,000 bytes split as 16,384 then 3,616: the first call fills its buffer and reports
        // more data, and the second continues where it stopped and finishes.
        std::string data(16384, '\0');
        EXPECT_EQ(kZipMoreData, ZipExtractToMemory(zip.get(), index, &data[0], 16384)) << name;
        std::string rest(3616, '\0');
        EXPECT_EQ(kZipSuccess, ZipExtractToMemory(zip.get(), index, &rest[0], 3616)) << name;
        EXPECT_TRUE(data + rest == BigFixtureContent()) << name;
        // Finished: the next call starts the entry again.
        EXPECT_EQ(kZipMoreData, ZipExtractToMemory(zip.get(), index, &data[0], 16384)) << name;
        // The restarted call again holds the first 16,384 bytes of the content.
        EXPECT_TRUE(data == BigFixtureContent().substr(0, 16384)) << name;
    }
}

TEST(CZipReader, FindsNamesIgnoringAsciiCaseOnlyWhenAsked) {
    auto bytes = ReadFixture(L"skin.zip");
    ZipPtr zip = OpenBytes(bytes);
    ASSERT_TRUE(zip);
    // -7 is a sentinel that a successful find must overwrite.
    int index = -7;
    TZipEntryInfo info{};
    EXPECT_EQ(kZipSuccess, ZipFindEntry(zip.get(), L"xml/style.xml", true, &index, &info));
    // XML/Style.xml is the first entry, index 0.
    EXPECT_EQ(0, index);
    EXPECT_EQ(0, info.index);
    EXPECT_STREQ(L"XML/Style.xml", info.name);
    EXPECT_EQ(sizeof(kStyleXml) - 1, info.uncompressedSize);

    EXPECT_EQ(kZipNotFound, ZipFindEntry(zip.get(), L"xml/style.xml", false, &index, &info));
    // A miss resets the index and the info to -1 and a zero size rather than leaving old values.
    EXPECT_EQ(-1, index);
    EXPECT_EQ(-1, info.index);
    EXPECT_EQ(0u, info.uncompressedSize);
    // The separator is compared as stored: '\\' does not match '/' even with case ignored.
    EXPECT_EQ(kZipNotFound, ZipFindEntry(zip.get(), L"XML\\Style.xml", true, &index, nullptr));
    // Longer than any stored name can be: refused before the walk.
    EXPECT_EQ(kZipNotFound, ZipFindEntry(zip.get(), std::wstring(300, L'a').c_str(), true, &index, &info));
    EXPECT_EQ(-1, info.index);
    // The walk that found nothing left the reader usable.
    EXPECT_EQ(kZipSuccess, ZipFindEntry(zip.get(), L"DATA/EMPTY.TXT", true, &index, nullptr));
    // data/empty.txt is entry 3.
    EXPECT_EQ(3, index);
}

TEST(CZipReader, ReadsEncryptedEntriesWithThePasswordOnly) {
    auto secret = ReadFixture(L"secret.zip");
    {
        // The password is given at open time and used for every entry.
        ZipPtr zip = OpenBytes(secret, "veltharion");
        ASSERT_TRUE(zip);
        std::string data;
        EXPECT_EQ(kZipSuccess, ExtractWhole(zip.get(), L"XML/Style.xml", data));
        EXPECT_EQ(kStyleXml, data);
        EXPECT_EQ(kZipSuccess, ExtractWhole(zip.get(), L"data/stored.bin", data));
        EXPECT_TRUE(data == BigFixtureContent());
    }
    // The check byte matches a wrong password once in 256 tries; the data
    // then fails to inflate or to match its CRC, never passes.
    int refusedByCheckByte = 0;
    // Four wrong passwords, including empty and null, against two entries: of these eight
    // attempts, at least six must be stopped by the check byte.
    for (const char* wrong : {"wrong", "Veltharion", "", static_cast<const char*>(nullptr)}) {
        ZipPtr zip = OpenBytes(secret, wrong);
        ASSERT_TRUE(zip);
        for (const wchar_t* name : {L"XML/Style.xml", L"data/stored.bin"}) {
            std::string data;
            DWORD result = ExtractWhole(zip.get(), name, data);
            EXPECT_TRUE(result == kZipWrongPassword || result == kZipDataFailed) << name << " " << result;
            refusedByCheckByte += result == kZipWrongPassword;
        }
    }
    EXPECT_GE(refusedByCheckByte, 6);

    // Written through a pipe: a data descriptor, the check byte from the time.
    auto streamed = ReadFixture(L"streamed.zip");
    ZipPtr zip = OpenBytes(streamed, "veltharion");
    ASSERT_TRUE(zip);
    std::string data;
    // The entry's stored name is "-".
    EXPECT_EQ(kZipSuccess, ExtractWhole(zip.get(), L"-", data));
    EXPECT_EQ("streamed entry\n", data);
}

TEST(CZipReader, RefusesSourcesWithoutAnEndRecord) {
    auto good = ReadFixture(L"skin.zip");
    // An archive of no entries is just an end record; dropping its last byte leaves 21 bytes, one
    // short of the 22 an end record needs.
    auto empty = BuildZip({}).bytes;
    // Rows: nothing at all, a cut end record, 22 bytes without its signature, plain text, and the
    // fixture cut 2,100 bytes before its end.
    const struct {
        const char* label;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {"empty", {}},
        {"21 bytes of an end record", std::vector<unsigned char>(empty.begin(), empty.end() - 1)},
        {"22 zero bytes", std::vector<unsigned char>(22, 0)},
        {"text", std::vector<unsigned char>(5000, 'x')},
        {"cut before the end record", std::vector<unsigned char>(good.begin(), good.end() - 2100)},
    };
    for (const auto& row : rows)
        EXPECT_FALSE(OpenBytes(row.bytes)) << row.label;
    // A null source is refused even with a nonzero size.
    EXPECT_EQ(nullptr, ZipOpenMemory(nullptr, 100, nullptr));

    // An archive of no entries opens and finds nothing.
    ZipPtr zip = OpenBytes(empty);
    ASSERT_TRUE(zip);
    // Null index and info pointers are accepted when the caller needs only the result.
    EXPECT_EQ(kZipNotFound, ZipFindEntry(zip.get(), L"a", true, nullptr, nullptr));
}

TEST(CZipReader, CleansNamesThatWouldLeaveTheFolder) {
    // Leading "..", "." and separators are dropped, and so is a drive prefix. A ".." after a
    // component removes it and, with nothing left to remove, is dropped too, so "sub/../../b.txt"
    // gives "b.txt" and "a/.." gives "". Only a whole ".." component counts, so "..name" stays,
    // and separators keep the form they were written in.
    const struct {
        const wchar_t* stored;
        const wchar_t* cleaned;
    } rows[] = {
        {L"plain/name.txt", L"plain/name.txt"},
        {L"../../a.txt", L"a.txt"},
        {L"../a.txt", L"a.txt"},
        {L"..\\a.txt", L"a.txt"},
        {L"C:\\x\\y.txt", L"x\\y.txt"},
        {L"/abs.txt", L"abs.txt"},
        {L"\\\\server\\share\\f.txt", L"server\\share\\f.txt"},
        {L"sub/../../b.txt", L"b.txt"},
        {L"./../c.txt", L"c.txt"},
        {L"x\\..\\..\\C:/d.txt", L"d.txt"},
        {L"..", L""},
        {L"a/..", L""},
        {L"..name/ok.txt", L"..name/ok.txt"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(std::wstring(row.cleaned), ZipCleanEntryName(row.stored)) << row.stored;

    // Through the reader: the stored bytes are found, the cleaned name reported.
    auto archive = BuildZip({{"../../a.txt", "A"}, {"C:\\x\\y.txt", "Y"}});
    ZipPtr zip = OpenBytes(archive.bytes);
    ASSERT_TRUE(zip);
    TZipEntryInfo info{};
    // The lookup compares the stored bytes, "../../a.txt", while info reports the cleaned name.
    ASSERT_EQ(kZipSuccess, ZipFindEntry(zip.get(), L"../../a.txt", false, nullptr, &info));
    EXPECT_STREQ(L"a.txt", info.name);
    // Case is ignored in the drive letter and the folder alike.
    ASSERT_EQ(kZipSuccess, ZipFindEntry(zip.get(), L"c:\\X\\y.txt", true, nullptr, &info));
    EXPECT_STREQ(L"x\\y.txt", info.name);
}

TEST(CZipReader, ReportsAttributesAndTimesByHost) {
    Entry dos{"dos.txt", "d"};
    // 0x40 rides along with the DOS attributes and is not reported back.
    dos.externalAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | 0x40;
    Entry unixFile{"unix.txt", "u"};
    // A high byte of 3 in version-made-by marks a Unix host, whose mode sits in the high 16 bits
    // of the external attributes: 0100444 is a read-only regular file and 040755 a folder.
    unixFile.versionMadeBy = 3 << 8 | 20;
    unixFile.externalAttributes = 0100444u << 16;
    Entry unixFolder{"folder/", ""};
    unixFolder.versionMadeBy = 3 << 8 | 20;
    unixFolder.externalAttributes = 040755u << 16;
    auto archive = BuildZip({dos, unixFile, unixFolder});
    ZipPtr zip = OpenBytes(archive.bytes);
    ASSERT_TRUE(zip);
    // Each reported set carries the archive attribute; the Unix read-only mode becomes
    // FILE_ATTRIBUTE_READONLY and the folder mode FILE_ATTRIBUTE_DIRECTORY.
    const struct {
        const wchar_t* name;
        DWORD attributes;
    } rows[] = {
        {L"dos.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {L"unix.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {L"folder/", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const auto& row : rows) {
        TZipEntryInfo info{};
        ASSERT_EQ(kZipSuccess, ZipFindEntry(zip.get(), row.name, false, nullptr, &info)) << row.name;
        EXPECT_EQ(row.attributes, info.attributes) << row.name;
    }

    // zip stores an extended timestamp: its odd second survives, which a
    // DOS time cannot hold.
    auto skin = ReadFixture(L"skin.zip");
    ZipPtr skinZip = OpenBytes(skin);
    TZipEntryInfo info{};
    ASSERT_EQ(kZipSuccess, ZipFindEntry(skinZip.get(), L"res.xml", false, nullptr, &info));
    SYSTEMTIME utc{};
    // The file time is converted without a local-time step, so the fields are compared as UTC.
    FileTimeToSystemTime(&info.modificationTime, &utc);
    EXPECT_EQ(2021, utc.wYear);
    EXPECT_EQ(3, utc.wMonth);
    EXPECT_EQ(4, utc.wDay);
    EXPECT_EQ(5, utc.wHour);
    EXPECT_EQ(6, utc.wMinute);
    EXPECT_EQ(9, utc.wSecond);
}

TEST(CZipReader, RejectsBadHandlesAndArguments) {
    EXPECT_EQ(kZipBadArgument, ZipClose(nullptr));
    // A handle built by hand with 7 and no reader was not opened by the reader, so each function
    // refuses it.
    TZipHandle foreign{7, nullptr};
    EXPECT_EQ(kZipNotReader, ZipClose(&foreign));
    EXPECT_EQ(kZipNotReader, ZipFindEntry(&foreign, L"a", true, nullptr, nullptr));
    EXPECT_EQ(kZipNotReader, ZipExtractToMemory(&foreign, 0, nullptr, 0));
    EXPECT_EQ(kZipBadArgument, ZipFindEntry(nullptr, L"a", true, nullptr, nullptr));
    EXPECT_EQ(kZipBadArgument, ZipExtractToMemory(nullptr, 0, nullptr, 0));

    auto archive = BuildZip({{"a.txt", "abc"}});
    ZipPtr zip = OpenBytes(archive.bytes);
    ASSERT_TRUE(zip);
    char buffer[8];
    // Only index 0 exists; negative indexes and indexes at or past the count are refused.
    for (int index : {-1, -2, 1, 1000})
        EXPECT_EQ(kZipBadArgument, ZipExtractToMemory(zip.get(), index, buffer, sizeof(buffer))) << index;
    // A null buffer with a nonzero size is refused.
    EXPECT_EQ(kZipBadArgument, ZipExtractToMemory(zip.get(), 0, nullptr, 3));
    // Mode 9 is none of the reader's extract modes.
    EXPECT_EQ(kZipBadArgument, zip->reader->Extract(0, buffer, sizeof(buffer), 9));

    TZipEntryInfo info{};
    // Index -1 asks for the entry count, returned in info.index: here 1.
    EXPECT_EQ(kZipSuccess, zip->reader->GetEntryInfo(-1, &info));
    EXPECT_EQ(1, info.index);
    // -2 and 1, the count itself, are refused.
    EXPECT_EQ(kZipBadArgument, zip->reader->GetEntryInfo(-2, &info));
    EXPECT_EQ(kZipBadArgument, zip->reader->GetEntryInfo(1, &info));
}

TEST(CZipReader, DamagedArchivesFailInsteadOfReadingOutside) {
    // d.txt comes first and s.txt second, so index 1 in the header lists is always s.txt.
    Entry deflated{"d.txt", std::string(3000, 'z') + "tail", 8};
    Entry stored{"s.txt", "stored data"};
    using zip_test::PutLe16;
    using zip_test::PutLe32;
    // Each row damages a fresh archive, then gives the entry to look up, the expected lookup and
    // extraction results, and the log text after the refusal prefix; null means no log line at
    // all, and an empty string means any refusal line for that entry.
    const struct {
        // Offsets follow the standard headers: in a local header, 6 is the flags, 8 the method and
        // 18 the compressed size; in a central record, 8 is the flags and 42 the local header
        // offset; in the end record, 8 and 10 are the entry counts. The deflate row flips a byte 3
        // into d.txt's data, past the 30-byte fixed header and its 5-byte name.
        const char* label;
        void (*damage)(zip_test::Archive&);
        const wchar_t* name;
        DWORD findResult;
        DWORD extractResult;
        // What the log line says after "Skin zip entry <name> refused: ".
        const wchar_t* logged;
    } rows[] = {
        {"local signature", [](zip_test::Archive& a) { a.bytes[a.localHeaders[1]] = 'X'; }, L"s.txt",
         kZipHeaderMismatch, kZipDataFailed, L"no local header at offset"},
        {"local method differs", [](zip_test::Archive& a) { PutLe16(a.bytes, a.localHeaders[1] + 8, 8); },
         L"s.txt", kZipHeaderMismatch, kZipDataFailed, L"method 8 (directory: 0)"},
        {"huge sizes in both headers",
         [](zip_test::Archive& a) {
             // Offset 18 in a local header and 20 in a central record hold the compressed size;
             // 0xFFFFFFF0 in both lets the two agree while the data would run far past the next
             // entry.
             PutLe32(a.bytes, a.localHeaders[1] + 18, 0xFFFFFFF0u);
             PutLe32(a.bytes, a.centralRecords[1] + 20, 0xFFFFFFF0u);
         },
         L"s.txt", kZipHeaderMismatch, kZipDataFailed, L"its data overlaps another entry's or the directory"},
        {"local header offset past the end",
         [](zip_test::Archive& a) { PutLe32(a.bytes, a.centralRecords[1] + 42, 0xFFFFFF00u); }, L"s.txt",
         kZipHeaderMismatch, kZipDataFailed, L"local header offset 4294967040 lies outside the archive"},
        {"stored data flipped", [](zip_test::Archive& a) { a.bytes[a.centralRecords[0] - 3] ^= 0x10; },
         L"s.txt", kZipSuccess, kZipDataFailed, L"CRC-32 "},
        {"deflate stream flipped",
         [](zip_test::Archive& a) { a.bytes[a.localHeaders[0] + 30 + 5 + 3] ^= 0xFF; }, L"d.txt", kZipSuccess,
         kZipDataFailed, L""},
        {"uncompressed size larger than the data",
         [](zip_test::Archive& a) {
             // Offsets 22 and 24 hold the uncompressed size; both say 4000, while the stored data
             // is 11 bytes.
             PutLe32(a.bytes, a.localHeaders[1] + 22, 4000);
             PutLe32(a.bytes, a.centralRecords[1] + 24, 4000);
         },
         L"s.txt", kZipSuccess, kZipDataFailed, L"stored, but its sizes differ (11 bytes of data for 4000)"},
        {"encrypted but shorter than its header",
         [](zip_test::Archive& a) {
             // Setting flag bit 0 in both headers marks s.txt encrypted, but its 11 bytes cannot
             // hold the 12-byte encryption header.
             PutLe16(a.bytes, a.localHeaders[1] + 6, 1);
             PutLe16(a.bytes, a.centralRecords[1] + 8, 1);
         },
         L"s.txt", kZipSuccess, kZipDataFailed, L"encrypted, but shorter than its encryption header"},
        {"more entries than records",
         [](zip_test::Archive& a) {
             // Both counts say 40 while only two records follow, yet the archive still opens; the
             // missing name is not found, and extraction with the index left at -1 is a bad
             // argument.
             PutLe16(a.bytes, a.endRecord + 8, 40);
             PutLe16(a.bytes, a.endRecord + 10, 40);
         },
         L"missing.txt", kZipNotFound, kZipBadArgument, nullptr},
    };
    // Each archive ends at a page the process may not read.
    damaged_input::CGuardedBuffer guarded(1 << 20);
    for (const auto& row : rows) {
        log_capture::CLogCapture log;
        auto archive = BuildZip({deflated, stored});
        row.damage(archive);
        ZipPtr zip(ZipOpenMemory(guarded.Place(archive.bytes), static_cast<unsigned>(archive.bytes.size()),
                                 nullptr));
        ASSERT_TRUE(zip) << row.label;
        int index = -1;
        TZipEntryInfo info{};
        EXPECT_EQ(row.findResult, ZipFindEntry(zip.get(), row.name, false, &index, &info)) << row.label;
        // When the lookup left no index, a second lookup without info is tried; for the missing
        // name the index stays -1.
        if (index < 0)
            ZipFindEntry(zip.get(), row.name, false, &index, nullptr);
        std::vector<char> buffer(8192);
        EXPECT_EQ(row.extractResult, ZipExtractToMemory(zip.get(), index, buffer.data(), 8192)) << row.label;
        // Every refusal line starts with this prefix and the entry name.
        const std::wstring refused = std::wstring(L"Skin zip entry ") + row.name + L" refused: ";
        if (row.logged != nullptr) {
            EXPECT_TRUE(log.Has(refused + row.logged)) << row.label << "\n" << log.Text();
        } else {
            EXPECT_EQ(log.Text(), "") << row.label;
        }
    }

    // Directory offset and size that do not fit in front of the end record.
    auto archive = BuildZip({stored});
    // A directory offset of 0x7FFFFFFF lies far past the end of this small archive.
    PutLe32(archive.bytes, archive.endRecord + 16, 0x7FFFFFFF);
    EXPECT_FALSE(OpenBytes(archive.bytes));
    archive = BuildZip({stored});
    // Offset 4 of the end record is the disk number; 1 asks for a multi-disk archive.
    PutLe16(archive.bytes, archive.endRecord + 4, 1);
    EXPECT_FALSE(OpenBytes(archive.bytes));
}

TEST(CZipReader, EntriesWhoseDataDoNotEndAtTheirDeclaredSizeAreRefused) {
    using zip_test::PutLe32;
    const std::string content(100, 'A');
    // The directory declares a size and a CRC-32 that the deflate stream
    // agrees with only in part.
    struct Row {
        const char* label;
        uint32_t declared;
        const wchar_t* logged;
    } rows[] = {
        {"inflates past its size", 50, L"it inflates past its declared size of 50 bytes"},
        {"ends before its size", 150, L"its deflate stream ends 50 bytes before its declared size"},
        {"ends at its size", 100, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        log_capture::CLogCapture log;
        auto archive = BuildZip({{"res.xml", content, 8}});
        // The bytes the declared size implies: the first 50 of content for 50, and 150 'A's for
        // 150. Their CRC-32 goes into both headers, so only the length can give the entry away.
        const std::string declared = content.substr(0, std::min<size_t>(row.declared, content.size())) +
                                     std::string(row.declared > 100 ? row.declared - 100 : 0, 'A');
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(declared.data()), static_cast<uInt>(declared.size())));
        // In a local header the CRC-32 is at 14 and the uncompressed size 8 bytes on, at 22; in a
        // central record they are at 16 and 24.
        for (size_t header : {archive.localHeaders[0] + 14, archive.centralRecords[0] + 16}) {
            PutLe32(archive.bytes, header, crc);
            PutLe32(archive.bytes, header + 8, row.declared);
        }
        ZipPtr zip = OpenBytes(archive.bytes);
        ASSERT_TRUE(zip);
        std::string data;
        // Only the row whose declared size matches the stream succeeds.
        EXPECT_EQ(row.logged == nullptr ? kZipSuccess : kZipDataFailed,
                  ExtractWhole(zip.get(), L"res.xml", data));
        if (row.logged != nullptr) {
            EXPECT_TRUE(log.Has(std::wstring(L"Skin zip entry res.xml refused: ") + row.logged))
                << log.Text();
        }
    }
}

TEST(CZipReader, EntriesSharingTheirDataAreRefusedEachWithALogLine) {
    // 1,024 names over one deflated stream: each would inflate it in full.
    std::vector<Entry> entries;
    for (int i = 0; i < 1024; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "e%04d.bin", i);
        // 16 KiB of zeros per entry, deflated.
        entries.push_back({name, std::string(16 * 1024, '\0'), 8});
    }
    auto honest = BuildZip(entries);
    auto shared = honest;
    // Every central record is pointed at the first local header, so all 1,024 names share one
    // stream.
    for (size_t record : shared.centralRecords)
        zip_test::PutLe32(shared.bytes, record + 42, static_cast<uint32_t>(shared.localHeaders[0]));

    log_capture::CLogCapture log;
    ZipPtr honestZip = OpenBytes(honest.bytes);
    ZipPtr sharedZip = OpenBytes(shared.bytes);
    ASSERT_TRUE(honestZip);
    ASSERT_TRUE(sharedZip);
    std::vector<char> buffer(16 * 1024);
    // Probes every 97th entry, 0 through 970, eleven in all.
    for (int i = 0; i < 1024; i += 97) {
        SCOPED_TRACE(i);
        // The honest copy of each probed entry extracts, so the refusal of the shared one comes
        // from the sharing alone.
        EXPECT_EQ(kZipSuccess, ZipExtractToMemory(honestZip.get(), i, buffer.data(), 16 * 1024));
        EXPECT_EQ(kZipDataFailed, ZipExtractToMemory(sharedZip.get(), i, buffer.data(), 16 * 1024));
        EXPECT_TRUE(log.Has(L"Skin zip entry " +
                            std::wstring(entries[i].name.begin(), entries[i].name.end()) +
                            L" refused: its data overlaps another entry's or the directory"));
    }
}

TEST(CZipReader, ArchivesWithMoreEntriesThanTheEndRecordCountsAreRefused) {
    // Without zip64 the count of 70,001 wraps to 4,465.
    std::vector<Entry> entries;
    for (int i = 0; i < 70001; ++i)
        entries.push_back({"f" + std::to_string(i), ""});
    log_capture::CLogCapture log;
    auto archive = BuildZip(entries);
    // The open fails, and the log names the first entry past the count the end record gives.
    EXPECT_FALSE(OpenBytes(archive.bytes));
    EXPECT_TRUE(
        log.Has(L"Skin zip refused: its directory goes on past the 4465 entries its end record counts, "
                L"from entry f4465 on"))
        << log.Text();

    // 65,535, the most a 16-bit count can hold, still opens.
    entries.resize(65535);
    EXPECT_TRUE(OpenBytes(BuildZip(entries).bytes));
}

TEST(CZipReader, ExtractionRefusesDevicesStreamsAndAliasesOfWrittenFiles) {
    test_scratch::ScratchFolder scratch;
    // Two names that differ only in case, which name one file on this file system.
    auto archive = BuildZip({{"res.xml", "first"}, {"RES.XML", "second"}});
    CZipReader reader(nullptr);
    ASSERT_EQ(kZipSuccess, reader.Open(archive.bytes.data(), static_cast<unsigned>(archive.bytes.size()),
                                       CZipReader::kSourceMemory));
    const std::wstring folder = scratch.Path();
    // Rows run in order. Device names, with or without a folder or extension, a stream suffix and
    // a climbing path are refused outright. After entry 0 writes res.xml, entry 1 is refused for
    // that file under every spelling the file system folds onto it, such as another case, a
    // trailing dot or " . ", while other.xml is allowed.
    struct Row {
        std::wstring target;
        int entry;
        DWORD result;
    } rows[] = {
        {L"NUL", 0, kZipNoFile},
        {L"sub\\COM1", 0, kZipNoFile},
        {folder + L"nul.txt", 0, kZipNoFile},
        {folder + L"CON", 0, kZipNoFile},
        {L"res.xml:evil.exe", 0, kZipNoFile},
        {folder + L"res.xml:evil.exe", 0, kZipNoFile},
        {L"..\\up.xml", 0, kZipNoFile},
        {folder + L"res.xml", 0, kZipSuccess},
        {folder + L"RES.XML", 1, kZipNoFile},
        {folder + L"res.xml.", 1, kZipNoFile},
        {folder + L"res.xml . ", 1, kZipNoFile},
        {folder + L"res.xml", 1, kZipNoFile},
        {folder + L"other.xml", 1, kZipSuccess},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.target.begin(), row.target.end()));
        log_capture::CLogCapture log;
        EXPECT_EQ(row.result, reader.Extract(row.entry, row.target.c_str(), 0, CZipReader::kExtractFilePath));
        if (row.result != kZipSuccess) {
            // Each refusal is logged with its target.
            EXPECT_TRUE(log.Has(L"not extracted to " + row.target)) << log.Text();
        }
    }
    // The aliases left the file as entry 0 wrote it.
    EXPECT_EQ("first", test_scratch::ReadBytes(folder + L"res.xml"));
    EXPECT_EQ("second", test_scratch::ReadBytes(folder + L"other.xml"));
}

TEST(CZipReader, ExtractsToFilesBelowTheGivenPath) {
    test_scratch::ScratchFolder scratch;
    auto secret = ReadFixture(L"secret.zip");
    CZipReader reader("veltharion");
    ASSERT_EQ(kZipSuccess,
              reader.Open(secret.data(), static_cast<unsigned>(secret.size()), CZipReader::kSourceMemory));
    int index = -1;
    ASSERT_EQ(kZipSuccess, reader.FindEntry(L"data/stored.bin", false, &index, nullptr));
    // The folders deep and er do not exist yet, so extraction must create them.
    const std::wstring target = scratch.Path() + L"deep\\er\\stored.bin";
    ASSERT_EQ(kZipSuccess, reader.Extract(index, target.c_str(), 0, CZipReader::kExtractFilePath));
    std::ifstream in(target.c_str(), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == BigFixtureContent());

    CZipReader wrong("nope!");
    ASSERT_EQ(kZipSuccess,
              wrong.Open(secret.data(), static_cast<unsigned>(secret.size()), CZipReader::kSourceMemory));
    DWORD result =
        wrong.Extract(index, (scratch.Path() + L"wrong.bin").c_str(), 0, CZipReader::kExtractFilePath);
    // Either refusal is allowed, since the check byte can match a wrong password.
    EXPECT_TRUE(result == kZipWrongPassword || result == kZipDataFailed) << result;
}

} // namespace

namespace {

// A name that stays inside the folder it is extracted to.
bool StaysInside(const std::wstring& name) {
    // Rejects names rooted at a separator.
    if (!name.empty() && (name[0] == L'/' || name[0] == L'\\'))
        return false;
    // Rejects names with a drive letter, such as "C:x".
    if (name.size() >= 2 && name[1] == L':')
        return false;
    size_t start = 0;
    for (;;) {
        // Splits on either separator and checks each component, the last one when find returns
        // npos; only an exact ".." fails, so "..name/ok.txt" stays inside while "a/../b" does not.
        size_t end = name.find_first_of(L"/\\", start);
        if (name.compare(start, end == std::wstring::npos ? std::wstring::npos : end - start, L"..") == 0)
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}

// Tallies for one run of Exercise or a batch of them, with the first finding kept for the failure
// message.
struct RunCounts {
    int opened = 0;
    int entries = 0;
    int extracted = 0;
    int refusedPassword = 0;
    int unexpected = 0;
    std::string firstUnexpected;
};

// Everything a caller may do with an archive, on one damaged input.
void Exercise(const unsigned char* bytes, size_t size, const char* password, RunCounts& counts) {
    // A damaged source that does not open simply ends the exercise.
    ZipPtr zip(ZipOpenMemory(bytes, static_cast<unsigned>(size), password));
    if (!zip)
        return;
    ++counts.opened;
    CZipReader& reader = *zip->reader;
    TZipEntryInfo info{};
    // Index -1 gives the entry count in info.index.
    if (reader.GetEntryInfo(-1, &info) != kZipSuccess)
        return;
    const int count = info.index;
    std::vector<unsigned char> buffer(65536);
    // At most 32 entries per input, so a count damaged upwards does not slow the run.
    for (int i = 0; i < count && i < 32; ++i) {
        if (reader.GetEntryInfo(i, &info) != kZipSuccess)
            continue;
        ++counts.entries;
        // Every reported name must be cleaned so that it stays inside the extraction folder.
        if (!StaysInside(info.name) && counts.unexpected++ == 0)
            counts.firstUnexpected = "name " + std::string(info.name, info.name + wcslen(info.name));
        // Buffers are sized from the reported size but capped at 64 KiB; an entry of 100,000 bytes
        // gets 65,536 and needs a second piece.
        const unsigned size = info.uncompressedSize < buffer.size() ? info.uncompressedSize : 65536u;
        DWORD result = kZipMoreData;
        // Up to four pieces continue an entry that did not fit; after that the loop stops with
        // more data pending.
        for (int piece = 0; piece < 4 && result == kZipMoreData; ++piece)
            result = ZipExtractToMemory(zip.get(), i, buffer.data(), size);
        counts.extracted += result == kZipSuccess;
        counts.refusedPassword += result == kZipWrongPassword;
        // Anything other than success, more data, a wrong password or failed data is a finding.
        if (result != kZipSuccess && result != kZipMoreData && result != kZipWrongPassword &&
            result != kZipDataFailed && counts.unexpected++ == 0)
            counts.firstUnexpected = "extraction result " + std::to_string(result);
    }
    int index = -1;
    // Lookups by name run last on the same handle; only their returning matters.
    ZipFindEntry(zip.get(), L"xml/style.xml", true, &index, &info);
    ZipFindEntry(zip.get(), L"data/big.bin", false, &index, nullptr);
}

TEST(CZipReader, DamagedArchivesNeverCrashOrHang) {
    // Padded with 1,500 spaces and a trailing comment after the style text.
    Entry deflated{"XML/Style.xml", std::string(kStyleXml) + std::string(1500, ' ') + "<!-- end -->", 8};
    Entry stored{"res.xml", "<Res/>"};
    Entry climbing{"../../up.txt", "up"};
    Entry folder{"folder/", ""};
    Entry timed{"timed.txt", "t"};
    // Gives timed.txt an extra field in its local header only, so the parsing of extra fields is
    // reached.
    timed.localExtra = std::string("UT\x0d\x00\x07", 5) + std::string(12, '\x11');
    // One archive with every kind of entry and a comment, one with a single stored entry, and the
    // three fixtures.
    const std::vector<std::vector<unsigned char>> seeds = {
        BuildZip({deflated, stored, climbing, folder, timed}, "a comment").bytes,
        BuildZip({stored}).bytes,
        ReadFixture(L"streamed.zip"),
        ReadFixture(L"secret.zip"),
        ReadFixture(L"skin.zip"),
    };
    for (const auto& seed : seeds)
        ASSERT_FALSE(seed.empty());
    // Tokens the mutator splices in: the end-record, central-record and local-header signatures,
    // an all-ones 32-bit value, an extra-field start and a climbing path.
    const std::vector<std::string> tokens = {
        std::string("PK\x05\x06", 4),       std::string("PK\x01\x02", 4),     std::string("PK\x03\x04", 4),
        std::string("\xFF\xFF\xFF\xFF", 4), std::string("UT\x05\x00\x07", 5), "../",
    };

    RunCounts counts;
    damaged_input::CMutator mutator(20260415);
    damaged_input::CGuardedBuffer guarded(4 << 20);
    // Confirms the guard works: the byte just past a placed input must be unreadable, or the run
    // could not show a read outside the input.
    const unsigned char* probe = guarded.Place(seeds[1]);
    {
        ExpectedFaults probing;
        ASSERT_TRUE(probe && IsBadReadPtr(probe + seeds[1].size(), 1)) << "no guard page behind the input";
    }
    const int runs = 100000;
    for (int run = 0; run < runs; ++run) {
        // The small archives most of the time: they reach every structure
        // quickly; the fixtures bring zip's own layout and big entries.
        const size_t pick = mutator.Next(8);
        // Of picks 0..7, 0 to 3 choose the full small archive, 4 the single-entry one, and 5 to 7
        // the three fixtures.
        const auto& seed = seeds[pick < 4 ? 0 : pick < 5 ? 1 : pick - 3];
        const auto bytes = mutator.Mutate(seed, tokens);
        const unsigned char* placed = guarded.Place(bytes);
        ASSERT_TRUE(placed) << bytes.size();
        // With the right password, encrypted entries can get past the check byte and be inflated.
        Exercise(placed, bytes.size(), "veltharion", counts);
    }
    EXPECT_EQ(0, counts.unexpected) << counts.firstUnexpected;
    // The run must get past the end record and the headers often enough to
    // test the data paths, not only the refusals.
    EXPECT_GT(counts.opened, runs / 4);
    EXPECT_GT(counts.entries, runs / 4);
    EXPECT_GT(counts.extracted, runs / 10);
    // More than 100 wrong-password results show that damaged encrypted entries reach the check.
    EXPECT_GT(counts.refusedPassword, 100);

    // Damaged archives read through a file take the file source's path.
    test_scratch::ScratchFolder scratch;
    const std::wstring path = scratch.Path() + L"damaged.zip";
    RunCounts fileCounts;
    for (int run = 0; run < 500; ++run) {
        // Only the two built seeds are used here.
        const auto bytes = mutator.Mutate(seeds[mutator.Next(2)], tokens);
        {
            // The stream closes at the end of this scope, before the archive is opened.
            std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        ZipPtr zip(ZipOpenFile(path.c_str(), nullptr));
        if (!zip)
            continue;
        ++fileCounts.opened;
        TZipEntryInfo info{};
        std::vector<unsigned char> buffer(4096);
        // Up to eight entries each, into a 4 KiB buffer; larger entries report more data and are
        // not counted.
        for (int i = 0; i < 8; ++i) {
            if (zip->reader->GetEntryInfo(i, &info) == kZipSuccess)
                fileCounts.extracted += ZipExtractToMemory(zip.get(), i, buffer.data(), 4096) == kZipSuccess;
        }
    }
    EXPECT_GT(fileCounts.opened, 50);
    EXPECT_GT(fileCounts.extracted, 50);
}

// Inputs of the damaged run that once read past the end of the archive (when
// offsets were taken from the archive unchecked), kept as they were found.
TEST(CZipReader, DamagedArchivesThatOnceReadPastTheEndStayInside) {
    // Each string is hex, two digits per byte.
    const char* const found[] = {
        "504b0304140000000800a43064521546439478000000510600000d000000584d4c2f5374796c652e786d6cedd5310ec2"
        "300c05d0bda7309e310d031243925e809db910039652476a0d549c9e48dc02e58d5fffcfdf0feb94e1c5f322a803ee77"
        "0e81f55a92e83de0d36e74c42176fe2c9aca1b16f9706d39b73d388cfe345e38838e530d4d2c3382f16a011f9c73c13e"
        "fa95378c1d344dd3347fc76f88ea6b24208a5f504b0304140000000000a4306452200e9b090600000006000000070000"
        "007265732e786d6c435265732f3e504b0304140000000000a430645270ee944302000000020000000c0000002e2e2f2e"
        "2e2f75702e7478745470504b0304140000000000a430645200000000000000003100000007000000666f6c6465722f50"
        "4b0304140000000000a4306452a85a6a8501000000010000000900110074696d65642e74787455540d00071111111111"
        "1111111111111174504b01021400140000000800a43064521546439478000000510600000d0000000000000000000000"
        "000000000000584d4c2f5374796c652e786d6c504b01025c00140000000000a4306452200e9b09060000000600000007"
        "000000b7000000000000000000a30000007265732e786d6c504b01021400140000000000a430645270ee944302000000"
        "020000000c00000000000000000000000000ce0000002e2e2f2e2e2f75702e747874504b01021400140000000000a430"
        "47520000000000000000000000000700000000000000000000000000fa000000666f6c6465722f504b01021400140000"
        "000000a4306452a85a6a85010000000100000009000000000000000000000000001f01000074696d65642e747874504b"
        "05060000000005000500160100005801000009006120636f6d6d656e74",
    };
    damaged_input::CGuardedBuffer guarded(1 << 20);
    for (const char* hex : found) {
        std::vector<unsigned char> bytes;
        // Reads two hex digits at a time; a lone trailing digit is dropped.
        for (const char* p = hex; p[0] && p[1]; p += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
        RunCounts counts;
        Exercise(guarded.Place(bytes), bytes.size(), "veltharion", counts);
        // Each kept input must still open, list at least one entry and give no finding.
        EXPECT_EQ(1, counts.opened);
        EXPECT_GT(counts.entries, 0);
        EXPECT_EQ(0, counts.unexpected) << counts.firstUnexpected;
    }
}

} // namespace
