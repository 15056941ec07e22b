/*
 * Returns the single process-wide toolbar holder kept by the launcher's statics.
 */
#include "CToolbarMgr.h"

#include "LauncherStatics.h"

CToolbarMgr* CToolbarMgr::GetInstance() {
    return g_toolbarMgrHolder.Get();
}
