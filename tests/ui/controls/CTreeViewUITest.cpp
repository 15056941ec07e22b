/*
 * Checks a tree view built from a small layout: the depth-first order of node rows, indentation,
 * folding, check propagation, removal and attributes that reach every node. A fixture registers
 * the control classes, builds the tree from markup, attaches it as a test window's root and places
 * it at 300 x 300. It then offers lookup by name, detached new nodes and two string views of the
 * rows. Each node, at any depth, is one row of the tree's flat list. Most assertions therefore
 * compare those strings: every node's text in list order with hidden rows bracketed, or only the
 * checked ones.
 */
#include "CTreeViewUI.h"

#include "CLayoutBuilder.h"
#include "COptionUI.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::MakeEvent;
using control_test::TestWindow;
using SkinUI::CTreeNodeUI;
using SkinUI::CTreeViewUI;

namespace {

// a
//   a1
//     a1x
//   a2
// b
const wchar_t kTree[] = L"<Window><TreeView name=\"tree\" vscrollbar=\"true\">"
                        L"<TreeNode name=\"a\" text=\"a\">"
                        L"<TreeNode name=\"a1\" text=\"a1\"><TreeNode name=\"a1x\" text=\"a1x\"/></TreeNode>"
                        L"<TreeNode name=\"a2\" text=\"a2\"/></TreeNode>"
                        L"<TreeNode name=\"b\" text=\"b\"/>"
                        L"</TreeView></Window>";

struct TreeFixture {
    explicit TreeFixture(const wchar_t* layout = kTree) {
        // Registration lets the builder turn the TreeView and TreeNode tags into controls.
        SkinUI::RegisterControlClasses();
        SkinUI::CLayoutBuilder builder;
        SkinUI::CControlUI* root = builder.Create(layout, nullptr, nullptr, &window.Manager());
        window.Manager().AttachRoot(root);
        // The markup's only element inside Window is the TreeView, so the built root is the tree
        // itself.
        tree = static_cast<CTreeViewUI*>(root);
        tree->SetPos(RECT{0, 0, 300, 300});
    }
    CTreeNodeUI* Node(const wchar_t* name) {
        return static_cast<CTreeNodeUI*>(window.Manager().FindControl(name));
    }
    // A node with only its text set, not yet part of any tree.
    CTreeNodeUI* New(const wchar_t* text) {
        auto* node = new CTreeNodeUI;
        node->SetAttribute(L"text", text);
        return node;
    }
    // The nodes' texts in list order, a hidden one in brackets.
    std::wstring Rows() {
        std::wstring rows;
        for (int i = 0; i < tree->GetCount(); ++i) {
            auto* node = static_cast<CTreeNodeUI*>(tree->GetItemAt(i));
            std::wstring text = node->GetItemButton()->GetText().GetData();
            rows += (rows.empty() ? L"" : L" ") + (node->IsVisible() ? text : L"[" + text + L"]");
        }
        return rows;
    }
    std::wstring Checked() {
        std::wstring rows;
        for (int i = 0; i < tree->GetCount(); ++i) {
            auto* node = static_cast<CTreeNodeUI*>(tree->GetItemAt(i));
            if (node->GetCheckBox()->IsSelected())
                rows +=
                    (rows.empty() ? L"" : L" ") + std::wstring(node->GetItemButton()->GetText().GetData());
        }
        return rows;
    }

    TestWindow window;
    CTreeViewUI* tree = nullptr;
};

} // namespace

TEST(CTreeViewUITest, LayoutPutsTheNodesDepthFirstIndented16PerLevel) {
    TreeFixture f;
    ASSERT_NE(nullptr, f.tree->GetInterface(L"TreeView"));
    // The list type is checked against its fixed value, and the tree keeps the list header hidden.
    EXPECT_EQ(2u, f.tree->GetListType());
    EXPECT_FALSE(f.tree->GetHeader()->IsVisible());
    EXPECT_EQ(L"a a1 a1x a2 b", f.Rows());
    struct Row {
        const wchar_t* name;
        int textLeft; // dot line (hidden at the top) and the 18-pixel fold button
        const wchar_t* parent;
    };
    // Top-level rows place their text 18 pixels in, past the fold button. a1 adds 18 more and a1x
    // a further 16, and every row is 18 pixels high.
    for (Row row : {Row{L"a", 18, nullptr}, Row{L"a1", 36, L"a"}, Row{L"a1x", 52, L"a1"},
                    Row{L"a2", 36, L"a"}, Row{L"b", 18, nullptr}}) {
        CTreeNodeUI* node = f.Node(row.name);
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(row.textLeft, node->GetItemButton()->GetPos().left - node->GetPos().left) << row.name;
        EXPECT_EQ(row.parent != nullptr ? f.Node(row.parent) : nullptr, node->GetParentNode()) << row.name;
        EXPECT_EQ(f.tree, node->GetTreeView()) << row.name;
        EXPECT_EQ(18, node->GetPos().bottom - node->GetPos().top) << row.name;
    }
    // The last descendant is the deepest final row of a subtree: a's last child a2 has no
    // children, while a1 ends at a1x.
    EXPECT_EQ(f.Node(L"a2"), f.Node(L"a")->GetLastDescendant());
    EXPECT_EQ(f.Node(L"a1x"), f.Node(L"a1")->GetLastDescendant());
}

TEST(CTreeViewUITest, NodesAddedLaterTakeTheirDepthFirstPlace) {
    TreeFixture f;
    // Add places a3 after a's whole subtree, and AddAt 0 puts a0 directly after a. An index of 7,
    // beyond a1's single child, appends after a1x.
    EXPECT_TRUE(f.Node(L"a")->Add(f.New(L"a3")));
    EXPECT_EQ(L"a a1 a1x a2 a3 b", f.Rows()) << "after the last descendant";
    EXPECT_TRUE(f.Node(L"a")->AddAt(f.New(L"a0"), 0));
    EXPECT_EQ(L"a a0 a1 a1x a2 a3 b", f.Rows()) << "before the child it displaces";
    EXPECT_TRUE(f.Node(L"a1")->AddAt(f.New(L"a1y"), 7));
    EXPECT_EQ(L"a a0 a1 a1x a1y a2 a3 b", f.Rows()) << "an index past the children appends after the subtree";
    // A subtree made outside the tree goes in whole, depth first.
    CTreeNodeUI* c = f.New(L"c");
    CTreeNodeUI* c1 = f.New(L"c1");
    c1->Add(f.New(L"c1x"));
    c->Add(c1);
    c->Add(f.New(L"c2"));
    // AddNode inserts c and its nested children as consecutive rows at the end.
    EXPECT_TRUE(f.tree->AddNode(c));
    EXPECT_EQ(L"a a0 a1 a1x a1y a2 a3 b c c1 c1x c2", f.Rows());
    // InsertNodeAt returns the row index after what it inserted; z has no children, so inserting
    // it at 0 returns 1.
    EXPECT_EQ(f.tree->InsertNodeAt(f.New(L"z"), 0), 1) << "a node without children: the index after it";
    // Only tree nodes are accepted, both by the tree and by a node.
    EXPECT_FALSE(f.tree->AddNode(new SkinUI::CListContainerElementUI)) << "not a node";
    EXPECT_FALSE(f.Node(L"a")->AddAt(new SkinUI::CLabelUI, 0));
}

TEST(CTreeViewUITest, FoldingHidesTheSubtreeAndUnfoldingKeepsFoldedChildrenFolded) {
    TreeFixture f;
    // Selecting a node's folder button folds it and hides every descendant. Unfolding shows again
    // only rows whose ancestors are all unfolded, so a1x stays hidden.
    f.Node(L"a1")->GetFolderButton()->Select(true);
    EXPECT_EQ(L"a a1 [a1x] a2 b", f.Rows());
    f.Node(L"a")->GetFolderButton()->Select(true);
    EXPECT_EQ(L"a [a1] [a1x] [a2] b", f.Rows());
    f.Node(L"a")->GetFolderButton()->Select(false);
    EXPECT_EQ(L"a a1 [a1x] a2 b", f.Rows()) << "a1 stays folded";
    // Laying out again gives the hidden a1x no height, so a2 starts where a1 ends.
    f.tree->SetPos(f.tree->GetPos());
    EXPECT_EQ(f.Node(L"a1")->GetPos().bottom, f.Node(L"a2")->GetPos().top) << "a hidden row takes no room";

    // A double click on a node folds or unfolds it.
    SkinUI::TUIEvent twice = MakeEvent(SkinUI::kEventDblClick, POINT{5, 5});
    f.Node(L"a1")->DispatchEvent(twice);
    EXPECT_FALSE(f.Node(L"a1")->GetFolderButton()->IsSelected());
    EXPECT_EQ(L"a a1 a1x a2 b", f.Rows());
    f.Node(L"a")->DispatchEvent(twice);
    EXPECT_EQ(L"a [a1] [a1x] [a2] b", f.Rows());
}

TEST(CTreeViewUITest, CheckingANodeChecksItsDescendants) {
    TreeFixture f;
    // Checking cascades down the subtree. Unchecking a1 clears a1x but leaves the parent a
    // checked, and CheckDescendants with nullptr reaches every row.
    f.Node(L"a")->GetCheckBox()->SetCheck(true);
    EXPECT_EQ(L"a a1 a1x a2", f.Checked());
    f.Node(L"a1")->GetCheckBox()->SetCheck(false);
    EXPECT_EQ(L"a a2", f.Checked());
    f.tree->CheckDescendants(true, nullptr);
    EXPECT_EQ(L"a a1 a1x a2 b", f.Checked());
    f.Node(L"a")->GetCheckBox()->SetCheck(false);
    EXPECT_EQ(L"b", f.Checked());
}

TEST(CTreeViewUITest, RemovingANodeTakesItsSubtreeFromTheListAndItsParent) {
    TreeFixture f;
    CTreeNodeUI* a = f.Node(L"a");
    // Removing a1 takes its child a1x out of the list as well.
    EXPECT_TRUE(a->Remove(f.Node(L"a1")));
    EXPECT_EQ(L"a a2 b", f.Rows());
    ASSERT_EQ(1, a->GetChildCount());
    EXPECT_FALSE(a->Remove(f.Node(L"b"))) << "not a child of a";
    // Through the list's index the parent forgets its child too.
    EXPECT_TRUE(f.tree->RemoveAt(1));
    EXPECT_EQ(L"a b", f.Rows());
    EXPECT_EQ(0, a->GetChildCount());
    EXPECT_EQ(a, a->GetLastDescendant());
    EXPECT_TRUE(a->Add(f.New(L"again")));
    EXPECT_EQ(L"a again b", f.Rows());
}

TEST(CTreeViewUITest, AttributesApplyToEveryNode) {
    struct Row {
        const wchar_t* name;
        const wchar_t* value;
        bool foldVisible, checkVisible;
    };
    // "true" is accepted in any case, while values such as "yes" or "1" count as false. The folder
    // button shows by default, and the check box stays hidden until visiblecheckbtn is true.
    const Row rows[] = {
        {L"visiblefolderbtn", L"TRUE", true, false}, {L"visiblefolderbtn", L"True", true, false},
        {L"visiblefolderbtn", L"yes", false, false}, {L"visiblefolderbtn", L"false", false, false},
        {L"visiblecheckbtn", L"true", true, true},   {L"visiblecheckbtn", L"1", true, false},
    };
    for (const Row& row : rows) {
        TreeFixture f;
        f.tree->SetAttribute(row.name, row.value);
        for (const wchar_t* name : {L"a", L"a1x", L"b"}) {
            EXPECT_EQ(row.foldVisible, f.Node(name)->GetFolderButton()->IsVisible()) << row.name << row.value;
            EXPECT_EQ(row.checkVisible, f.Node(name)->GetCheckBox()->IsVisible()) << row.name << row.value;
        }
        CTreeNodeUI* later = f.New(L"later");
        // A node added after the attribute is set takes on the same visibility.
        f.tree->AddNode(later);
        EXPECT_EQ(row.foldVisible, later->GetFolderButton()->IsVisible()) << "a later node too";
    }
    TreeFixture f;
    // Item width and colours reach every node, and the selected colour applies only while that
    // node's row is selected.
    f.tree->SetAttribute(L"itemminwidth", L"120");
    f.tree->SetAttribute(L"itemtextcolor", L"#FF112233");
    f.tree->SetAttribute(L"selitemtextcolor", L"#FF445566");
    EXPECT_EQ(120, f.Node(L"a1x")->GetMinWidth());
    EXPECT_EQ(0xFF112233u, f.Node(L"a1x")->GetItemButton()->GetTextColor());
    // Row 2 is a1x in depth-first order.
    f.tree->SelectItem(2);
    EXPECT_EQ(0xFF445566u, f.Node(L"a1x")->GetItemButton()->GetTextColor()) << "the selected colour";
    f.tree->SelectItem(0);
    EXPECT_EQ(0xFF112233u, f.Node(L"a1x")->GetItemButton()->GetTextColor()) << "back when deselected";
}
