#pragma once

#include "CContainerUI.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace SkinUI {
class CBannerLayoutUI;
class CControlUI;
class CTabLayoutUI;
class WindowImplBase;
struct tagTNotifyUI;
} // namespace SkinUI

// The home page's news panel: the banner strip with its page dots and
// carousel, and the announcement box with its category tabs. A control in
// the main window's layout: the main window hands it its notifications,
// messages and mouse moves, and owns its carousel timer.
class CAnnWnd : public SkinUI::CContainerUI {
public:
    explicit CAnnWnd(SkinUI::WindowImplBase* mainWnd);

    void Notify(SkinUI::tagTNotifyUI& msg);
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // The hover pause of the carousel.
    virtual LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    bool RefreshAnnInfo();
    void SelectBanner(int index);
    void SelectBannerBackward(int index);
    void SelectAnnTab(int index, bool selectCaption);
    void StartBannerTimer();
    void StopBannerTimer();

    // The carousel's step: the next banner, the first after the last.
    void ShowNextBanner();
    bool HasBannerStrip() const { return m_pBannerSwitch != nullptr; }
    bool IsBannerTimerOn() const { return m_bBannerTimerOn; }
    int CurrentBanner() const { return m_nCurBanner; }
    int CurrentAnnTab() const { return m_nCurAnnTab; }

private:
    bool BuildBannerStrip();
    bool BuildAnnTabs();
    void ReportBannerShown(int index);
    // "contentType_tab.click" from a caption's click information.
    void ReportTabClick(SkinUI::CControlUI* caption);
    void OnBannerRelease(POINT point);
    bool InsideBannerLayout(POINT point) const;
    int64_t Cost() const;

    SkinUI::WindowImplBase* m_pMainWnd = nullptr;
    SkinUI::CControlUI* m_pBtnLeft = nullptr;
    SkinUI::CControlUI* m_pBtnRight = nullptr;
    SkinUI::CControlUI* m_pBannerLayout = nullptr;
    SkinUI::CBannerLayoutUI* m_pBannerSwitch = nullptr;
    SkinUI::CContainerUI* m_pPageIndicatorLayout = nullptr;
    SkinUI::CControlUI* m_pAnnTextLayout = nullptr;
    SkinUI::CControlUI* m_pAnnTextLeftBtn = nullptr;
    SkinUI::CControlUI* m_pAnnTextRightBtn = nullptr;
    SkinUI::CControlUI* m_pMoreBtn = nullptr;
    SkinUI::CTabLayoutUI* m_pAnnTextSwitch = nullptr;
    SkinUI::CContainerUI* m_pAnnTextCaptionLayout = nullptr;
    int m_nCurBanner = -1;
    int m_nCurAnnTab = -1;
    bool m_bBannerTimerOn = false;
    uint32_t m_nMouseState = 0;
    POINT m_ptPress = {0, 0};
    int64_t m_llStartTime = 0;
    std::vector<std::string> m_vecShownBannerIds;
};
