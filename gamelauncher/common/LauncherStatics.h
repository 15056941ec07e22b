#pragma once

#include "GameIdentity.h"
#include "SingletonHolder.h"

#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

class CAnnInfoMgr;
class CCountData;
class CGameCilentRuntime;
class CToolbarMgr;
class CGameVerOperator;
class CCloudConfiguration;

// The process-wide objects behind each class's GetInstance.
extern SingletonHolder<CAnnInfoMgr> g_annInfoMgrHolder;
extern SingletonHolder<CCountData> g_countDataHolder;
extern SingletonHolder<CGameCilentRuntime> g_gameCilentRuntimeHolder;
extern SingletonHolder<CToolbarMgr> g_toolbarMgrHolder;
extern SingletonHolder<CGameVerOperator> g_gameVerOperatorHolder;
extern SingletonHolder<CCloudConfiguration> g_cloudConfigurationHolder;

// Registry value that holds the media click id: the game id + "_ClickId".
extern const std::wstring g_clickIdValueName;
// Where the VC-runtime cloud configuration lives on the content network.
extern const std::string g_vcRedistConfigUrl;
// Telemetry collector base addresses, in the order they are tried; filled by
// the reporter when it starts.
extern std::vector<std::wstring> g_collectorList;
// Guards every statement on the telemetry reporter's offline store.
extern std::mutex g_countDataStoreMutex;
// Stands in for the ad information when there is none.
extern const Json::Value g_nullJsonValue;
