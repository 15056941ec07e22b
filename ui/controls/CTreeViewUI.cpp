/*
 * Tree nodes are list elements: the tree view's list holds every node flattened in depth-first
 * order, while each node also keeps its own child nodes in childNodes_ and its parent in
 * parentNode_. Node Add, AddAt and Remove change both structures when the node is attached to a
 * view, and the view's AddNode and InsertNodeAt bring a node's whole subtree into the list. Each
 * node draws one row of an indent label, a fold button, a check box and an option button holding
 * the text. The view listens to every node it binds: the fold button and double click show or hide
 * descendants, and the check box checks them.
 */
#include "CTreeViewUI.h"

#include "AttributeValues.h"
#include "CDelegateBase.h"
#include "CLabelUI.h"
#include "COptionUI.h"
#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

namespace {

// Each level of depth widens the indent label by this many pixels.
constexpr int kIndentStep = 16;

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

CTreeNodeUI* AsNode(CControlUI* control) {
    // A control is treated as a node only when it answers the "TreeNode" interface.
    return control != nullptr && control->GetInterface(L"TreeNode") != nullptr
               ? static_cast<CTreeNodeUI*>(control)
               : nullptr;
}

bool IsMouseEvent(const TUIEvent& event) {
    return event.type >= kEventMouseMove && event.type <= kEventScrollWheel;
}

// The setter runs only when the value parses as a colour; otherwise the old colour stays.
void SetNodeColor(CTreeNodeUI& node, void (CTreeNodeUI::*setter)(DWORD), const wchar_t* value) {
    DWORD color = 0;
    if (ParseAttributeColor(value, false, color))
        (node.*setter)(color);
}

void SetTreeColor(CTreeViewUI& tree, void (CTreeViewUI::*setter)(DWORD), const wchar_t* value) {
    DWORD color = 0;
    if (ParseAttributeColor(value, false, color))
        (tree.*setter)(color);
}

} // namespace

// ---------------------------------------------------------------- node

CTreeNodeUI::CTreeNodeUI() {
    // The fold and check buttons take their width from this height, so they come out square.
    SetFixedHeight(18);
    SetFixedWidth(250);
    rowLayout_ = new CHorizontalLayoutUI;
    dotLine_ = new CLabelUI;
    folderButton_ = new CCheckBoxUI;
    checkBox_ = new CCheckBoxUI;
    itemButton_ = new COptionUI;
    dotLine_->SetFixedWidth(2);
    dotLine_->SetVisible(false);
    folderButton_->SetFixedWidth(GetFixedHeight());
    checkBox_->SetFixedWidth(GetFixedHeight());
    checkBox_->SetVisible(false);
    itemButton_->SetAttribute(L"align", L"left");
    // The text button ignores the mouse so clicks and hovering reach the node itself.
    itemButton_->SetMouseEnabled(false);
    rowLayout_->SetChildVAlign(DT_VCENTER);
    rowLayout_->Add(dotLine_);
    rowLayout_->Add(folderButton_);
    rowLayout_->Add(checkBox_);
    rowLayout_->Add(itemButton_);
    // The row is the node's ordinary content; child nodes are not added as content but kept in
    // childNodes_.
    CListContainerElementUI::Add(rowLayout_);
}

const wchar_t* CTreeNodeUI::GetClass() const {
    return L"TreeNodeUI";
}

void* CTreeNodeUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"TreeNode"))
        return static_cast<ITreeNodeUI*>(this);
    return CListContainerElementUI::GetInterface(name);
}

CControlUI* CTreeNodeUI::GetTreeView() const {
    return treeView_;
}

IContainerUI* CTreeNodeUI::GetRowLayout() {
    return rowLayout_;
}

void CTreeNodeUI::HandleEvent(TUIEvent& event) {
    // With the mouse disabled, mouse events go to the owner, or to plain container handling when
    // there is none.
    if (!mouseEnabled_ && IsMouseEvent(event)) {
        if (owner_ != nullptr)
            owner_->HandleEvent(event);
        else
            CContainerUI::HandleEvent(event);
        return;
    }
    // Base handling runs first; the cases below only add the tree's notification and text colours.
    CListContainerElementUI::HandleEvent(event);
    switch (event.type) {
    case kEventDblClick:
        if (IsEnabled()) {
            if (manager_ != nullptr)
                manager_->SendNotify(this, L"treeitemdbclick");
            Invalidate();
        }
        return;
    case kEventMouseEnter:
        // Zero in the selected hot colour means none set, so a selected node then uses the
        // ordinary hot colour.
        if (!IsEnabled())
            itemButton_->SetTextColor(itemButton_->GetDisabledTextColor());
        else if (IsSelected() && selItemHotTextColor_ != 0)
            itemButton_->SetTextColor(selItemHotTextColor_);
        else
            itemButton_->SetTextColor(itemHotTextColor_);
        return;
    case kEventMouseLeave:
        // A selected node with no selected colour set keeps whatever colour it has.
        if (!IsEnabled())
            itemButton_->SetTextColor(itemButton_->GetDisabledTextColor());
        else if (!IsSelected())
            itemButton_->SetTextColor(itemTextColor_);
        else if (selItemTextColor_ != 0)
            itemButton_->SetTextColor(selItemTextColor_);
        return;
    default:
        return;
    }
}

bool CTreeNodeUI::Add(CControlUI* control) {
    // Anything that is not a node becomes ordinary content of this element.
    CTreeNodeUI* child = AsNode(control);
    if (child == nullptr)
        return CListContainerElementUI::Add(control);
    PrepareChildNode(child);
    if (treeView_ != nullptr) {
        // The child goes right after this node's last descendant, keeping the list depth first: a
        // node at 4 whose subtree ends at 7 gets the child at 8.
        const int after = GetLastDescendant()->GetIndexInTree() + 1;
        if (treeView_->InsertNodeAt(child, after) < 0)
            return false;
    }
    return childNodes_.Add(child);
}

bool CTreeNodeUI::AddAt(CControlUI* control, int index) {
    CTreeNodeUI* child = AsNode(control);
    // Only nodes are accepted here; other controls fail.
    if (child == nullptr)
        return false;
    CTreeNodeUI* anchor = nullptr;
    int at = index;
    // An index outside the children appends; the anchor is then the row after this subtree, or
    // none when the subtree ends the list, in which case the view appends.
    if (index < 0 || index >= childNodes_.GetSize()) {
        // After this node's whole subtree, so the list stays depth first.
        at = childNodes_.GetSize();
        if (treeView_ != nullptr)
            anchor = AsNode(treeView_->GetItemAt(GetLastDescendant()->GetIndexInTree() + 1));
    } else {
        // In range, the new child goes before the existing child at that index in both structures.
        anchor = GetChildNode(index);
    }
    if (!childNodes_.InsertAt(at, child))
        return false;
    PrepareChildNode(child);
    if (treeView_ == nullptr)
        return true;
    const bool inserted =
        anchor != nullptr ? treeView_->InsertNodeBefore(child, anchor) : treeView_->AddNode(child);
    // If the view rejects the child, it is taken back out of childNodes_.
    if (!inserted)
        childNodes_.Remove(childNodes_.Find(child));
    return inserted;
}

bool CTreeNodeUI::Remove(CControlUI* control) {
    CTreeNodeUI* child = AsNode(control);
    const int at = childNodes_.Find(child);
    if (child == nullptr || at < 0)
        return false;
    // Descendants leave first, one first child at a time, each through this same method.
    while (child->GetChildCount() > 0)
        child->Remove(child->GetChildNode(0));
    childNodes_.Remove(at);
    child->parentNode_ = nullptr;
    if (treeView_ != nullptr)
        treeView_->RemoveNode(child);
    return true;
}

// Indents the child one step past this node, so with a root label 2 wide the child gets 18 and a
// grandchild 34. The child also joins this node's option group and view.
void CTreeNodeUI::PrepareChildNode(CTreeNodeUI* child) {
    child->dotLine_->SetVisible(true);
    child->dotLine_->SetFixedWidth(dotLine_->GetFixedWidth() + kIndentStep);
    // A layout builds a subtree from the bottom up: its deeper nodes were
    // indented under a parent that had no place yet.
    for (int i = 0; i < child->GetChildCount(); ++i)
        child->PrepareChildNode(child->GetChildNode(i));
    child->parentNode_ = this;
    child->itemButton_->SetGroup(itemButton_->GetGroup().GetData());
    child->treeView_ = treeView_;
}

void CTreeNodeUI::SetVisibleInFold(bool show) {
    // Folding sets visibility directly and drops focus, then passes the new visibility to the
    // row's controls.
    if (visible_ == show)
        return;
    visible_ = show;
    focused_ = false;
    if (!show && manager_ != nullptr && manager_->GetFocus() == this)
        manager_->SetFocus(nullptr);
    for (int i = 0; i < GetCount(); ++i)
        ChildAt(i)->SetInheritedVisible(IsVisible());
    HideRow(*this);
}

CTreeNodeUI* CTreeNodeUI::GetLastDescendant() {
    // Follows the last child down each level; a node with no children is its own last descendant.
    CTreeNodeUI* node = this;
    while (node->GetChildCount() > 0)
        node = node->GetChildNode(node->GetChildCount() - 1);
    return node;
}

int CTreeNodeUI::GetIndexInTree() const {
    // The node's place in the view's list, or -1 while it belongs to no view.
    return treeView_ != nullptr ? treeView_->GetItemIndex(const_cast<CTreeNodeUI*>(this)) : -1;
}

void CTreeNodeUI::ShowSelectedColor() {
    itemButton_->SetTextColor(IsSelected() ? selItemTextColor_ : itemTextColor_);
}

bool CTreeNodeUI::Select(bool select) {
    bool done = CListContainerElementUI::Select(select);
    ShowSelectedColor();
    return done;
}

bool CTreeNodeUI::SelectMulti(bool select) {
    bool done = CListContainerElementUI::SelectMulti(select);
    ShowSelectedColor();
    return done;
}

void CTreeNodeUI::SetItemTextColor(DWORD color) {
    itemTextColor_ = color;
    // The ordinary text colour shows at once; the other colours are only stored and take effect on
    // hover, leave or selection.
    itemButton_->SetTextColor(color);
}

void CTreeNodeUI::SetItemHotTextColor(DWORD color) {
    itemHotTextColor_ = color;
    Invalidate();
}

void CTreeNodeUI::SetSelItemTextColor(DWORD color) {
    selItemTextColor_ = color;
    Invalidate();
}

void CTreeNodeUI::SetSelItemHotTextColor(DWORD color) {
    selItemHotTextColor_ = color;
    Invalidate();
}

const CAttributeTable& CTreeNodeUI::Attributes() {
    using C = CTreeNodeUI;
    static const CAttributeTable table(
        &CListContainerElementUI::Attributes(),
        {
            {L"text", +[](C& c, const wchar_t* v) { c.itemButton_->SetText(v); }},
            {L"horizattr", +[](C& c, const wchar_t* v) { c.rowLayout_->ApplyAttributeList(v); }},
            {L"dotlineattr", +[](C& c, const wchar_t* v) { c.dotLine_->ApplyAttributeList(v); }},
            {L"folderattr", +[](C& c, const wchar_t* v) { c.folderButton_->ApplyAttributeList(v); }},
            {L"checkboxattr", +[](C& c, const wchar_t* v) { c.checkBox_->ApplyAttributeList(v); }},
            {L"itemattr", +[](C& c, const wchar_t* v) { c.itemButton_->ApplyAttributeList(v); }},
            {L"itemtextcolor", +[](C& c, const wchar_t* v) { SetNodeColor(c, &C::SetItemTextColor, v); }},
            {L"itemhottextcolor",
             +[](C& c, const wchar_t* v) { SetNodeColor(c, &C::SetItemHotTextColor, v); }},
            {L"selitemtextcolor",
             +[](C& c, const wchar_t* v) { SetNodeColor(c, &C::SetSelItemTextColor, v); }},
            {L"selitemhottextcolor",
             +[](C& c, const wchar_t* v) { SetNodeColor(c, &C::SetSelItemHotTextColor, v); }},
        });
    return table;
}

const CAttributeTable& CTreeNodeUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- view

CTreeViewUI::CTreeViewUI() {
    // A tree has no column header, so the list's header is hidden.
    GetHeader()->SetVisible(false);
}

const wchar_t* CTreeViewUI::GetClass() const {
    return L"TreeViewUI";
}

void* CTreeViewUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"TreeView"))
        return static_cast<ITreeViewUI*>(this);
    return CListUI::GetInterface(name);
}

UINT CTreeViewUI::GetListType() {
    return kListTypeTree;
}

void CTreeViewUI::Notify(tagTNotifyUI& /*msg*/) {}

CTreeNodeUI* CTreeViewUI::NodeAt(int index) const {
    return AsNode(GetItemAt(index));
}

// Subscribes to the node's own, fold and check notifications and copies the view's button
// visibility and minimum width, so later nodes match earlier ones; a minimum width of 0 is left
// alone.
void CTreeViewUI::Bind(CTreeNodeUI* node) {
    node->OnNotify += CDelegate<CTreeViewUI, CTreeViewUI>(this, &CTreeViewUI::OnItemDoubleClick);
    node->folderButton_->OnNotify +=
        CDelegate<CTreeViewUI, CTreeViewUI>(this, &CTreeViewUI::OnFoldButtonChanged);
    node->checkBox_->OnNotify +=
        CDelegate<CTreeViewUI, CTreeViewUI>(this, &CTreeViewUI::OnCheckButtonChanged);
    node->folderButton_->SetVisible(visibleFolderBtn_);
    node->checkBox_->SetVisible(visibleCheckBtn_);
    if (itemMinWidth_ != 0)
        node->SetMinWidth(itemMinWidth_);
}

bool CTreeViewUI::AddNode(CControlUI* control) {
    CTreeNodeUI* node = AsNode(control);
    if (node == nullptr)
        return false;
    Bind(node);
    if (!CListUI::Add(node))
        return false;
    // The subtree follows its node, each child appended depth first by the recursive call, which
    // also sets the child's view.
    for (int i = 0; i < node->GetChildCount(); ++i)
        AddNode(node->GetChildNode(i));
    node->treeView_ = this;
    return true;
}

int CTreeViewUI::InsertNodeAt(CControlUI* control, int index) {
    CTreeNodeUI* node = AsNode(control);
    if (node == nullptr)
        return -1;
    Bind(node);
    if (!CListUI::AddAt(node, index))
        return -1;
    node->treeView_ = this;
    // Returns the index after the last row inserted so siblings follow one another: a node with
    // two leaf children inserted at 5 fills 5 to 7 and returns 8; -1 ends the loop.
    int next = index + 1;
    for (int i = 0; i < node->GetChildCount() && next >= 0; ++i)
        next = InsertNodeAt(node->GetChildNode(i), next);
    return next;
}

bool CTreeViewUI::InsertNodeBefore(CControlUI* node, CControlUI* anchor) {
    const int index = GetItemIndex(anchor);
    // Fails when the anchor is not in the list.
    return index >= 0 && InsertNodeAt(node, index) >= 0;
}

bool CTreeViewUI::RemoveNode(CControlUI* control) {
    CTreeNodeUI* node = AsNode(control);
    if (node == nullptr)
        return false;
    // Children go last first; each node Remove also calls back here to drop the child's row.
    while (node->GetChildCount() > 0)
        node->Remove(node->GetChildNode(node->GetChildCount() - 1));
    // A node taken out by the tree leaves its parent too, which would keep a
    // freed child otherwise.
    if (CTreeNodeUI* parent = node->parentNode_) {
        parent->childNodes_.Remove(parent->childNodes_.Find(node));
        node->parentNode_ = nullptr;
    }
    // The list's own removal by index, not this class's, which comes back here.
    CListUI::RemoveAt(GetItemIndex(node));
    return true;
}

bool CTreeViewUI::RemoveAt(int index) {
    CTreeNodeUI* node = NodeAt(index);
    // Rows that are not nodes take the plain list removal.
    return node != nullptr ? RemoveNode(node) : CListUI::RemoveAt(index);
}

void CTreeViewUI::RemoveAll() {
    CListUI::RemoveAll();
}

bool CTreeViewUI::OnCheckButtonChanged(void* param) {
    auto* msg = static_cast<tagTNotifyUI*>(param);
    // Only "selectchanged" messages with a sender act; anything else passes through.
    if (msg->type != L"selectchanged" || msg->sender == nullptr)
        return true;
    auto* box = static_cast<CCheckBoxUI*>(msg->sender);
    // The check box sits in the row layout, whose parent is the node.
    CControlUI* row = box->GetParent();
    CheckDescendants(box->IsSelected(), row != nullptr ? AsNode(row->GetParent()) : nullptr);
    return true;
}

bool CTreeViewUI::OnFoldButtonChanged(void* param) {
    auto* msg = static_cast<tagTNotifyUI*>(param);
    if (msg->type != L"selectchanged" || msg->sender == nullptr)
        return true;
    auto* fold = static_cast<CCheckBoxUI*>(msg->sender);
    CControlUI* row = fold->GetParent();
    CTreeNodeUI* node = row != nullptr ? AsNode(row->GetParent()) : nullptr;
    // A selected fold button means folded, so expansion is its opposite.
    if (node != nullptr)
        ExpandDescendants(!fold->IsSelected(), node);
    return true;
}

bool CTreeViewUI::OnItemDoubleClick(void* param) {
    auto* msg = static_cast<tagTNotifyUI*>(param);
    CTreeNodeUI* node = AsNode(msg->sender);
    // The node's handler sees every notification it sends, so other types are declined.
    if (node == nullptr || _wcsicmp(msg->type.GetData(), L"treeitemdbclick") != 0)
        return false;
    CCheckBoxUI* fold = node->GetFolderButton();
    fold->Select(!fold->IsSelected(), true);
    ExpandDescendants(!fold->IsSelected(), node);
    return true;
}

bool CTreeViewUI::CheckDescendants(bool checked, CTreeNodeUI* node) {
    // A null node means every row of the list without recursion, since the flattened list already
    // holds every descendant.
    const int count = node != nullptr ? node->GetChildCount() : GetCount();
    for (int i = 0; i < count; ++i) {
        CTreeNodeUI* child = node != nullptr ? node->GetChildNode(i) : NodeAt(i);
        if (child == nullptr)
            continue;
        child->GetCheckBox()->Select(checked, true);
        if (node != nullptr && child->GetChildCount() > 0)
            CheckDescendants(checked, child);
    }
    return true;
}

void CTreeViewUI::ExpandDescendants(bool expanded, CTreeNodeUI* node) {
    ShowDescendants(expanded, node);
    // The list reflows so hidden rows give up their space.
    GetList()->RequestLayout();
}

void CTreeViewUI::ShowDescendants(bool expanded, CTreeNodeUI* node) {
    const int count = node != nullptr ? node->GetChildCount() : GetCount();
    for (int i = 0; i < count; ++i) {
        CTreeNodeUI* child = node != nullptr ? node->GetChildNode(i) : NodeAt(i);
        if (child == nullptr)
            continue;
        child->SetVisibleInFold(expanded);
        // Subtrees whose own fold button is selected are not recursed into, so their descendants
        // stay hidden when a parent opens.
        if (node != nullptr && child->GetChildCount() > 0 && !child->GetFolderButton()->IsSelected())
            ShowDescendants(expanded, child);
    }
}

void CTreeViewUI::SetFoldButtonsVisible(bool visible) {
    visibleFolderBtn_ = visible;
    // The flag is stored so Bind gives nodes added later the same visibility.
    ForEachNode([visible](CTreeNodeUI& node) { node.GetFolderButton()->SetVisible(visible); });
}

bool CTreeViewUI::AreFoldButtonsVisible() const {
    return visibleFolderBtn_;
}

void CTreeViewUI::SetCheckButtonsVisible(bool visible) {
    visibleCheckBtn_ = visible;
    ForEachNode([visible](CTreeNodeUI& node) { node.GetCheckBox()->SetVisible(visible); });
}

bool CTreeViewUI::AreCheckButtonsVisible() const {
    return visibleCheckBtn_;
}

void CTreeViewUI::SetNodeMinWidth(int width) {
    itemMinWidth_ = width;
    // Stored for Bind and applied at once to every row in the list.
    for (int i = 0; i < GetCount(); ++i)
        GetItemAt(i)->SetMinWidth(width);
    Invalidate();
}

int CTreeViewUI::GetNodeMinWidth() const {
    return itemMinWidth_;
}

void CTreeViewUI::SetNodeTextColor(DWORD color) {
    // Colours reach only the nodes present now; nodes added later keep their own.
    ForEachNode([color](CTreeNodeUI& node) { node.SetItemTextColor(color); });
}

void CTreeViewUI::SetNodeHotTextColor(DWORD color) {
    ForEachNode([color](CTreeNodeUI& node) { node.SetItemHotTextColor(color); });
}

void CTreeViewUI::SetNodeSelTextColor(DWORD color) {
    ForEachNode([color](CTreeNodeUI& node) { node.SetSelItemTextColor(color); });
}

void CTreeViewUI::SetNodeSelHotTextColor(DWORD color) {
    ForEachNode([color](CTreeNodeUI& node) { node.SetSelItemHotTextColor(color); });
}

const CAttributeTable& CTreeViewUI::Attributes() {
    using C = CTreeViewUI;
    static const CAttributeTable table(
        &CListUI::Attributes(),
        {
            {L"visiblefolderbtn",
             +[](C& c, const wchar_t* v) { c.SetFoldButtonsVisible(_wcsicmp(v, L"TRUE") == 0); }},
            {L"visiblecheckbtn",
             +[](C& c, const wchar_t* v) { c.SetCheckButtonsVisible(_wcsicmp(v, L"TRUE") == 0); }},
            {L"itemminwidth", +[](C& c, const wchar_t* v) { c.SetNodeMinWidth(ParseAttributeInt(v)); }},
            {L"itemtextcolor", +[](C& c, const wchar_t* v) { SetTreeColor(c, &C::SetNodeTextColor, v); }},
            {L"itemhottextcolor",
             +[](C& c, const wchar_t* v) { SetTreeColor(c, &C::SetNodeHotTextColor, v); }},
            {L"selitemtextcolor",
             +[](C& c, const wchar_t* v) { SetTreeColor(c, &C::SetNodeSelTextColor, v); }},
            {L"selitemhottextcolor",
             +[](C& c, const wchar_t* v) { SetTreeColor(c, &C::SetNodeSelHotTextColor, v); }},
        });
    return table;
}

const CAttributeTable& CTreeViewUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
