#pragma once

namespace SkinUI {

class CControlUI;
class IContainerUI;

// What the layout builder needs of the tree controls, which live in the
// controls library: a tree node answers GetInterface(L"TreeNode") and a tree
// view GetInterface(L"TreeView") with these.
class ITreeNodeUI {
public:
    // The view the node belongs to; null before it is added to one.
    virtual CControlUI* GetTreeView() const = 0;
    // The horizontal layout holding the controls of the node's own row.
    virtual IContainerUI* GetRowLayout() = 0;

protected:
    ~ITreeNodeUI() = default;
};

class ITreeViewUI {
public:
    // False when the control is not a tree node.
    virtual bool AddNode(CControlUI* node) = 0;

protected:
    ~ITreeViewUI() = default;
};

} // namespace SkinUI
