/*
 * Builds layouts that contain a ChildLayout element and checks that the element loads its own tree
 * from the file named by its XmlFile attribute. SkinFolder writes that file to a temporary folder
 * and points the paint manager's resource path at it for the life of the test, restoring the
 * previous settings on exit. The second test makes a file include itself and walks the resulting
 * chain to confirm the nesting limit and its log message.
 */
#include "CChildLayoutUI.h"

#include "CLayoutBuilder.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "IContainerUI.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using control_test::TestWindow;
using SkinUI::CChildLayoutUI;
using SkinUI::CControlUI;
using SkinUI::CPaintManagerUI;

namespace {

// A skin folder holding one layout file, made the resource path while it
// lives.
class SkinFolder {
public:
    // The folder name carries the process ID so concurrent test processes do not share files; the
    // XML is written as raw bytes with no conversion.
    SkinFolder(const wchar_t* name, const std::string& xml) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"child-layout-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        path_ = folder_ + name;
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, xml.data(), static_cast<DWORD>(xml.size()), &written, nullptr);
        CloseHandle(file);
        // Saves the current resource settings so the destructor can restore them for later tests.
        oldPath_ = CPaintManagerUI::GetResourcePath();
        oldType_ = CPaintManagerUI::GetResourceType();
        CPaintManagerUI::SetResourcePath(folder_.c_str());
        CPaintManagerUI::SetResourceType(1);
    }
    // Restores the resource settings first, then deletes the file and the now-empty folder.
    ~SkinFolder() {
        CPaintManagerUI::SetResourcePath(oldPath_.c_str());
        CPaintManagerUI::SetResourceType(oldType_);
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

private:
    std::wstring folder_;
    std::wstring path_;
    std::wstring oldPath_;
    int oldType_ = 0;
};

// Null when the control does not answer the IContainer interface.
SkinUI::IContainerUI* AsContainer(CControlUI* control) {
    return static_cast<SkinUI::IContainerUI*>(control->GetInterface(L"IContainer"));
}

} // namespace

// The file's tree replaces whatever the outer layout wrote inside the
// element; a file that cannot be built leaves the layout empty.
TEST(CChildLayoutUITest, BuildsTheIncludedFileAtInitialisation) {
    SkinUI::RegisterControlClasses();
    SkinFolder skin(L"child.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                  "<Window><HorizontalLayout name=\"included\"><Label name=\"inner\" "
                                  "text=\"\xe4\xbd\xa0\xe5\xa5\xbd\"/>"
                                  "</HorizontalLayout></Window>");
    struct Row {
        const wchar_t* xmlfile;
        const wchar_t* firstChild; // null: no children
    };
    // An existing file, a missing one and an empty name; only the first yields children.
    const Row rows[] = {
        {L"child.xml", L"included"},
        {L"missing.xml", nullptr},
        {L"", nullptr},
    };
    for (const Row& row : rows) {
        // The wide name is narrowed one character at a time, which is enough for these ASCII
        // names.
        SCOPED_TRACE(testing::Message()
                     << "xmlfile=" << std::string(row.xmlfile, row.xmlfile + wcslen(row.xmlfile)));
        TestWindow window;
        ASSERT_NE(nullptr, window.Handle());
        std::wstring outer = L"<Window><VerticalLayout><ChildLayout name=\"child\" XmlFile=\"";
        outer += row.xmlfile;
        // The written Control sits inside the ChildLayout element in the outer XML; the test
        // expects it to be discarded.
        outer += L"\"><Control name=\"written\"/></ChildLayout></VerticalLayout></Window>";
        SkinUI::CLayoutBuilder builder;
        CControlUI* root = builder.Create(outer.c_str(), nullptr, nullptr, &window.Manager());
        ASSERT_NE(nullptr, root);
        window.Manager().AttachRoot(root);

        CControlUI* found = window.Manager().FindControl(L"child");
        ASSERT_NE(nullptr, found);
        auto* child = static_cast<CChildLayoutUI*>(found->GetInterface(L"childlayout"));
        ASSERT_EQ(found, child);
        EXPECT_STREQ(L"ChildLayoutUI", child->GetClass());
        EXPECT_EQ(nullptr, AsContainer(child)) << "the builder must not take it for a container";
        EXPECT_EQ(nullptr, window.Manager().FindControl(L"written"));
        if (row.firstChild == nullptr) {
            EXPECT_EQ(0, child->GetCount());
            continue;
        }
        ASSERT_EQ(1, child->GetCount());
        CControlUI* included = child->GetItemAt(0);
        EXPECT_EQ(row.firstChild, std::wstring(included->GetName().GetData()));
        // Included controls share the window's manager and have the ChildLayout as their parent.
        EXPECT_EQ(&window.Manager(), included->GetManager());
        EXPECT_EQ(child, included->GetParent());
        CControlUI* inner = window.Manager().FindControl(L"inner");
        ASSERT_NE(nullptr, inner) << "the included controls are known to the window by name";
        // The label's text was written as UTF-8 bytes in the file and must read back as this wide
        // string.
        EXPECT_EQ(std::wstring(L"\u4f60\u597d"), inner->GetText().GetData());
    }
}

// A file that names itself as its child layout nests only so deep.
TEST(CChildLayoutUITest, AFileIncludingItselfStopsAtTheNestingLimit) {
    SkinUI::RegisterControlClasses();
    SkinFolder skin(L"self.xml", "<Window><ChildLayout name=\"self\" xmlfile=\"self.xml\"/></Window>");
    log_capture::CLogCapture log;
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    SkinUI::CLayoutBuilder builder;
    CControlUI* root =
        builder.Create(L"<Window><VerticalLayout><ChildLayout xmlfile=\"self.xml\"/></VerticalLayout>"
                       L"</Window>",
                       nullptr, nullptr, &window.Manager());
    ASSERT_NE(nullptr, root);
    window.Manager().AttachRoot(root);
    int depth = 0;
    // Each pass counts one control and steps to the first child of a non-empty ChildLayout; the
    // walk ends after the layout left empty, so depth counts every layout in the chain.
    for (CControlUI* control = AsContainer(root)->GetItemAt(0); control != nullptr; ++depth) {
        auto* child = static_cast<CChildLayoutUI*>(control->GetInterface(L"ChildLayout"));
        control = child != nullptr && child->GetCount() > 0 ? child->GetItemAt(0) : nullptr;
    }
    // The outer layout plus kMaxNesting nested copies of self.xml.
    EXPECT_EQ(CChildLayoutUI::kMaxNesting + 1, depth);
    EXPECT_TRUE(log.Has(L"Child layout self.xml left empty: child layouts nest deeper than 4")) << log.Text();
}
