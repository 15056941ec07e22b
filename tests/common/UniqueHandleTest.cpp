/*
 * Checks the ownership rules of the handle wrappers in UniqueHandle.h against real kernel objects:
 * reset, destruction, release, move, put, last-error preservation, and treating
 * INVALID_HANDLE_VALUE as empty for files. Unnamed manual-reset events serve as cheap handles.
 * After each wrapper action, GetHandleInformation reports whether a handle value is still open.
 */
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

HANDLE NewEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// GetHandleInformation succeeds only for a handle value the process still holds open.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

} // namespace

TEST(UniqueHandleTest, ResetAndDestructionCloseTheHandle) {
    HANDLE first = NewEvent();
    HANDLE second = NewEvent();
    {
        UniqueKernelHandle owner(first);
        // reset must close the old handle while taking the new one.
        owner.reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));
        EXPECT_EQ(owner.get(), second);
    }
    EXPECT_FALSE(IsOpen(second));
}

TEST(UniqueHandleTest, ReleaseGivesUpOwnership) {
    HANDLE event = NewEvent();
    {
        UniqueKernelHandle owner(event);
        // After release the wrapper reads as empty and the caller owns the event, which is closed
        // by hand below.
        EXPECT_EQ(owner.release(), event);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(IsOpen(event));
    CloseHandle(event);
}

TEST(UniqueHandleTest, MoveTransfersOwnership) {
    HANDLE event = NewEvent();
    UniqueKernelHandle source(event);
    UniqueKernelHandle target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(target.get(), event);

    HANDLE other = NewEvent();
    UniqueKernelHandle assigned(other);
    // Move assignment closes the handle the target held and takes over the source's handle,
    // leaving event open.
    assigned = std::move(target);
    EXPECT_FALSE(IsOpen(other));
    EXPECT_EQ(assigned.get(), event);
    EXPECT_TRUE(IsOpen(event));
}

TEST(UniqueHandleTest, PutClosesTheOldHandleFirst) {
    HANDLE event = NewEvent();
    UniqueKernelHandle owner(event);
    // put closes the current handle and hands out the nulled slot as an out-parameter, so a call
    // that fails leaves the wrapper empty.
    HANDLE* slot = owner.put();
    EXPECT_FALSE(IsOpen(event));
    EXPECT_EQ(*slot, nullptr);
    *slot = NewEvent();
    EXPECT_TRUE(owner);
}

TEST(UniqueHandleTest, ClosingKeepsLastError) {
    // A close that fails would otherwise overwrite the caller's error.
    HANDLE event = NewEvent();
    ASSERT_TRUE(CloseHandle(event));
    // The event was already closed, so the wrapper's own CloseHandle fails and would set a new
    // last error.
    UniqueKernelHandle stale(event);
    SetLastError(ERROR_SHARING_VIOLATION);
    stale.reset();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(UniqueHandleTest, FileOwnerTreatsInvalidHandleValueAsEmpty) {
    // CreateFileW returns INVALID_HANDLE_VALUE on failure, and UniqueFile must read that as empty.
    // UniqueRegKey's put then serves as RegOpenKeyExW's out-parameter.
    UniqueFile missing(
        CreateFileW(L"Z:\\no\\such\\file.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.get(), INVALID_HANDLE_VALUE);

    UniqueRegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
}
