// The skin as the launcher carries it: the zip linked as resource "ZIPRES"
// 132, read through the UI framework's own zip, registry, XML and image
// readers.
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "CXmlDocument.h"
#include "TImageStyle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

using SkinUI::CPaintManagerUI;
using SkinUI::CResourceRegistry;
using SkinUI::CXmlDocument;
using SkinUI::CXmlNode;
using SkinUI::TImageEntry;
using SkinUI::TImageStyle;

namespace {

// Looked up together with the resource type "ZIPRES" in the running program's own module, so this
// id and type must be linked into the test executable itself, or SetUp stops every test.
constexpr int kSkinResourceId = 132;

// Lower-cases one character at a time with towlower, so ASCII names such as "Style" or
// "ResourceText" become "style" and "resourcetext"; attribute names, tags and image names are
// compared only after this.
std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Each wide character is cut down to its low byte, so only ASCII text comes through unchanged; the
// results are used only in trace and failure messages.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// One control element of a layout, with its attributes (names in lower
// case) and the index of its parent element (-1 at the top).
struct Element {
    std::wstring tag;
    std::map<std::wstring, std::wstring> attributes;
    // Index into the same Layout::elements vector. Flatten pushes a parent before its children, so
    // this index is always smaller than the element's own, and walking up through parents ends at
    // -1.
    int parent = -1;

    // Returns an empty string both when the attribute is absent and when it is present but empty,
    // so callers cannot tell those two cases apart.
    std::wstring Get(const std::wstring& name) const {
        auto found = attributes.find(name);
        return found == attributes.end() ? std::wstring() : found->second;
    }
};

// The root element is kept apart from the rest: elements holds only its descendants, so the Window
// or DefaultAttributes node never shows up in the walks over elements.
struct Layout {
    std::wstring rootTag;
    std::map<std::wstring, std::wstring> rootAttributes;
    std::vector<Element> elements;
};

// Names are lower-cased on the way in, so "Name" and "name" land on the same key; emplace keeps
// the first of such a pair and drops the later one.
std::map<std::wstring, std::wstring> AttributesOf(const CXmlNode& node) {
    std::map<std::wstring, std::wstring> attributes;
    for (int i = 0; i < node.GetAttributeCount(); ++i)
        attributes.emplace(Lower(node.GetAttributeName(i)), node.GetAttributeValue(i));
    return attributes;
}

// Depth-first and pre-order: each child is appended, then its own children are appended with the
// child's new index as their parent. For a root holding A(B) and C, the result is A(-1), B(0),
// C(-1).
void Flatten(const CXmlNode& node, int parent, std::vector<Element>& out) {
    for (CXmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        out.push_back({child.GetName(), AttributesOf(child), parent});
        Flatten(child, static_cast<int>(out.size()) - 1, out);
    }
}

// Reads a skin file through the registry, as the program reads its
// language file; empty when the entry cannot be read.
std::string ReadSkinFile(const wchar_t* path) {
    DWORD size = 0;
    BYTE* bytes = nullptr;
    // A null path, a failed load and a null buffer all give an empty string. So does an entry that
    // is present but zero bytes long, and callers treat every empty result as an entry that cannot
    // be read.
    if (path == nullptr || !CResourceRegistry::GetInstance().LoadFileData(path, &size, &bytes) ||
        bytes == nullptr)
        return std::string();
    // Takes the buffer returned by LoadFileData and frees it with delete[] when the function
    // returns, after its bytes have been copied into the returned string.
    std::unique_ptr<BYTE[]> owned(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// Opens the program's own skin resource once per process and loads res.xml
// and the Chinese texts from it, as the launcher does at start-up.
class Skin {
public:
    // A function-local static, built on the first call and then shared by every test in the
    // process. The zip, res.xml and language loading in the constructor therefore run only once,
    // during the first test's SetUp.
    static Skin& Get() {
        static Skin skin;
        return skin;
    }

    // Empty when the resource was not found or had no bytes; SetUp checks this before anything
    // else.
    const std::string& ZipBytes() const { return zip_; }
    bool ResourcesLoaded() const { return resourcesLoaded_; }
    const std::string& Language() const { return language_; }

    // The layout registered under the id, flattened; null when it does
    // not parse.
    const Layout* LayoutOf(const std::wstring& id) {
        // Failed lookups are cached too, as null, so a layout that did not parse is not read
        // again, and every later call returns the same null.
        auto cached = layouts_.find(id);
        if (cached != layouts_.end())
            return cached->second.get();
        std::unique_ptr<Layout> layout;
        CXmlDocument document;
        // The id goes through the registry that res.xml filled, so an id that res.xml does not
        // list gives a null path, and the result is a null layout.
        const wchar_t* path = CResourceRegistry::GetInstance().GetXmlPath(id.c_str());
        if (path != nullptr && document.LoadFromFile(path)) {
            CXmlNode root = document.GetRoot();
            if (root.IsValid()) {
                layout = std::make_unique<Layout>();
                layout->rootTag = root.GetName();
                layout->rootAttributes = AttributesOf(root);
                Flatten(root, -1, layout->elements);
            }
        }
        // Stores the result, null or not, and returns a pointer into the map's unique_ptr. That
        // pointer stays valid for the life of the singleton, because an id's entry is never
        // replaced once it has been stored.
        return (layouts_[id] = std::move(layout)).get();
    }

    // Name to attribute list of every Style of the style file.
    std::map<std::wstring, std::wstring> Styles() {
        // Rebuilt on every call from the cached XML_STYLE layout. With duplicate style names,
        // emplace keeps the first one. Attribute names are already lower-cased, so Get(L"name")
        // finds a name that the file writes as "Name" as well.
        std::map<std::wstring, std::wstring> styles;
        if (const Layout* style = LayoutOf(L"XML_STYLE")) {
            for (const Element& element : style->elements) {
                if (Lower(element.tag) == L"style")
                    styles.emplace(element.Get(L"name"), element.Get(L"value"));
            }
        }
        return styles;
    }

private:
    Skin() {
        // A null module means the executable's own image. If any step fails, the constructor
        // returns early, leaving zip_ empty and resourcesLoaded_ false.
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(kSkinResourceId), L"ZIPRES");
        HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        const DWORD size = found != nullptr ? SizeofResource(nullptr, found) : 0;
        if (data == nullptr || size == 0)
            return;
        // The bytes are copied into zip_, a member of this process-long object, so the pointer
        // handed to SetResourceZip stays valid for as long as the process runs.
        zip_.assign(static_cast<const char*>(data), size);
        CPaintManagerUI::SetResourceType(4);
        CPaintManagerUI::SetResourceZip(zip_.data(), static_cast<unsigned int>(zip_.size()));
        // The XML and language lookups below depend on this: GetXmlPath resolves ids through what
        // res.xml registered.
        resourcesLoaded_ = CResourceRegistry::GetInstance().LoadResource(L"res.xml");
        // Looked up only after res.xml has loaded. A null path or an empty entry leaves language_
        // empty and skips LoadLanguage. language_ is a member, so the text passed to LoadLanguage
        // outlives the call.
        language_ = ReadSkinFile(CResourceRegistry::GetInstance().GetXmlPath(L"zh_CN"));
        if (!language_.empty())
            CResourceRegistry::GetInstance().LoadLanguage(language_.c_str());
    }

    std::string zip_;
    bool resourcesLoaded_ = false;
    std::string language_;
    // Keyed by layout id; a null value records a layout that failed to load or had no valid root.
    std::map<std::wstring, std::unique_ptr<Layout>> layouts_;
};

// Every layout the program builds, by the id it builds it with, with the
// skin file the id names and what its root must say.
struct LayoutRow {
    const wchar_t* id;
    const wchar_t* path;
    const wchar_t* rootTag;
    const wchar_t* size; // the Window's size attribute; null when it has none
};

// One row per layout. Tests walk this table in order, so a layout added to the program is checked
// only after a row is added here. A null size means the root must not carry a size attribute at
// all, not that any size is accepted.
const LayoutRow kLayouts[] = {
    {L"XML_LAUNCHER", L"xml/launcher.xml", L"Window", L"1280,730"},
    {L"XML_ANN", L"xml/ann.xml", L"Window", nullptr},
    {L"XML_ANN_LIST", L"xml/listitem.xml", L"Window", nullptr},
    {L"XML_TOOLBAR", L"xml/toolbar.xml", L"Window", nullptr},
    {L"XML_MENU_TOOLBAR", L"xml/menu_toolbar.xml", L"Window", nullptr},
    {L"XML_TRAY_WND", L"xml/tray_wnd.xml", L"Window", L"100,60"},
    {L"XML_SET", L"xml/set.xml", L"Window", L"800,600"},
    {L"XML_MSG_BOX", L"xml/msg_box.xml", L"Window", L"640,280"},
    {L"XML_UPDATE_MSG_BOX", L"xml/update_msg_box.xml", L"Window", L"640,280"},
    {L"XML_VCREDIST_UPDATE_MSG_BOX", L"xml/vcredist_update_msg_box.xml", L"Window", L"640,280"},
    {L"XML_VCREDIST_UPDATE_CONFIRM_BOX", L"xml/vcredist_update_confirm_box.xml", L"Window", L"540,280"},
    {L"XML_GAME_UPDATE_POP_DLG", L"xml/game_update_pop_dlg.xml", L"Window", L"640,280"},
    {L"XML_STYLE", L"xml/style.xml", L"DefaultAttributes", nullptr},
    {L"XML_LANG_LIST", L"lang/lang.xml", L"Languages", nullptr},
};

// Splits an attribute list (name="value" pairs, as Styles hold them).
std::vector<std::pair<std::wstring, std::wstring>> SplitAttributeList(const std::wstring& list) {
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    // Matches name="value" with double quotes only. Text that does not fit, such as a
    // single-quoted value or a hyphenated name, is skipped silently. For example, font="14"
    // bkimage="file='a.png'" gives (font, 14) and (bkimage, file='a.png'). Names are lower-cased;
    // values are kept as written.
    static const std::wregex pair(L"\\s*([A-Za-z0-9]+)=\"([^\"]*)\"");
    for (std::wsregex_iterator it(list.begin(), list.end(), pair), end; it != end; ++it)
        pairs.emplace_back(Lower((*it)[1].str()), (*it)[2].str());
    return pairs;
}

// An attribute as the control ends up with it: its own value, else the
// value its Style gives.
std::wstring Effective(const Element& element, const std::wstring& name,
                       const std::map<std::wstring, std::wstring>& styles) {
    // The element's own attribute wins even when its value is empty. Otherwise the first matching
    // pair in its Style's list is used. For example, style="S" with S holding visible="false", and
    // no visible attribute of its own, gives "false".
    auto own = element.attributes.find(name);
    if (own != element.attributes.end())
        return own->second;
    auto style = styles.find(element.Get(L"style"));
    if (style == styles.end())
        return std::wstring();
    for (const auto& pair : SplitAttributeList(style->second)) {
        if (pair.first == name)
            return pair.second;
    }
    return std::wstring();
}

bool IsLanguageIdShape(const std::wstring& text) {
    // The whole text must match: either upper-case words joined by at least one underscore, or two
    // or more capital letters. "PLAY_NOW" and "OK" match; "Ok", "A" and "1280" do not.
    static const std::wregex id(L"[A-Z][A-Z0-9_]*_[A-Z0-9_]+|[A-Z]{2,}");
    return std::regex_match(text, id);
}

std::vector<std::wstring> Placeholders(const std::wstring& text) {
    // Finds printf-style conversions in order, with flags, width, precision and length taken as
    // one token. "%0.1lf" is one placeholder, and "%d%%" gives "%d" then "%%". Order and count
    // both matter, because the result is compared as a whole vector.
    static const std::wregex placeholder(L"%[-+ #0]*[0-9]*(?:\\.[0-9]+)?(?:ll|l|h)?[A-Za-z%]");
    std::vector<std::wstring> found;
    for (std::wsregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

class SkinPackage : public testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp ends the current test at once, so no test body runs against a missing
        // zip or an empty registry.
        ASSERT_FALSE(Skin::Get().ZipBytes().empty()) << "no ZIPRES 132 resource in the test program";
        ASSERT_TRUE(Skin::Get().ResourcesLoaded()) << "res.xml did not load from the skin zip";
    }
};

TEST_F(SkinPackage, ProgramCarriesTheSkinZipAsZipres132) {
    // A zip file starts with the four bytes "PK\x03\x04". compare gives a non-zero result when the
    // data is shorter than four bytes, so a truncated resource also fails here.
    EXPECT_EQ(0, Skin::Get().ZipBytes().compare(0, 4, "PK\x03\x04", 4));
    EXPECT_FALSE(Skin::Get().Language().empty()) << "lang/zh_CN.js is not in the zip";
}

TEST_F(SkinPackage, EveryIdOfResXmlResolvesToAnEntryOfTheZip) {
    CResourceRegistry& registry = CResourceRegistry::GetInstance();
    for (const LayoutRow& row : kLayouts) {
        SCOPED_TRACE(row.id);
        const wchar_t* path = registry.GetXmlPath(row.id);
        ASSERT_NE(nullptr, path);
        // The path is compared as exact text, so a difference in case or in slash direction in
        // res.xml fails here.
        EXPECT_EQ(std::wstring(row.path), path);
    }
    ASSERT_NE(nullptr, registry.GetXmlPath(L"zh_CN"));
    EXPECT_EQ(std::wstring(L"lang/zh_CN.js"), registry.GetXmlPath(L"zh_CN"));

    // Whatever res.xml lists must be in the zip, images included.
    CXmlDocument resources;
    ASSERT_TRUE(resources.LoadFromFile(L"res.xml"));
    // An explicit stack instead of recursion. A node with children is a group and is pushed for a
    // later visit; a node with none is an entry and must carry a path attribute.
    std::vector<CXmlNode> pending{resources.GetRoot()};
    int entries = 0;
    while (!pending.empty()) {
        CXmlNode node = pending.back();
        pending.pop_back();
        for (CXmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
            if (child.HasChildren()) {
                pending.push_back(child);
                continue;
            }
            wchar_t path[MAX_PATH] = {};
            // ASSERT inside the loop ends the whole test at the first entry with no path, or with
            // a path longer than the MAX_PATH buffer.
            ASSERT_TRUE(child.GetAttributeValue(L"path", path, MAX_PATH)) << Narrow(child.GetName());
            SCOPED_TRACE(Narrow(path));
            EXPECT_FALSE(ReadSkinFile(path).empty());
            ++entries;
        }
    }
    // A lower bound only: the 14 layouts plus the zh_CN language file give 15, and image entries
    // push the count higher.
    EXPECT_GE(entries, static_cast<int>(std::size(kLayouts)) + 1);
}

TEST_F(SkinPackage, EveryLayoutParsesWithItsRootAndSize) {
    for (const LayoutRow& row : kLayouts) {
        SCOPED_TRACE(row.id);
        const Layout* layout = Skin::Get().LayoutOf(row.id);
        ASSERT_NE(nullptr, layout);
        EXPECT_EQ(std::wstring(row.rootTag), layout->rootTag);
        // Root attribute names were lower-cased by AttributesOf, so "Size" in the file is found
        // too. The value is compared as exact text, so "1280, 730" with a space would fail.
        auto size = layout->rootAttributes.find(L"size");
        if (row.size == nullptr) {
            EXPECT_EQ(layout->rootAttributes.end(), size);
        } else {
            ASSERT_NE(layout->rootAttributes.end(), size);
            EXPECT_EQ(std::wstring(row.size), size->second);
        }
    }
}

// Every image string of the layouts and styles names an entry that decodes,
// and every source rectangle lies inside its image (sprites and the
// rectangles that cut them are made separately).
TEST_F(SkinPackage, EveryImageTheLayoutsNameDecodesAndHoldsItsSourceRectangle) {
    // Each entry records where the image text came from, either a layout id or a style name, for
    // the trace message.
    std::vector<std::pair<std::wstring, std::wstring>> imageTexts; // (where, image text)
    for (const LayoutRow& row : kLayouts) {
        const Layout* layout = Skin::Get().LayoutOf(row.id);
        ASSERT_NE(nullptr, layout) << Narrow(row.id);
        for (const Element& element : layout->elements) {
            // Style values are attribute lists, walked below.
            if (Lower(element.tag) == L"style")
                continue;
            for (const auto& attribute : element.attributes) {
                // Any attribute whose value contains file=' counts as an image string, whatever
                // the attribute is called.
                if (attribute.second.find(L"file='") != std::wstring::npos)
                    imageTexts.emplace_back(row.id, attribute.second);
            }
        }
    }
    // Image strings inside Style values come from the split attribute lists, so an image named
    // only by a style is still checked.
    for (const auto& style : Skin::Get().Styles()) {
        for (const auto& pair : SplitAttributeList(style.second)) {
            if (pair.second.find(L"file='") != std::wstring::npos)
                imageTexts.emplace_back(style.first, pair.second);
        }
    }
    ASSERT_FALSE(imageTexts.empty());

    CPaintManagerUI manager;
    std::set<std::wstring> images;
    for (const auto& text : imageTexts) {
        SCOPED_TRACE(Narrow(text.first) + ": " + Narrow(text.second));
        TImageStyle style;
        style.Parse(text.second.c_str(), L"", nullptr);
        // A null result means the named entry is missing or did not decode; ASSERT stops the test
        // there.
        TImageEntry* image = manager.GetImageEx(style.imageName.GetData());
        ASSERT_NE(nullptr, image);
        EXPECT_GT(image->width, 0);
        EXPECT_LE(style.source.right, image->width);
        EXPECT_LE(style.source.bottom, image->height);
        EXPECT_LE(style.source.left, style.source.right);
        EXPECT_LE(style.source.top, style.source.bottom);
        // Stored lower-cased so the check below does not depend on how a layout spells the file
        // name.
        images.insert(Lower(style.imageName.GetData()));
    }
    // The background is a JPEG, the rest PNGs: both decoders are reached.
    EXPECT_EQ(1u, images.count(L"img/launcher_bg.jpg"));
    TImageEntry* background = manager.GetImageEx(L"img/launcher_bg.jpg");
    ASSERT_NE(nullptr, background);
    // These numbers match the launcher Window's size of "1280,730" in kLayouts, so the background
    // fills that window exactly.
    EXPECT_EQ(1280, background->width);
    EXPECT_EQ(730, background->height);
}

// A text or tooltip flagged as a resource text is a language id with a
// Chinese text; one that looks like an id but lacks the flag would show
// the bare id.
TEST_F(SkinPackage, EveryLanguageIdALayoutUsesHasAText) {
    const auto styles = Skin::Get().Styles();
    CResourceRegistry& registry = CResourceRegistry::GetInstance();
    int ids = 0;
    for (const LayoutRow& row : kLayouts) {
        const Layout* layout = Skin::Get().LayoutOf(row.id);
        ASSERT_NE(nullptr, layout) << Narrow(row.id);
        for (const Element& element : layout->elements) {
            // The flag counts whether it is set on the element or inherited from its Style, and
            // "True" counts as set.
            const bool resourceText = Lower(Effective(element, L"resourcetext", styles)) == L"true";
            for (const wchar_t* name : {L"text", L"tooltip"}) {
                const std::wstring value = Effective(element, name, styles);
                if (value.empty())
                    continue;
                SCOPED_TRACE(Narrow(row.id) + " " + Narrow(element.Get(L"name")) + " " + Narrow(name) + "=" +
                             Narrow(value));
                if (resourceText) {
                    ++ids;
                    // GetText returning the id unchanged is taken to mean the id has no text.
                    EXPECT_NE(value, registry.GetText(value.c_str()).GetData()) << "no text for the id";
                } else {
                    EXPECT_FALSE(IsLanguageIdShape(value)) << "an id without resourcetext";
                }
            }
        }
    }
    // Guards against a walk that finds nothing, for instance if the flag never read as true, which
    // would let every check above pass vacuously.
    EXPECT_GT(ids, 20);
}

// Texts the program formats keep exactly the placeholders it fills; the
// other texts it reads exist and hold none.
TEST_F(SkinPackage, LanguageTextsCarryExactlyThePlaceholdersTheProgramFills) {
    struct Row {
        const wchar_t* id;
        std::vector<std::wstring> placeholders;
    };
    const Row rows[] = {
        {L"GAME_INSTALL_FILE_FAILED_EXCEPTION", {L"%0.1lf"}},
        {L"CURL_DOWNLOAD_ERROR", {L"%s"}},
        {L"UNCOMPRESS_GAME", {L"%s"}},
        {L"LAUNCHER_DOWNLOAD_PROGRESS", {L"%d", L"%%"}},
        {L"LUANCHER_VERSION", {L"%s"}},
        {L"LUANCHER_UPDATE_VERSION", {L"%s", L"%s"}},
        {L"HINT", {}},
        {L"HINT_INSTALL", {}},
        {L"GAME_INSTALL_FILE_EXCEPTION", {}},
        {L"CURL_DOWNLOAD_ERROR_FULL_DISK", {}},
        {L"COMPARE_MD5", {}},
        {L"CHECK_FILE_RESOURCES", {}},
        {L"GAME_CHECKING_POLICY", {}},
        {L"LAUNCHER_CHECKING_POLICY", {}},
        {L"LAUNCHER_INSTALLING", {}},
        {L"START_DOWNLOAD", {}},
        {L"PAUSE_DOWNLOAD", {}},
        {L"CONTINUE_DOWNLOADING", {}},
        {L"UPDATE_GAME", {}},
        {L"UPDATE_PAUSE", {}},
        {L"PLAY_NOW", {}},
    };
    CResourceRegistry& registry = CResourceRegistry::GetInstance();
    std::set<std::wstring> formatted;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Every id listed in rows must have a text, even those expected to hold no placeholders.
        const std::wstring text = registry.GetText(row.id).GetData();
        EXPECT_NE(std::wstring(row.id), text) << "no text";
        EXPECT_EQ(row.placeholders, Placeholders(text));
        if (!row.placeholders.empty())
            formatted.insert(row.id);
    }

    // Any other text with a placeholder would print it literally.
    const std::string& language = Skin::Get().Language();
    // Matches each quoted key followed by a colon in the raw language file. The keys are ASCII, so
    // widening them byte by byte below keeps them exact. A key that appears twice is counted and
    // checked twice.
    static const std::regex member("\"([A-Za-z0-9_]+)\"\\s*:");
    int members = 0;
    for (std::sregex_iterator it(language.begin(), language.end(), member), end; it != end; ++it) {
        const std::string id = (*it)[1].str();
        const std::wstring wideId(id.begin(), id.end());
        ++members;
        if (formatted.count(wideId) != 0)
            continue;
        SCOPED_TRACE(id);
        EXPECT_TRUE(Placeholders(registry.GetText(wideId.c_str()).GetData()).empty());
    }
    // The scan must find more keys than the 21 rows, so a language file the regex fails to read
    // cannot pass.
    EXPECT_GT(members, static_cast<int>(std::size(rows)));
}

// The controls the windows look up by name: each exists exactly once in
// its layout, with the class the window treats it as.
TEST_F(SkinPackage, ControlsTheWindowsLookUpExistWithTheirClasses) {
    struct Row {
        const wchar_t* layout;
        const wchar_t* name;
        const wchar_t* tag;
        const wchar_t* group; // option group, or null
    };
    const Row rows[] = {
        {L"XML_LAUNCHER", L"root", L"VerticalLayout", nullptr},
        {L"XML_LAUNCHER", L"top_bar", L"HorizontalLayout", nullptr},
        {L"XML_LAUNCHER", L"minbtn", L"Button", nullptr},
        {L"XML_LAUNCHER", L"closebtn", L"Button", nullptr},
        {L"XML_LAUNCHER", L"setbtn", L"Button", nullptr},
        {L"XML_LAUNCHER", L"plugin_wnd", L"Control", nullptr},
        {L"XML_LAUNCHER", L"lab_step", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_compremd5", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_uncompress", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_repair_game", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_repair_size", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_repair_num", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_speed", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_speed_text", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_time", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_perent", L"Label", nullptr},
        {L"XML_LAUNCHER", L"label_remind", L"Label", nullptr},
        {L"XML_LAUNCHER", L"repair_detail", L"HorizontalLayout", nullptr},
        {L"XML_LAUNCHER", L"down_progress", L"Progress", nullptr},
        {L"XML_LAUNCHER", L"uncompress_progress", L"Progress", nullptr},
        {L"XML_LAUNCHER", L"btn_download", L"Button", nullptr},
        {L"XML_LAUNCHER", L"btn_stopdownload", L"Button", nullptr},
        {L"XML_LAUNCHER", L"btn_continuedownload", L"Button", nullptr},
        {L"XML_LAUNCHER", L"btn_updategame", L"Button", nullptr},
        {L"XML_LAUNCHER", L"btn_stopupdate", L"Button", nullptr},
        {L"XML_LAUNCHER", L"btn_startgame", L"Button", nullptr},
        {L"XML_LAUNCHER", L"btn_cannotdown", L"Button", nullptr},
        {L"XML_LAUNCHER", L"choosepathHL", L"HorizontalLayout", nullptr},
        {L"XML_LAUNCHER", L"game_path_edit", L"Edit", nullptr},
        {L"XML_LAUNCHER", L"btn_choosePath", L"Button", nullptr},
        {L"XML_LAUNCHER", L"mobiletips", L"Button", nullptr},
        {L"XML_LAUNCHER", L"webPayBtn", L"Button", nullptr},
        {L"XML_ANN", L"ann_layout", L"VerticalLayout", nullptr},
        {L"XML_ANN", L"banner_layout", L"Container", nullptr},
        {L"XML_ANN", L"banner_switch", L"BannerLayout", nullptr},
        {L"XML_ANN", L"left_btn", L"Button", nullptr},
        {L"XML_ANN", L"right_btn", L"Button", nullptr},
        {L"XML_ANN", L"page_indicator_layout", L"HorizontalLayout", nullptr},
        {L"XML_ANN", L"mid_layout", L"Control", nullptr},
        {L"XML_ANN", L"ann_text_layout", L"VerticalLayout", nullptr},
        {L"XML_ANN", L"ann_text_caption_layout", L"HorizontalLayout", nullptr},
        {L"XML_ANN", L"ann_text_left_btn", L"Button", nullptr},
        {L"XML_ANN", L"ann_text_right_btn", L"Button", nullptr},
        {L"XML_ANN", L"ann_text_switch", L"TabLayout", nullptr},
        {L"XML_ANN", L"more_btn", L"Button", nullptr},
        {L"XML_ANN_LIST", L"ann_text_btn", L"Button", nullptr},
        {L"XML_ANN_LIST", L"ann_time_label", L"Label", nullptr},
        {L"XML_TOOLBAR", L"toolbar", L"VerticalLayout", nullptr},
        {L"XML_TRAY_WND", L"menu_open", L"Button", nullptr},
        {L"XML_TRAY_WND", L"menu_exit", L"Button", nullptr},
        {L"XML_MSG_BOX", L"lbTitle", L"Label", nullptr},
        {L"XML_MSG_BOX", L"lbMsg", L"Label", nullptr},
        {L"XML_MSG_BOX", L"btnCancel", L"Button", nullptr},
        {L"XML_MSG_BOX", L"btnOk", L"Button", nullptr},
        {L"XML_GAME_UPDATE_POP_DLG", L"lbTitle", L"Label", nullptr},
        {L"XML_GAME_UPDATE_POP_DLG", L"tabdlg", L"TabLayout", nullptr},
        {L"XML_GAME_UPDATE_POP_DLG", L"lbUpdateTips", L"Label", nullptr},
        {L"XML_GAME_UPDATE_POP_DLG", L"btnCancel", L"Button", nullptr},
        {L"XML_GAME_UPDATE_POP_DLG", L"btnUpdate", L"Button", nullptr},
        {L"XML_UPDATE_MSG_BOX", L"tabdlg", L"TabLayout", nullptr},
        {L"XML_UPDATE_MSG_BOX", L"lbUpdateTips", L"Label", nullptr},
        {L"XML_UPDATE_MSG_BOX", L"lbUpdateVersion", L"Label", nullptr},
        {L"XML_UPDATE_MSG_BOX", L"ibprogress", L"Label", nullptr},
        {L"XML_UPDATE_MSG_BOX", L"client_down_progress", L"Progress", nullptr},
        {L"XML_UPDATE_MSG_BOX", L"btnCancel", L"Button", nullptr},
        {L"XML_UPDATE_MSG_BOX", L"btnUpdate", L"Button", nullptr},
        {L"XML_VCREDIST_UPDATE_MSG_BOX", L"tabdlg", L"TabLayout", nullptr},
        {L"XML_VCREDIST_UPDATE_MSG_BOX", L"lbUpdateTips", L"Label", nullptr},
        {L"XML_VCREDIST_UPDATE_MSG_BOX", L"btnCancel", L"Button", nullptr},
        {L"XML_VCREDIST_UPDATE_MSG_BOX", L"btnUpdate", L"Button", nullptr},
        {L"XML_VCREDIST_UPDATE_CONFIRM_BOX", L"tabdlg", L"TabLayout", nullptr},
        {L"XML_VCREDIST_UPDATE_CONFIRM_BOX", L"btnCancel", L"Button", nullptr},
        {L"XML_VCREDIST_UPDATE_CONFIRM_BOX", L"btnUpdate", L"Button", nullptr},
        {L"XML_SET", L"btnClose", L"Button", nullptr},
        {L"XML_SET", L"btnCancel", L"Button", nullptr},
        {L"XML_SET", L"btnOk", L"Button", nullptr},
        {L"XML_SET", L"liSetting", L"List", nullptr},
        {L"XML_SET", L"elGeneral", L"ListContainerElement", nullptr},
        {L"XML_SET", L"elResource", L"ListContainerElement", nullptr},
        {L"XML_SET", L"elVersion", L"ListContainerElement", nullptr},
        {L"XML_SET", L"selGeneral", L"Option", L"contenttab"},
        {L"XML_SET", L"selResource", L"Option", L"contenttab"},
        {L"XML_SET", L"selVersion", L"Option", L"contenttab"},
        {L"XML_SET", L"cbAutoStart", L"CheckBox", nullptr},
        {L"XML_SET", L"showAfterGame", L"CheckBox", nullptr},
        {L"XML_SET", L"cbMinimizeSys", L"CheckBox", L"close_sett"},
        {L"XML_SET", L"cbQuitLauncher", L"CheckBox", L"close_sett"},
        {L"XML_SET", L"cbSpeedNon", L"CheckBox", L"speed_sett"},
        {L"XML_SET", L"cbSpeedVal", L"CheckBox", L"speed_sett"},
        {L"XML_SET", L"edSpeedVal", L"Edit", nullptr},
        {L"XML_SET", L"lbGameFolder", L"Label", nullptr},
        {L"XML_SET", L"launcher_version", L"Label", nullptr},
        {L"XML_SET", L"game_version", L"Label", nullptr},
        {L"XML_SET", L"btnFindLocalGame", L"Button", nullptr},
        {L"XML_SET", L"btnRepairGame", L"Button", nullptr},
        {L"XML_SET", L"btnUpgradeGame", L"Button", nullptr},
        {L"XML_SET", L"btnOpenLogDir", L"Button", nullptr},
        {L"XML_SET", L"btnOpenGameLogDir", L"Button", nullptr},
        {L"XML_SET", L"btnUserAgreement", L"Button", nullptr},
        {L"XML_SET", L"btnPrivacyTerms", L"Button", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.layout) + " " + Narrow(row.name));
        const Layout* layout = Skin::Get().LayoutOf(row.layout);
        ASSERT_NE(nullptr, layout);
        std::vector<const Element*> named;
        for (const Element& element : layout->elements) {
            // Exact, case-sensitive match on the name. Pointers into layout->elements stay valid
            // because the cached layout is never changed.
            if (element.Get(L"name") == row.name)
                named.push_back(&element);
        }
        // Zero matches means the window's lookup would find nothing; two or more means it could
        // pick the wrong control.
        ASSERT_EQ(1u, named.size());
        // Tag compared without case, so "Checkbox" and "CheckBox" are the same class here.
        EXPECT_EQ(Lower(row.tag), Lower(named.front()->tag));
        if (row.group != nullptr) {
            // Group compared exactly, as the text the option uses to join its group.
            EXPECT_EQ(std::wstring(row.group), named.front()->Get(L"group"));
        }
    }

    // The main window's two "logo"s: the one it keeps lies inside the top bar.
    const Layout* main = Skin::Get().LayoutOf(L"XML_LAUNCHER");
    int logos = 0;
    bool logoInTopBar = false;
    for (const Element& element : main->elements) {
        if (element.Get(L"name") != L"logo")
            continue;
        ++logos;
        // Walks the parent indices up to -1; every parent index is smaller than its child's, so
        // the loop ends. It succeeds if any ancestor of either logo is named top_bar.
        for (int up = element.parent; up >= 0; up = main->elements[up].parent)
            logoInTopBar = logoInTopBar || main->elements[up].Get(L"name") == L"top_bar";
    }
    EXPECT_EQ(2, logos);
    EXPECT_TRUE(logoInTopBar);

    // The runtime prompts look up a close button the skin does not have.
    for (const wchar_t* id : {L"XML_VCREDIST_UPDATE_MSG_BOX", L"XML_VCREDIST_UPDATE_CONFIRM_BOX"}) {
        for (const Element& element : Skin::Get().LayoutOf(id)->elements)
            EXPECT_NE(L"btnClose", element.Get(L"name")) << Narrow(id);
    }
}

// What the player must not see before a flow chooses it: the action
// buttons, the panels, the dimming layer and the hidden panel parts.
TEST_F(SkinPackage, ControlsStartHiddenWhereTheWindowsExpectIt) {
    struct Row {
        const wchar_t* layout;
        const wchar_t* nameOrTag;
    };
    const Row rows[] = {
        {L"XML_LAUNCHER", L"btn_download"},
        {L"XML_LAUNCHER", L"btn_stopdownload"},
        {L"XML_LAUNCHER", L"btn_continuedownload"},
        {L"XML_LAUNCHER", L"btn_updategame"},
        {L"XML_LAUNCHER", L"btn_stopupdate"},
        {L"XML_LAUNCHER", L"btn_startgame"},
        {L"XML_LAUNCHER", L"btn_cannotdown"},
        {L"XML_LAUNCHER", L"plugin_wnd"},
        {L"XML_LAUNCHER", L"AnnLayout"},
        {L"XML_LAUNCHER", L"ToolbarLayout"},
        {L"XML_ANN", L"left_btn"},
        {L"XML_ANN", L"right_btn"},
        {L"XML_ANN", L"page_indicator_layout"},
        {L"XML_ANN", L"ann_text_layout"},
        {L"XML_ANN", L"ann_text_left_btn"},
        {L"XML_ANN", L"ann_text_right_btn"},
        {L"XML_TOOLBAR", L"toolbar"},
    };
    const auto styles = Skin::Get().Styles();
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.layout) + " " + Narrow(row.nameOrTag));
        const Layout* layout = Skin::Get().LayoutOf(row.layout);
        ASSERT_NE(nullptr, layout);
        int matches = 0;
        for (const Element& element : layout->elements) {
            // A row matches an element by its name or by its exact, case-sensitive tag. An element
            // matching both ways still counts once, because of the single increment below.
            if (element.Get(L"name") != row.nameOrTag && element.tag != row.nameOrTag)
                continue;
            ++matches;
            // Visibility may come from the element or from its Style; "False" counts as hidden,
            // while a missing value gives an empty string and fails.
            EXPECT_EQ(L"false", Lower(Effective(element, L"visible", styles)));
        }
        // Exactly one match: none would leave the check vacuous, and several would leave the
        // window's choice unclear.
        EXPECT_EQ(1, matches);
    }
}

// Styles and fonts the code applies by name, and every style or font a
// layout names, are defined by the style file.
TEST_F(SkinPackage, StylesAndFontsNamedByTheWindowsAreDefined) {
    const auto styles = Skin::Get().Styles();
    const wchar_t* const named[] = {
        L"AnnList_Btn_Page_Indicator",
        L"ANN_Text_Caption_Name",
        L"ann_text_style",
        L"Menu_ToolBar_Color",
        L"Menu_ToolBar_Menu_Link",
        L"Menu_ToolBar_Menu_QR",
        L"Menu_ToolBar_Menu_Icon",
        L"Menu_ToolBar_Menu_Label",
        L"TrayWnd_Menu_Color",
        L"MsgBox_Background",
        L"MsgBox_Forground",
        L"MsgBox_Title_Background",
        L"MsgBox_Logo",
        L"MsgBox_Title_Text",
        L"MsgBox_Content_Title",
        L"MsgBox_Operator_Border",
        L"MsgBox_Operator_Button_Cancel",
        L"MsgBox_Operator_Button_Ok",
        L"UpdateMsgBox_Background",
        L"UpdateMsgBox_Forground",
        L"UpdateMsgBox_Title_Background",
        L"UpdateMsgBox_Logo",
        L"UpdateMsgBox_Title_Text",
        L"UpdateMsgBox_Content_Text",
        L"UpdateMsgBox_Content_Update",
        L"UpdateMsgBox_Operator_Border",
        L"UpdateMsgBox_Operator_Button_Cancel",
        L"UpdateMsgBox_Operator_Button_Ok",
    };
    // styles is a map, so the count is 0 or 1 and this checks only that a style of that name
    // exists.
    for (const wchar_t* name : named)
        EXPECT_EQ(1u, styles.count(name)) << Narrow(name);

    std::set<std::wstring> fonts;
    // Font elements are found by lower-cased tag and are keyed by their id attribute text, so "14"
    // and "014" would be different fonts here.
    for (const Element& element : Skin::Get().LayoutOf(L"XML_STYLE")->elements) {
        if (Lower(element.tag) == L"font")
            fonts.insert(element.Get(L"id"));
    }
    // Fonts the panels set from code: captions, menu links and menu texts.
    for (const wchar_t* id : {L"14", L"16"})
        EXPECT_EQ(1u, fonts.count(id)) << Narrow(id);
    for (const auto& style : styles) {
        for (const auto& pair : SplitAttributeList(style.second)) {
            // Only pairs named font are checked; their values must be ids of fonts defined in the
            // style file.
            if (pair.first == L"font") {
                EXPECT_EQ(1u, fonts.count(pair.second)) << Narrow(style.first);
            }
        }
    }
    for (const LayoutRow& row : kLayouts) {
        for (const Element& element : Skin::Get().LayoutOf(row.id)->elements) {
            const std::wstring style = element.Get(L"style");
            if (!style.empty()) {
                EXPECT_EQ(1u, styles.count(style)) << Narrow(row.id) << " style " << Narrow(style);
            }
            const std::wstring font = element.Get(L"font");
            // Font elements themselves are skipped, since their attributes define a font rather
            // than refer to one.
            if (!font.empty() && Lower(element.tag) != L"font") {
                EXPECT_EQ(1u, fonts.count(font)) << Narrow(row.id) << " font " << Narrow(font);
            }
        }
    }
}

} // namespace
