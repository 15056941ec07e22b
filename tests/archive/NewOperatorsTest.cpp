#include "CNewException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

// Larger than any heap can give, but not so large that size arithmetic wraps.
volatile std::size_t g_hugeSize = SIZE_MAX / 2;
// Keeps new-expressions observable: an unused allocation may be left out.
char* volatile g_sink = nullptr;

TEST(NewOperatorsTest, HugeAllocation_ThrowsCNewException) {
    EXPECT_THROW(static_cast<void>(::operator new(g_hugeSize)), CNewException);
    EXPECT_THROW(static_cast<void>(::operator new[](g_hugeSize)), CNewException);
    EXPECT_THROW(g_sink = new char[g_hugeSize], CNewException);
}

TEST(NewOperatorsTest, NothrowHugeAllocation_GivesNull) {
    EXPECT_EQ(nullptr, ::operator new(g_hugeSize, std::nothrow));
    g_sink = new (std::nothrow) char[g_hugeSize];
    EXPECT_EQ(nullptr, g_sink);
}

TEST(NewOperatorsTest, ZeroSizedAllocations_AreDistinctAndReleasable) {
    void* first = ::operator new(0);
    void* second = ::operator new(0);
    EXPECT_NE(nullptr, first);
    EXPECT_NE(first, second);
    ::operator delete(first);
    ::operator delete(second);
}

} // namespace
