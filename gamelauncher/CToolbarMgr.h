#pragma once

#include "JsonMessages.h"

#include <cstdint>
#include <vector>

// The side toolbar's entries of the news answer, process-wide. The news
// thread writes them once before it posts WM_LAUNCHER_TOOLBAR_READY; the
// toolbar reads them on the UI thread after that message, so no lock.
class CToolbarMgr {
public:
    static CToolbarMgr* GetInstance();

    void SetToolbarList(const std::vector<ToolbarItemInfo>& items) { toolbarList_ = items; }
    const std::vector<ToolbarItemInfo>& GetToolbarList() const { return toolbarList_; }
    // Milliseconds since 1970: the base of the toolbar's "cost".
    void SetStartTime(int64_t startTime) { startTime_ = startTime; }
    int64_t GetStartTime() const { return startTime_; }

private:
    std::vector<ToolbarItemInfo> toolbarList_;
    int64_t startTime_ = 0;
};
