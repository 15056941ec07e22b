/*
 * Tests CFailedLogStore, a store opened on a file path that keeps text rows: Insert adds a row,
 * First reads the earliest remaining one, and Delete removes it. The tests check that text
 * survives byte for byte across a reopen, even with an embedded NUL. They check that Delete also
 * drops later rows whose text is identical. They check that a store whose Open failed returns
 * false from every call.
 */
#include "CFailedLogStore.h"

#include "TestScratch.h"

#include <gtest/gtest.h>

using test_scratch::ScratchFolder;

namespace {

// A quote and Chinese text (通用渠道) in UTF-8: what a plain quoted
// statement would break or mangle.
const std::string kAwkwardEvent = "{\"logs\":[{\"kvs\":{\"ad_info\":\"it's \xE9\x80\x9A\xE7\x94\xA8"
                                  "\xE6\xB8\xA0\xE9\x81\x93\"}}]}";

} // namespace

TEST(CFailedLogStoreTest, Insert_KeepsQuotesAndChineseByteForByteAcrossReopen) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"log.db");
    {
        CFailedLogStore store;
        ASSERT_TRUE(store.Open(path));
        ASSERT_TRUE(store.Insert(kAwkwardEvent));
        // The length-3 constructor keeps the embedded NUL; a plain char* literal would stop at it
        // and store only "a".
        ASSERT_TRUE(store.Insert(std::string("a\0b", 3)));
    }
    CFailedLogStore store;
    // The second Open must reuse the table and rows the first store wrote rather than start empty.
    ASSERT_TRUE(store.Open(path)); // the table exists already
    CFailedLogStore::Row row;
    ASSERT_TRUE(store.First(row));
    EXPECT_EQ(row.text, kAwkwardEvent);
    ASSERT_TRUE(store.Delete(row));
    ASSERT_TRUE(store.First(row));
    EXPECT_EQ(row.text, std::string("a\0b", 3));
    ASSERT_TRUE(store.Delete(row));
    // First returning false is how an empty store shows; the reopen kept exactly the two inserted
    // rows.
    EXPECT_FALSE(store.First(row));
}

TEST(CFailedLogStoreTest, Delete_RemovesTheRowAndEveryIdenticalTextOnly) {
    ScratchFolder folder;
    CFailedLogStore store;
    ASSERT_TRUE(store.Open(folder.File(L"log.db")));
    ASSERT_TRUE(store.Insert(kAwkwardEvent));
    ASSERT_TRUE(store.Insert("other"));
    ASSERT_TRUE(store.Insert(kAwkwardEvent));
    ASSERT_TRUE(store.Insert(kAwkwardEvent + " "));

    CFailedLogStore::Row first;
    ASSERT_TRUE(store.First(first));
    ASSERT_EQ(first.text, kAwkwardEvent);
    // Deleting the first row also removes the third insert because its text is identical, so First
    // next yields "other" rather than a second copy.
    ASSERT_TRUE(store.Delete(first));
    CFailedLogStore::Row next;
    ASSERT_TRUE(store.First(next));
    EXPECT_EQ(next.text, "other");
    ASSERT_TRUE(store.Delete(next));
    ASSERT_TRUE(store.First(next));
    // The copy with a trailing space differs by one byte, so the earlier Delete left it in place.
    EXPECT_EQ(next.text, kAwkwardEvent + " ");
    ASSERT_TRUE(store.Delete(next));
    EXPECT_FALSE(store.First(next));
}

TEST(CFailedLogStoreTest, Open_FailsInAMissingFolderAndTheClosedStoreRefusesStatements) {
    ScratchFolder folder;
    CFailedLogStore store;
    // The subfolder "missing" is never created, so Open fails; the calls after it check that a
    // never-opened store refuses work instead of touching a file.
    EXPECT_FALSE(store.Open(folder.File(L"missing\\log.db")));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.Insert("x"));
    CFailedLogStore::Row row;
    EXPECT_FALSE(store.First(row));
    EXPECT_FALSE(store.Delete(row));
}
