#pragma once

#include "CLogger.h"

// A level-2 line under an explicit function name, as the launcher's windows
// report their steps ("CGameLauncherWnd::OnClick").
#define LAUNCHER_LOG(function, message)                                                                      \
    ::CLogger::GetInstance().WriteW(2, __FILE__, __LINE__, (function), (message))
#define LAUNCHER_LOG_A(function, message)                                                                    \
    ::CLogger::GetInstance().Write(2, __FILE__, __LINE__, (function), (message))
