/*
 * Checks CRegistryHelper's string writes and reads under HKEY_CURRENT_USER against a scratch key
 * the fixture holds for each test. Most cases write with WriteString and read back with
 * ReadString. The rest plant values through SetRaw, which goes below the registry write call so
 * that unterminated and non-string data are stored as given. Together they pin down that
 * ReadString drops one trailing NUL from the three string types, reports any other type as success
 * with type zero, and leaves its outputs alone when the key or value is missing.
 */
#include "CRegistryHelper.h"

#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>
#include <winternl.h>

namespace {

class CRegistryHelperTest : public ::testing::Test {
protected:
    // Stores the bytes exactly as given. RegSetValueExW under Wine appends a
    // missing string terminator, so this goes below it.
    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        using NtSetValueKeyFn = LONG(NTAPI*)(HANDLE, UNICODE_STRING*, ULONG, ULONG, const void*, ULONG);
        // The function is looked up at run time in the already loaded ntdll module, since it is
        // called through a pointer rather than through a header.
        auto setValue = reinterpret_cast<NtSetValueKeyFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
        // An ASSERT inside a void helper returns from SetRaw only, so the calling test goes on
        // with the value unset and fails at its own checks.
        ASSERT_NE(setValue, nullptr);
        HKEY raw = nullptr;
        // NtSetValueKey needs an open handle, so the scratch subkey is created or opened for
        // writing first.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.SubKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &raw, nullptr),
                  ERROR_SUCCESS);
        UNICODE_STRING valueName;
        valueName.Buffer = const_cast<wchar_t*>(name);
        // UNICODE_STRING lengths are in bytes and exclude any terminator, so L"dword" gives 5 * 2
        // = 10.
        valueName.Length = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
        valueName.MaximumLength = valueName.Length;
        // Zero is the success status. EXPECT rather than ASSERT lets the key still be closed on
        // failure.
        EXPECT_EQ(setValue(raw, &valueName, 0, type, data, bytes), 0);
        RegCloseKey(raw);
    }

    // Members are built in declaration order and destroyed in reverse, so the scratch key exists
    // before registry_ and outlives it.
    test_scratch::ScratchRegistryKey key_;
    CRegistryHelper registry_{HKEY_CURRENT_USER};
};

} // namespace

TEST_F(CRegistryHelperTest, WriteThenRead_RoundTripsTexts) {
    struct Row {
        const char* name;
        std::wstring text;
    };
    const Row rows[] = {
        {"empty", L""},
        {"ascii", L"C:\\Games\\Veltharion\\"},
        {"chinese", L"D:\\\u6E38\u620F\\\u4E2D\u6587"},
        {"129 chars fits the first query", std::wstring(129, L'a')},
        {"130 chars needs the second query", std::wstring(130, L'b')},
        {"long", std::wstring(5000, L'\u4E2D')},
    };
    for (const Row& row : rows) {
        // Every row rewrites the same value name, so each read must return that row's text and not
        // a leftover.
        ASSERT_EQ(registry_.WriteString(key_.SubKey(), L"value", row.text), ERROR_SUCCESS) << row.name;
        // Both outputs start with values no read would produce, so the checks prove that
        // ReadString replaced them.
        std::wstring text = L"stale";
        DWORD type = 12345;
        EXPECT_EQ(registry_.ReadString(key_.SubKey(), L"value", text, type), ERROR_SUCCESS) << row.name;
        EXPECT_EQ(text, row.text) << row.name;
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << row.name;
    }
}

TEST_F(CRegistryHelperTest, WriteString_CreatesMissingNestedKeys) {
    std::wstring nested = key_.SubKey() + L"\\one\\two";
    ASSERT_EQ(registry_.WriteString(nested, L"GameInstallPath", L"C:\\g\\"), ERROR_SUCCESS);
    std::wstring text;
    DWORD type = 0;
    EXPECT_EQ(registry_.ReadString(nested, L"GameInstallPath", text, type), ERROR_SUCCESS);
    EXPECT_EQ(text, L"C:\\g\\");
}

TEST_F(CRegistryHelperTest, ReadString_MissingKeyOrValueReturnsErrorAndLeavesOutputs) {
    std::wstring text = L"untouched";
    DWORD type = 77;
    // The subkey itself is missing here, while the next call reads a missing value from a key that
    // exists.
    EXPECT_EQ(registry_.ReadString(key_.SubKey() + L"\\missing", L"v", text, type), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(registry_.WriteString(key_.SubKey(), L"other", L"x"), ERROR_SUCCESS);
    EXPECT_EQ(registry_.ReadString(key_.SubKey(), L"missing", text, type), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, L"untouched");
    EXPECT_EQ(type, 77u);
}

TEST_F(CRegistryHelperTest, ReadString_NonStringTypeSucceedsWithTypeZeroAndTextUntouched) {
    DWORD number = 42;
    SetRaw(L"dword", REG_DWORD, &number, sizeof(number));
    // Only the stored type decides: these bytes are still reported as a non-string value.
    const BYTE binary[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00};
    SetRaw(L"binary", REG_BINARY, binary, sizeof(binary));

    for (const wchar_t* name : {L"dword", L"binary"}) {
        std::wstring text = L"untouched";
        DWORD type = 77;
        EXPECT_EQ(registry_.ReadString(key_.SubKey(), name, text, type), ERROR_SUCCESS) << WideToUtf8(name);
        EXPECT_EQ(text, L"untouched") << WideToUtf8(name);
        EXPECT_EQ(type, 0u) << WideToUtf8(name);
    }
}

TEST_F(CRegistryHelperTest, ReadString_StripsOnlyATrailingNul) {
    struct Row {
        const char* name;
        DWORD type;
        std::wstring stored;
        std::wstring expected;
    };
    const Row rows[] = {
        {"terminated", REG_SZ, std::wstring(L"abc\0", 4), L"abc"},
        {"without NUL", REG_SZ, L"abc", L"abc"},
        {"one char without NUL", REG_SZ, L"x", L"x"},
        {"long without NUL", REG_SZ, std::wstring(300, L'z'), std::wstring(300, L'z')},
        {"zero bytes", REG_SZ, L"", L""},
        {"expand kept unexpanded", REG_EXPAND_SZ, std::wstring(L"%TEMP%\\x\0", 9), L"%TEMP%\\x"},
        {"multi", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), std::wstring(L"a\0b\0", 4)},
    };
    for (const Row& row : rows) {
        // The byte count is characters times two. The "zero bytes" row stores a value of length 0.
        SetRaw(L"raw", row.type, row.stored.data(), static_cast<DWORD>(row.stored.size() * sizeof(wchar_t)));
        std::wstring text = L"stale";
        // The type starts at zero, so matching row.type shows that the read set it.
        DWORD type = 0;
        EXPECT_EQ(registry_.ReadString(key_.SubKey(), L"raw", text, type), ERROR_SUCCESS) << row.name;
        EXPECT_EQ(text, row.expected) << row.name;
        EXPECT_EQ(type, row.type) << row.name;
    }
}
