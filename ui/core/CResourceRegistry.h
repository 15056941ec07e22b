#pragma once

#include "CStringPtrTable.h"
#include "CWideString.h"
#include "CXmlDocument.h"

#include <mutex>
#include <string>

namespace SkinUI {

// The skin's catalogue: image and layout ids from res.xml, and the language
// texts that controls show in place of the ids written in layouts.
// GetText may be called from any thread; the rest belongs to the UI thread.
class CResourceRegistry {
public:
    // How deep groups of res.xml may nest; deeper groups are skipped with a
    // log line, since each level takes a frame of the walk.
    static constexpr int kMaxGroupDepth = 64;

    static CResourceRegistry& GetInstance();

    CResourceRegistry();
    CResourceRegistry(const CResourceRegistry&) = delete;
    CResourceRegistry& operator=(const CResourceRegistry&) = delete;
    ~CResourceRegistry();

    // name: a resource id of the resource module, XML text starting with
    // "<", or a skin file name.
    bool LoadResource(const wchar_t* name, const wchar_t* type = nullptr);
    bool LoadResourceList(const CXmlNode& node);
    const wchar_t* GetImagePath(const wchar_t* id);
    const wchar_t* GetXmlPath(const wchar_t* id);

    // A null path or a resource id leaves both outputs untouched and counts as read.
    bool LoadFileData(const wchar_t* path, DWORD* size, BYTE** buffer);
    bool LoadLanguage(const char* utf8Json);
    // The id itself when it has no text.
    CWideString GetText(const wchar_t* id, int kind = 0);
    void ResetResourceMap();

    static CWideString Utf8ToWide(const std::string& utf8);

private:
    // Parses res.xml from a resource of the resource module.
    bool LoadResourceDocument(const wchar_t* id, const wchar_t* type);
    // depth: the groups entered to reach node; tooDeep turns
    // true when a group below had to be skipped.
    void LoadResourceGroup(const CXmlNode& node, int depth, bool& tooDeep);
    static void DeleteValues(CStringPtrTable& table);
    static bool RegisterPath(CStringPtrTable& table, const wchar_t* id, const wchar_t* path);
    void StoreText(const CWideString& id, const CWideString& text);

    CStringPtrTable texts_;
    CStringPtrTable images_;
    CStringPtrTable layouts_;
    CXmlDocument resourceDocument_;
    std::mutex mutex_;
};

} // namespace SkinUI
