/*
 * Exercises CPointerArray's growth rule, index checking, ordering under insert and remove, resize
 * and clear, and copy semantics. Capacity is read from the heap block itself, so the tests fix
 * exact allocation sizes rather than only sizes of content. Item supplies distinct, stable
 * pointers so element identity can be compared without allocating.
 */
#include "CPointerArray.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <vector>

using SkinUI::CPointerArray;

namespace {

// Each n gives its own fixed address inside one static buffer, so n must stay below 64.
void* Item(int n) {
    static char items[64];
    return &items[n];
}

// Element slots behind the array, read from the heap block itself.
size_t Capacity(const CPointerArray& array) {
    // The block's byte size divided by the pointer size gives the slot count. For example, a block
    // holding 11 pointers yields 11. This only measures correctly while the array's block comes
    // from the CRT allocator that _msize belongs to.
    return array.GetData() == nullptr ? 0 : _msize(array.GetData()) / sizeof(void*);
}

// Copies the contents through operator[], so whole arrays compare in a single EXPECT_EQ.
std::vector<void*> Elements(const CPointerArray& array) {
    std::vector<void*> elements;
    for (int i = 0; i < array.GetSize(); ++i)
        elements.push_back(array[i]);
    return elements;
}

} // namespace

TEST(CPointerArrayTest, GrowsOneElementBeforeItIsFull) {
    struct Row {
        int preallocate;
        int adds;
        size_t capacity;
    };
    // The rows trace the growth rule. An empty default array allocates 11 slots on its first Add,
    // and capacity doubles on the Add that would fill the last slot. So 10 adds keep 11 slots and
    // the 11th makes 22. A preallocation of 6 doubles to 12 on the 6th add. No adds on a default
    // array leave no block at all.
    const Row rows[] = {
        {0, 0, 0}, {0, 1, 11}, {0, 10, 11}, {0, 11, 22}, {0, 21, 22},  {0, 22, 44},
        {6, 0, 6}, {6, 5, 6},  {6, 6, 12},  {10, 9, 10}, {10, 10, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "preallocate " << row.preallocate << ", adds " << row.adds);
        // The constructor argument allocates that many slots up front, as the rows with zero adds
        // show.
        CPointerArray array(row.preallocate);
        for (int i = 0; i < row.adds; ++i)
            ASSERT_TRUE(array.Add(Item(i)));
        EXPECT_EQ(row.adds, array.GetSize());
        EXPECT_EQ(row.capacity, Capacity(array));
        for (int i = 0; i < row.adds; ++i)
            EXPECT_EQ(Item(i), array.GetAt(i));
    }
}

TEST(CPointerArrayTest, InsertSetAndRemoveKeepOrderAndCheckIndices) {
    CPointerArray array;
    array.Add(Item(0));
    array.Add(Item(2));
    EXPECT_TRUE(array.InsertAt(1, Item(1)));
    EXPECT_TRUE(array.InsertAt(3, Item(3)));
    EXPECT_TRUE(array.InsertAt(0, nullptr));
    EXPECT_EQ((std::vector<void*>{nullptr, Item(0), Item(1), Item(2), Item(3)}), Elements(array));

    // InsertAt accepts 0 through size inclusive, with size appending, as the InsertAt(3) above
    // does. SetAt, Remove and GetAt accept only 0 through size - 1, and GetAt answers nullptr
    // outside that range.
    EXPECT_FALSE(array.InsertAt(6, Item(9)));
    EXPECT_FALSE(array.InsertAt(-1, Item(9)));
    EXPECT_FALSE(array.SetAt(5, Item(9)));
    EXPECT_FALSE(array.SetAt(-1, Item(9)));
    EXPECT_FALSE(array.Remove(5));
    EXPECT_FALSE(array.Remove(-1));
    EXPECT_EQ(nullptr, array.GetAt(5));
    EXPECT_EQ(nullptr, array.GetAt(-1));
    EXPECT_EQ(5, array.GetSize());

    EXPECT_TRUE(array.Remove(0));
    EXPECT_TRUE(array.SetAt(3, Item(7)));
    EXPECT_TRUE(array.Remove(1));
    EXPECT_EQ((std::vector<void*>{Item(0), Item(2), Item(7)}), Elements(array));
    // Removal never shrinks the block. Two adds gave 11 slots, three inserts raised the size to 5,
    // two removes dropped it to 3, and the block is still 11.
    EXPECT_EQ(11u, Capacity(array));
    EXPECT_EQ(1, array.Find(Item(2)));
    EXPECT_EQ(-1, array.Find(Item(1)));
}

TEST(CPointerArrayTest, ResizeClearAndCopy) {
    CPointerArray array;
    for (int i = 0; i < 10; ++i)
        array.Add(Item(i));

    // The copy gets its own block, checked on the next lines.
    CPointerArray copy(array);
    EXPECT_EQ(Elements(array), Elements(copy));
    EXPECT_NE(array.GetData(), copy.GetData());

    // Resize replaces the contents rather than truncating them: ten elements become three null
    // slots in a block of exactly 3. The following Add then has to grow the full block and lands
    // at index 3.
    array.Resize(3);
    EXPECT_EQ((std::vector<void*>{nullptr, nullptr, nullptr}), Elements(array));
    EXPECT_EQ(3u, Capacity(array));
    EXPECT_TRUE(array.Add(Item(1)));
    EXPECT_EQ(Item(1), array.GetAt(3));

    array.Clear();
    EXPECT_TRUE(array.IsEmpty());
    // Clear releases the block, not just the count.
    EXPECT_EQ(nullptr, array.GetData());
    array.Resize(0);
    EXPECT_TRUE(array.IsEmpty());

    // Self-assignment must keep all ten elements.
    copy = copy;
    EXPECT_EQ(10, copy.GetSize());
    // Assigning over an array that already has its own preallocated block replaces that array's
    // contents entirely.
    CPointerArray assigned(6);
    assigned = copy;
    EXPECT_EQ(Elements(copy), Elements(assigned));
}
