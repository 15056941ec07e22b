/*
 * Turns a skin layout's XML into a tree of controls for a paint manager. Create loads the document
 * from a resource, XML text or a file, then CreateFromDocument registers the root's resource
 * children with the manager and, for a Window root, the window's own attributes. After that
 * ParseChildren walks the remaining elements level by level. Each tag picks a control through the
 * factory, then the plug-ins, then the callback, and a control's children are built before the
 * control joins its parent. An Include element runs a nested builder chained through includer_,
 * and its depth and level counters keep both include recursion and nesting bounded.
 */
#include "CLayoutBuilder.h"

#include <cwchar>

#include "AttributeValues.h"
#include "CControlFactory.h"
#include "CControlUI.h"
#include "CDpiScaler.h"
#include "CLogger.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "CShadowUI.h"
#include "IContainerUI.h"
#include "ITreeInterfaces.h"
#include "TextUtils.h"

namespace SkinUI {

namespace {

// Creators of the paint manager's plug-in list.
using PluginCreator = CControlUI* (*)(const wchar_t* tag);

// Compares names without regard to case, as most tag and attribute checks here do.
bool Is(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

// Case-sensitive match, used for layeredopacity, layered, bktrans, layeredimage and noactivate.
// Another casing of these names matches no branch of ApplyWindowAttribute and has no effect.
bool IsExactly(const wchar_t* name, const wchar_t* expected) {
    return std::wcscmp(name, expected) == 0;
}

// Text that does not parse as a colour gives 0, so a missing or bad mask is 0.
DWORD HexValue(const wchar_t* value) {
    DWORD color = 0;
    if (!ParseAttributeColor(value, false, color))
        return 0;
    return color;
}

// The attributes of a resource element: names ignore case, and a name given
// twice counts with its last value.
struct TResourceAttributes {
    // Each field points into the document's attribute text, or stays null when the element lacks
    // that attribute.
    const wchar_t* name = nullptr;
    const wchar_t* value = nullptr;
    const wchar_t* resourceType = nullptr;
    const wchar_t* mask = nullptr;
    const wchar_t* shared = nullptr;
    const wchar_t* id = nullptr;
    const wchar_t* size = nullptr;
    const wchar_t* bold = nullptr;
    const wchar_t* underline = nullptr;
    const wchar_t* italic = nullptr;
    const wchar_t* isDefault = nullptr;
    const wchar_t* fontFile = nullptr;

    // Attribute names outside the list below are ignored.
    explicit TResourceAttributes(const CXmlNode& node) {
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            const wchar_t* attribute = node.GetAttributeName(i);
            const wchar_t* text = node.GetAttributeValue(i);
            if (Is(attribute, L"name"))
                name = text;
            else if (Is(attribute, L"value"))
                value = text;
            else if (Is(attribute, L"restype"))
                resourceType = text;
            else if (Is(attribute, L"mask"))
                mask = text;
            else if (Is(attribute, L"shared"))
                shared = text;
            else if (Is(attribute, L"id"))
                id = text;
            else if (Is(attribute, L"size"))
                size = text;
            else if (Is(attribute, L"bold"))
                bold = text;
            else if (Is(attribute, L"underline"))
                underline = text;
            else if (Is(attribute, L"italic"))
                italic = text;
            else if (Is(attribute, L"default"))
                isDefault = text;
            else if (Is(attribute, L"fontfile"))
                fontFile = text;
        }
    }
};

// An absent attribute counts as false.
bool Flag(const wchar_t* text) {
    return text != nullptr && ParseAttributeBool(text);
}

// A Font element without an id, or with a negative id, registers nothing. The face defaults to
// empty text, which CreateFontFromLayout turns into the stock GUI face. The size defaults to 12
// layout units before DPI scaling. With default set, a second font with the same settings also
// becomes the default font of the chosen tables.
void ApplyFont(const TResourceAttributes& a, CPaintManagerUI* manager) {
    if (a.id == nullptr)
        return;
    int id = ParseAttributeInt(a.id);
    if (id < 0)
        return;
    const wchar_t* face = a.name != nullptr ? a.name : L"";
    int size = a.size != nullptr ? ParseAttributeInt(a.size) : 12;
    bool shared = Flag(a.shared);
    manager->AddFont(id, face, size, Flag(a.bold), Flag(a.underline), Flag(a.italic), shared);
    if (Flag(a.isDefault))
        manager->SetDefaultFont(face, size, Flag(a.bold), Flag(a.underline), Flag(a.italic), shared);
}

// Resource elements among the root's direct children; the control pass
// skips them.
bool ApplyResourceElement(const CXmlNode& node, CPaintManagerUI* manager) {
    // Returns true for any resource tag, even when a missing name meant nothing was registered.
    // ApplyResources does not look at the result.
    const wchar_t* tag = node.GetName();
    TResourceAttributes a(node);
    // A named style or attribute list without a value is registered with empty text.
    const wchar_t* value = a.value != nullptr ? a.value : L"";
    // Images from the layout load without HSL or GDI+. Given a restype, AddImage reads the name as
    // a numeric resource id.
    if (Is(tag, L"Image")) {
        if (a.name != nullptr)
            manager->AddImage(a.name, a.resourceType, HexValue(a.mask), false, false, Flag(a.shared));
    } else if (Is(tag, L"Font")) {
        ApplyFont(a, manager);
    } else if (Is(tag, L"Default")) {
        if (a.name != nullptr)
            manager->AddDefaultAttributeList(a.name, value, Flag(a.shared));
    } else if (Is(tag, L"Style")) {
        if (a.name != nullptr)
            manager->AddStyle(a.name, value, Flag(a.shared));
    } else if (Is(tag, L"Import")) {
        // Import installs a font file for this process, so Font elements can name its face.
        if (a.fontFile != nullptr)
            manager->AddFontFile(a.fontFile);
    } else if (Is(tag, L"AttributeList")) {
        if (a.name != nullptr)
            manager->AddAttributeList(a.name, value, Flag(a.shared));
    } else {
        return false;
    }
    return true;
}

// Sets up the window's drop shadow from one Window attribute; names it does not know are ignored.
// numbers starts zeroed before the parser fills two values for a position or four for a corner.
void ApplyShadowAttribute(const wchar_t* name, const wchar_t* value, CShadowUI* shadow) {
    long numbers[4] = {};
    if (Is(name, L"shadowsize")) {
        shadow->SetSize(ParseAttributeInt(value));
    } else if (Is(name, L"shadowsharpness")) {
        shadow->SetSharpness(static_cast<unsigned>(ParseAttributeInt(value)));
    } else if (Is(name, L"shadowdarkness")) {
        shadow->SetDarkness(static_cast<unsigned>(ParseAttributeInt(value)));
    } else if (Is(name, L"shadowposition")) {
        ParseAttributeInts(value, numbers, 2);
        shadow->SetPosition(numbers[0], numbers[1]);
    } else if (Is(name, L"shadowcolor")) {
        shadow->SetColor(HexValue(value));
    } else if (Is(name, L"shadowcorner")) {
        ParseAttributeInts(value, numbers, 4);
        shadow->SetShadowCorner(numbers[0], numbers[1], numbers[2], numbers[3]);
    } else if (Is(name, L"shadowimage")) {
        shadow->SetImage(value);
    } else if (Is(name, L"showshadow")) {
        shadow->ShowShadow(ParseAttributeBool(value));
    }
}

// Maps one attribute of the Window element to a paint-manager setting. Only size is DPI-scaled;
// sizebox, caption, roundcorner, mininfo and maxinfo pass through in layout units.
void ApplyWindowAttribute(const wchar_t* name, const wchar_t* value, CPaintManagerUI* manager) {
    long n[4] = {};
    if (Is(name, L"size")) {
        ParseAttributeInts(value, n, 2);
        CDpiScaler* scaler = manager->GetDpiScaler();
        // With a scaler that doubles, size="800,600" asks for a 1600x1200 window.
        manager->SetInitSize(scaler->Scale(n[0]), scaler->Scale(n[1]));
    } else if (Is(name, L"sizebox")) {
        ParseAttributeInts(value, n, 4);
        manager->SetSizeBox(RECT{n[0], n[1], n[2], n[3]});
    } else if (Is(name, L"caption")) {
        ParseAttributeInts(value, n, 4);
        manager->SetCaptionRect(RECT{n[0], n[1], n[2], n[3]});
    } else if (Is(name, L"roundcorner")) {
        ParseAttributeInts(value, n, 2);
        manager->SetRoundCorner(n[0], n[1]);
    } else if (Is(name, L"mininfo")) {
        ParseAttributeInts(value, n, 2);
        manager->SetMinInfo(n[0], n[1]);
    } else if (Is(name, L"maxinfo")) {
        ParseAttributeInts(value, n, 2);
        manager->SetMaxInfo(n[0], n[1]);
    } else if (Is(name, L"showdirty")) {
        manager->SetShowUpdateRect(ParseAttributeBool(value));
    } else if (Is(name, L"opacity") || Is(name, L"alpha")) {
        // opacity and alpha are the same setting. The value is cut to a byte, so 300 becomes 44.
        manager->SetOpacity(static_cast<BYTE>(ParseAttributeInt(value)));
    } else if (IsExactly(name, L"layeredopacity")) {
        manager->SetLayeredOpacity(static_cast<BYTE>(ParseAttributeInt(value)));
    } else if (IsExactly(name, L"layered") || IsExactly(name, L"bktrans")) {
        manager->SetLayered(ParseAttributeBool(value));
    } else if (IsExactly(name, L"layeredimage")) {
        // An image for the layered paint makes the window layered first, since SetLayered does
        // nothing to a window that is already layered.
        manager->SetLayered(true);
        manager->SetLayeredImage(value);
    } else if (IsExactly(name, L"noactivate")) {
        manager->SetNoActivate(ParseAttributeBool(value));
    } else if (Is(name, L"disabledfontcolor")) {
        manager->SetDefaultDisabledColor(HexValue(value));
    } else if (Is(name, L"defaultfontcolor")) {
        manager->SetDefaultFontColor(HexValue(value));
    } else if (Is(name, L"linkfontcolor")) {
        manager->SetDefaultLinkFontColor(HexValue(value));
    } else if (Is(name, L"linkhoverfontcolor")) {
        manager->SetDefaultLinkHoverFontColor(HexValue(value));
    } else if (Is(name, L"selectedcolor")) {
        manager->SetDefaultSelectedBkColor(HexValue(value));
    } else if (Is(name, L"gdiplustext")) {
        manager->SetUseGdiplusText(ParseAttributeBool(value));
    } else if (Is(name, L"textrenderinghint")) {
        manager->SetGdiplusTextRenderingHint(ParseAttributeInt(value));
    } else if (Is(name, L"tooltiphovertime")) {
        manager->SetHoverTime(ParseAttributeInt(value));
    } else if (manager->GetShadow() != nullptr) {
        ApplyShadowAttribute(name, value, manager->GetShadow());
    }
}

// Only these five tags are passed over by ParseLevel. Any other tag, AttributeList included,
// reaches MakeControl.
bool IsSkippedTag(const wchar_t* tag) {
    return Is(tag, L"Image") || Is(tag, L"Font") || Is(tag, L"Default") || Is(tag, L"Style") ||
           Is(tag, L"Import");
}

// Frees a control that was made but could not be placed in its parent.
void DestroyControl(CControlUI* control) {
    delete control;
}

} // namespace

CLayoutBuilder::CLayoutBuilder() = default;

// Stores the layout's key before loading so IsBeingBuilt can find this layout in an include chain.
// The key is set even when loading fails, and then null is returned.
CControlUI* CLayoutBuilder::Create(const wchar_t* layout, const wchar_t* resourceType,
                                   IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
    if (layout == nullptr)
        return nullptr;
    layoutKey_ = LayoutKey(layout);
    if (!LoadLayout(layout, resourceType))
        return nullptr;
    if (IS_INTRESOURCE(layout))
        callback_ = callback;
    return CreateFromDocument(callback, manager, parent);
}

// A name that is neither XML text nor a resource id is first looked up as a layout id in the
// resource registry, and otherwise used as a file name. The registry's path then goes through the
// same tests.
bool CLayoutBuilder::LoadLayout(const wchar_t* layout, const wchar_t* resourceType) {
    if (!IS_INTRESOURCE(layout) && layout[0] != L'<') {
        const wchar_t* path = CResourceRegistry::GetInstance().GetXmlPath(layout);
        if (path != nullptr)
            layout = path;
    }
    if (IS_INTRESOURCE(layout)) {
        HINSTANCE module = CPaintManagerUI::GetResourceDll();
        HRSRC resource = ::FindResourceW(module, layout, resourceType);
        if (resource == nullptr)
            return false;
        HGLOBAL handle = ::LoadResource(module, resource);
        const BYTE* bytes = handle != nullptr ? static_cast<const BYTE*>(::LockResource(handle)) : nullptr;
        if (bytes == nullptr)
            return false;
        // resourceType_ is set only for layouts read from a resource. BuildInclude then reads
        // include sources as numeric ids of this type.
        resourceType_ = resourceType;
        // Resource bytes are parsed as UTF-8. LockResource memory belongs to the module and is not
        // freed here.
        return document_.LoadFromMemory(bytes, ::SizeofResource(module, resource),
                                        CXmlDocument::kEncodingUtf8);
    }
    if (layout[0] == L'<')
        return document_.LoadFromString(layout);
    return document_.LoadFromFile(layout);
}

// Can also be called on its own after the document was filled through GetDocument. Without a
// manager, no resources or window attributes are applied, and the controls are built without one.
CControlUI* CLayoutBuilder::CreateFromDocument(IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                               CControlUI* parent) {
    callback_ = callback;
    CXmlNode root = document_.GetRoot();
    if (!root.IsValid())
        return nullptr;
    if (manager != nullptr) {
        ApplyResources(root, manager);
        // Resources register for any root element. Window attributes apply only when the root is
        // named Window and the manager already has a paint window.
        if (manager->GetPaintWindow() != nullptr && Is(root.GetName(), L"Window"))
            ApplyWindowAttributes(root, manager);
    }
    return ParseChildren(root, parent, manager);
}

// Only the root's direct children count as resources. The same tags deeper down register nothing,
// and ParseLevel still skips them.
void CLayoutBuilder::ApplyResources(CXmlNode& root, CPaintManagerUI* manager) {
    for (CXmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling())
        ApplyResourceElement(child, manager);
}

void CLayoutBuilder::ApplyWindowAttributes(CXmlNode& root, CPaintManagerUI* manager) {
    for (int i = 0; i < root.GetAttributeCount(); ++i)
        ApplyWindowAttribute(root.GetAttributeName(i), root.GetAttributeValue(i), manager);
}

// Text layouts are keyed by their own text. A resource id is keyed by '#' and its decimal value,
// so MAKEINTRESOURCE(101) gives "#101". This lets IsBeingBuilt compare both kinds.
CWideString CLayoutBuilder::LayoutKey(const wchar_t* layout) {
    if (!IS_INTRESOURCE(layout))
        return CWideString(layout);
    CWideString key;
    key.Format(L"#%u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(layout)));
    return key;
}

// An empty key means the document was filled without Create. Inline XML is not copied into the
// log.
std::wstring CLayoutBuilder::DescribeLayout() const {
    if (layoutKey_.IsEmpty())
        return L"(document)";
    if (layoutKey_.GetData()[0] == L'<')
        return L"(XML text)";
    return layoutKey_.GetData();
}

// Walks from this builder up through each includer, comparing keys without case. A match means the
// layout is already being built further up the chain.
bool CLayoutBuilder::IsBeingBuilt(const CWideString& key) const {
    for (const CLayoutBuilder* builder = this; builder != nullptr; builder = builder->includer_) {
        if (builder->layoutKey_.CompareNoCase(key.GetData()) == 0)
            return true;
    }
    return false;
}

void CLayoutBuilder::BuildInclude(CXmlNode& node, CControlUI* parent, CPaintManagerUI* manager) {
    // Sources longer than kMaxIncludeSource - 1 characters are cut before use.
    wchar_t source[kMaxIncludeSource] = {};
    bool hasSource = false;
    // count defaults to 1. A zero or negative count builds nothing.
    int count = 1;
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        const wchar_t* name = node.GetAttributeName(i);
        const wchar_t* value = node.GetAttributeValue(i);
        if (Is(name, L"source")) {
            wcsncpy(source, value, kMaxIncludeSource - 1);
            source[kMaxIncludeSource - 1] = L'\0';
            hasSource = true;
        } else if (Is(name, L"count")) {
            count = ParseAttributeInt(value);
        }
    }
    if (!hasSource || count <= 0)
        return;
    const wchar_t* layout = source;
    // When the including layout came from a resource, the source is read as a resource id of the
    // same type, kept to 16 bits: source="70000" gives id 4464.
    if (resourceType_ != nullptr)
        layout = MAKEINTRESOURCEW(static_cast<WORD>(ParseAttributeInt(source) & 0xFFFF));
    // A layout that includes itself, directly or through others, would
    // recurse until the stack runs out.
    if (depth_ + 1 > kMaxIncludeDepth || IsBeingBuilt(LayoutKey(layout))) {
        LOG_INFO(FormatWide(L"Include of %s refused: it includes itself or nests deeper than %d", source,
                            kMaxIncludeDepth));
        return;
    }
    // Each repetition parses the include afresh with a new builder, so count="3" adds three copies
    // of its controls to parent.
    for (int i = 0; i < count; ++i) {
        CLayoutBuilder builder;
        // The nested builder lives only for this iteration, so the includer_ chain never points at
        // a builder that is gone.
        builder.includer_ = this;
        builder.depth_ = depth_ + 1;
        // The included controls go into parent, on the level being built.
        builder.level_ = level_ - 1;
        // The included root is not made into a control. Its children become controls of parent,
        // and its resources register with manager like any layout's.
        CControlUI* built = builder.Create(layout, resourceType_, callback_, manager, parent);
        // Without a parent nothing holds what the include made.
        if (parent == nullptr && built != nullptr) {
            LOG_INFO(FormatWide(L"Include of %s at the top level dropped: no parent to hold its controls",
                                source));
            // Only the first top-level control of each pass reaches here; ParseLevel already
            // skipped the rest.
            delete built;
        }
    }
}

// Tag Button asks the factory for class CButtonUI. If that fails, each plug-in is offered the bare
// tag in turn until one makes a control, and the builder's callback comes last. Null means the tag
// is skipped.
CControlUI* CLayoutBuilder::MakeControl(const wchar_t* tag) {
    CWideString className;
    className.Format(L"C%sUI", tag);
    CControlUI* control = CControlFactory::GetInstance()->CreateControl(className.GetData());
    if (control == nullptr) {
        CPointerArray* plugins = CPaintManagerUI::GetPlugins();
        for (int i = 0; control == nullptr && i < plugins->GetSize(); ++i)
            control = reinterpret_cast<PluginCreator>((*plugins)[i])(tag);
    }
    if (control == nullptr && callback_ != nullptr)
        control = callback_->CreateControl(tag);
    return control;
}

CControlUI* CLayoutBuilder::ParseChildren(CXmlNode& node, CControlUI* parent, CPaintManagerUI* manager) {
    if (level_ >= kMaxLayoutDepth) {
        // Logged once per builder, but every element this deep is still refused with null.
        if (!reportedTooDeep_)
            LOG_INFO(FormatWide(L"Layout %s: elements below %s nest deeper than %d levels and are skipped",
                                DescribeLayout().c_str(), node.GetName(), kMaxLayoutDepth));
        reportedTooDeep_ = true;
        return nullptr;
    }
    // level_ counts the levels above the children now being built, so it must come back down on
    // return.
    ++level_;
    CControlUI* first = ParseLevel(node, parent, manager);
    --level_;
    return first;
}

// Builds one level of controls under parent and returns the first one made. Each element's own
// children are built and attached before the element joins parent. After that it receives the
// manager's default attribute list for its tag and then its own attributes, so attributes on the
// element override the defaults.
CControlUI* CLayoutBuilder::ParseLevel(CXmlNode& node, CControlUI* parent, CPaintManagerUI* manager) {
    CControlUI* first = nullptr;
    IContainerUI* container = nullptr;
    // The parent's container interface is asked for only once per level, on the first plain child.
    bool containerAsked = false;
    for (CXmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        const wchar_t* tag = child.GetName();
        if (IsSkippedTag(tag))
            continue;
        if (Is(tag, L"Include")) {
            BuildInclude(child, parent, manager);
            continue;
        }
        // Without a parent only the first control can be handed back; a
        // second one would be built and lost.
        if (parent == nullptr && first != nullptr) {
            LOG_INFO(FormatWide(L"Top-level element %s after the first control skipped: no parent to hold it",
                                tag));
            continue;
        }
        // A tag no creator knows is skipped together with its whole subtree.
        CControlUI* control = MakeControl(tag);
        if (control == nullptr)
            continue;
        // Children are built while the control has no parent and no manager of its own yet.
        if (child.HasChildren())
            ParseChildren(child, control, manager);

        CControlUI* treeView = nullptr;
        // Tree nodes go into a parent tree node's container or into a tree view's node list, and
        // the tree view is remembered for SetManager. Any other control under a tree node goes
        // into the node's row layout. Everything else goes into the parent's container.
        if (parent != nullptr) {
            auto* parentNode = static_cast<ITreeNodeUI*>(parent->GetInterface(L"TreeNode"));
            auto* parentView = static_cast<ITreeViewUI*>(parent->GetInterface(L"TreeView"));
            auto* node = static_cast<ITreeNodeUI*>(control->GetInterface(L"TreeNode"));
            if (node != nullptr) {
                bool added = false;
                if (parentNode != nullptr) {
                    auto* parentList = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
                    added = parentList != nullptr && parentList->Add(control);
                    treeView = parentNode->GetTreeView();
                } else if (parentView != nullptr) {
                    added = parentView->AddNode(control);
                    treeView = parent;
                }
                // A control its parent refused is freed and the next element is tried.
                if (!added) {
                    DestroyControl(control);
                    continue;
                }
            } else if (parentNode != nullptr) {
                IContainerUI* row = parentNode->GetRowLayout();
                if (row == nullptr || !row->Add(control)) {
                    DestroyControl(control);
                    continue;
                }
            } else {
                if (!containerAsked) {
                    container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
                    containerAsked = true;
                }
                // A parent without a container takes no children, so the control is freed and the
                // rest of this level is abandoned.
                if (container == nullptr) {
                    DestroyControl(control);
                    return first;
                }
                if (!container->Add(control)) {
                    DestroyControl(control);
                    continue;
                }
            }
        }

        if (manager != nullptr) {
            // The manager is set before the defaults and attributes are applied. It is cleared
            // again below unless the control sits under a tree view.
            control->SetManager(manager, treeView, treeView != nullptr);
            // Defaults are looked up by the element's tag.
            const wchar_t* defaults = manager->GetDefaultAttributeList(tag);
            if (defaults != nullptr)
                control->ApplyAttributeList(defaults);
        }
        for (int i = 0; i < child.GetAttributeCount(); ++i)
            control->SetAttribute(child.GetAttributeName(i), child.GetAttributeValue(i));
        if (manager != nullptr && treeView == nullptr)
            control->SetManager(nullptr, nullptr, false);
        if (first == nullptr)
            first = control;
    }
    return first;
}

} // namespace SkinUI
