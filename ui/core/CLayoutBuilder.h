#pragma once

#include <windows.h>

#include <string>

#include "CWideString.h"
#include "CXmlDocument.h"

namespace SkinUI {

class CControlUI;
class CPaintManagerUI;
class IDialogBuilderCallback;

// Builds a control tree from a skin layout: registers the layout's resources
// with the window's paint manager, applies the Window element's attributes
// and makes every other element into a control. The attribute values handed
// to the controls point into the builder's document, so controls copy what
// they keep.
class CLayoutBuilder {
public:
    // How deep includes may nest; deeper ones are refused with a log line.
    static constexpr int kMaxIncludeDepth = 16;
    // How deep controls may nest, includes counted; deeper elements are
    // skipped with a log line, since the build and every later walk of the
    // tree take a stack frame per level.
    static constexpr int kMaxLayoutDepth = 64;
    // Characters of an include's source that are read.
    static constexpr int kMaxIncludeSource = 500;

    CLayoutBuilder();
    CLayoutBuilder(const CLayoutBuilder&) = delete;
    CLayoutBuilder& operator=(const CLayoutBuilder&) = delete;

    // layout: XML text starting with "<", a layout id of res.xml, a skin
    // file name, or a resource id (MAKEINTRESOURCE) of the given type.
    // Returns the first control made at the top level, or null.
    CControlUI* Create(const wchar_t* layout, const wchar_t* resourceType = nullptr,
                       IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                       CControlUI* parent = nullptr);
    CControlUI* CreateFromDocument(IDialogBuilderCallback* callback = nullptr,
                                   CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    CXmlDocument& GetDocument() { return document_; }

private:
    CControlUI* ParseChildren(CXmlNode& node, CControlUI* parent, CPaintManagerUI* manager);
    CControlUI* ParseLevel(CXmlNode& node, CControlUI* parent, CPaintManagerUI* manager);
    bool LoadLayout(const wchar_t* layout, const wchar_t* resourceType);
    void ApplyResources(CXmlNode& root, CPaintManagerUI* manager);
    void ApplyWindowAttributes(CXmlNode& root, CPaintManagerUI* manager);
    void BuildInclude(CXmlNode& node, CControlUI* parent, CPaintManagerUI* manager);
    CControlUI* MakeControl(const wchar_t* tag);
    bool IsBeingBuilt(const CWideString& key) const;
    static CWideString LayoutKey(const wchar_t* layout);
    // The layout's name for a log line.
    std::wstring DescribeLayout() const;

    CXmlDocument document_;
    IDialogBuilderCallback* callback_ = nullptr;
    const wchar_t* resourceType_ = nullptr;
    // The builder whose Include made this one, and what this one builds:
    // the chain that catches a layout including itself.
    const CLayoutBuilder* includer_ = nullptr;
    CWideString layoutKey_;
    int depth_ = 0;
    // Levels of controls above the ones being built, the includer's counted.
    int level_ = 0;
    bool reportedTooDeep_ = false;
};

} // namespace SkinUI
