/*
 * Loads the UI skin and language text. InitResource sets resource type 4. That case finds the
 * ZIPRES resource, gives its locked bytes to the paint manager and registers res.xml. If the
 * resource is missing or empty, nothing is registered. GetCurrLanguageValue reads the skin's
 * "zh_CN" file, and LanguageText looks up single texts in the loaded language.
 */
#include "LauncherResources.h"

#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"

#include <windows.h>

void InitResource() {
    SkinUI::CPaintManagerUI::SetResourceType(4);
    LAUNCHER_LOG("InitResource", L"InitResource RELEASE SKINUI_ZIPRESOURCE");
    switch (SkinUI::CPaintManagerUI::GetResourceType()) {
    case 1:
        SkinUI::CPaintManagerUI::SetResourcePath(
            (std::wstring(SkinUI::CPaintManagerUI::GetInstancePath().GetData()) + L"skin\\").c_str());
        SkinUI::CResourceRegistry::GetInstance().LoadResource(L"res.xml");
        break;
    case 4: {
        HINSTANCE module = SkinUI::CPaintManagerUI::GetResourceDll();
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_SKIN_ZIP), L"ZIPRES");
        if (found == nullptr)
            break;
        HGLOBAL loaded = LoadResource(module, found);
        DWORD size = SizeofResource(module, found);
        if (loaded != nullptr && size != 0) {
            // Locked resource data stays valid while the module is loaded, so the framework may
            // keep this pointer after FreeResource.
            SkinUI::CPaintManagerUI::SetResourceZip(LockResource(loaded), size, nullptr);
            SkinUI::CResourceRegistry::GetInstance().LoadResource(L"res.xml");
        }
        FreeResource(loaded);
        break;
    }
    default:
        break;
    }
}

std::string GetCurrLanguageValue() {
    SkinUI::CResourceRegistry& registry = SkinUI::CResourceRegistry::GetInstance();
    DWORD size = 0;
    BYTE* data = nullptr;
    const wchar_t* path = registry.GetXmlPath(L"zh_CN");
    if (path != nullptr && registry.LoadFileData(path, &size, &data) && data != nullptr) {
        std::string text(reinterpret_cast<const char*>(data), size);
        // The buffer from LoadFileData is the caller's to free once it has been copied.
        delete[] data;
        // Cuts the text at its first NUL, so a terminator carried in the file data does not end up
        // inside the string.
        text.resize(std::char_traits<char>::length(text.c_str()));
        LAUNCHER_LOG("GetCurrLanguageValue", L"获取中文语言成功");
        return text;
    }
    LAUNCHER_LOG("GetCurrLanguageValue", L"获取中文语言失败");
    return std::string();
}

std::wstring LanguageText(const wchar_t* id) {
    return SkinUI::CResourceRegistry::GetInstance().GetText(id).GetData();
}
