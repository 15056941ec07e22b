/*
 * Returns the one manager kept by g_annInfoMgrHolder.
 */
#include "CAnnInfoMgr.h"

#include "LauncherStatics.h"

CAnnInfoMgr* CAnnInfoMgr::GetInstance() {
    return g_annInfoMgrHolder.Get();
}
