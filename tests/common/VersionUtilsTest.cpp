/*
 * Checks the version helpers. IsVersionLower is tested against a table of dotted pairs,
 * GetOsVersion against the file version of the system kernel32.dll, and GetFileVersionString
 * against files that have no version resource.
 */
#include "VersionUtils.h"

#include "TestScratch.h"
#include "TextUtils.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

TEST(VersionUtilsTest, IsVersionLower_Table) {
    struct Row {
        const wchar_t* a;
        const wchar_t* b;
        bool lower;
    };
    // The rows require that two empty strings count as lower and that only the parts both strings
    // share are compared, so "1.2" is not lower than "1.2.1". Parts compare as numbers ("1.9.0" <
    // "1.10.0"), and a negative part in either string gives false.
    const Row rows[] = {
        {L"", L"", true},
        {L"", L"1.0", true},
        {L"1.0", L"", false},
        {L"1.2", L"1.2.1", false},
        {L"1.2", L"1.2.0", false},
        {L"1.2.0", L"1.2", false},
        {L"1.9.0", L"1.10.0", true},
        {L"1.10.0", L"1.9.0", false},
        {L"2.0", L"10.0", true},
        {L"1.0.0.1", L"1.0.0.2", true},
        {L"1.0.0.2", L"1.0.0.2", false},
        {L"1.2.3", L"1.3", true},
        {L"-1.0", L"2.0", false},
        {L"1.0", L"1.-1", false},
        {L"1.5", L"1.-1", false},
        {L"x.1", L"1.0", true},
        {L"1.2b", L"1.3", true},
        {L"01.02", L"1.3", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsVersionLower(row.a, row.b), row.lower)
            << "'" << WideToUtf8(row.a) << "' < '" << WideToUtf8(row.b) << "'";
}

TEST(VersionUtilsTest, GetOsVersion_IsKernel32FileVersion) {
    std::wstring version = GetOsVersion();
    EXPECT_TRUE(std::regex_match(WideToUtf8(version), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")))
        << WideToUtf8(version);

    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // GetOsVersion must equal the file version read straight from kernel32.dll in the system
    // folder.
    EXPECT_EQ(GetFileVersionString(std::wstring(system) + L"\\kernel32.dll"), version);
}

TEST(VersionUtilsTest, GetFileVersionString_EmptyWithoutVersionResource) {
    test_scratch::ScratchFolder scratch;
    test_scratch::WriteBytes(scratch.File(L"plain.dll"), "not a module");
    EXPECT_EQ(GetFileVersionString(scratch.File(L"plain.dll")), L"");
    // A file without a version resource and a file that does not exist both give an empty string.
    EXPECT_EQ(GetFileVersionString(scratch.File(L"missing.dll")), L"");
}
