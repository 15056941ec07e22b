/*
 * Checks UniqueCurlHandle's ownership rules using a traits type whose cleanup only records the
 * pointer it receives. Each test can therefore compare the exact sequence of cleanups. SetUp
 * empties the shared record before each test, and a and b serve as two distinct handles.
 */
#include "CurlHandle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Stands in for a libcurl handle type; records every cleanup in order.
struct RecordingTraits {
    using pointer = int*;
    // The record is a function-local static, so it is shared by every owner and lasts until SetUp
    // clears it.
    static std::vector<int*>& cleaned() {
        static std::vector<int*> list;
        return list;
    }
    static void cleanup(pointer handle) noexcept { cleaned().push_back(handle); }
};
using RecordingOwner = UniqueCurlHandle<RecordingTraits>;

class CurlHandleTest : public ::testing::Test {
protected:
    void SetUp() override { RecordingTraits::cleaned().clear(); }
    int a = 0;
    int b = 0;
};

} // namespace

TEST_F(CurlHandleTest, ResetAndDestructionCleanUpEachHandleOnce) {
    {
        RecordingOwner empty;
        RecordingOwner owner(&a);
        owner.reset(&b);
        EXPECT_EQ(RecordingTraits::cleaned(), std::vector<int*>{&a});
        EXPECT_EQ(owner.get(), &b);
    }
    // The expected order is a, cleaned by reset, then b, cleaned when owner is destroyed; the
    // empty owner adds nothing.
    EXPECT_EQ(RecordingTraits::cleaned(), (std::vector<int*>{&a, &b})) << "an empty owner cleans up nothing";
}

TEST_F(CurlHandleTest, MoveAndReleaseHandOwnershipOn) {
    {
        RecordingOwner source(&a);
        RecordingOwner target(std::move(source));
        EXPECT_FALSE(source);
        RecordingOwner assigned(&b);
        assigned = std::move(target);
        EXPECT_EQ(RecordingTraits::cleaned(), std::vector<int*>{&b}) << "the old handle of the target";
        // Moving an owner onto itself must neither clean up nor drop the handle; the next two
        // expectations check both.
        assigned = std::move(assigned);
        EXPECT_EQ(assigned.get(), &a) << "a move onto itself keeps the handle";
        EXPECT_EQ(assigned.release(), &a);
    }
    EXPECT_EQ(RecordingTraits::cleaned(), std::vector<int*>{&b}) << "a released handle is not cleaned up";
}
