#pragma once

#include "JsonMessages.h"

#include <cstdint>
#include <vector>

// The announcement panel's content of the news answer, process-wide. The
// news thread writes it once before it posts WM_LAUNCHER_ANN_INFO_READY; the
// panel reads it on the UI thread after that message, so no lock.
class CAnnInfoMgr {
public:
    static CAnnInfoMgr* GetInstance();

    void SetBannerList(const std::vector<BannerInfo>& banners) { bannerList_ = banners; }
    const std::vector<BannerInfo>& GetBannerList() const { return bannerList_; }
    void SetNewsTypeList(const std::vector<NewsTypeInfo>& types) { newsTypeList_ = types; }
    const std::vector<NewsTypeInfo>& GetNewsTypeList() const { return newsTypeList_; }
    void SetMoreNews(const MoreNewsInfo& moreNews) { moreNews_ = moreNews; }
    const MoreNewsInfo& GetMoreNews() const { return moreNews_; }
    // Milliseconds since 1970: the base of the panel's "cost".
    void SetStartTime(int64_t startTime) { startTime_ = startTime; }
    int64_t GetStartTime() const { return startTime_; }

private:
    std::vector<BannerInfo> bannerList_;
    std::vector<NewsTypeInfo> newsTypeList_;
    MoreNewsInfo moreNews_;
    int64_t startTime_ = 0;
};
