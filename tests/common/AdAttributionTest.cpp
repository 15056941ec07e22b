/*
 * Tests the ad-attribution helpers against one built-in channel record. They check the record's
 * length and UTF-8 size, its base64 form, and how it is stored in the registry under the game id.
 * They also check whether the record marks an internet-cafe build. Click ids are base64 text kept
 * in the registry, and the tests cover decoding them, reading them from a scratch key, and
 * GetMediaClickId's caching. That cache keeps the first value read for the rest of the process.
 * The expected base64 depends on BuildConfig::kInternetCafe, so every comparison goes through
 * ExpectedRecordBase64.
 */
#include "AdAttribution.h"

#include "BuildConfig.h"
#include "CRegistryHelper.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// The base64 form of the ordinary build's record; ExpectedRecordBase64 adjusts it for the other
// build rather than keeping a second constant.
const char kRecordBase64[] =
    "eyJhZF9wa2dfaWQiOjAsInR5cGUiOiIzIiwidHJhY2tfZ2FtZV9pZCI6IjQ3MjAzIiwidHJhY2tfYWRfY2hhbm5lbF9pZCI6IjI0MCIs"
    "InRyYWNrX2FkX3BrZ19pZCI6IjM1NDIiLCJ0cmFja19hZF9mIjoiYzgzYjFmMDZlOWEyNDc1ZGI0ZTBmOTFhNmM3ZDJlNTgiLCJ0cmFj"
    "a19hZF9jaGFubmVsX25hbWUiOiLpgJrnlKhDUEHmuKDpgZMiLCJpZCI6MjA3NjU3MjYyODg4NzExNzgyNSwic291cmNlX3BrZ19tZDUi"
    "OiJmNmE4NWIwYzdmYTZkYmFmMTQ4ODhiYzlmN2IxNjBmNSIsIm92ZXJzZWFzX2NoYW5uZWwiOiIwIiwicGxhdGZvcm1fcGtnX3R5cGUi"
    "OiJQQyIsInBjX2ludGVybmV0X2NoYW5uZWwiOiIwIn0=";

// The record of this build: the internet-cafe package's differs from the
// ordinary one only in its last value, "1" in place of "0".
std::string ExpectedRecordBase64() {
    std::string base64 = kRecordBase64;
    // Only the final eight base64 characters differ between the two builds, and an eight-character
    // replacement keeps the length unchanged.
    if (BuildConfig::kInternetCafe)
        base64.replace(base64.size() - 8, 8, "OiIxIn0=");
    return base64;
}

} // namespace

TEST(AdAttributionTest, ChannelRecord_Is336CharactersAnd344Utf8Bytes) {
    // The wide record has 336 characters but 344 UTF-8 bytes, so some characters take more than
    // one byte. GetAdInfoUtf8 therefore has to encode them rather than narrow each character.
    EXPECT_EQ(std::wcslen(kAdChannelRecord), 336u);
    EXPECT_EQ(GetAdInfoUtf8().size(), 344u);
    EXPECT_EQ(GetAdInfoUtf8(), WideToUtf8(kAdChannelRecord));
    // EncodeAdInfo's result depends on the build, so it is compared with ExpectedRecordBase64 and
    // not with kRecordBase64 directly.
    EXPECT_EQ(EncodeAdInfo(kAdChannelRecord), ExpectedRecordBase64());
}

TEST(AdAttributionTest, WriteAdInfo_StoresTheRecordsBase64UnderTheGameId) {
    // WriteAdInfo writes to the real HKEY_CURRENT_USER subkey, not a scratch one, so the read
    // below sees exactly what it stored.
    ASSERT_EQ(WriteAdInfo(), ERROR_SUCCESS);

    std::wstring stored;
    DWORD type = 0;
    // The value name is the game id as decimal text. The value must be a REG_SZ whose text,
    // converted back to UTF-8, matches the expected base64 byte for byte.
    ASSERT_EQ(
        CRegistryHelper(HKEY_CURRENT_USER).ReadString(L"SOFTWARE\\VXGameADInfo", L"47203", stored, type),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(WideToUtf8(stored), ExpectedRecordBase64());
}

TEST(AdAttributionTest, DecodeMediaClickId_DropsPaddingAndRefusesBadBase64) {
    struct Row {
        const wchar_t* base64;
        const char* clickId;
    };
    // Input padded with one or two '=' decodes to the shorter ids. Each malformed row gives an
    // empty string rather than a partial result: a blank and '!', a length that is not a multiple
    // of four ("Y2xpY2" has six), characters outside the alphabet, and non-ASCII characters.
    const Row rows[] = {
        {L"Y2xpY2stMTIz", "click-123"},
        {L"Y2xpY2stMTI=", "click-12"},
        {L"Y2xpY2stMQ==", "click-1"},
        {L"", ""},
        {L"not base64!", ""},
        {L"Y2xpY2", ""},
        {L"@@@@", ""},
        {L"\u4E2D\u6587\u4E2D\u6587", ""},
    };
    // The base64 input is streamed into the failure message, so a failing row names itself.
    for (const Row& row : rows)
        EXPECT_EQ(DecodeMediaClickId(row.base64), row.clickId) << WideToUtf8(row.base64);
}

TEST(AdAttributionTest, ReadMediaClickIdFrom_EmptyWhenTheValueIsMissing) {
    // ScratchRegistryKey gives this test a subkey of its own, so the missing value below cannot be
    // left over from another run.
    test_scratch::ScratchRegistryKey key;
    CRegistryHelper registry(HKEY_CURRENT_USER);
    // A value that does not exist reads as an empty string, not as an error.
    EXPECT_EQ(ReadMediaClickIdFrom(key.SubKey(), L"47203_ClickId"), "");

    ASSERT_EQ(registry.WriteString(key.SubKey(), L"47203_ClickId", L"aWQtNDI="), ERROR_SUCCESS);

    // The value written above, "aWQtNDI=", comes back decoded as "id-42".
    EXPECT_EQ(ReadMediaClickIdFrom(key.SubKey(), L"47203_ClickId"), "id-42");
}

// The one test that touches the real click-id value; each test runs in a
// process of its own, so the cache starts empty here.
TEST(AdAttributionTest, GetMediaClickId_ReadsTheRegistryOncePerRun) {
    CRegistryHelper registry(HKEY_CURRENT_USER);
    // GetMediaClickId takes no arguments, so this test writes to the real subkey and value name it
    // reads.
    ASSERT_EQ(registry.WriteString(kAdInfoSubKey, kClickIdValueName, L"Zmlyc3Q="), ERROR_SUCCESS);

    // The registry changes between the two calls, yet both results hold "first": the second call
    // returns the cached string instead of reading again.
    const std::string& first = GetMediaClickId();
    ASSERT_EQ(registry.WriteString(kAdInfoSubKey, kClickIdValueName, L"c2Vjb25k"), ERROR_SUCCESS);
    const std::string& second = GetMediaClickId();
    // The value is deleted before the expectations run, so a failing check still leaves the real
    // key clean. If the key cannot be opened, nothing is deleted.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAdInfoSubKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, kClickIdValueName);
        RegCloseKey(key);
    }

    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "first");
    // ReadMediaClickIdFrom reads the registry afresh, so it shows the deletion that the cached
    // getter would hide.
    EXPECT_EQ(ReadMediaClickIdFrom(kAdInfoSubKey, kClickIdValueName), "");
}

TEST(AdAttributionTest, IsPcInternetChannelRecord_OnlyTheString1Counts) {
    struct Row {
        const char* name;
        const wchar_t* record;
        bool internetCafe;
    };
    // Only a JSON object whose pc_internet_channel member is exactly the string "1" counts. A
    // number 1, a trailing blank, "0", a missing member, an array root and non-JSON text all give
    // false.
    const Row rows[] = {
        {"built-in record", kAdChannelRecord, BuildConfig::kInternetCafe},
        {"string 1", L"{\"type\":\"3\",\"pc_internet_channel\":\"1\"}", true},
        {"number 1", L"{\"pc_internet_channel\":1}", false},
        {"string 1 with a blank", L"{\"pc_internet_channel\":\"1 \"}", false},
        {"string 0", L"{\"pc_internet_channel\":\"0\"}", false},
        {"no member", L"{\"type\":\"3\"}", false},
        {"array root", L"[\"pc_internet_channel\",\"1\"]", false},
        {"not JSON", L"pc_internet_channel=1", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsPcInternetChannelRecord(row.record), row.internetCafe) << row.name;
    // IsPcInternetChannel judges the built-in record, so it must agree with the build flag.
    EXPECT_EQ(IsPcInternetChannel(), BuildConfig::kInternetCafe);
}
