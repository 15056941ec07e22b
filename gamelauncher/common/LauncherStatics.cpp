#include "LauncherStatics.h"

#include "ServiceHosts.h"
#include "TextUtils.h"

// Defined in one place so that they are built in this order and destroyed in
// the reverse one; the holders are constant-initialised, so a GetInstance
// from another file's static initialisation finds them ready.
SingletonHolder<CAnnInfoMgr> g_annInfoMgrHolder;
SingletonHolder<CCountData> g_countDataHolder;
const std::wstring g_clickIdValueName = std::wstring(kGameId) + L"_ClickId";
const std::string g_vcRedistConfigUrl =
    "https://" + WideToUtf8(CdnHost()) + "/tool/pcgame/vc_redist_config.json";
SingletonHolder<CGameCilentRuntime> g_gameCilentRuntimeHolder;
std::vector<std::wstring> g_collectorList;
std::mutex g_countDataStoreMutex;
SingletonHolder<CToolbarMgr> g_toolbarMgrHolder;
SingletonHolder<CGameVerOperator> g_gameVerOperatorHolder;
SingletonHolder<CCloudConfiguration> g_cloudConfigurationHolder;
const Json::Value g_nullJsonValue;
