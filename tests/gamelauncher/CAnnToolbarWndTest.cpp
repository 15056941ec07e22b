// The home page's panels in a real main window, filled from the holders as
// the news hand-over fills them: the banner strip's limits, gaps and
// carousel, the announcement captions, and the toolbar's button numbering.
#include "LauncherWindowFixture.h"

#include "CAnnInfoMgr.h"
#include "CAnnWnd.h"
#include "CBannerLayoutUI.h"
#include "COptionUI.h"
#include "CToolbarMgr.h"
#include "CToolbarWnd.h"

#include <fstream>

using namespace launcher_window_test;

namespace {

// A file the panels accept as an image: they only look for it on disk.
std::string ImageFile(const std::string& name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + Utf8ToWide(name);
    std::ofstream(path.c_str(), std::ios::binary) << "image";
    return WideToUtf8(path);
}

class HomePagePanelsTest : public LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        // The stand-in's own news must not refill the holders mid-test.
        CGameLauncherWnd::GetInstance()->m_bNewsLoaded = true;
        Open();
        ann_ = wnd_->m_pAnnWnd;
        ASSERT_NE(ann_, nullptr);
    }

    SkinUI::CContainerUI* Container(const wchar_t* name) {
        return static_cast<SkinUI::CContainerUI*>(wnd_->GetPaintManager()->FindControl(name));
    }

    CAnnWnd* ann_ = nullptr;
};

TEST_F(HomePagePanelsTest, BannerStripKeepsTwentyImagesSkipsMissingOnesAndWraps) {
    std::vector<BannerInfo> banners(25);
    for (size_t i = 0; i < banners.size(); ++i) {
        banners[i].bannerId = "b" + std::to_string(i);
        banners[i].href = "https://example.com/" + std::to_string(i);
        // The second banner's image never arrived.
        banners[i].local_path =
            i == 1 ? std::string("C:\\nowhere\\b1.png") : ImageFile("b" + std::to_string(i) + ".png");
    }
    CAnnInfoMgr::GetInstance()->SetBannerList(banners);
    CAnnInfoMgr::GetInstance()->SetNewsTypeList({});
    SendMessageW(window_, WM_LAUNCHER_ANN_INFO_READY, 0, 0);

    SkinUI::CContainerUI* pages = Container(L"banner_switch");
    SkinUI::CContainerUI* dots = Container(L"page_indicator_layout");
    // 20 banners looked at, one without its image: 19 pages and dots.
    ASSERT_EQ(pages->GetCount(), 19);
    EXPECT_EQ(dots->GetCount(), 19);
    EXPECT_TRUE(static_cast<SkinUI::COptionUI*>(dots->GetItemAt(0))->IsSelected());
    EXPECT_TRUE(ann_->IsVisible());
    EXPECT_EQ(ann_->CurrentBanner(), 0);
    // Pages keep the order of the remaining banners.
    EXPECT_NE(pages->GetItemAt(1)->GetUserData().Find(L"\"b2\""), -1);
    // No categories: the box stays hidden, the more button keeps its link.
    EXPECT_FALSE(Container(L"ann_text_layout")->IsVisible());

    // The carousel runs while the mouse is outside the strip only.
    ASSERT_TRUE(Pump([&] { return pages->GetPos().right > pages->GetPos().left; }));
    RECT strip = pages->GetPos();
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(strip.left + 5, strip.top + 5));
    EXPECT_FALSE(ann_->IsBannerTimerOn());
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(strip.right + 200, strip.top + 5));
    EXPECT_TRUE(ann_->IsBannerTimerOn());

    // After the last page the carousel goes back to the first.
    for (int i = 0; i < 19; ++i) {
        ann_->ShowNextBanner();
        int expected = (i + 1) % 19;
        ASSERT_TRUE(Pump([&] { return ann_->CurrentBanner() == expected; }, std::chrono::seconds(5))) << i;
    }
}

// Hidden in the tray or minimised, the carousel's timer turns nothing.
TEST_F(HomePagePanelsTest, CarouselTurnsOnlyWhileTheWindowIsShown) {
    std::vector<BannerInfo> banners(3);
    for (size_t i = 0; i < banners.size(); ++i) {
        banners[i].bannerId = "b" + std::to_string(i);
        banners[i].href = "https://example.com/" + std::to_string(i);
        banners[i].local_path = ImageFile("b" + std::to_string(i) + ".png");
    }
    CAnnInfoMgr::GetInstance()->SetBannerList(banners);
    CAnnInfoMgr::GetInstance()->SetNewsTypeList({});
    SendMessageW(window_, WM_LAUNCHER_ANN_INFO_READY, 0, 0);
    ASSERT_EQ(ann_->CurrentBanner(), 0);
    auto tick = [&] { SendMessageW(window_, WM_TIMER, TIMER_BANNER_CAROUSEL, 0); };

    const struct {
        const char* state;
        int show;
    } hidden[] = {{"hidden", SW_HIDE}, {"minimised", SW_SHOWMINNOACTIVE}};
    for (const auto& row : hidden) {
        ShowWindow(window_, row.show);
        tick();
        EXPECT_FALSE(Pump([&] { return ann_->CurrentBanner() != 0; }, std::chrono::milliseconds(300)))
            << row.state;
    }
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    tick();
    EXPECT_TRUE(Pump([&] { return ann_->CurrentBanner() == 1; }, std::chrono::seconds(5)));
}

TEST_F(HomePagePanelsTest, ManyCaptionsNarrowTheRowAndTheLeftArrowWrapsToTheLast) {
    std::vector<NewsTypeInfo> types(8);
    for (size_t k = 0; k < types.size(); ++k) {
        types[k].title = "分类标题" + std::to_string(k);
        types[k].title_id = "t" + std::to_string(k);
        types[k].details.push_back({"n", "announcement", "https://example.com/n", "12-01"});
    }
    CAnnInfoMgr::GetInstance()->SetBannerList({});
    CAnnInfoMgr::GetInstance()->SetNewsTypeList(types);
    SendMessageW(window_, WM_LAUNCHER_ANN_INFO_READY, 0, 0);

    SkinUI::CContainerUI* captions = Container(L"ann_text_caption_layout");
    ASSERT_EQ(captions->GetCount(), 8);
    EXPECT_EQ(captions->GetFixedWidth(), 276);
    EXPECT_TRUE(wnd_->GetPaintManager()->FindControl(L"ann_text_left_btn")->IsVisible());
    EXPECT_TRUE(Container(L"ann_text_layout")->IsVisible());
    EXPECT_FALSE(wnd_->GetPaintManager()->FindControl(L"banner_layout")->IsVisible());
    EXPECT_EQ(ann_->CurrentAnnTab(), 0);

    SkinUI::tagTNotifyUI click;
    click.type = L"click";
    click.sender = wnd_->GetPaintManager()->FindControl(L"ann_text_left_btn");
    ann_->Notify(click);
    EXPECT_EQ(ann_->CurrentAnnTab(), 7);
    EXPECT_TRUE(static_cast<SkinUI::COptionUI*>(captions->GetItemAt(7))->IsSelected());
}

TEST_F(HomePagePanelsTest, ToolbarButtonsKeepTheirEntryNumbersAcrossMissingIcons) {
    std::vector<ToolbarItemInfo> items(4);
    for (size_t n = 0; n < items.size(); ++n) {
        items[n].toolbar_id = "tb" + std::to_string(n);
        items[n].href = "https://example.com/tb" + std::to_string(n);
        items[n].local_icon_path =
            n == 1 ? std::string("C:\\nowhere\\icon.png") : ImageFile("icon" + std::to_string(n) + ".png");
    }
    items[3].show = false;
    CToolbarMgr::GetInstance()->SetToolbarList(items);
    SendMessageW(window_, WM_LAUNCHER_TOOLBAR_READY, 0, 0);

    SkinUI::CContainerUI* toolbar = Container(L"toolbar");
    ASSERT_EQ(toolbar->GetCount(), 2);
    EXPECT_EQ(toolbar->GetItemAt(0)->GetName(), L"toolbarbtn_0");
    EXPECT_EQ(toolbar->GetItemAt(1)->GetName(), L"toolbarbtn_2");
    EXPECT_TRUE(wnd_->m_pToolbarWnd->IsVisible());

    // No entry left: the toolbar stays hidden.
    CToolbarMgr::GetInstance()->SetToolbarList({});
    wnd_->m_pToolbarWnd->SetVisible(false);
    SendMessageW(window_, WM_LAUNCHER_TOOLBAR_READY, 0, 0);
    EXPECT_EQ(toolbar->GetCount(), 0);
    EXPECT_FALSE(wnd_->m_pToolbarWnd->IsVisible());
}

} // namespace
