#include "CPaintManagerUI.h"

#include "CLogger.h"
#include "TextUtils.h"

#include <string>

namespace SkinUI {

namespace {

// The zip name that marks a skin zip held in memory.
constexpr const wchar_t* kMemoryZipName = L"membuffer";

} // namespace

HINSTANCE CPaintManagerUI::instance_ = nullptr;
HINSTANCE CPaintManagerUI::resourceModule_ = nullptr;
CWideString CPaintManagerUI::resourcePath_;
CWideString CPaintManagerUI::resourceZip_;
CWideString CPaintManagerUI::resourceZipPassword_;
HZIP CPaintManagerUI::resourceZipHandle_ = nullptr;
bool CPaintManagerUI::cachedResourceZip_ = true;

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
    instance_ = instance;
}

HINSTANCE CPaintManagerUI::GetInstance() {
    return instance_;
}

HINSTANCE CPaintManagerUI::GetResourceDll() {
    return resourceModule_ != nullptr ? resourceModule_ : instance_;
}

void CPaintManagerUI::SetResourcePath(const wchar_t* path) {
    resourcePath_ = path;
    if (resourcePath_.IsEmpty())
        return;
    wchar_t last = resourcePath_.GetAt(resourcePath_.GetLength() - 1);
    if (last != L'\\' && last != L'/')
        resourcePath_ += L'\\';
}

const wchar_t* CPaintManagerUI::GetResourcePath() {
    return resourcePath_.GetData();
}

void CPaintManagerUI::SetResourceZip(const void* buffer, unsigned int size, const wchar_t* password) {
    // The skin zip in memory is set once per process.
    if (resourceZip_ == kMemoryZipName)
        return;
    if (cachedResourceZip_ && resourceZipHandle_ != nullptr) {
        ZipClose(resourceZipHandle_);
        resourceZipHandle_ = nullptr;
    }
    resourceZip_ = kMemoryZipName;
    cachedResourceZip_ = true;
    resourceZipPassword_ = password;

    std::string ansiPassword;
    if (password != nullptr && password[0] != L'\0')
        ansiPassword = WideToAnsi(password);
    resourceZipHandle_ = ZipOpenMemory(buffer, size, ansiPassword.empty() ? nullptr : ansiPassword.c_str());
    if (resourceZipHandle_ == nullptr)
        LOG_INFO(L"The skin zip in memory cannot be read; skin files will not be found");
}

const wchar_t* CPaintManagerUI::GetResourceZip() {
    return resourceZip_.GetData();
}

const wchar_t* CPaintManagerUI::GetResourceZipPassword() {
    return resourceZipPassword_.GetData();
}

HZIP CPaintManagerUI::GetResourceZipHandle() {
    return resourceZipHandle_;
}

bool CPaintManagerUI::IsCachedResourceZip() {
    return cachedResourceZip_;
}

} // namespace SkinUI
