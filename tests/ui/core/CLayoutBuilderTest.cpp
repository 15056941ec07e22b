/*
 * Tests CLayoutBuilder, which parses XML text, files or resources into a CControlUI tree. Classes
 * come from CControlFactory tables, plug-ins and a builder callback. The test control classes
 * write each construction, attribute, add and deletion into g_log, with ids taken from one shared
 * serial counter, so ExpectLog can compare the exact order of events. Further tests cover default
 * and style lists, Include, the nesting limit, tree-node routing, and factory registration.
 * WindowAttributesTest binds a manager to a hidden window to check how window-level attributes are
 * parsed.
 */
#include "CControlFactory.h"
#include "CControlUI.h"
#include "CDpiScaler.h"
#include "CLayoutBuilder.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "IContainerUI.h"
#include "ITreeInterfaces.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

using SkinUI::CControlFactory;
using SkinUI::CControlUI;
using SkinUI::CLayoutBuilder;
using SkinUI::CPaintManagerUI;

namespace {

// What the test classes saw, in order, across one build.
std::vector<std::wstring> g_log;
// Shared by every test class and reset in SetUp, so ids number creations in order; for example,
// the first box built is Box1 and the leaf after it is Leaf2.
int g_serial = 0;

// A leaf that logs its attributes and keeps the real base's handling of
// defaults (the class's default list on SetManager).
class LeafUI : public CControlUI {
public:
    LeafUI() : id_(L"Leaf" + std::to_wstring(++g_serial)) { g_log.push_back(L"new " + id_); }
    ~LeafUI() override { g_log.push_back(L"delete " + id_); }
    const wchar_t* GetClass() const override { return L"LeafUI"; }
    // Logs and then forwards to the base class, so values from default lists are still applied the
    // same way.
    void SetAttribute(const wchar_t* name, const wchar_t* value) override {
        g_log.push_back(id_ + L" " + name + L"=" + value);
        CControlUI::SetAttribute(name, value);
    }
    const std::wstring& Id() const { return id_; }

protected:
    // Lets subclasses pick their own prefix (Box, View) while sharing the serial counter; callers
    // increment g_serial themselves.
    explicit LeafUI(const std::wstring& id) : id_(id) { g_log.push_back(L"new " + id_); }

    std::wstring id_;
};

// A container that logs what it is given and how many children it holds
// when each of its own attributes arrives.
class BoxUI : public LeafUI, public SkinUI::IContainerUI {
public:
    BoxUI() : LeafUI(L"Box" + std::to_wstring(++g_serial)) {}
    // A box owns its children, so deleting the root through the unique_ptr deletes the whole tree.
    ~BoxUI() override {
        for (CControlUI* child : items_)
            delete child;
    }
    const wchar_t* GetClass() const override { return L"BoxUI"; }
    // The builder finds containers through the "IContainer" interface; a control without it cannot
    // take children (see ANonContainerParentEndsItsLevel).
    void* GetInterface(const wchar_t* name) override {
        if (std::wstring(name) == L"IContainer")
            return static_cast<SkinUI::IContainerUI*>(this);
        return CControlUI::GetInterface(name);
    }
    // Unlike LeafUI, this does not forward to the base class. It logs the child count so tests can
    // show that attributes arrive after the children.
    void SetAttribute(const wchar_t* name, const wchar_t* value) override {
        g_log.push_back(id_ + L" " + name + L"=" + value + L" with " + std::to_wstring(items_.size()));
    }
    // at() throws on an index out of range instead of reading past the vector.
    CControlUI* GetItemAt(int index) const override { return items_.at(static_cast<size_t>(index)); }
    int GetItemIndex(CControlUI*) const override { return -1; }
    bool SetItemIndex(CControlUI*, int) override { return false; }
    int GetCount() const override { return static_cast<int>(items_.size()); }
    // When adds are refused, the control is not taken, and the builder deletes it (see
    // AControlTheParentRefusesIsDestroyedAndSiblingsGoOn).
    bool Add(CControlUI* control) override {
        if (refuseAdds)
            return false;
        // The cast assumes every child is one of this file's LeafUI-derived classes, which holds
        // for every tree the tests build.
        g_log.push_back(id_ + L" add " + static_cast<LeafUI*>(control)->Id());
        items_.push_back(control);
        return true;
    }
    bool AddAt(CControlUI* control, int) override { return Add(control); }
    bool Remove(CControlUI*) override { return false; }
    bool RemoveAt(int) override { return false; }
    void RemoveAll() override {}

    // Static, so it affects every box; SetUp clears it before each test.
    static bool refuseAdds;

private:
    std::vector<CControlUI*> items_;
};
bool BoxUI::refuseAdds = false;

// Stand-ins for the tree controls: a node keeps nested nodes in its own list
// and its row's controls in a row box; the view takes nodes only.
class TreeViewUI : public LeafUI, public SkinUI::ITreeViewUI {
public:
    TreeViewUI() : LeafUI(L"View" + std::to_wstring(++g_serial)) {}
    ~TreeViewUI() override {
        for (CControlUI* node : nodes_)
            delete node;
    }
    void* GetInterface(const wchar_t* name) override {
        if (std::wstring(name) == L"TreeView")
            return static_cast<SkinUI::ITreeViewUI*>(this);
        return CControlUI::GetInterface(name);
    }
    // Only controls that expose "TreeNode" are taken; any other control is refused, and the
    // builder deletes it (Leaf7 in the tree test).
    bool AddNode(CControlUI* node) override {
        if (node->GetInterface(L"TreeNode") == nullptr)
            return false;
        g_log.push_back(id_ + L" node " + static_cast<LeafUI*>(node)->Id());
        nodes_.push_back(node);
        return true;
    }

private:
    std::vector<CControlUI*> nodes_;
};

// The base BoxUI holds nested nodes through Add, and the row_ member is a separate box for the
// row's controls. Because the base is built first, a node's id comes one serial before its row
// box's id.
class TreeNodeUI : public BoxUI, public SkinUI::ITreeNodeUI {
public:
    void* GetInterface(const wchar_t* name) override {
        if (std::wstring(name) == L"TreeNode")
            return static_cast<SkinUI::ITreeNodeUI*>(this);
        return BoxUI::GetInterface(name);
    }
    // Logs whether a manager is being set or cleared, the parent's id (or none) and the init flag
    // before passing on to the base class.
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) override {
        std::wstring parentId = parent != nullptr ? static_cast<LeafUI*>(parent)->Id() : L"none";
        g_log.push_back(id_ + L" manager " + (manager != nullptr ? L"set" : L"cleared") + L" under " +
                        parentId + (init ? L" init" : L""));
        CControlUI::SetManager(manager, parent, init);
    }
    CControlUI* GetTreeView() const override { return nullptr; }
    // Controls nested in a node that are not nodes themselves go into this row box (Leaf4 goes to
    // Box3).
    SkinUI::IContainerUI* GetRowLayout() override { return &row_; }

private:
    BoxUI row_;
};

// The builder resolves a tag such as Leaf or leaf to the entry CLeafUI here, ignoring case.
const SkinUI::TControlClass kTestClasses[] = {
    {L"CLeafUI", &SkinUI::NewControl<LeafUI>},
    {L"CBoxUI", &SkinUI::NewControl<BoxUI>},
    {L"CTreeViewUI", &SkinUI::NewControl<TreeViewUI>},
    {L"CTreeNodeUI", &SkinUI::NewControl<TreeNodeUI>},
};

// Records every tag it is asked about and creates a control only for Custom; returning null for
// any other tag leaves it unknown.
class RecordingCallback : public SkinUI::IDialogBuilderCallback {
public:
    CControlUI* CreateControl(const wchar_t* tag) override {
        asked.push_back(tag);
        return std::wstring(tag) == L"Custom" ? new LeafUI() : nullptr;
    }
    std::vector<std::wstring> asked;
};

class LayoutBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Re-registering the table and clearing the log, serial and refuse flag each time keeps
        // every test's ids starting at 1.
        CControlFactory::AddClassTable(kTestClasses, std::size(kTestClasses));
        g_log.clear();
        g_serial = 0;
        BoxUI::refuseAdds = false;
    }

    // Builds the text into a fresh manager without a window; the tree is
    // owned by the test.
    std::unique_ptr<CControlUI> Build(const wchar_t* xml,
                                      SkinUI::IDialogBuilderCallback* callback = nullptr) {
        CLayoutBuilder builder;
        // The caller owns the returned root; a null return gives an empty unique_ptr.
        return std::unique_ptr<CControlUI>(builder.Create(xml, nullptr, callback, &manager_));
    }

    // The manager has no window, so only layout-level data such as styles and attribute lists can
    // be checked through it.
    CPaintManagerUI manager_;
};

// Walks the longer of the two lists and pads the shorter with "(nothing)", so both a missing and
// an extra event fail at the first index where they differ.
void ExpectLog(const std::vector<std::wstring>& expected) {
    for (size_t i = 0; i < expected.size() || i < g_log.size(); ++i) {
        std::wstring want = i < expected.size() ? expected[i] : L"(nothing)";
        std::wstring got = i < g_log.size() ? g_log[i] : L"(nothing)";
        ASSERT_EQ(want, got) << "first difference at row " << i;
    }
}

TEST_F(LayoutBuilderTest, TagsMatchClassesIgnoringCase) {
    std::unique_ptr<CControlUI> root = Build(L"<Window><Box><Leaf/><leaf/><LEAF/></Box></Window>");
    ASSERT_NE(root, nullptr);
    auto* box = static_cast<SkinUI::IContainerUI*>(root->GetInterface(L"IContainer"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(box->GetItemAt(i)->GetClass(), L"LeafUI") << "child " << i;
}

// Each child is created, added to its parent and only then given its own attributes. The parent's
// attributes come after all its children, so the box reports 2 children.
TEST_F(LayoutBuilderTest, ChildrenArriveBeforeTheParentsOwnAttributes) {
    std::unique_ptr<CControlUI> root =
        Build(L"<Window><Box name=\"outer\"><Leaf name=\"a\"/><Leaf name=\"b\"/>"
              L"</Box></Window>");
    ASSERT_NE(root, nullptr);
    ExpectLog({
        L"new Box1",
        L"new Leaf2",
        L"Box1 add Leaf2",
        L"Leaf2 name=a",
        L"new Leaf3",
        L"Box1 add Leaf3",
        L"Leaf3 name=b",
        L"Box1 name=outer with 2",
    });
    // Built detached: the window attaches the finished tree.
    EXPECT_EQ(root->GetManager(), nullptr);
}

// The class default list (keyed by GetClass, LeafUI) is applied first, then the tag default list
// (Leaf), then the element's own attributes, so each later value overrides the one before.
TEST_F(LayoutBuilderTest, DefaultListsComeClassFirstThenTagThenOwnAttributes) {
    std::unique_ptr<CControlUI> root = Build(L"<Window>"
                                             L"<Default name=\"LeafUI\" value=\"tag=&quot;class&quot;\"/>"
                                             L"<Default name=\"Leaf\" value=\"tag=&quot;tag&quot;\"/>"
                                             L"<Leaf tag=\"own\"/></Window>");
    ASSERT_NE(root, nullptr);
    ExpectLog({L"new Leaf1", L"Leaf1 tag=class", L"Leaf1 tag=tag", L"Leaf1 tag=own"});
}

// Nobody is unknown to the factory, and the callback returns null for it, so it and its whole
// subtree (the hidden Leaf) are skipped without being built. Custom is created by the callback and
// is given its attributes like any other control.
TEST_F(LayoutBuilderTest, UnknownTagsAreSkippedWithTheirSubtreeAfterTheCallbackIsAsked) {
    RecordingCallback callback;
    std::unique_ptr<CControlUI> root = Build(
        L"<Window><Box><Nobody><Leaf name=\"hidden\"/></Nobody><Custom name=\"c\"/><Leaf name=\"after\"/>"
        L"</Box></Window>",
        &callback);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(callback.asked, (std::vector<std::wstring>{L"Nobody", L"Custom"}));
    ExpectLog({
        L"new Box1",
        L"new Leaf2",
        L"Box1 add Leaf2",
        L"Leaf2 name=c",
        L"new Leaf3",
        L"Box1 add Leaf3",
        L"Leaf3 name=after",
    });
}

// A plug-in creator: it takes a tag and returns a new control, or null if the tag is not its own.
CControlUI* CreatePlugged(const wchar_t* tag) {
    return std::wstring(tag) == L"Plugged" ? new LeafUI() : nullptr;
}

// The plug-in handles Plugged, so the callback is asked only about Custom. It is removed right
// after Build, before any assertion can end the test, so later tests never see it.
TEST_F(LayoutBuilderTest, PlugInsAreAskedBeforeTheCallback) {
    SkinUI::CPointerArray* plugins = CPaintManagerUI::GetPlugins();
    plugins->Add(reinterpret_cast<void*>(&CreatePlugged));
    RecordingCallback callback;
    std::unique_ptr<CControlUI> root = Build(L"<Window><Box><Plugged/><Custom/></Box></Window>", &callback);
    plugins->Remove(plugins->Find(reinterpret_cast<void*>(&CreatePlugged)));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(callback.asked, (std::vector<std::wstring>{L"Custom"}));
    EXPECT_EQ(static_cast<SkinUI::IContainerUI*>(root->GetInterface(L"IContainer"))->GetCount(), 2);
}

// A Leaf cannot hold children: the first child is built and then deleted without attributes, the
// level ends so "never" is not built at all, and the parent still gets its own attribute.
TEST_F(LayoutBuilderTest, ANonContainerParentEndsItsLevel) {
    std::unique_ptr<CControlUI> root =
        Build(L"<Window><Leaf name=\"p\"><Leaf name=\"x\"/><Leaf name=\"never\"/></Leaf></Window>");
    ASSERT_NE(root, nullptr);
    ExpectLog({L"new Leaf1", L"new Leaf2", L"delete Leaf2", L"Leaf1 name=p"});
}

// Each refused leaf is deleted before any of its attributes are applied, and the builder still
// moves on to the next sibling.
TEST_F(LayoutBuilderTest, AControlTheParentRefusesIsDestroyedAndSiblingsGoOn) {
    BoxUI::refuseAdds = true;
    std::unique_ptr<CControlUI> root = Build(L"<Window><Box><Leaf/><Leaf/></Box></Window>");
    ASSERT_NE(root, nullptr);
    ExpectLog({L"new Box1", L"new Leaf2", L"delete Leaf2", L"new Leaf3", L"delete Leaf3"});
}

// The first control under the root element becomes the result, and its later siblings are never
// built.
TEST_F(LayoutBuilderTest, OnlyTheFirstTopLevelControlIsBuiltWithoutAParent) {
    std::unique_ptr<CControlUI> root =
        Build(L"<Window><Leaf name=\"first\"/><Leaf name=\"second\"/></Window>");
    ASSERT_NE(root, nullptr);
    ExpectLog({L"new Leaf1", L"Leaf1 name=first"});
}

// source holds escaped inline XML with one Leaf. A missing count builds it once, a count of 3
// builds it three times, and counts of 0 and -2 build it zero times. Each row also adds one
// trailing Leaf, so the box holds count + 1 children.
TEST_F(LayoutBuilderTest, IncludeBuildsItsSourceCountTimesIntoTheParent) {
    struct Row {
        const wchar_t* count;
        int expected;
    } rows[] = {{L"", 1}, {L" count=\"3\"", 3}, {L" count=\"0\"", 0}, {L" count=\"-2\"", 0}};
    for (const Row& row : rows) {
        std::wstring xml = L"<Window><Box><Include source=\"&lt;Window&gt;&lt;Leaf/&gt;&lt;/Window&gt;\"";
        xml += row.count;
        xml += L"/><Leaf name=\"after\"/></Box></Window>";
        std::unique_ptr<CControlUI> root = Build(xml.c_str());
        ASSERT_NE(root, nullptr) << "count attribute '"
                                 << std::string(row.count, row.count + wcslen(row.count)) << "'";
        auto* box = static_cast<SkinUI::IContainerUI*>(root->GetInterface(L"IContainer"));
        EXPECT_EQ(box->GetCount(), row.expected + 1) << "count row " << row.expected;
    }
}

// With no parent to take them, included controls are deleted, and Create returns null.
TEST_F(LayoutBuilderTest, AnIncludeWithoutAParentLeavesNothingBehind) {
    std::unique_ptr<CControlUI> root =
        Build(L"<Window><Include source=\"&lt;Window&gt;&lt;Leaf/&gt;&lt;/Window&gt;\"/></Window>");
    EXPECT_EQ(root, nullptr);
    ExpectLog({L"new Leaf1", L"delete Leaf1"});
}

TEST_F(LayoutBuilderTest, ASelfIncludingLayoutIsRefusedNotRecursed) {
    // Resource 301 of this program includes itself after one Leaf.
    CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    BoxUI parent;
    CLayoutBuilder builder;
    builder.Create(MAKEINTRESOURCEW(301), L"LAYOUT", nullptr, &manager_, &parent);
    EXPECT_EQ(parent.GetCount(), 1);
}

// Boxes nested levels deep around a Leaf; with includeLevels, the innermost
// box includes that many more boxes around the Leaf instead.
std::wstring NestedLayout(int levels, int includeLevels = 0) {
    // For example, levels 2 and includeLevels 1 build two boxes around an Include whose source is
    // one box around a Leaf, three boxes deep in all.
    std::wstring inner = L"<Leaf/>";
    if (includeLevels > 0) {
        inner = L"<Include source=\"&lt;W&gt;";
        for (int i = 0; i < includeLevels; ++i)
            inner += L"&lt;Box&gt;";
        inner += L"&lt;Leaf/&gt;";
        for (int i = 0; i < includeLevels; ++i)
            inner += L"&lt;/Box&gt;";
        inner += L"&lt;/W&gt;\"/>";
    }
    std::wstring xml = L"<Window>";
    for (int i = 0; i < levels; ++i)
        xml += L"<Box>";
    xml += inner;
    for (int i = 0; i < levels; ++i)
        xml += L"</Box>";
    return xml + L"</Window>";
}

// Levels of the built tree, following each box's first item.
int TreeDepth(CControlUI* control) {
    // Counts the root and each first child down to a control with no items, so two boxes around a
    // leaf give 3.
    int depth = 0;
    for (; control != nullptr; ++depth) {
        auto* box = static_cast<SkinUI::IContainerUI*>(control->GetInterface(L"IContainer"));
        control = box != nullptr && box->GetCount() > 0 ? box->GetItemAt(0) : nullptr;
    }
    return depth;
}

// Each row pairs a nesting depth with the depth the builder actually keeps. Levels count the
// boxes, the leaf and any included boxes together: 40 + 20 + 1 = 61 levels are all built, while 50
// + 20 + 1 = 71 exceed the limit, so the tree stops at the limit. A log line is expected exactly
// when the total passes the limit.
TEST_F(LayoutBuilderTest, ElementsNestedPastTheLimitAreSkippedWithALogLine) {
    const int limit = CLayoutBuilder::kMaxLayoutDepth;
    struct Row {
        int levels;
        int includeLevels;
        int builtDepth;
    };
    // Includes count on from the level they sit at.
    const Row rows[] = {
        {limit - 1, 0, limit}, {limit, 0, limit}, {2000, 0, limit},
        {200000, 0, limit},    {40, 20, 61},      {50, 20, limit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.levels << " levels, " << row.includeLevels << " included");
        // Captures log output for this build only, so log.Has checks just this row's messages.
        log_capture::CLogCapture log;
        std::unique_ptr<CControlUI> root = Build(NestedLayout(row.levels, row.includeLevels).c_str());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(TreeDepth(root.get()), row.builtDepth);
        const bool skipped = row.levels + row.includeLevels + 1 > limit;
        EXPECT_EQ(skipped, log.Has(L"Layout (", L"nest deeper than 64 levels and are skipped")) << log.Text();
    }
}

// Each form of Create fails: an unterminated attribute quote, a missing file, a missing resource,
// and a root that contains no control.
TEST_F(LayoutBuilderTest, LayoutsThatCannotLoadGiveNull) {
    CLayoutBuilder fromText;
    EXPECT_EQ(fromText.Create(L"<Window><Leaf name=\"x></Window>", nullptr, nullptr, &manager_), nullptr);
    CLayoutBuilder fromFile;
    EXPECT_EQ(fromFile.Create(L"no-such-layout.xml", nullptr, nullptr, &manager_), nullptr);
    CLayoutBuilder fromResource;
    EXPECT_EQ(fromResource.Create(MAKEINTRESOURCEW(999), L"LAYOUT", nullptr, &manager_), nullptr);
    CLayoutBuilder empty;
    EXPECT_EQ(empty.Create(L"<Window></Window>", nullptr, nullptr, &manager_), nullptr);
}

// A node's nested node goes through Box2's Add and gets its manager set and then cleared with no
// parent, before the view receives Box2 through AddNode. Box2 then gets the manager under View1
// with init. A plain Leaf offered to the view is refused and deleted.
TEST_F(LayoutBuilderTest, TreeNodesGoToTheViewOrTheirNodeAndRowControlsToTheRow) {
    std::unique_ptr<CControlUI> root = Build(L"<Window><TreeView><TreeNode><Leaf/><TreeNode/></TreeNode>"
                                             L"<Leaf/></TreeView></Window>");
    ASSERT_NE(root, nullptr);
    // The row box of a node takes a serial number of its own when made.
    ExpectLog({
        L"new View1",
        L"new Box2",
        L"new Box3",
        L"new Leaf4",
        L"Box3 add Leaf4",
        L"new Box5",
        L"new Box6",
        L"Box2 add Box5",
        L"Box5 manager set under none",
        L"Box5 manager cleared under none",
        L"View1 node Box2",
        L"Box2 manager set under View1 init",
        L"new Leaf7",
        L"delete Leaf7",
    });
}

// Named Style and AttributeList elements are stored in the manager and create no controls. Tag and
// attribute names ignore case (STYLE NAME), and when value appears twice the last one is kept.
TEST_F(LayoutBuilderTest, ResourceElementsRegisterWithTheManager) {
    std::unique_ptr<CControlUI> root = Build(L"<Window>"
                                             L"<Style name=\"s1\" value=\"a=&quot;1&quot;\"/>"
                                             L"<STYLE NAME=\"s2\" value=\"first\" value=\"last\"/>"
                                             L"<Style value=\"no name\"/>"
                                             L"<AttributeList name=\"list\" value=\"b=&quot;2&quot;\"/>"
                                             L"<Leaf/></Window>");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(manager_.GetStyle(L"s1"), nullptr);
    EXPECT_STREQ(manager_.GetStyle(L"s1"), L"a=\"1\"");
    ASSERT_NE(manager_.GetStyle(L"s2"), nullptr);
    EXPECT_STREQ(manager_.GetStyle(L"s2"), L"last");
    ASSERT_NE(manager_.GetAttributeList(L"list"), nullptr);
    EXPECT_STREQ(manager_.GetAttributeList(L"list"), L"b=\"2\"");
    ExpectLog({L"new Leaf1"});
}

// Lookups ignore case, a second registration under the same name in another case does not replace
// the first creator, and an unknown name gives null.
TEST(ControlFactoryTest, CreatesRegisteredNamesIgnoringCaseAndKeepsTheFirstCreator) {
    CControlFactory* factory = CControlFactory::GetInstance();
    factory->RegisterControl(L"CFactoryProbeUI", &SkinUI::NewControl<LeafUI>);
    factory->RegisterControl(L"cfactoryprobeui", &SkinUI::NewControl<BoxUI>);
    std::unique_ptr<CControlUI> made(factory->CreateControl(L"CFACTORYPROBEUI"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClass(), L"LeafUI");
    EXPECT_EQ(factory->CreateControl(L"CNotRegisteredUI"), nullptr);
}

// Class tables added before ReleaseInstance are still known to the instance GetInstance makes
// next.
TEST(ControlFactoryTest, AFactoryMadeAgainAfterShutdownKnowsTheClassTables) {
    CControlFactory::AddClassTable(kTestClasses, std::size(kTestClasses));
    CControlFactory::ReleaseInstance();
    std::unique_ptr<CControlUI> made(CControlFactory::GetInstance()->CreateControl(L"CBoxUI"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClass(), L"BoxUI");
}

// Window attributes need a manager bound to a window; this one is never shown.
class WindowAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A hidden popup STATIC window that is never shown is enough for manager_.Init to bind to.
        window_ =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        manager_.Init(window_);
    }
    void TearDown() override { DestroyWindow(window_); }

    // The built tree is deleted at once, because only the attributes applied to the manager matter
    // here.
    void Build(const wchar_t* xml) {
        CLayoutBuilder builder;
        delete builder.Create(xml, nullptr, nullptr, &manager_);
    }

    HWND window_ = nullptr;
    CPaintManagerUI manager_;
};

// Size is scaled by dpi / 96: at 144 dpi, 1280 becomes 1920 and 730 becomes 1095.
TEST_F(WindowAttributesTest, SizeIsScaledForDpi) {
    struct Row {
        int dpi;
        SIZE expected;
    } rows[] = {{96, {1280, 730}}, {144, {1920, 1095}}};
    for (const Row& row : rows) {
        manager_.GetDpiScaler()->SetScale(row.dpi);
        Build(L"<Window size=\"1280,730\"/>");
        SIZE size = manager_.GetInitSize();
        EXPECT_EQ(size.cx, row.expected.cx) << "dpi " << row.dpi;
        EXPECT_EQ(size.cy, row.expected.cy) << "dpi " << row.dpi;
    }
}

// SIZE and CAPTION work in upper case, but mixed-case Layered and NoActivate are ignored.
// Lower-case noactivate works even with the value TRUE.
TEST_F(WindowAttributesTest, NamesIgnoreCaseExceptTheExactOnes) {
    Build(L"<WINDOW SIZE=\"300,200\" CAPTION=\"0,0,0,100\" Layered=\"true\" NoActivate=\"true\"/>");
    EXPECT_EQ(manager_.GetInitSize().cx, 300);
    EXPECT_EQ(manager_.GetCaptionRect().bottom, 100);
    EXPECT_FALSE(manager_.IsLayered());
    EXPECT_FALSE(manager_.IsNoActivate());
    Build(L"<Window noactivate=\"TRUE\"/>");
    EXPECT_TRUE(manager_.IsNoActivate());
}

// Numbers that are missing stay 0: sizebox "4" sets only left, the trailing comma in "1,2," adds
// nothing, and an empty mininfo leaves 0.
TEST_F(WindowAttributesTest, ShortNumberListsStopAtTheEndOfTheirText) {
    Build(L"<Window sizebox=\"4\" caption=\"1,2,\" roundcorner=\"7\" mininfo=\"\" maxinfo=\"5,6\"/>");
    RECT box = manager_.GetSizeBox();
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 0);
    EXPECT_EQ(box.bottom, 0);
    RECT caption = manager_.GetCaptionRect();
    EXPECT_EQ(caption.left, 1);
    EXPECT_EQ(caption.top, 2);
    EXPECT_EQ(caption.right, 0);
    EXPECT_EQ(caption.bottom, 0);
    EXPECT_EQ(manager_.GetRoundCorner().cx, 7);
    EXPECT_EQ(manager_.GetRoundCorner().cy, 0);
    EXPECT_EQ(manager_.GetMinInfo().cx, 0);
    EXPECT_EQ(manager_.GetMaxInfo().cy, 6);
}

// A Font without an id, or with id -1, is ignored even when marked default. ID 7 in upper case is
// accepted and becomes the default font (size 33).
TEST_F(WindowAttributesTest, FontsNeedAnIdEvenAsTheDefault) {
    int before = manager_.GetDefaultFontInfo()->size;
    Build(L"<Window><Font name=\"Tahoma\" size=\"31\" default=\"true\"/><Font id=\"-1\" size=\"32\" "
          L"default=\"true\"/>"
          L"</Window>");
    EXPECT_EQ(manager_.GetDefaultFontInfo()->size, before);
    Build(L"<Window><Font ID=\"7\" name=\"Tahoma\" size=\"33\" DEFAULT=\"true\"/></Window>");
    ASSERT_NE(manager_.GetFontInfo(7), nullptr);
    EXPECT_EQ(manager_.GetFontInfo(7)->size, 33);
    EXPECT_EQ(manager_.GetDefaultFontInfo()->size, 33);
}

// Window attributes are read only from a root element named Window, so this size leaves the
// initial width at 0.
TEST_F(WindowAttributesTest, WindowAttributesNeedARootNamedWindow) {
    Build(L"<Fragment size=\"300,200\"/>");
    EXPECT_EQ(manager_.GetInitSize().cx, 0);
}

} // namespace
