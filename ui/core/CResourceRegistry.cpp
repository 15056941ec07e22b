/*
 * Fills three string tables from res.xml and from a language JSON. LoadResource parses the list
 * from a module resource, inline XML or a file, then LoadResourceGroup walks it recursively and
 * files leaf Image and Xml elements by id into images_ and layouts_. LoadLanguage fills texts_
 * from a JSON object, and GetText reads it under the mutex, falling back to the id. The tables
 * hold heap CWideString values that the registry owns: ResetResourceMap frees them and empties the
 * tables, and the destructor runs it.
 */
#include "CResourceRegistry.h"

#include "CLogger.h"
#include "CPaintManagerUI.h"
#include "JsonText.h"
#include "TextUtils.h"

#include <cwchar>

namespace SkinUI {

namespace {

// Looks an attribute up by name, ignoring case; null when the element lacks it.
const wchar_t* FindAttribute(const CXmlNode& node, const wchar_t* name) {
    int count = node.GetAttributeCount();
    for (int i = 0; i < count; ++i) {
        // When several attributes match, the first one wins.
        if (_wcsicmp(node.GetAttributeName(i), name) == 0)
            return node.GetAttributeValue(i);
    }
    return nullptr;
}

} // namespace

CResourceRegistry& CResourceRegistry::GetInstance() {
    // A function-local static; when it is destroyed at exit, its destructor frees the stored
    // strings.
    static CResourceRegistry registry;
    return registry;
}

CResourceRegistry::CResourceRegistry() = default;

CResourceRegistry::~CResourceRegistry() {
    ResetResourceMap();
}

CWideString CResourceRegistry::Utf8ToWide(const std::string& utf8) {
    return CWideString(::Utf8ToWide(utf8).c_str());
}

void CResourceRegistry::DeleteValues(CStringPtrTable& table) {
    // Every key is stored once with a value that is never null.
    for (int i = 0; i < table.GetCount(); ++i)
        delete static_cast<CWideString*>(table.Find(table.GetKeyAt(i), false));
}

void CResourceRegistry::ResetResourceMap() {
    // Freeing and emptying happen under the lock GetText takes, so a reader never sees a freed
    // string.
    std::lock_guard<std::mutex> lock(mutex_);
    DeleteValues(texts_);
    DeleteValues(images_);
    DeleteValues(layouts_);
    texts_.Resize(CStringPtrTable::kDefaultBuckets);
    images_.RemoveAll();
    layouts_.RemoveAll();
}

bool CResourceRegistry::RegisterPath(CStringPtrTable& table, const wchar_t* id, const wchar_t* path) {
    // The table keeps only the pointer, so the path is copied to the heap and deleted again when
    // the insert is rejected.
    CWideString* stored = new CWideString(path);
    // The first entry of an id wins.
    if (!table.Insert(id, stored)) {
        delete stored;
        return false;
    }
    return true;
}

bool CResourceRegistry::LoadResource(const wchar_t* name, const wchar_t* type) {
    if (name == nullptr)
        return false;
    bool loaded = false;
    // An integer id selects a module resource, a leading '<' inline XML, and anything else a file,
    // the only case logged on failure.
    if (IS_INTRESOURCE(name)) {
        loaded = LoadResourceDocument(name, type);
    } else if (name[0] == L'<') {
        loaded = resourceDocument_.LoadFromString(name);
    } else {
        loaded = resourceDocument_.LoadFromFile(name);
        if (!loaded)
            LOG_INFO(FormatWide(L"Cannot load the resource list %s: %s (%s)", name,
                                resourceDocument_.GetErrorText(), resourceDocument_.GetErrorContext()));
    }
    if (!loaded)
        return false;
    // Tables are not reset first, so ids already registered by an earlier load keep their paths.
    return LoadResourceList(resourceDocument_.GetRoot());
}

bool CResourceRegistry::LoadResourceDocument(const wchar_t* id, const wchar_t* type) {
    HINSTANCE module = CPaintManagerUI::GetResourceDll();
    HRSRC resource = ::FindResourceW(module, id, type);
    if (resource == nullptr)
        return false;
    HGLOBAL handle = ::LoadResource(module, resource);
    const BYTE* bytes = handle != nullptr ? static_cast<const BYTE*>(::LockResource(handle)) : nullptr;
    if (bytes == nullptr)
        return false;
    // The length comes from SizeofResource and the bytes are parsed as UTF-8.
    return resourceDocument_.LoadFromMemory(bytes, ::SizeofResource(module, resource),
                                            CXmlDocument::kEncodingUtf8);
}

bool CResourceRegistry::LoadResourceList(const CXmlNode& node) {
    if (!node.IsValid())
        return false;
    bool tooDeep = false;
    // tooDeep gathers every skip of the walk, so only one log line is written.
    LoadResourceGroup(node, 0, tooDeep);
    if (tooDeep)
        LOG_INFO(
            FormatWide(L"Resource list %s: groups nested deeper than %d levels skipped with their entries",
                       node.GetName(), kMaxGroupDepth));
    // True for any valid root, even when nothing was registered or groups were skipped.
    return true;
}

void CResourceRegistry::LoadResourceGroup(const CXmlNode& node, int depth, bool& tooDeep) {
    for (CXmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        // An element with children is a group, whatever its name.
        if (child.HasChildren()) {
            // The root's children are at depth 0; a group met at depth 64 is skipped with
            // everything inside it.
            if (depth >= kMaxGroupDepth)
                tooDeep = true;
            else
                LoadResourceGroup(child, depth + 1, tooDeep);
            continue;
        }
        const wchar_t* element = child.GetName();
        CStringPtrTable* table = nullptr;
        // Names match regardless of case; other leaf elements are ignored.
        if (_wcsicmp(element, L"Image") == 0)
            table = &images_;
        else if (_wcsicmp(element, L"Xml") == 0)
            table = &layouts_;
        if (table == nullptr)
            continue;
        const wchar_t* id = FindAttribute(child, L"id");
        const wchar_t* path = FindAttribute(child, L"path");
        // An entry lacking its id or path is skipped without a log line.
        if (id != nullptr && path != nullptr)
            RegisterPath(*table, id, path);
    }
}

const wchar_t* CResourceRegistry::GetImagePath(const wchar_t* id) {
    // Lookups take no lock.
    CWideString* path = static_cast<CWideString*>(images_.Find(id));
    return path != nullptr ? path->GetData() : nullptr;
}

const wchar_t* CResourceRegistry::GetXmlPath(const wchar_t* id) {
    CWideString* path = static_cast<CWideString*>(layouts_.Find(id));
    return path != nullptr ? path->GetData() : nullptr;
}

bool CResourceRegistry::LoadFileData(const wchar_t* path, DWORD* size, BYTE** buffer) {
    // The start-up code tells a missing language file by the untouched buffer.
    if (path == nullptr || IS_INTRESOURCE(path))
        return true;
    // Reading is handed to a temporary CXmlDocument.
    CXmlDocument reader;
    return reader.LoadFileData(path, size, buffer);
}

void CResourceRegistry::StoreText(const CWideString& id, const CWideString& text) {
    CWideString* stored = static_cast<CWideString*>(texts_.Find(id.GetData()));
    if (stored != nullptr) {
        *stored = text;
        return;
    }
    stored = new CWideString(text);
    if (!texts_.Insert(id.GetData(), stored))
        delete stored;
}

bool CResourceRegistry::LoadLanguage(const char* utf8Json) {
    Json::Value root;
    // Null, malformed or non-object JSON also returns true and leaves the stored texts unchanged.
    if (utf8Json == nullptr || !ParseJsonStrict(utf8Json, root) || !root.isObject())
        return true;
    for (Json::Value::const_iterator member = root.begin(); member != root.end(); ++member) {
        std::string name = member.name();
        if (name.empty())
            continue;
        CWideString id = Utf8ToWide(name);
        if (id.IsEmpty())
            continue;
        // Non-string or empty values store the id as the text: {"Ok": 5} stores "Ok" for the id
        // "Ok".
        CWideString text = member->isString() ? Utf8ToWide(member->asString()) : CWideString();
        if (text.IsEmpty())
            text = id;
        // Readers may be looking texts up on other threads meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        StoreText(id, text);
    }
    return true;
}

CWideString CResourceRegistry::GetText(const wchar_t* id, int kind) {
    (void)kind;
    if (id == nullptr)
        return CWideString();
    std::lock_guard<std::mutex> lock(mutex_);
    const CWideString* text = static_cast<const CWideString*>(texts_.Find(id));
    // A stored empty text is treated as missing and gives a copy of the id.
    if (text != nullptr && !text->IsEmpty())
        return *text;
    return CWideString(id);
}

} // namespace SkinUI
