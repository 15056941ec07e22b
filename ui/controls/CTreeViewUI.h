#pragma once

#include "CListElementUI.h"
#include "CListUI.h"
#include "CNotifyPump.h"
#include "CPointerArray.h"
#include "ITreeInterfaces.h"

namespace SkinUI {

class CCheckBoxUI;
class CLabelUI;
class COptionUI;
class CTreeViewUI;

// One node of a tree: a row of the tree's flat list that knows its parent
// and children. Its row holds an indenting dot line, a fold button (selected:
// collapsed), a check box and the text.
class CTreeNodeUI : public CListContainerElementUI, public ITreeNodeUI {
public:
    CTreeNodeUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    // Plain controls join the node; child nodes join the tree below it.
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;

    bool Select(bool select = true) override;
    bool SelectMulti(bool select = true) override;

    CControlUI* GetTreeView() const override;
    IContainerUI* GetRowLayout() override;

    CTreeViewUI* GetOwnerTree() const { return treeView_; }
    CTreeNodeUI* GetParentNode() const { return parentNode_; }
    int GetChildCount() const { return childNodes_.GetSize(); }
    CTreeNodeUI* GetChildNode(int index) const { return static_cast<CTreeNodeUI*>(childNodes_[index]); }
    CTreeNodeUI* GetLastDescendant();
    int GetIndexInTree() const;

    CHorizontalLayoutUI* GetRowBox() const { return rowLayout_; }
    CLabelUI* GetDotLine() const { return dotLine_; }
    CCheckBoxUI* GetFolderButton() const { return folderButton_; }
    CCheckBoxUI* GetCheckBox() const { return checkBox_; }
    COptionUI* GetItemButton() const { return itemButton_; }

    void SetItemTextColor(DWORD color);
    void SetItemHotTextColor(DWORD color);
    void SetSelItemTextColor(DWORD color);
    void SetSelItemHotTextColor(DWORD color);

private:
    friend class CTreeViewUI;

    void PrepareChildNode(CTreeNodeUI* child);
    // Shows or hides the row as SetVisible does, but leaves the list's new
    // layout to the caller: folding a big subtree asks for it once.
    void SetVisibleInFold(bool show);
    // The item button's colour for the selected state, after a selection.
    void ShowSelectedColor();

    DWORD itemTextColor_ = 0;
    DWORD itemHotTextColor_ = 0;
    DWORD selItemTextColor_ = 0;
    DWORD selItemHotTextColor_ = 0;
    CTreeViewUI* treeView_ = nullptr;
    CHorizontalLayoutUI* rowLayout_ = nullptr;
    CLabelUI* dotLine_ = nullptr;
    CCheckBoxUI* folderButton_ = nullptr;
    CCheckBoxUI* checkBox_ = nullptr;
    COptionUI* itemButton_ = nullptr;
    CTreeNodeUI* parentNode_ = nullptr;
    // The direct children, which the tree's list owns.
    CPointerArray childNodes_;
};

// A list whose rows are the nodes of a tree, depth first; folding a node
// hides its descendants, checking it checks them.
class CTreeViewUI : public CListUI, public INotifyUI, public ITreeViewUI {
public:
    static constexpr UINT kListTypeTree = 2;

    CTreeViewUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetListType() override;
    void Notify(tagTNotifyUI& msg) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    bool RemoveAt(int index) override;
    void RemoveAll() override;

    bool AddNode(CControlUI* node) override;
    virtual bool InsertNodeBefore(CControlUI* node, CControlUI* anchor);
    // The index after the node's inserted subtree, -1 when refused.
    virtual int InsertNodeAt(CControlUI* node, int index);
    virtual bool RemoveNode(CControlUI* node);
    virtual bool OnCheckButtonChanged(void* param);
    virtual bool OnFoldButtonChanged(void* param);
    virtual bool OnItemDoubleClick(void* param);
    virtual bool CheckDescendants(bool checked, CTreeNodeUI* node);
    virtual void ExpandDescendants(bool expanded, CTreeNodeUI* node);
    virtual void SetFoldButtonsVisible(bool visible);
    virtual bool AreFoldButtonsVisible() const;
    virtual void SetCheckButtonsVisible(bool visible);
    virtual bool AreCheckButtonsVisible() const;
    virtual void SetNodeMinWidth(int width);
    virtual int GetNodeMinWidth() const;
    virtual void SetNodeTextColor(DWORD color);
    virtual void SetNodeHotTextColor(DWORD color);
    virtual void SetNodeSelTextColor(DWORD color);
    virtual void SetNodeSelHotTextColor(DWORD color);

private:
    // Hooks the node's handlers and applies the tree's settings to it.
    void Bind(CTreeNodeUI* node);
    CTreeNodeUI* NodeAt(int index) const;
    template <class Action> void ForEachNode(Action action) {
        for (int i = 0; i < GetCount(); ++i) {
            if (CTreeNodeUI* node = NodeAt(i))
                action(*node);
        }
    }
    void ShowDescendants(bool expanded, CTreeNodeUI* node);

    int itemMinWidth_ = 0;
    bool visibleFolderBtn_ = true;
    bool visibleCheckBtn_ = false;
};

} // namespace SkinUI
