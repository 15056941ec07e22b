/*
 * Tests CEnumFormatEtc, the IEnumFORMATETC enumerator that CEnumFormatEtc::Create builds over a
 * list of FORMATETC entries. Most tests make a fresh enumerator over the same three formats and
 * hold it in a Releaser, which gives back the reference Create returned when the scope ends. The
 * cursor starts at the first entry. Next, Skip, Reset and Clone move or copy it, and the tests
 * check where it lands after both accepted and refused calls. Further tests check that target
 * devices are handed out as separate copies and that QueryInterface answers only the enumerator's
 * own interface.
 */
#include "CEnumFormatEtc.h"

#include "DropTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using drop_test::Format;
using SkinUI::CEnumFormatEtc;

namespace {

// The order matters: the cursor at 0, 1 and 2 yields CF_TEXT, CF_BITMAP and CF_HDROP, and the
// expected formats in every test follow from that.
const std::vector<FORMATETC> kThree = {Format(CF_TEXT, TYMED_HGLOBAL), Format(CF_BITMAP, TYMED_GDI),
                                       Format(CF_HDROP, TYMED_HGLOBAL)};

// Calls Release exactly once when the scope ends, so the object it holds must not be null.
struct Releaser {
    IUnknown* object;
    ~Releaser() { object->Release(); }
};

} // namespace

// Each row gets a fresh enumerator, may first advance it by skipFirst entries with Next, and then
// makes one Next call whose result, fetched count and first copied format are checked.
TEST(CEnumFormatEtc, NextFollowsItsEdgeRules) {
    struct Row {
        const char* name;
        ULONG skipFirst;
        ULONG count;
        bool nullArray;
        bool withFetched;
        HRESULT expected;
        ULONG fetched;
        CLIPFORMAT firstCopied; // 0: nothing copied
    };
    // Worked rows: "count 2 without fetched" is refused because a null fetched pointer is accepted
    // only with count 1. "more than remain" skips 1 and asks for 5, so 2 entries are copied
    // starting at CF_BITMAP and the call returns S_FALSE. "at the end" skips all 3, so nothing is
    // left to copy.
    const Row rows[] = {
        {"count 0", 0, 0, false, true, S_FALSE, 0, 0},
        {"null array", 0, 1, true, true, S_FALSE, 0, 0},
        {"count 2 without fetched", 0, 2, false, false, S_FALSE, 0, 0},
        {"count 1 without fetched", 0, 1, false, false, S_OK, 1, CF_TEXT},
        {"count 2", 0, 2, false, true, S_OK, 2, CF_TEXT},
        {"more than remain", 1, 5, false, true, S_FALSE, 2, CF_BITMAP},
        {"at the end", 3, 1, false, true, S_FALSE, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CEnumFormatEtc* enumerator = CEnumFormatEtc::Create(kThree);
        ASSERT_NE(enumerator, nullptr);
        Releaser releaser{enumerator};
        FORMATETC out[5];
        // Zeroing the output lets a cfFormat of 0 in out[0] stand for nothing copied.
        std::memset(out, 0, sizeof(out));
        FORMATETC skipped[3];
        ULONG skippedCount = 0;
        if (row.skipFirst > 0) {
            // skipped holds 3 entries, so skipFirst must stay at or below 3.
            ASSERT_EQ(enumerator->Next(row.skipFirst, skipped, &skippedCount), S_OK);
        }
        // Starting from 77 shows that Next writes the count even when it refuses or copies
        // nothing; those rows expect 0.
        ULONG fetched = 77;
        HRESULT result =
            enumerator->Next(row.count, row.nullArray ? nullptr : out, row.withFetched ? &fetched : nullptr);
        EXPECT_EQ(result, row.expected);
        if (row.withFetched) {
            EXPECT_EQ(fetched, row.fetched);
        }
        EXPECT_EQ(out[0].cfFormat, row.firstCopied);
    }
}

// A Next refused for count 2 without a fetched pointer must not move the cursor, so the following
// Next still returns the first entry.
TEST(CEnumFormatEtc, NextRefusalLeavesTheCursor) {
    CEnumFormatEtc* enumerator = CEnumFormatEtc::Create(kThree);
    Releaser releaser{enumerator};
    FORMATETC out[2] = {};
    ASSERT_EQ(enumerator->Next(2, out, nullptr), S_FALSE);
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, out, &fetched), S_OK);
    EXPECT_EQ(out[0].cfFormat, CF_TEXT);
}

// A Skip that would reach or pass the end is refused and leaves the cursor where it was. From
// position 1, Skip(2) would land exactly at the end, so it fails and the next entry is still
// CF_BITMAP.
TEST(CEnumFormatEtc, SkipToTheEndIsRefusedAndKeepsTheCursor) {
    CEnumFormatEtc* enumerator = CEnumFormatEtc::Create(kThree);
    Releaser releaser{enumerator};
    EXPECT_EQ(enumerator->Skip(3), S_FALSE);
    EXPECT_EQ(enumerator->Skip(1), S_OK);
    EXPECT_EQ(enumerator->Skip(2), S_FALSE); // exactly the two that remain
    FORMATETC out = {};
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, &out, &fetched), S_OK);
    EXPECT_EQ(out.cfFormat, CF_BITMAP);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    ASSERT_EQ(enumerator->Next(1, &out, &fetched), S_OK);
    EXPECT_EQ(out.cfFormat, CF_TEXT);
}

// The clone starts at the original's position (1) but has its own cursor. The clone advances
// twice, and the original still returns CF_BITMAP afterwards.
TEST(CEnumFormatEtc, CloneKeepsTheCursorAndMovesOnItsOwn) {
    CEnumFormatEtc* enumerator = CEnumFormatEtc::Create(kThree);
    Releaser releaser{enumerator};
    ASSERT_EQ(enumerator->Skip(1), S_OK);
    EXPECT_EQ(enumerator->Clone(nullptr), E_POINTER);
    IEnumFORMATETC* clone = nullptr;
    ASSERT_EQ(enumerator->Clone(&clone), S_OK);
    Releaser cloneReleaser{clone};
    FORMATETC out = {};
    ULONG fetched = 0;
    ASSERT_EQ(clone->Next(1, &out, &fetched), S_OK);
    EXPECT_EQ(out.cfFormat, CF_BITMAP);
    ASSERT_EQ(clone->Next(1, &out, &fetched), S_OK);
    ASSERT_EQ(enumerator->Next(1, &out, &fetched), S_OK);
    EXPECT_EQ(out.cfFormat, CF_BITMAP);
}

// The entry's ptd is deep-copied for each caller. The pointer differs from the one passed in but
// carries the same fields, and the caller frees it with CoTaskMemFree.
TEST(CEnumFormatEtc, HandsOutTargetDevicesTheCallerOwns) {
    DVTARGETDEVICE device = {};
    device.tdSize = sizeof(device);
    device.tdDriverNameOffset = 7;
    FORMATETC format = Format(CF_TEXT, TYMED_HGLOBAL);
    format.ptd = &device;
    CEnumFormatEtc* enumerator = CEnumFormatEtc::Create({format});
    Releaser releaser{enumerator};
    FORMATETC out = {};
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, &out, &fetched), S_OK);
    ASSERT_NE(out.ptd, nullptr);
    EXPECT_NE(out.ptd, &device);
    EXPECT_EQ(out.ptd->tdDriverNameOffset, 7);
    CoTaskMemFree(out.ptd);
}

// A successful QueryInterface adds a reference. Releasing it returns 1, leaving only the reference
// from Create. A failed query must null the out pointer, which the test first sets to a non-null
// value.
TEST(CEnumFormatEtc, AnswersOnlyItsOwnInterfaces) {
    CEnumFormatEtc* enumerator = CEnumFormatEtc::Create(kThree);
    Releaser releaser{enumerator};
    void* object = nullptr;
    ASSERT_EQ(enumerator->QueryInterface(IID_IEnumFORMATETC, &object), S_OK);
    EXPECT_EQ(object, static_cast<IEnumFORMATETC*>(enumerator));
    EXPECT_EQ(enumerator->Release(), 1u);
    object = enumerator;
    EXPECT_EQ(enumerator->QueryInterface(IID_IDataObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}
