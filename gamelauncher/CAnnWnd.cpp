/*
 * Builds and drives the launcher's announcement panel from what CAnnInfoMgr holds: a banner
 * carousel with page dots and arrows, and a row of news-type captions, each with a tab page of
 * news lines. RefreshAnnInfo runs on WM_LAUNCHER_ANN_INFO_READY and rebuilds both parts from
 * scratch. Notify then turns clicks and bannerselect notices into selection changes, opened links
 * and usage reports. Each clickable control carries its indexes, link and id as JSON in its user
 * data, written by SetClickInfo and read back by ReadClickInfo. Mouse messages tell a banner click
 * from a drag, and the mouse position over the strip stops or restarts the carousel timer.
 */
#include "CAnnWnd.h"

#include "CAnnInfoMgr.h"
#include "CBannerLayoutUI.h"
#include "CCountData.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CLabelUI.h"
#include "CLayoutBuilder.h"
#include "COptionUI.h"
#include "CTabLayoutUI.h"
#include "CVerticalLayoutUI.h"
#include "HomePageNews.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "WindowImplBase.h"

#include <json/value.h>

#include <windowsx.h>

#include <algorithm>

using SkinUI::CControlUI;

namespace {

// Page name for most reports; only the more button reports under kResourcePage.
const wchar_t kSettingPage[] = L"launcher_settingNew";
const wchar_t kResourcePage[] = L"launcher_resourceNew";
constexpr int kBannerPeriodMs = 5000;
// The caption row shrinks to this when its captions do not fit, leaving
// room for the two arrows.
constexpr int kNarrowCaptionWidth = 276;

// Matches a substring of the name, so any control with part anywhere in its name counts; a null
// control never matches.
bool NameContains(CControlUI* control, const wchar_t* part) {
    return control != nullptr && control->GetName().Find(part) >= 0;
}

// The click data that SetClickInfo stores. url is the link, except on a caption, where it holds
// the type's title. On a news line, index is its tab and titleIndex its line within that tab.
struct ClickInfo {
    std::string url;
    std::string id;
    int index = 0;
    int titleIndex = 0;
};

// False for a null control or for user data that ClickInfoFromJson rejects; every caller then
// skips its report.
bool ReadClickInfo(CControlUI* control, ClickInfo& info) {
    return control != nullptr && ClickInfoFromJson(WideToUtf8(control->GetUserData().GetData()), info.url,
                                                   info.id, info.index, info.titleIndex);
}

void SetClickInfo(CControlUI* control, int index, int titleIndex, const std::string& url,
                  const std::string& id) {
    // The JSON is built in UTF-8 and stored as wide text, which is the form ReadClickInfo converts
    // back.
    control->SetUserData(Utf8ToWide(ClickInfoToJson(index, titleIndex, url, id)).c_str());
}

// Sends one usage event, with the extensions written as compact JSON text.
void Report(const wchar_t* event, const wchar_t* page, const Json::Value& extensions) {
    CCountData::GetInstance()->PostLogData_New(true, event, page, WriteJsonCompact(extensions));
}

bool PointIn(const RECT& rect, POINT point) {
    return ::PtInRect(&rect, point) != FALSE;
}

} // namespace

CAnnWnd::CAnnWnd(SkinUI::WindowImplBase* mainWnd) : m_pMainWnd(mainWnd) {}

// Milliseconds since the start time read in RefreshAnnInfo; every report sends this value as cost.
int64_t CAnnWnd::Cost() const {
    return LauncherNowMs() - m_llStartTime;
}

// The results of both builds are ignored: the panel is made visible even when neither part built
// anything.
bool CAnnWnd::RefreshAnnInfo() {
    m_llStartTime = CAnnInfoMgr::GetInstance()->GetStartTime();
    if (m_pMainWnd == nullptr)
        return false;
    BuildBannerStrip();
    BuildAnnTabs();
    SetVisible(true);
    return true;
}

bool CAnnWnd::BuildBannerStrip() {
    SkinUI::CPaintManagerUI* manager = m_pMainWnd->GetPaintManager();
    std::vector<BannerInfo> banners = CAnnInfoMgr::GetInstance()->GetBannerList();
    m_pBannerLayout = manager->FindControl(L"banner_layout");
    CControlUI* middle = manager->FindControl(L"mid_layout");
    if (m_pBannerLayout == nullptr)
        return false;
    // With no banners, the strip is hidden and the middle spacer gets a height of 197 instead of
    // 8.
    if (banners.empty()) {
        m_pBannerLayout->SetVisible(false);
        if (middle != nullptr)
            middle->SetFixedHeight(197);
        return false;
    }
    if (middle != nullptr)
        middle->SetFixedHeight(8);
    m_pBannerSwitch = static_cast<SkinUI::CBannerLayoutUI*>(manager->FindControl(L"banner_switch"));
    m_pBtnLeft = manager->FindControl(L"left_btn");
    m_pBtnRight = manager->FindControl(L"right_btn");
    m_pPageIndicatorLayout =
        static_cast<SkinUI::CContainerUI*>(manager->FindControl(L"page_indicator_layout"));
    // Clearing m_pBannerSwitch turns off every banner action, since each one checks it for null.
    if (m_pBannerSwitch == nullptr || m_pBtnLeft == nullptr || m_pBtnRight == nullptr ||
        m_pPageIndicatorLayout == nullptr) {
        m_pBannerSwitch = nullptr;
        return false;
    }

    // The timer stays off after a rebuild. A click on a banner or a news line, a timer message
    // with a nonzero lParam, or the mouse moving off the pages starts it again.
    StopBannerTimer();
    m_pBannerSwitch->RemoveAll();
    m_pPageIndicatorLayout->RemoveAll();
    // Stays -1 until the first page is added; it then becomes 0, and that page's dot is selected.
    m_nCurBanner = -1;
    int scale = manager->GetDpiScaler()->GetScale();
    int added = 0;
    // At most kMaxShownBanners entries are looked at. An entry with no local image is skipped, and
    // each page keeps its index i in the banner list rather than its page position. For example,
    // if entry 0 has no image, the first page carries index 1, and a click on it reports rank 2.
    size_t count = std::min(banners.size(), kMaxShownBanners);
    for (size_t i = 0; i < count; ++i) {
        const BannerInfo& banner = banners[i];
        std::wstring image = Utf8ToWide(banner.local_path);
        if (image.empty() || !FileExists(image))
            continue;
        SkinUI::CLabelUI* page = new SkinUI::CLabelUI();
        m_pBannerSwitch->Add(page);
        page->SetName(L"banner_item");
        SetClickInfo(page, static_cast<int>(i), 0, banner.href, banner.bannerId);
        // Divides the strip's fixed size by scale/100. With scale 150, a fixed width of 600 gives
        // MulDiv(600, 100, 150) = 400.
        page->SetFixedWidth(::MulDiv(m_pBannerSwitch->GetFixedWidth(), 100, scale));
        page->SetFixedHeight(::MulDiv(m_pBannerSwitch->GetFixedHeight(), 100, scale));
        page->SetBkImage(FormatWide(L"file='%s'", image.c_str()).c_str());
        page->SetAttribute(L"cursor", L"hand");
        page->SetVisible(true);

        SkinUI::COptionUI* dot = new SkinUI::COptionUI();
        m_pPageIndicatorLayout->Add(dot);
        dot->SetName(L"page_indicator");
        dot->SetGroup(L"page_indicator_group");
        dot->SetKeyboardEnabled(false);
        dot->SetFixedWidth(12);
        dot->SetFixedHeight(12);
        // The first dot gets 12 left padding and each later dot gets 4.
        dot->SetPadding(RECT{i == 0 ? 12 : 4, 8, 0, 0});
        dot->SetAttribute(L"style", L"AnnList_Btn_Page_Indicator");
        dot->SetAttribute(L"cursor", L"hand");
        ++added;
        if (m_nCurBanner == -1) {
            m_nCurBanner = 0;
            dot->Select(true);
        }
    }
    // If no page was added, m_nCurBanner is still -1 and item 0 is selected anyway; the strip is
    // then hidden and m_pBannerSwitch is cleared.
    m_pBannerSwitch->SelectItem(m_nCurBanner < 0 ? 0 : m_nCurBanner);
    m_pBannerLayout->SetVisible(added > 0);
    m_pPageIndicatorLayout->SetVisible(added > 0);
    if (added == 0)
        m_pBannerSwitch = nullptr;
    return added > 0;
}

bool CAnnWnd::BuildAnnTabs() {
    SkinUI::CPaintManagerUI* manager = m_pMainWnd->GetPaintManager();
    std::vector<NewsTypeInfo> types = CAnnInfoMgr::GetInstance()->GetNewsTypeList();
    MoreNewsInfo more = CAnnInfoMgr::GetInstance()->GetMoreNews();
    m_pAnnTextLayout = manager->FindControl(L"ann_text_layout");
    m_pAnnTextCaptionLayout =
        static_cast<SkinUI::CContainerUI*>(manager->FindControl(L"ann_text_caption_layout"));
    m_pAnnTextLeftBtn = manager->FindControl(L"ann_text_left_btn");
    m_pAnnTextRightBtn = manager->FindControl(L"ann_text_right_btn");
    m_pMoreBtn = manager->FindControl(L"more_btn");
    m_pAnnTextSwitch = static_cast<SkinUI::CTabLayoutUI*>(manager->FindControl(L"ann_text_switch"));
    // The more button is optional. If any of the other controls is missing, nothing is cleared or
    // rebuilt.
    if (m_pAnnTextLayout == nullptr || m_pAnnTextCaptionLayout == nullptr || m_pAnnTextLeftBtn == nullptr ||
        m_pAnnTextRightBtn == nullptr || m_pAnnTextSwitch == nullptr)
        return false;

    // The caption row gets a zero-size horizontal scroll bar; SelectAnnTab moves it with
    // SetScrollPos.
    m_pAnnTextCaptionLayout->SetAttribute(L"hscrollbarstyle", L"width=\"0\" height=\"0\"");
    m_pAnnTextCaptionLayout->RemoveAll();
    m_pAnnTextSwitch->RemoveAll();
    m_pAnnTextLeftBtn->SetVisible(false);
    m_pAnnTextRightBtn->SetVisible(false);
    // Reset so that the first caption added is selected and reported as a tab click.
    m_nCurAnnTab = -1;
    int totalWidth = 0;
    if (m_pMoreBtn != nullptr)
        SetClickInfo(m_pMoreBtn, 0, 0, more.href, more.id);
    int scale = manager->GetDpiScaler()->GetScale();

    for (size_t k = 0; k < types.size(); ++k) {
        const NewsTypeInfo& type = types[k];
        std::wstring title = Utf8ToWide(type.title);
        SkinUI::COptionUI* caption = new SkinUI::COptionUI();
        m_pAnnTextCaptionLayout->Add(caption);
        caption->SetText(title.c_str());
        caption->SetGroup(L"ann_text_caption_group");
        caption->SetPadding(RECT{0, 13, 0, 0});
        caption->SetName(L"ann_text_caption");
        caption->SetAttribute(L"style", L"ANN_Text_Caption_Name");
        // The caption's link slot holds the type's title, which ReportTabClick sends as type_name.
        SetClickInfo(caption, static_cast<int>(k), 0, type.title, type.title_id);
        caption->SetFixedHeight(14);
        caption->SetFixedWidth(67);
        caption->SetBorderColor(0xFF48453A);
        caption->SetAttribute(L"rightbordersize", L"1");
        caption->SetAttribute(L"align", L"center");
        caption->SetAttribute(L"selectedfont", L"14");
        caption->SetAutoCalcWidth(true);
        caption->SetAttribute(L"font", L"14");
        caption->SetAttribute(L"cursor", L"hand");
        caption->SetAttribute(L"noprefix", L"true");
        // The measured text width, divided by the scale like the banner sizes, becomes the
        // caption's minimum width, and each caption adds it plus 36 to totalWidth. Two captions of
        // 60 and 80 give 60+36+80+36 = 212, which is scaled back up before it is compared with the
        // row's width.
        SIZE text = SkinUI::CDrawEngine::MeasureText(manager->GetPaintDC(), manager, title.c_str(), 14);
        int minWidth = ::MulDiv(text.cx, 100, scale);
        caption->SetMinWidth(minWidth);
        totalWidth += minWidth + 36;

        if (m_nCurAnnTab == -1) {
            m_nCurAnnTab = 0;
            caption->Select(true);
            ReportTabClick(caption);
        }

        SkinUI::CVerticalLayoutUI* page = new SkinUI::CVerticalLayoutUI();
        page->SetManager(manager, m_pAnnTextSwitch, false);
        page->SetAttribute(L"vscrollbar", L"true");
        page->SetAttribute(L"vscrollbarstyle", L"ann_text_style");
        for (size_t j = 0; j < type.details.size(); ++j) {
            const NewsItemInfo& item = type.details[j];
            SkinUI::CLayoutBuilder builder;
            // One XML_ANN_LIST line is built per news item. A line that cannot be built is
            // skipped, while a line missing its button or date label is still added.
            CControlUI* line = builder.Create(L"XML_ANN_LIST", nullptr, nullptr, manager);
            if (line == nullptr)
                continue;
            CControlUI* button = manager->FindSubControlByName(line, L"ann_text_btn");
            CControlUI* date = manager->FindSubControlByName(line, L"ann_time_label");
            std::wstring text = Utf8ToWide(item.text);
            if (button != nullptr) {
                button->SetText(text.c_str());
                button->SetToolTip(text.c_str());
                button->SetAttribute(L"noprefix", L"true");
                // Stores tab index k and line index j; the click report sends them as rank and
                // type_rank.
                SetClickInfo(button, static_cast<int>(k), static_cast<int>(j), item.href, item.new_id);
            }
            if (date != nullptr)
                date->SetText(Utf8ToWide(item.date).c_str());
            page->Add(line);
        }
        m_pAnnTextSwitch->Add(page);
    }

    // If the captions are too wide, the row narrows to kNarrowCaptionWidth with 30 padding on each
    // side and the arrows appear. Otherwise the arrows stay hidden from the reset above.
    if (manager->GetDpiScaler()->Scale(totalWidth) > m_pAnnTextCaptionLayout->GetFixedWidth()) {
        m_pAnnTextCaptionLayout->SetFixedWidth(kNarrowCaptionWidth);
        m_pAnnTextCaptionLayout->SetPadding(RECT{30, 0, 30, 0});
        m_pAnnTextLeftBtn->SetVisible(true);
        m_pAnnTextRightBtn->SetVisible(true);
    }
    // With no news type there are no pages, so the text layout keeps its visibility and false is
    // returned.
    if (m_pAnnTextSwitch->GetCount() == 0)
        return false;
    m_pAnnTextLayout->SetVisible(true);
    m_pAnnTextSwitch->SelectItem(m_nCurAnnTab);
    RequestLayout();
    return true;
}

// Reports only a banner's first showing: ids already in m_vecShownBannerIds are skipped, and a
// rebuild does not clear that list. index is looked up in the banner list, and rank is index plus
// one.
void CAnnWnd::ReportBannerShown(int index) {
    const std::vector<BannerInfo>& banners = CAnnInfoMgr::GetInstance()->GetBannerList();
    if (index < 0 || index >= static_cast<int>(banners.size()))
        return;
    const BannerInfo& banner = banners[index];
    if (std::find(m_vecShownBannerIds.begin(), m_vecShownBannerIds.end(), banner.bannerId) !=
        m_vecShownBannerIds.end())
        return;
    Json::Value extensions(Json::objectValue);
    extensions["rank"] = index + 1;
    extensions["jump_address"] = banner.href;
    extensions["id"] = banner.bannerId;
    extensions["cost"] = static_cast<Json::Int64>(Cost());
    Report(L"launcher_resourceNew.toolbar_banner.show", kSettingPage, extensions);
    m_vecShownBannerIds.push_back(banner.bannerId);
}

void CAnnWnd::SelectBanner(int index) {
    if (m_pBannerSwitch == nullptr)
        return;
    m_pBannerSwitch->SelectItem(index, false);
    ReportBannerShown(index);
}

// Like SelectBanner but passes true to SelectItem. It is used by the left arrow, including the
// wrap from page 0 to the last page, and by a dot before the current one.
void CAnnWnd::SelectBannerBackward(int index) {
    if (m_pBannerSwitch == nullptr)
        return;
    m_pBannerSwitch->SelectItem(index, true);
    ReportBannerShown(index);
}

void CAnnWnd::ShowNextBanner() {
    if (m_pBannerSwitch == nullptr)
        return;
    // Wraps from the last page to 0. SelectBanner does not change m_nCurBanner; Notify sets it
    // when the switch sends bannerselect.
    int next = m_nCurBanner + 1;
    SelectBanner(next >= m_pBannerSwitch->GetCount() ? 0 : next);
}

void CAnnWnd::SelectAnnTab(int index, bool selectCaption) {
    // Does nothing for an out-of-range index or for the current tab.
    if (m_pAnnTextCaptionLayout == nullptr || index < 0 || index >= m_pAnnTextCaptionLayout->GetCount() ||
        index == m_nCurAnnTab)
        return;
    CControlUI* caption = m_pAnnTextCaptionLayout->GetItemAt(index);
    if (selectCaption)
        static_cast<SkinUI::COptionUI*>(caption)->Select(true);

    RECT rect = caption->GetPos();
    int x = rect.left;
    int w = rect.right - rect.left;
    SIZE scroll = m_pAnnTextCaptionLayout->GetScrollPos();
    SIZE range = m_pAnnTextCaptionLayout->GetScrollRange();
    // Keeps the caption inside the first kNarrowCaptionWidth pixels. If it ends within them and
    // starts at or before 36, the row scrolls to the sum of the widths of the captions before it,
    // capped at the range. If it ends beyond them, the scroll grows until its right edge reaches
    // 276: x 250, w 60 and scroll 0 give 250+60+0-276 = 34.
    if (x + w < kNarrowCaptionWidth + 1) {
        if (x <= 36) {
            int before = 0;
            for (int i = 0; i < index; ++i) {
                RECT each = m_pAnnTextCaptionLayout->GetItemAt(i)->GetPos();
                before += each.right - each.left;
            }
            scroll.cx = std::min<LONG>(before, range.cx);
            m_pAnnTextCaptionLayout->SetScrollPos(scroll);
        }
    } else {
        scroll.cx = std::max<LONG>(0, w + x + scroll.cx - kNarrowCaptionWidth);
        m_pAnnTextCaptionLayout->SetScrollPos(scroll);
    }
    m_nCurAnnTab = index;
    if (m_pAnnTextSwitch != nullptr)
        m_pAnnTextSwitch->SelectItem(index);

    ReportTabClick(caption);
}

void CAnnWnd::ReportTabClick(CControlUI* caption) {
    ClickInfo info;
    if (!ReadClickInfo(caption, info))
        return;
    Json::Value extensions(Json::objectValue);
    // rank is the caption's index from 0, while both banner reports add one.
    extensions["rank"] = info.index;
    extensions["type_name"] = info.url;
    extensions["id"] = info.id;
    extensions["cost"] = static_cast<Json::Int64>(Cost());
    Report(L"launcher_resourceNew.contentType_tab.click", kSettingPage, extensions);
}

void CAnnWnd::StartBannerTimer() {
    // m_bBannerTimerOn keeps repeated starts or stops from calling the timer again; with no main
    // window, both functions do nothing.
    if (m_pMainWnd == nullptr || m_bBannerTimerOn)
        return;
    ::SetTimer(m_pMainWnd->GetHWND(), TIMER_BANNER_CAROUSEL, kBannerPeriodMs, nullptr);
    m_bBannerTimerOn = true;
}

void CAnnWnd::StopBannerTimer() {
    if (m_pMainWnd == nullptr || !m_bBannerTimerOn)
        return;
    ::KillTimer(m_pMainWnd->GetHWND(), TIMER_BANNER_CAROUSEL);
    m_bBannerTimerOn = false;
}

void CAnnWnd::Notify(SkinUI::tagTNotifyUI& msg) {
    const char* const kFunction = "CAnnWnd::Notify";
    CControlUI* sender = msg.sender;
    if (sender == nullptr)
        return;
    // Only the switch's own notice counts. wParam is the new page, and the current index, the
    // selected dot and the shown report all follow it.
    if (msg.type == L"bannerselect") {
        if (sender != m_pBannerSwitch)
            return;
        m_nCurBanner = static_cast<int>(msg.wParam);
        if (m_pPageIndicatorLayout != nullptr && m_nCurBanner < m_pPageIndicatorLayout->GetCount())
            static_cast<SkinUI::COptionUI*>(m_pPageIndicatorLayout->GetItemAt(m_nCurBanner))->Select(true);
        ReportBannerShown(m_nCurBanner);
        return;
    }
    if (msg.type != L"click")
        return;

    // The arrows wrap: left from page 0 (or from -1) goes to the last page, and right from the
    // last page goes to 0.
    if (sender == m_pBtnLeft && m_pBannerSwitch != nullptr) {
        int count = m_pBannerSwitch->GetCount();
        SelectBannerBackward(m_nCurBanner <= 0 ? count - 1 : m_nCurBanner - 1);
    } else if (sender == m_pBtnRight && m_pBannerSwitch != nullptr) {
        int next = m_nCurBanner + 1;
        SelectBanner(next >= m_pBannerSwitch->GetCount() ? 0 : next);
    } else if (NameContains(sender, L"page_indicator") && m_pPageIndicatorLayout != nullptr) {
        int index = m_pPageIndicatorLayout->GetItemIndex(sender);
        if (index > m_nCurBanner)
            SelectBanner(index);
        else if (index >= 0 && index < m_nCurBanner)
            SelectBannerBackward(index);
    } else if ((sender == m_pAnnTextLeftBtn || sender == m_pAnnTextRightBtn) &&
               m_pAnnTextCaptionLayout != nullptr) {
        int count = m_pAnnTextCaptionLayout->GetCount();
        if (sender == m_pAnnTextLeftBtn)
            SelectAnnTab(m_nCurAnnTab <= 0 ? count - 1 : m_nCurAnnTab - 1, true);
        else
            SelectAnnTab(m_nCurAnnTab + 1 >= count ? 0 : m_nCurAnnTab + 1, true);
    } else if (NameContains(sender, L"ann_text_caption") && m_pAnnTextCaptionLayout != nullptr) {
        // Passes false, so the clicked caption is not selected again here. The click report below
        // is sent as well as the one in SelectAnnTab.
        SelectAnnTab(m_pAnnTextCaptionLayout->GetItemIndex(sender), false);
        ReportTabClick(sender);
        LAUNCHER_LOG(kFunction, std::wstring(L"点击公告标题: ") + sender->GetUserData().GetData());
    } else if (NameContains(sender, L"ann_text_btn")) {
        // Empty user data means there is no click info, so nothing is opened, reported or logged,
        // and the timer is left as it is.
        if (sender->GetUserData().IsEmpty())
            return;
        ClickInfo info;
        if (ReadClickInfo(sender, info)) {
            OpenNewsLink(info.url);
            CControlUI* parent = sender->GetParent();
            Json::Value extensions(Json::objectValue);
            extensions["rank"] = info.index;
            extensions["content_title"] = WideToUtf8(sender->GetText().GetData());
            extensions["content_address"] = info.url;
            // type_name is the text of the line's parent control, or empty when it has none.
            extensions["type_name"] = parent != nullptr ? WideToUtf8(parent->GetText().GetData()) : "";
            extensions["type_rank"] = info.titleIndex;
            extensions["id"] = info.id;
            extensions["cost"] = static_cast<Json::Int64>(Cost());
            Report(L"launcher_resourceNew.content_title.click", kSettingPage, extensions);
        }
        LAUNCHER_LOG(kFunction, std::wstring(L"点击公告: ") + sender->GetUserData().GetData());
        StartBannerTimer();
    } else if (sender == m_pMoreBtn) {
        if (sender->GetUserData().IsEmpty())
            return;
        ClickInfo info;
        if (ReadClickInfo(sender, info)) {
            OpenNewsLink(info.url);
            Json::Value extensions(Json::objectValue);
            extensions["id"] = info.id;
            extensions["cost"] = static_cast<Json::Int64>(Cost());
            Report(L"launcher_resourceNew.content_more.click", kResourcePage, extensions);
        }
        LAUNCHER_LOG(kFunction, std::wstring(L"点击公告查看更多按钮: ") + sender->GetUserData().GetData());
    }
}

// A hidden strip never counts, so a press over its area cannot become a banner click.
bool CAnnWnd::InsideBannerLayout(POINT point) const {
    return m_pBannerLayout != nullptr && m_pBannerLayout->IsVisible() &&
           PointIn(m_pBannerLayout->GetPos(), point);
}

void CAnnWnd::OnBannerRelease(POINT point) {
    // Looks up the control under the release point, not the press point. Only a banner page that
    // has click info opens its link, and rank is its banner-list index plus one.
    CControlUI* control = m_pMainWnd->GetPaintManager()->FindControlAt(point);
    if (!NameContains(control, L"banner_item") || control->GetUserData().IsEmpty())
        return;
    ClickInfo info;
    if (ReadClickInfo(control, info)) {
        OpenNewsLink(info.url);
        Json::Value extensions(Json::objectValue);
        extensions["rank"] = info.index + 1;
        extensions["jump_address"] = info.url;
        extensions["id"] = info.id;
        extensions["cost"] = static_cast<Json::Int64>(Cost());
        Report(L"launcher_resourceNew.toolbar_banner.click", kSettingPage, extensions);
    }
    LAUNCHER_LOG("CAnnWnd::HandleCustomMessage",
                 std::wstring(L"点击Banner: ") + control->GetUserData().GetData());
    StartBannerTimer();
}

LRESULT CAnnWnd::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    constexpr uint32_t kPressed = 0x10;
    constexpr uint32_t kMoved = 0x80;
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_LBUTTONDOWN:
        // A press inside the strip sets kPressed. A move to any other point still inside the strip
        // sets kMoved, so a drag, such as a press at (10,10) and a move to (12,10), opens nothing
        // when released.
        m_nMouseState = 0;
        m_ptPress = point;
        if (InsideBannerLayout(point))
            m_nMouseState |= kPressed;
        break;
    case WM_MOUSEMOVE:
        if ((m_nMouseState & kPressed) != 0 && (point.x != m_ptPress.x || point.y != m_ptPress.y) &&
            InsideBannerLayout(point))
            m_nMouseState |= kMoved;
        break;
    case WM_LBUTTONUP:
        if ((m_nMouseState & kPressed) != 0 && (m_nMouseState & kMoved) == 0 && m_pMainWnd != nullptr)
            OnBannerRelease(point);
        // Both bits are cleared on every release, whether or not it counted as a click.
        m_nMouseState &= ~(kPressed | kMoved);
        break;
    case WM_MOUSEWHEEL:
        // Wheel coordinates arrive in screen space and are converted first. Only a wheel over the
        // caption row is marked handled.
        if (m_pMainWnd != nullptr && m_pAnnTextCaptionLayout != nullptr) {
            ::ScreenToClient(m_pMainWnd->GetHWND(), &point);
            if (PointIn(m_pAnnTextCaptionLayout->GetPos(), point))
                handled = true;
        }
        break;
    case WM_LAUNCHER_ANN_INFO_READY:
        RefreshAnnInfo();
        handled = true;
        break;
    case WM_LAUNCHER_ANN_BANNER_TIMER:
        // An lParam of 0 stops the carousel; any other value starts it.
        if (lParam == 0)
            StopBannerTimer();
        else
            StartBannerTimer();
        handled = true;
        break;
    default:
        break;
    }
    (void)wParam;
    return 0;
}

LRESULT CAnnWnd::OnMouseMove(UINT, WPARAM, LPARAM lParam, bool&) {
    if (m_pMainWnd == nullptr || m_pBannerSwitch == nullptr || m_pPageIndicatorLayout == nullptr ||
        !m_pBannerSwitch->IsVisible())
        return 0;
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // A point over no control changes nothing. Over the banner pages the carousel stops, and over
    // any other control it restarts.
    if (m_pMainWnd->GetPaintManager()->FindControlAt(point) == nullptr)
        return 0;
    if (PointIn(m_pBannerSwitch->GetClientPos(), point))
        StopBannerTimer();
    else
        StartBannerTimer();
    return 0;
}
