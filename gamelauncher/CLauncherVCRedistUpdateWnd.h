#pragma once

#include "WindowImplBase.h"

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace SkinUI {
class CButtonUI;
class CTabLayoutUI;
} // namespace SkinUI

// Modal results of the VC-runtime prompt and its confirm window; -1 when
// the window was closed without a button.
enum : int {
    VCREDIST_RESULT_IGNORE = 4113,
    VCREDIST_RESULT_UPGRADE = 4114,
    VCREDIST_RESULT_REFUSE = 4115,
    VCREDIST_RESULT_CONFIRM_UPGRADE = 4116,
};

// What the prompt and the confirm window share: the controls, the scene, the
// modal result and the dialog's message bodies.
class CVCRedistWndBase : public SkinUI::WindowImplBase {
public:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void Notify(SkinUI::tagTNotifyUI& msg) override;
    SkinUI::CControlUI* CreateControl(const wchar_t* tag) override;

    // Owned by the paint manager; null until the layout is attached (the
    // layouts have no btnClose).
    SkinUI::CButtonUI* btnCancel = nullptr;
    SkinUI::CButtonUI* btnUpdate = nullptr;
    SkinUI::CButtonUI* btnClose = nullptr;
    SkinUI::CTabLayoutUI* tabdlg = nullptr;
    int32_t scene = 1;
    int32_t result = -1;
};

// The prompt: ignore, or start the runtime installer.
class CLauncherVCRedistUpdateWnd : public CVCRedistWndBase {
public:
    const wchar_t* GetWindowClassName() const override;
    ~CLauncherVCRedistUpdateWnd() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    const SkinUI::TNotifyMap* GetMessageMap() const override;

    void LauncherVCRedistInstaller();

    static const SkinUI::TNotifyMap kNotifyMap;
};

// The confirm window after an ignore: refuse for good, or start the
// installer after all.
class CLauncherVCRedistUpdateConfirmWnd : public CVCRedistWndBase {
public:
    const wchar_t* GetWindowClassName() const override;
    ~CLauncherVCRedistUpdateConfirmWnd() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    const SkinUI::TNotifyMap* GetMessageMap() const override;

    void LauncherVCRedistInstaller();

    static const SkinUI::TNotifyMap kNotifyMap;
};

// One runtime file of the system folder against the configured version: true
// when it must be updated (missing, no readable version, or older; the
// first differing number decides). localText receives the file's version
// "%d.%d.%d.%d" when it was read and is left alone otherwise.
bool VCRuntimeFileNeedsUpdate(const std::wstring& path, const std::array<int, 4>& required,
                              std::wstring& localText);
// The same over the files in order ("vcruntime140.dll", then
// "vcruntime140_1.dll" of the system folder), stopping at the first file that
// needs an update.
bool VCRuntimeNeedsUpdate(const std::vector<std::wstring>& paths, const std::array<int, 4>& required,
                          std::wstring& localText);
