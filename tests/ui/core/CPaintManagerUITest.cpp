#include "CPaintManagerUI.h"

#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using SkinUI::CPaintManagerUI;

// Each test runs in a process of its own, so the process-wide settings start fresh.

TEST(CPaintManagerUITest, ResourcePathEndsInASeparator) {
    struct Row {
        const wchar_t* given;
        const wchar_t* stored;
    };
    const Row rows[] = {
        {L"skin", L"skin\\"}, {L"skin/", L"skin/"}, {L"C:\\game\\skin\\", L"C:\\game\\skin\\"},
        {L"", L""},           {nullptr, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given != nullptr ? row.given : L"(null)");
        CPaintManagerUI::SetResourcePath(row.given);
        EXPECT_EQ(std::wstring(row.stored), CPaintManagerUI::GetResourcePath());
    }
}

TEST(CPaintManagerUITest, InstanceServesAsTheResourceModule) {
    EXPECT_EQ(nullptr, CPaintManagerUI::GetResourceDll());
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    CPaintManagerUI::SetInstance(module);
    EXPECT_EQ(module, CPaintManagerUI::GetInstance());
    EXPECT_EQ(module, CPaintManagerUI::GetResourceDll());
}

TEST(CPaintManagerUITest, ZipInMemoryIsOpenedOnceAndKept) {
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());
    EXPECT_EQ(nullptr, CPaintManagerUI::GetResourceZipHandle());
    EXPECT_EQ(std::wstring(), CPaintManagerUI::GetResourceZip());

    static const zip_test::Archive first = zip_test::BuildZip({{"res.xml", "<Res/>"}});
    static const zip_test::Archive second = zip_test::BuildZip({{"other.xml", "<Other/>"}});
    CPaintManagerUI::SetResourceZip(first.bytes.data(), static_cast<unsigned int>(first.bytes.size()), L"");
    SkinUI::HZIP handle = CPaintManagerUI::GetResourceZipHandle();
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(std::wstring(L"membuffer"), CPaintManagerUI::GetResourceZip());
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());

    // A second zip is ignored: the first stays open and is still the one read.
    CPaintManagerUI::SetResourceZip(second.bytes.data(), static_cast<unsigned int>(second.bytes.size()),
                                    L"secret");
    EXPECT_EQ(handle, CPaintManagerUI::GetResourceZipHandle());
    EXPECT_EQ(std::wstring(), CPaintManagerUI::GetResourceZipPassword());
    int index = -1;
    SkinUI::TZipEntryInfo info{};
    EXPECT_EQ(SkinUI::kZipSuccess, SkinUI::ZipFindEntry(handle, L"RES.XML", true, &index, &info));
    EXPECT_EQ(6u, info.uncompressedSize);
    EXPECT_NE(SkinUI::kZipSuccess, SkinUI::ZipFindEntry(handle, L"other.xml", true, &index, &info));
}

TEST(CPaintManagerUITest, ZipPasswordOpensEncryptedEntries) {
    static const std::vector<unsigned char> secret = zip_test::ReadFixture(L"secret.zip");
    ASSERT_FALSE(secret.empty());
    CPaintManagerUI::SetResourceZip(secret.data(), static_cast<unsigned int>(secret.size()), L"veltharion");
    EXPECT_EQ(std::wstring(L"veltharion"), CPaintManagerUI::GetResourceZipPassword());

    int index = -1;
    SkinUI::TZipEntryInfo info{};
    ASSERT_EQ(SkinUI::kZipSuccess, SkinUI::ZipFindEntry(CPaintManagerUI::GetResourceZipHandle(),
                                                        L"xml/style.xml", true, &index, &info));
    std::string text(info.uncompressedSize, '\0');
    ASSERT_EQ(SkinUI::kZipSuccess, SkinUI::ZipExtractToMemory(CPaintManagerUI::GetResourceZipHandle(), index,
                                                              &text[0], info.uncompressedSize));
    EXPECT_EQ(0u, text.find("<?xml"));
}
