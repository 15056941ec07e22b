/*
 * Tests the device identity helpers against the rules each one must keep. Two small helpers build
 * IP_ADAPTER_INFO records and link them the way GetAdaptersInfo does, so PickMacAddress runs on
 * fixed tables with no real hardware. The live queries are then checked for format and for stable
 * results across threads and COM apartment types. Scratch registry keys keep the UDID2 tests apart
 * from real settings.
 */
#include "DeviceId.h"

#include "CRegistryHelper.h"
#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace {

bool IsUpperHexOfLength(const std::string& text, size_t length) {
    // Anchored match of exactly length uppercase hex digits. For example, length 12 builds
    // [0-9A-F]{12}, so lowercase text or any other length fails.
    return std::regex_match(text, std::regex("[0-9A-F]{" + std::to_string(length) + "}"));
}

IP_ADAPTER_INFO Adapter(UINT type, std::initializer_list<BYTE> address) {
    // Value-initialised, so Next is null and unused address bytes are zero. AddressLength follows
    // the list, which lets a row use a shorter address.
    IP_ADAPTER_INFO adapter = {};
    adapter.Type = type;
    adapter.AddressLength = static_cast<UINT>(address.size());
    std::copy(address.begin(), address.end(), adapter.Address);
    return adapter;
}

// Links the adapters in order, as GetAdaptersInfo returns them.
const IP_ADAPTER_INFO* Chain(std::vector<IP_ADAPTER_INFO>& adapters) {
    // Next points into the vector's storage, so the vector must not grow after this. The last
    // record keeps its null Next.
    for (size_t i = 0; i + 1 < adapters.size(); ++i)
        adapters[i].Next = &adapters[i + 1];
    return adapters.empty() ? nullptr : adapters.data();
}

} // namespace

TEST(DeviceIdTest, GetCpuId_IsSixteenUpperHexDigitsAndStable) {
    std::string id = WideToUtf8(GetCpuId());
    EXPECT_TRUE(IsUpperHexOfLength(id, 16)) << id;
    EXPECT_EQ(GetCpuId(), GetCpuId());
}

TEST(DeviceIdTest, PickMacAddress_Table) {
    const UINT eth = MIB_IF_TYPE_ETHERNET;
    const UINT other = IF_TYPE_IEEE80211;
    struct Row {
        const char* name;
        std::vector<IP_ADAPTER_INFO> adapters;
        std::wstring previous;
        std::wstring expected;
    };
    // The rows show these rules. The first Ethernet adapter with a non-zero address wins, written
    // as two uppercase hex digits per byte, e.g. {6,5,4,3,2,1} gives 060504030201. A six-byte zero
    // address is skipped when a later one exists, but a lone one replaces previous. No Ethernet
    // adapter, or an empty chain, returns previous. A four-byte zero address gives eight zeros
    // even with a non-zero adapter after it.
    std::vector<Row> rows = {
        {"first ethernet", {Adapter(eth, {0x12, 0x2C, 0x7A, 0xE6, 0x74, 0xAC})}, L"", L"122C7AE674AC"},
        {"zero address skipped",
         {Adapter(eth, {0, 0, 0, 0, 0, 0}), Adapter(eth, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01})},
         L"",
         L"AABBCCDDEE01"},
        {"non-ethernet skipped",
         {Adapter(other, {1, 2, 3, 4, 5, 6}), Adapter(eth, {6, 5, 4, 3, 2, 1})},
         L"",
         L"060504030201"},
        {"only zero ethernet", {Adapter(eth, {0, 0, 0, 0, 0, 0})}, L"PREVIOUS", L"000000000000"},
        {"no ethernet keeps previous",
         {Adapter(other, {1, 2, 3, 4, 5, 6})},
         L"0A0B0C0D0E0F",
         L"0A0B0C0D0E0F"},
        {"empty list keeps previous", {}, L"0A0B0C0D0E0F", L"0A0B0C0D0E0F"},
        {"short zero address stops",
         {Adapter(eth, {0, 0, 0, 0}), Adapter(eth, {1, 1, 1, 1, 1, 1})},
         L"",
         L"00000000"},
        {"first non-zero wins",
         {Adapter(eth, {1, 1, 1, 1, 1, 1}), Adapter(eth, {2, 2, 2, 2, 2, 2})},
         L"",
         L"010101010101"},
    };
    for (Row& row : rows)
        EXPECT_EQ(PickMacAddress(Chain(row.adapters), row.previous), row.expected) << row.name;
}

TEST(DeviceIdTest, GetMacAddress_IsTwelveUpperHexDigitsForEveryCaller) {
    std::wstring mac = GetMacAddress();
    // An empty result is allowed when no adapter qualifies. Otherwise it must be six bytes as
    // twelve hex digits.
    if (!mac.empty()) {
        EXPECT_TRUE(IsUpperHexOfLength(WideToUtf8(mac), 12)) << WideToUtf8(mac);
    }

    std::vector<std::wstring> seen(8);
    std::vector<std::thread> threads;
    // Eight threads call three times each, and each writes only its own slot. Every result must
    // equal the first result from this thread.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            for (int n = 0; n < 3; ++n)
                seen[i] = GetMacAddress();
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::wstring& s : seen)
        EXPECT_EQ(s, mac);
}

TEST(DeviceIdTest, WmiQueries_AreStableAndLeaveCallersApartmentInitialised) {
    struct Row {
        const char* name;
        DWORD apartment;
    };
    const Row rows[] = {{"multi-threaded", COINIT_MULTITHREADED},
                        {"single-threaded", COINIT_APARTMENTTHREADED}};
    for (const Row& row : rows) {
        std::wstring uuid;
        std::wstring serial;
        // Each row runs on a fresh thread that chooses its own apartment type, so the queries meet
        // a caller whose COM is already set up either way.
        std::thread caller([&] {
            // An ASSERT failure returns only from the lambda. The thread still ends and is joined.
            ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, row.apartment))) << row.name;
            uuid = GetSystemUuid();
            serial = GetBaseBoardSerial();
            APTTYPE type;
            APTTYPEQUALIFIER qualifier;
            // S_OK here means COM is still initialised on this thread, so the queries did not undo
            // the caller's setup. The thread then balances its own CoInitializeEx.
            EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK) << row.name << ": COM still initialised";
            CoUninitialize();
        });
        caller.join();
        // Results from this thread must match the ones taken on the apartment thread.
        EXPECT_EQ(GetSystemUuid(), uuid) << row.name;
        EXPECT_EQ(GetBaseBoardSerial(), serial) << row.name;
    }
}

TEST(DeviceIdTest, NewGuidString_IsThirtyTwoUpperHexDigitsAndNew) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string guid = NewGuidString();
        EXPECT_TRUE(IsUpperHexOfLength(guid, 32)) << guid;
        seen.insert(guid);
    }
    // Fifty distinct entries in the set mean no value repeated across the calls.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DeviceIdTest, GetOrCreateUdid2_CreatesOnceThenReturnsStoredValue) {
    test_scratch::ScratchRegistryKey key;
    // The first call on an empty scratch key creates a 32-digit value.
    std::wstring first = GetOrCreateUdid2(key.SubKey());
    EXPECT_TRUE(IsUpperHexOfLength(WideToUtf8(first), 32)) << WideToUtf8(first);

    CRegistryHelper registry(HKEY_CURRENT_USER);
    std::wstring stored;
    DWORD type = 0;
    // The value is stored as UDID2 under HKEY_CURRENT_USER, and the second call returns it
    // unchanged.
    ASSERT_EQ(registry.ReadString(key.SubKey(), L"UDID2", stored, type), ERROR_SUCCESS);
    EXPECT_EQ(stored, first);
    EXPECT_EQ(GetOrCreateUdid2(key.SubKey()), first);
}

TEST(DeviceIdTest, GetOrCreateUdid2_ReturnsExistingValueEvenWhenEmpty) {
    test_scratch::ScratchRegistryKey key;
    CRegistryHelper registry(HKEY_CURRENT_USER);
    ASSERT_EQ(registry.WriteString(key.SubKey(), L"UDID2", L""), ERROR_SUCCESS);
    // An existing value is returned as it is, even when empty, instead of being replaced by a new
    // one.
    EXPECT_EQ(GetOrCreateUdid2(key.SubKey()), L"");
    ASSERT_EQ(registry.WriteString(key.SubKey(), L"UDID2", L"kept-id"), ERROR_SUCCESS);
    EXPECT_EQ(GetOrCreateUdid2(key.SubKey()), L"kept-id");
}
