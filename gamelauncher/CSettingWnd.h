#pragma once

#include "WindowImplBase.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace SkinUI {
class CButtonUI;
class CCheckBoxUI;
class CControlUI;
class CEditUI;
class CLabelUI;
class CListUI;
class COptionUI;
} // namespace SkinUI

// The modal settings dialog: the four SETTING values of default.conf, the
// game folder and versions, the log folders, and the version-check and
// repair requests the main window carries out once the dialog has closed.
// The creator runs it with ShowModal, reads NeedHandleConfig and the two
// request flags, and deletes it.
class CSettingWnd : public SkinUI::WindowImplBase {
public:
    CSettingWnd();

    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    ~CSettingWnd() override;
    void InitWindow() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    virtual void OnSpeedLimitKillFocus(SkinUI::tagTNotifyUI& msg);

    const SkinUI::TNotifyMap* GetMessageMap() const override;

    // Before the native window exists. Empty links get the built-in pages.
    void SetInitData(std::wstring launcherVersion, std::wstring latestGameVersion, bool updatesAllowed,
                     std::wstring userAgreementUrl, std::wstring privacyUrl, int64_t startTime);
    // After the modal loop: true when OK saved the settings.
    bool NeedHandleConfig();
    // Writes (or deletes) the autostart value under both Run keys.
    static void SetAutoRun(bool enable);
    // A speed text as the edit keeps it: its leading decimal number, 0 when
    // it has none, clamped to 100..10240 KB/s.
    static int ClampSpeedLimit(const std::wstring& text);

    void InitData();
    void OnOkBtn();
    void OpenGameInstallPath();
    void OpenLauncherLogPath();
    void OpenGameLogPath();
    void OnSelGeneral(SkinUI::tagTNotifyUI& msg);
    void OnSelResource(SkinUI::tagTNotifyUI& msg);
    void OnSelVersion(SkinUI::tagTNotifyUI& msg);
    void OnScroll(SkinUI::tagTNotifyUI& msg);

    static const SkinUI::TNotifyMap kNotifyMap;

    // Controls found by name in InitWindow; owned by the paint manager.
    SkinUI::CButtonUI* btnClose = nullptr;
    SkinUI::CButtonUI* btnCancel = nullptr;
    SkinUI::CButtonUI* btnOk = nullptr;
    SkinUI::CListUI* liSetting = nullptr;
    SkinUI::CControlUI* elGeneral = nullptr;
    SkinUI::CControlUI* elResource = nullptr;
    SkinUI::CControlUI* elVersion = nullptr;
    SkinUI::COptionUI* selGeneral = nullptr;
    SkinUI::COptionUI* selResource = nullptr;
    SkinUI::COptionUI* selVersion = nullptr;
    SkinUI::CCheckBoxUI* cbAutoStart = nullptr;
    SkinUI::CCheckBoxUI* showAfterGame = nullptr;
    SkinUI::CCheckBoxUI* cbMinimizeSys = nullptr;
    SkinUI::CCheckBoxUI* cbQuitLauncher = nullptr;
    SkinUI::CCheckBoxUI* cbSpeedNon = nullptr;
    SkinUI::CCheckBoxUI* cbSpeedVal = nullptr;
    SkinUI::CEditUI* edSpeedVal = nullptr;
    SkinUI::CLabelUI* lbGameFolder = nullptr;
    SkinUI::CLabelUI* launcher_version = nullptr;
    SkinUI::CLabelUI* game_version = nullptr;

    std::wstring m_strLauncherVersion;
    std::wstring m_strLatestGameVersion;

    SkinUI::CButtonUI* btnFindLocalGame = nullptr;
    SkinUI::CButtonUI* btnRepairGame = nullptr;
    SkinUI::CButtonUI* btnUpgradeGame = nullptr;
    SkinUI::CButtonUI* btnOpenLogDir = nullptr;
    SkinUI::CButtonUI* btnOpenGameLogDir = nullptr;
    SkinUI::CButtonUI* btnUserAgreement = nullptr;
    SkinUI::CButtonUI* btnPrivacyTerms = nullptr;

    bool m_bOkPressed = false;
    bool m_bUpdatesAllowed = false;
    bool m_bVersionCheckRequested = false;
    bool m_bRepairRequested = false;

    std::wstring m_strUserAgreementUrl;
    std::wstring m_strPrivacyUrl;
    std::wstring m_strGameLogDir;

    int64_t m_llStartTime = 0;

private:
    // The event of a button with its "cost" and any further extensions.
    void ReportClick(const wchar_t* eventId, const char* extraKey = nullptr,
                     const std::string& extraValue = std::string());
    static void OpenFolder(const std::wstring& folder);

    // Set while OnScroll selects the section option of the scroll position.
    bool m_bScrolling = false;
};
