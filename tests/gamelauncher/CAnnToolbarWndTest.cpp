// The home page's panels in a real main window, filled from the holders as
// the news hand-over fills them: the banner strip's limits, gaps and
// carousel, the announcement captions, the toolbar's button numbering and
// its hover menu's links.
#include "LauncherWindowFixture.h"

#include "CAnnInfoMgr.h"
#include "CAnnWnd.h"
#include "CBannerLayoutUI.h"
#include "CMenuUI.h"
#include "COptionUI.h"
#include "CToolbarMgr.h"
#include "CToolbarWnd.h"

#include <fstream>

using namespace launcher_window_test;

namespace {

// A file the panels accept as an image: they only look for it on disk.
std::string ImageFile(const std::string& name) {
    // The file goes into the user's temp folder under the given name, so a second call with the
    // same name overwrites it.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + Utf8ToWide(name);
    // The temporary stream is flushed and closed at the end of this statement, so the file is on
    // disk before its path is returned.
    std::ofstream(path.c_str(), std::ios::binary) << "image";
    return WideToUtf8(path);
}

// Each test starts with the real main window open and its announcement panel at hand; the holders
// are filled by the test itself.
class HomePagePanelsTest : public LauncherWindowTest {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        // The stand-in's own news must not refill the holders mid-test.
        CGameLauncherWnd::GetInstance()->m_bNewsLoaded = true;
        // The flag is set before Open so that the window, when it opens, already treats the news
        // as loaded.
        Open();
        ann_ = wnd_->m_pAnnWnd;
        // A fatal failure in SetUp skips the test body, so the tests never run with a null panel.
        ASSERT_NE(ann_, nullptr);
    }

    // The cast is unchecked: callers pass only names of containers, and a missing name returns
    // null, which the tests then dereference.
    SkinUI::CContainerUI* Container(const wchar_t* name) {
        return static_cast<SkinUI::CContainerUI*>(wnd_->GetPaintManager()->FindControl(name));
    }

    CAnnWnd* ann_ = nullptr;
};

TEST_F(HomePagePanelsTest, BannerStripKeepsTwentyImagesSkipsMissingOnesAndWraps) {
    // 25 entries, five more than the strip takes, so the test checks the cut-off as well as the
    // gap left by the missing image.
    std::vector<BannerInfo> banners(25);
    for (size_t i = 0; i < banners.size(); ++i) {
        banners[i].bannerId = "b" + std::to_string(i);
        banners[i].href = "https://example.com/" + std::to_string(i);
        // The second banner's image never arrived.
        banners[i].local_path =
            i == 1 ? std::string("C:\\nowhere\\b1.png") : ImageFile("b" + std::to_string(i) + ".png");
    }
    // The holders are filled before the ready message is sent, in the same order as the news
    // hand-over. SendMessage returns only after the window has handled the message, so the panels
    // are built when the checks run.
    CAnnInfoMgr::GetInstance()->SetBannerList(banners);
    CAnnInfoMgr::GetInstance()->SetNewsTypeList({});
    SendMessageW(window_, WM_LAUNCHER_ANN_INFO_READY, 0, 0);

    SkinUI::CContainerUI* pages = Container(L"banner_switch");
    SkinUI::CContainerUI* dots = Container(L"page_indicator_layout");
    // 20 banners looked at, one without its image: 19 pages and dots.
    ASSERT_EQ(pages->GetCount(), 19);
    EXPECT_EQ(dots->GetCount(), 19);
    // The first dot is selected, matching page 0 below.
    EXPECT_TRUE(static_cast<SkinUI::COptionUI*>(dots->GetItemAt(0))->IsSelected());
    EXPECT_TRUE(ann_->IsVisible());
    EXPECT_EQ(ann_->CurrentBanner(), 0);
    // Pages keep the order of the remaining banners.
    EXPECT_NE(pages->GetItemAt(1)->GetUserData().Find(L"\"b2\""), -1);
    // No categories: the box stays hidden, the more button keeps its link.
    EXPECT_FALSE(Container(L"ann_text_layout")->IsVisible());

    // The carousel runs while the mouse is outside the strip only.
    ASSERT_TRUE(Pump([&] { return pages->GetPos().right > pages->GetPos().left; }));
    // The strip has a width only after layout has run, and the mouse positions below are taken
    // from this rectangle.
    RECT strip = pages->GetPos();
    // Five pixels inside the strip's top-left corner counts as inside; 200 pixels past its right
    // edge at the same height counts as outside.
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(strip.left + 5, strip.top + 5));
    EXPECT_FALSE(ann_->IsBannerTimerOn());
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(strip.right + 200, strip.top + 5));
    EXPECT_TRUE(ann_->IsBannerTimerOn());

    // After the last page the carousel goes back to the first.
    for (int i = 0; i < 19; ++i) {
        ann_->ShowNextBanner();
        // On the last pass (i = 18) the expected page is 19 % 19 = 0, which is the wrap back to
        // the first page.
        int expected = (i + 1) % 19;
        // Each step waits up to five seconds for the page to change; the streamed i names the step
        // that failed.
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
    // Loading the banners starts the strip on page 0, which the hidden states below must leave
    // unchanged.
    ASSERT_EQ(ann_->CurrentBanner(), 0);
    // Sends the carousel's timer message directly, so the test does not depend on the timer's real
    // interval.
    auto tick = [&] { SendMessageW(window_, WM_TIMER, TIMER_BANNER_CAROUSEL, 0); };

    const struct {
        const char* state;
        int show;
    } hidden[] = {{"hidden", SW_HIDE}, {"minimised", SW_SHOWMINNOACTIVE}};
    for (const auto& row : hidden) {
        ShowWindow(window_, row.show);
        tick();
        // Pump must time out here: for 300 ms after the tick, the banner must not move off page 0.
        EXPECT_FALSE(Pump([&] { return ann_->CurrentBanner() != 0; }, std::chrono::milliseconds(300)))
            << row.state;
    }
    // Shows the window again without taking focus; one tick should now move the strip to page 1.
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    tick();
    EXPECT_TRUE(Pump([&] { return ann_->CurrentBanner() == 1; }, std::chrono::seconds(5)));
}

TEST_F(HomePagePanelsTest, ManyCaptionsNarrowTheRowAndTheLeftArrowWrapsToTheLast) {
    std::vector<NewsTypeInfo> types(8);
    for (size_t k = 0; k < types.size(); ++k) {
        types[k].title = "分类标题" + std::to_string(k);
        types[k].title_id = "t" + std::to_string(k);
        // One detail per category, so every caption has content and all eight are built.
        types[k].details.push_back({"n", "announcement", "https://example.com/n", "12-01"});
    }
    // With no banners, the banner strip is expected to stay hidden, as checked below.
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

    // The click notification is built by hand and passed straight to Notify, so neither mouse
    // coordinates nor layout are involved. Pressing left from tab 0 should wrap to the last tab,
    // 7.
    SkinUI::tagTNotifyUI click;
    click.type = L"click";
    click.sender = wnd_->GetPaintManager()->FindControl(L"ann_text_left_btn");
    ann_->Notify(click);
    EXPECT_EQ(ann_->CurrentAnnTab(), 7);
    EXPECT_TRUE(static_cast<SkinUI::COptionUI*>(captions->GetItemAt(7))->IsSelected());
}

TEST_F(HomePagePanelsTest, ToolbarButtonsKeepTheirEntryNumbersAcrossMissingIcons) {
    // Entry 1 points at a missing icon and entry 3 is marked not shown, leaving entries 0 and 2 as
    // buttons.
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
    // Button names keep the entry's own index, so the second button is named 2, not 1.
    EXPECT_EQ(toolbar->GetItemAt(1)->GetName(), L"toolbarbtn_2");
    EXPECT_TRUE(wnd_->m_pToolbarWnd->IsVisible());

    // No entry left: the toolbar stays hidden.
    CToolbarMgr::GetInstance()->SetToolbarList({});
    // The toolbar is hidden by hand first, so the check below shows that an empty list does not
    // show it again.
    wnd_->m_pToolbarWnd->SetVisible(false);
    SendMessageW(window_, WM_LAUNCHER_TOOLBAR_READY, 0, 0);
    EXPECT_EQ(toolbar->GetCount(), 0);
    EXPECT_FALSE(wnd_->m_pToolbarWnd->IsVisible());
}

// A link text wider than the menu's 152 pixels becomes the link's tooltip,
// and its click reports that text as "tool_name", the entry's position as
// "rank" and closes the menu.
TEST_F(HomePagePanelsTest, WideMenuLinkReportsItsTextAsTheToolName) {
    const std::string wideText = "这是一条很长很长的工具栏菜单链接文字";
    ToolbarMenuItem narrow;
    narrow.kind = ToolbarMenuItem::kKindText;
    narrow.text = "短链接";
    narrow.url = "https://example.com/narrow";
    narrow.menu_id = "m0";
    // The wide entry copies the narrow one's kind, then overrides its text, address and id.
    ToolbarMenuItem wide = narrow;
    wide.text = wideText;
    wide.url = "https://example.com/wide";
    wide.menu_id = "m1";
    std::vector<ToolbarItemInfo> items(1);
    items[0].toolbar_id = "tb0";
    items[0].tips = "tips";
    items[0].href = "https://example.com/tb0";
    items[0].local_icon_path = ImageFile("menu_icon.png");
    items[0].menus = {narrow, wide};
    CToolbarMgr::GetInstance()->SetToolbarList(items);
    SendMessageW(window_, WM_LAUNCHER_TOOLBAR_READY, 0, 0);
    CControlUI* button = wnd_->GetPaintManager()->FindControl(L"toolbarbtn_0");
    ASSERT_NE(button, nullptr);
    // The button has a rectangle only after layout, and the mouse position below is taken from its
    // centre.
    ASSERT_TRUE(Pump([&] { return button->GetPos().right > button->GetPos().left; }));

    RECT at = button->GetPos();
    // Hovering over the button's centre in client coordinates should open its menu window.
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM((at.left + at.right) / 2, (at.top + at.bottom) / 2));
    HWND menuWindow = wnd_->m_pToolbarWnd->MenuWindow();
    ASSERT_NE(menuWindow, nullptr) << "no hover menu";
    auto* menu = dynamic_cast<SkinUI::CMenuWnd*>(
        reinterpret_cast<SkinUI::CWindowWnd*>(GetWindowLongPtrW(menuWindow, GWLP_USERDATA)));
    ASSERT_NE(menu, nullptr);
    // One row per entry, in order: the narrow link, then the wide one.
    SkinUI::CMenuUI* root = menu->GetMenuRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetCount(), 2);
    std::vector<CControlUI*> links;
    for (int row = 0; row < 2; ++row) {
        // Each row's link is found by the name "tool_bar_menu" inside that row only.
        links.push_back(menu->GetManager().FindSubControlByName(root->GetItemAt(row), L"tool_bar_menu"));
        ASSERT_NE(links.back(), nullptr) << row;
    }
    EXPECT_EQ(Text(links[1]), Utf8ToWide(wideText));
    // The short text fits, so the narrow link gets no tooltip.
    EXPECT_EQ(std::wstring(links[0]->GetToolTip().GetData()), L"");
    EXPECT_EQ(std::wstring(links[1]->GetToolTip().GetData()), Utf8ToWide(wideText));

    // The variable is set only for the click and removed afterwards; passing nullptr deletes it,
    // so later tests start without it.
    SetEnvironmentVariableW(L"VELTHARION_TEST_NO_BROWSER", L"1");
    ASSERT_TRUE(Pump([&] { return links[1]->GetPos().right > links[1]->GetPos().left; }));
    RECT link = links[1]->GetPos();
    POINT centre = {(link.left + link.right) / 2, (link.top + link.bottom) / 2};
    POINT onScreen = centre;
    ClientToScreen(menuWindow, &onScreen);
    // The real cursor is moved to the same point as the posted client coordinates, so the cursor
    // position and the messages agree.
    SetCursorPos(onScreen.x, onScreen.y);
    // The messages are posted rather than sent, so the menu window handles them in order while
    // Pump runs.
    PostMessageW(menuWindow, WM_MOUSEMOVE, 0, MAKELPARAM(centre.x, centre.y));
    PostMessageW(menuWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    PostMessageW(menuWindow, WM_LBUTTONUP, 0, MAKELPARAM(centre.x, centre.y));
    // A menu window that is destroyed and one that is only hidden both count as closed.
    bool hidden = Pump([&] { return !IsWindow(menuWindow) || !IsWindowVisible(menuWindow); });
    SetEnvironmentVariableW(L"VELTHARION_TEST_NO_BROWSER", nullptr);
    EXPECT_TRUE(hidden) << "the menu stays after the click";

    std::vector<Json::Value> clicks = process_->Events("launcher_resourceNew.toolbar_menu.click");
    ASSERT_EQ(clicks.size(), 1u);
    const Json::Value& extensions = clicks[0]["extensions"];
    EXPECT_EQ(extensions["tool_name"].asString(), wideText);
    EXPECT_EQ(extensions["id"].asString(), "m1");
    // Rank counts from 1, so the second entry gives 2, while tool_index 0 is the toolbar entry
    // that owns the menu.
    EXPECT_EQ(extensions["rank"].asInt(), 2);
    EXPECT_EQ(extensions["jump_address"].asString(), "https://example.com/wide");
    EXPECT_EQ(extensions["tool_index"].asInt(), 0);
    // Only the type of "cost" is checked, not its value.
    EXPECT_TRUE(extensions["cost"].isIntegral());
}

} // namespace
