/*
 * Checks two pieces of the extraction side: DiskAttributes, which turns an item's stored attribute
 * word into the attributes set on disk, and the COM behaviour that CArchiveExtractCallback and
 * CArchiveOpenCallback share. Each test walks a table or array of cases, so a new case is one more
 * row.
 */
#include "CArchiveExtractCallback.h"
#include "CArchiveOpenCallback.h"
#include "ComPtr.h"

#include <gtest/gtest.h>

namespace {

// The Unix rows carry extra bits above the Windows flags. The last row also keeps a bit in the
// upper half, so the rule cannot be to clear every high bit.
TEST(CArchiveExtractCallbackTest, DiskAttributes_DropsTheUnixModeOnly) {
    struct Row {
        DWORD stored;
        DWORD expected;
    } rows[] = {
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        // Written on Unix: mode 0100444 (a read-only file) and 040755 (a folder).
        {0x81248000u | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {0x41ED8000u | FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY},
        // Windows' own high attribute bits stay (0x80000 marks a pinned file).
        {FILE_ATTRIBUTE_ARCHIVE | 0x80000u, FILE_ATTRIBUTE_ARCHIVE | 0x80000u},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, DiskAttributes(row.stored)) << std::hex << row.stored;
}

// Both extraction callbacks answer IUnknown and the password interface,
// sharing one count, and refuse a password since none is defined.
TEST(CArchiveExtractCallbackTest, Callbacks_AnswerOnlyIUnknownAndThePassword) {
    ComPtr<IUnknown> callbacks[] = {
        ComPtr<IUnknown>(
            static_cast<IArchiveExtractCallback*>(new CArchiveExtractCallback(nullptr, nullptr))),
        ComPtr<IUnknown>(static_cast<IArchiveOpenCallback*>(new CArchiveOpenCallback)),
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "extract callback" : "open callback");
        IUnknown* callback = callbacks[i].Get();
        // The non-null sentinel shows that a failed query writes null to the out pointer rather
        // than leaving it untouched.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, callback->QueryInterface(kIidIInStream, &object));
        EXPECT_EQ(nullptr, object);

        ComPtr<IUnknown> unknown;
        ASSERT_EQ(S_OK, callback->QueryInterface(kIidIUnknown, reinterpret_cast<void**>(unknown.Put())));
        ComPtr<ICryptoGetTextPassword> password;
        ASSERT_EQ(S_OK, callback->QueryInterface(kIidICryptoGetTextPassword,
                                                 reinterpret_cast<void**>(password.Put())));
        // Three references are held here, one each by the array entry, unknown and password, all
        // on a single count. So AddRef returns 4 and Release returns 3.
        EXPECT_EQ(4u, password->AddRef()) << "one count for every interface";
        EXPECT_EQ(3u, password->Release());

        // The sentinel shows that the refusal clears the output string; the message goes to
        // standard output, so it is captured first.
        BSTR text = reinterpret_cast<BSTR>(1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(E_ABORT, password->CryptoGetTextPassword(&text));
        EXPECT_EQ("\nPassword is not defined\n", testing::internal::GetCapturedStdout());
        EXPECT_EQ(nullptr, text);
    }
}

} // namespace
