#include "CStringPtrTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using SkinUI::CStringPtrTable;

namespace {

void* Value(int n) {
    static int values[16];
    return &values[n];
}

// Keys in GetKeyAt order: buckets from the last to the first, chains from the front.
std::vector<std::wstring> Keys(const CStringPtrTable& table) {
    std::vector<std::wstring> keys;
    for (int i = 0; i < table.GetCount(); ++i)
        keys.push_back(table.GetKeyAt(i));
    return keys;
}

} // namespace

TEST(CStringPtrTableTest, HashRunsFromTheLastCharacter) {
    struct Row {
        std::wstring key;
        unsigned int hash;
    };
    const Row rows[] = {
        {L"", 0u},
        {L"a", 97u},
        {L"ab", 3331u},
        {L"ba", 3299u},
        {std::wstring(1, wchar_t(0xE000)), 0xE000u},
        // 33^7 * 122 alone exceeds 32 bits: the sum wraps.
        {L"zzzzzzzz", 1813671632u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.hash, CStringPtrTable::Hash(row.key.c_str()));
    }
}

TEST(CStringPtrTableTest, BucketCountDecidesKeyOrder) {
    struct Row {
        int buckets;
        std::vector<std::wstring> inserted;
        std::vector<std::wstring> order;
    };
    // Single letters hash to their code; ab hashes to 3331.
    const Row rows[] = {
        // 83 buckets: ab 11, a 14, R 82, S 0.
        {83, {L"ab", L"a", L"R", L"S"}, {L"R", L"a", L"ab", L"S"}},
        // Raised to 16: a 1, c 3, d 4 (with 5 buckets it would be c, a, d).
        {5, {L"a", L"c", L"d"}, {L"d", L"c", L"a"}},
        // 16 buckets: a, q and A share bucket 1; new keys go to the front.
        {16, {L"a", L"q", L"A", L"b"}, {L"b", L"A", L"q", L"a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.buckets);
        CStringPtrTable table(row.buckets);
        for (size_t i = 0; i < row.inserted.size(); ++i)
            ASSERT_TRUE(table.Insert(row.inserted[i].c_str(), Value(static_cast<int>(i))));
        EXPECT_EQ(row.order, Keys(table));
        EXPECT_EQ(nullptr, table.GetKeyAt(static_cast<int>(row.order.size())));
        EXPECT_EQ(nullptr, table.GetKeyAt(-1));
    }
}

TEST(CStringPtrTableTest, FindMovesTheHitToTheFrontOfItsChain) {
    CStringPtrTable table(16);
    table.Insert(L"a", Value(1));
    table.Insert(L"q", Value(2));
    table.Insert(L"A", Value(3));
    ASSERT_EQ((std::vector<std::wstring>{L"A", L"q", L"a"}), Keys(table));

    struct Step {
        const wchar_t* key;
        bool optimize;
        void* value;
        std::vector<std::wstring> order;
    };
    const Step steps[] = {
        {L"a", false, Value(1), {L"A", L"q", L"a"}}, {L"a", true, Value(1), {L"a", L"A", L"q"}},
        {L"A", true, Value(3), {L"A", L"a", L"q"}},  {L"q", true, Value(2), {L"q", L"A", L"a"}},
        {L"q", true, Value(2), {L"q", L"A", L"a"}},  {L"Q", true, nullptr, {L"q", L"A", L"a"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "find " << step.key << (step.optimize ? "" : " (no move)"));
        EXPECT_EQ(step.value, table.Find(step.key, step.optimize));
        EXPECT_EQ(step.order, Keys(table));
    }
    // The chain stays linked both ways after the moves: removing from the middle and the end.
    EXPECT_TRUE(table.Remove(L"A"));
    EXPECT_TRUE(table.Remove(L"a"));
    EXPECT_EQ(Value(2), table.Find(L"q"));
    EXPECT_EQ((std::vector<std::wstring>{L"q"}), Keys(table));
}

TEST(CStringPtrTableTest, InsertAndSetRules) {
    CStringPtrTable table;
    EXPECT_TRUE(table.Insert(L"x", Value(1)));
    EXPECT_FALSE(table.Insert(L"x", Value(2)));
    EXPECT_FALSE(table.Insert(L"x", nullptr));
    EXPECT_EQ(Value(1), table.Find(L"x"));

    // A null value counts as absent: a second node goes in front of the first.
    EXPECT_EQ(Value(1), table.Set(L"x", nullptr));
    EXPECT_TRUE(table.Insert(L"x", Value(3)));
    EXPECT_EQ(Value(3), table.Find(L"x"));
    EXPECT_EQ(2, table.GetCount());
    EXPECT_EQ((std::vector<std::wstring>{L"x", L"x"}), Keys(table));

    EXPECT_EQ(nullptr, table.Set(L"y", Value(4)));
    EXPECT_EQ(Value(4), table.Find(L"y"));
    EXPECT_EQ(Value(4), table.Set(L"y", Value(5)));
    EXPECT_EQ(Value(5), table.Find(L"y"));
    EXPECT_EQ(3, table.GetCount());

    // Keys compare exactly.
    EXPECT_EQ(nullptr, table.Find(L"X"));
    EXPECT_EQ(nullptr, table.Find(L"xx"));

    EXPECT_TRUE(table.Remove(L"x"));
    EXPECT_EQ(nullptr, table.Find(L"x"));
    EXPECT_TRUE(table.Remove(L"x"));
    EXPECT_FALSE(table.Remove(L"x"));
    EXPECT_EQ(1, table.GetCount());

    table.RemoveAll();
    EXPECT_EQ(0, table.GetCount());
    EXPECT_EQ(nullptr, table.Find(L"y"));
    EXPECT_TRUE(table.Insert(L"y", Value(6)));
    EXPECT_EQ(Value(6), table.Find(L"y"));
}

TEST(CStringPtrTableTest, TableWithoutBucketsAnswersEmpty) {
    CStringPtrTable table;
    table.Insert(L"k", Value(1));
    table.Resize(0);
    EXPECT_EQ(0, table.GetCount());
    EXPECT_FALSE(table.Insert(L"k", Value(1)));
    EXPECT_EQ(Value(2), table.Set(L"k", Value(2)));
    EXPECT_EQ(nullptr, table.Find(L"k"));
    EXPECT_FALSE(table.Remove(L"k"));
    EXPECT_EQ(nullptr, table.GetKeyAt(0));

    // Resize applies no minimum: 3 buckets put a (97) in 1, c (99) in 0, b (98) in 2.
    table.Resize(3);
    table.Insert(L"a", Value(1));
    table.Insert(L"c", Value(3));
    table.Insert(L"b", Value(2));
    EXPECT_EQ((std::vector<std::wstring>{L"b", L"a", L"c"}), Keys(table));
}
