/*
 * Tests the ActiveX host's model without creating a control. It checks how a plain module name
 * resolves to a file in the program's or the system folder, and how the class, module and
 * deferred-creation attributes are read. It also checks the class ids and interface names of the
 * two preset hosts. Resolution is checked against an empty probe file that exists beside the test
 * program only while the first test runs.
 */
#include "CActiveXUI.h"

#include "CFlashUI.h"
#include "CWebBrowserUI.h"

#include <gtest/gtest.h>

#include <string>

using SkinUI::CActiveXUI;
using SkinUI::CWideString;

namespace {

// Builds the running program's folder with its trailing backslash by cutting the full module path
// just after its last backslash.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Builds the system folder with a backslash appended, so a bare file name can be joined to it
// directly.
std::wstring SystemFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path) + L"\\";
}

// A file of the program's folder for the duration of a test.
class FileBesideTheProgram {
public:
    explicit FileBesideTheProgram(const wchar_t* name) : path_(ProgramFolder() + name) {
        // CREATE_ALWAYS makes an empty file or empties an existing one; a failed create is not
        // reported here.
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    // Deleting the probe on scope exit keeps it from outliving the test.
    ~FileBesideTheProgram() { DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

} // namespace

// A skin names a module, never a place: only a plain file name is looked up,
// in the program's folder first, then the system folder.
TEST(CActiveXUIModelTest, ModuleNamesResolveOnlyInTheProgramOrSystemFolder) {
    FileBesideTheProgram local(L"ax-local-probe.dll");
    struct Row {
        std::wstring name;
        std::wstring expected;
    };
    // Only the two bare names of existing files resolve. A name with a parent step, a separator, a
    // drive, a full path, a share, or nothing at all resolves to an empty string, as does a bare
    // name found in neither folder.
    const Row rows[] = {
        {L"ax-local-probe.dll", local.Path()},
        {L"ole32.dll", SystemFolder() + L"ole32.dll"},
        {L"missing-module.dll", L""},
        {L"..\\ax-local-probe.dll", L""},
        {L"sub/ax-local-probe.dll", L""},
        {L"C:ax-local-probe.dll", L""},
        {SystemFolder() + L"ole32.dll", L""},
        {L"\\\\server\\share\\x.dll", L""},
        {L"..", L""},
        {L"", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.name));
        CWideString resolved = CActiveXUI::ResolveModulePath(row.name.c_str());
        // _wcsicmp compares without regard to letter case, so a folder spelled in a different case
        // still matches.
        EXPECT_EQ(0, _wcsicmp(row.expected.c_str(), resolved.GetData()))
            << testing::PrintToString(std::wstring(resolved.GetData()));
    }
}

TEST(CActiveXUIModelTest, AttributesSetTheClassTheModuleAndTheCreationMoment) {
    const CLSID expected = {0x5c2e1a40, 0x7b1d, 0x4e55, {0x9a, 0x0c, 0x3d, 0x6e, 0x8f, 0x10, 0xa0, 0x01}};
    CActiveXUI host;
    // Each step checks that a rejected value or a misspelled attribute name leaves the earlier
    // class id in place.
    host.SetAttribute(L"clsid", L"not a class");
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, host.GetClassId())) << "an unknown program id changes nothing";
    host.SetAttribute(L"clsid", L"{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, host.GetClassId()));
    host.SetAttribute(L"CLSID", L"{5C2E1A40-7B1D-4E55-9A0C-3D6E8F10A001}");
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, host.GetClassId())) << "the name is exact";
    host.SetAttribute(L"clsid", L"{5C2E1A40-7B1D-4E55-9A0C-3D6E8F10A001}");
    EXPECT_TRUE(IsEqualGUID(expected, host.GetClassId()));
    EXPECT_FALSE(host.IsCreated()) << "creation waits for the first layout";

    host.SetAttribute(L"ModuleName", L"elsewhere.dll");
    EXPECT_TRUE(host.GetModuleName().IsEmpty());
    host.SetAttribute(L"modulename", L"axtest_control.dll");
    EXPECT_STREQ(L"axtest_control.dll", host.GetModuleName().GetData());

    host.SetAttribute(L"delaycreate", L"TRUE");
    EXPECT_FALSE(host.IsCreationDeferred()) << "only \"true\" as written defers";
    host.SetAttribute(L"delaycreate", L"true");
    EXPECT_TRUE(host.IsCreationDeferred());
}

// The preset hosts come with their class ids already set. Their interface lookups accept names in
// other letter cases, while the base host's lookup does not. The browser also takes mixed-case
// attribute names and the value "True".
TEST(CActiveXUIModelTest, PresetHostsAnswerTheirNames) {
    SkinUI::CWebBrowserUI browser;
    SkinUI::CFlashUI flash;
    CActiveXUI host;
    const CLSID browserClsid = {0x8856f961, 0x340a, 0x11d0, {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};
    const CLSID flashClsid = {0xd27cdb6e, 0xae6d, 0x11cf, {0x96, 0xb8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    EXPECT_TRUE(IsEqualGUID(browserClsid, browser.GetClassId()));
    EXPECT_TRUE(IsEqualGUID(flashClsid, flash.GetClassId()));
    EXPECT_EQ(&host, host.GetInterface(L"ActiveX"));
    EXPECT_EQ(nullptr, host.GetInterface(L"activex")) << "the host's name is exact";
    EXPECT_NE(nullptr, browser.GetInterface(L"webbrowser"));
    EXPECT_NE(nullptr, browser.GetInterface(L"ActiveX"));
    EXPECT_NE(nullptr, flash.GetInterface(L"FLASH"));

    browser.SetAttribute(L"HomePage", L"https://home.invalid/");
    browser.SetAttribute(L"AutoNavi", L"True");
    EXPECT_STREQ(L"https://home.invalid/", browser.GetHomePage().GetData());
    EXPECT_TRUE(browser.IsAutoNavigation());
}
