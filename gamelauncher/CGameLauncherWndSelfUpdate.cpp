// The main window's side of the launcher's self-update: the modal update
// window over the main window, and the launcher's close once the new
// launcher was started or the player cancelled.
#include "CGameLauncherWnd.h"

#include "CControlUI.h"
#include "CCountData.h"
#include "CLauncherUpdateWnd.h"
#include "JsonText.h"
#include "LauncherResources.h"
#include "TextUtils.h"

#include <json/value.h>

#include <memory>

namespace {

// WS_VISIBLE | WS_OVERLAPPEDWINDOW.
constexpr DWORD kUpdateWindowStyle = 0x10CF0000;

} // namespace

void CGameLauncherWnd::ShowLauncherUpdateWnd() {
    // A check that ends again while the window is open offers nothing new.
    if (m_hUpdateWnd != nullptr && IsWindow(m_hUpdateWnd))
        return;
    if (m_hSettingWnd != nullptr && IsWindow(m_hSettingWnd)) {
        m_bCanClose = false;
        ::PostMessageW(m_hSettingWnd, WM_CLOSE, 0, 0);
    }
    if (IsIconic(window_))
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    else
        ::ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);

    std::wstring latest = Utf8ToWide(m_packageInfo.launcher_version);
    std::wstring versionText = FormatWide(LanguageText(L"LUANCHER_UPDATE_VERSION").c_str(),
                                          m_strLauncherVersion.c_str(), latest.c_str());
    Json::Value extensions(Json::objectValue);
    extensions["launcher_version"] = WideToUtf8(m_strLauncherVersion);
    extensions["update_version"] = m_packageInfo.launcher_version;
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_update.update_pop.show", L"launcher_update",
                                               WriteJsonCompact(extensions));

    m_pPluginWnd->SetVisible(true);
    LauncherPackage package{m_packageInfo.launcher_urls, m_packageInfo.launcher_md5,
                            m_packageInfo.launcher_size};
    auto update = std::make_unique<CLauncherUpdateWnd>(versionText, package, m_llStartTime);
    m_hUpdateWnd = update->Create(window_, L"启动器更新", kUpdateWindowStyle, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    bool closeLauncher = false;
    if (m_hUpdateWnd != nullptr) {
        update->ShowModal();
        closeLauncher = update->ShouldCloseLauncher();
    }
    m_bCanClose = true;
    // The launcher closes after the window: the wait for its download is
    // the close's first and lies within the close's one bound.
    if (m_bClosing || closeLauncher) {
        BeginCloseBound();
        update->StopDownload(CloseTimeLeftMs());
    }
    update.reset();
    m_hUpdateWnd = nullptr;
    m_pPluginWnd->SetVisible(false);
    if (m_bClosing || closeLauncher)
        Close(1);
}
