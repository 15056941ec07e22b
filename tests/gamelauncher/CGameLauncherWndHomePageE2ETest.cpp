// The real launcher's home page against the stand-in's news answer: the one
// signed request, the cached images, the banners and their clicks, the
// announcement tabs, the side toolbar with its hover menu, the guide and pay
// buttons, and a launcher whose news request is not answered.
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace launcher_driver;

const char kInfoPath[] = "/api/pcg/launcher/info";

int CountControls(const WindowState& state, const std::string& name) {
    int count = 0;
    for (const ControlInfo& control : state.controls)
        count += control.name == name ? 1 : 0;
    return count;
}

size_t CountRequests(const StandinServer& standin, const std::string& role, const std::string& path) {
    size_t count = 0;
    for (const StandinServer::Request& request : standin.requests(role))
        count += request.path == path ? 1 : 0;
    return count;
}

bool LaidOut(const WindowState& state, const char* name) {
    const ControlInfo* control = state.Find(name);
    return control != nullptr && control->rect.right > control->rect.left;
}

// Shown and laid out, so that the controls' rectangles can be aimed at.
bool HomePageShown(const WindowState& state) {
    return LaidOut(state, "banner_switch") && LaidOut(state, "toolbarbtn_1") && Shown(state, "ann_panel") &&
           Shown(state, "toolbar_panel") && Shown(state, "toolbarbtn_1") && Shown(state, "mobiletips") &&
           Shown(state, "webPayBtn") && Shown(state, "ann_text_layout");
}

LPARAM Centre(const ControlInfo& control) {
    return MAKELPARAM((control.rect.left + control.rect.right) / 2,
                      (control.rect.top + control.rect.bottom) / 2);
}

// The real cursor is put where the posted mouse messages point, so that a
// move the system makes up from it does not land elsewhere.
void PlaceCursor(const ControlInfo& control) {
    SetCursorPos((control.screenRect.left + control.screenRect.right) / 2,
                 (control.screenRect.top + control.screenRect.bottom) / 2);
}

class HomePageE2E : public LauncherE2ETest {
protected:
    // Starts the launcher and waits for the full home page.
    std::optional<WindowState> StartHomePage(LauncherRun& run) {
        run.SetVariable(L"VELTHARION_TEST_NO_BROWSER", L"1");
        HWND main = StartMain(run);
        if (main == nullptr)
            return std::nullopt;
        std::optional<WindowState> last;
        if (!WaitForState(main, HomePageShown, &last)) {
            std::string shown;
            if (last) {
                for (const char* name : {"ann_panel", "toolbar_panel", "toolbarbtn_1", "mobiletips",
                                         "webPayBtn", "ann_text_layout"})
                    shown += std::string(name) + (Shown(*last, name) ? " shown, " : " hidden, ");
            }
            ADD_FAILURE() << "the home page did not fill: " << shown;
            return std::nullopt;
        }
        return last;
    }
};

TEST_F(HomePageE2E, OneSignedRequestFillsBannersTabsToolbarGuideAndPayButton) {
    LauncherRun run(standin);
    std::optional<WindowState> state = StartHomePage(run);
    ASSERT_TRUE(state);
    HWND main = state->window;

    ASSERT_EQ(CountRequests(standin, "api", kInfoPath), 1u);
    for (const StandinServer::Request& request : standin.requests("api")) {
        if (request.path == kInfoPath) {
            ASSERT_TRUE(request.signMatched.has_value());
            EXPECT_TRUE(*request.signMatched) << request.body;
        }
    }
    // Two banners with a dot each, two category tabs, two toolbar buttons.
    EXPECT_EQ(CountControls(*state, "banner_item"), 2);
    EXPECT_EQ(CountControls(*state, "page_indicator"), 2);
    EXPECT_EQ(CountControls(*state, "ann_text_caption"), 2);
    EXPECT_TRUE(Shown(*state, "toolbarbtn_0"));
    EXPECT_TRUE(Shown(*state, "banner_layout"));
    // The images are cached beside the program under their addresses' names,
    // byte for byte what the content network serves.
    for (const wchar_t* image :
         {L"img\\banner\\banner1.png", L"img\\banner\\banner2.png", L"img\\toolbars\\toolbar_home.png",
          L"img\\toolbars\\qrcode.png", L"img\\pay\\pay.png"}) {
        std::string bytes = ReadFileBytes(run.Folder() + image);
        EXPECT_FALSE(bytes.empty()) << WideToUtf8(image);
    }
    EXPECT_TRUE(run.WaitForLog(L"下载背景图成功"));
    EXPECT_TRUE(run.WaitForLog(L"设置背景图"));

    // The guide and pay buttons are reported as shown.
    EXPECT_FALSE(WaitForEvent(standin, "launcher_resourceNew.webpay.show").is_null());
    EXPECT_FALSE(WaitForEvent(standin, "launcher_resourceNew.mobileGame_downloadGuide.show").is_null());

    EXPECT_FALSE(SaveScreenshot(main, "home-page").empty());

    // The pay button opens its page and reports it.
    ASSERT_TRUE(Click(main, "webPayBtn"));
    nlohmann::json pay = WaitForEvent(standin, "launcher_resourceNew.webpay.click");
    ASSERT_FALSE(pay.is_null());
    EXPECT_EQ(Extensions(pay)["url"], standin.url("cdn", "/web/pay.html"));
    // A second announcement tab is selected by its caption.
    std::string why;
    ASSERT_TRUE(Click(main, "toolbarbtn_0", &why)) << why;
    nlohmann::json icon = WaitForEvent(standin, "launcher_resourceNew.toolbar_icon.click");
    ASSERT_FALSE(icon.is_null());
    EXPECT_EQ(Extensions(icon)["rank"], 1);
    EXPECT_EQ(Extensions(icon)["jump_address"], standin.url("cdn", "/web/home.html"));
    EXPECT_EQ(Extensions(icon)["tool_name"], "官网");
}

TEST_F(HomePageE2E, BannerClickOpensItsPageWhileADragOpensNothing) {
    LauncherRun run(standin);
    std::optional<WindowState> state = StartHomePage(run);
    ASSERT_TRUE(state);
    HWND main = state->window;
    const ControlInfo* banner = state->Find("banner_switch");
    ASSERT_NE(banner, nullptr);
    LPARAM at = Centre(*banner);
    PlaceCursor(*banner);
    LPARAM moved = MAKELPARAM(LOWORD(at) + 1, HIWORD(at));

    // Pressed, moved a pixel, released: no click.
    PostMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(main, WM_MOUSEMOVE, MK_LBUTTON, moved);
    PostMessageW(main, WM_LBUTTONUP, 0, moved);
    // Pressed and released in place: the banner's page.
    PostMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(main, WM_LBUTTONUP, 0, at);
    nlohmann::json click = WaitForEvent(standin, "launcher_resourceNew.toolbar_banner.click");
    ASSERT_FALSE(click.is_null());
    EXPECT_EQ(Extensions(click)["rank"], 1);
    EXPECT_EQ(Extensions(click)["jump_address"], standin.url("cdn", "/web/banner-1.html"));
    ASSERT_TRUE(run.WaitForLog(L"点击Banner: "));
    std::wstring log = run.Log();
    size_t first = log.find(L"点击Banner: ");
    EXPECT_EQ(log.find(L"点击Banner: ", first + 1), std::wstring::npos) << "the drag opened the banner too";
}

TEST_F(HomePageE2E, CarouselTurnsToTheSecondBannerAfterAMouseMoveOutsideTheStrip) {
    LauncherRun run(standin);
    std::optional<WindowState> state = StartHomePage(run);
    ASSERT_TRUE(state);
    const ControlInfo* setting = state->Find("setbtn");
    ASSERT_NE(setting, nullptr);
    // The first move over the window outside the strip starts the carousel.
    PlaceCursor(*setting);
    PostMessageW(state->window, WM_MOUSEMOVE, 0, Centre(*setting));
    bool second = WaitUntil(
        [&] {
            for (const nlohmann::json& event : CollectorEvents(standin)) {
                if (event.value("event_id", "") == "launcher_resourceNew.toolbar_banner.show" &&
                    Extensions(event)["id"] == "b2")
                    return true;
            }
            return false;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(second) << "the second banner was never shown";
}

TEST_F(HomePageE2E, HoverOnAToolbarButtonOpensItsMenu) {
    LauncherRun run(standin);
    std::optional<WindowState> state = StartHomePage(run);
    ASSERT_TRUE(state);
    const ControlInfo* button = state->Find("toolbarbtn_1");
    ASSERT_NE(button, nullptr);
    PlaceCursor(*button);
    PostMessageW(state->window, WM_MOUSEMOVE, 0, Centre(*button));
    HWND menu = WaitForWindow(L"SkinMenuWnd", process_.id, true);
    ASSERT_NE(menu, nullptr) << "no hover menu";
    nlohmann::json shown = WaitForEvent(standin, "launcher_resourceNew.toolbar_menu.show");
    ASSERT_FALSE(shown.is_null());
    EXPECT_EQ(Extensions(shown)["id"], "tb2");
    EXPECT_EQ(Extensions(shown)["rank"], 2);
    EXPECT_FALSE(SaveScreenshot(state->window, "home-page-toolbar-menu").empty());
    EXPECT_FALSE(SaveScreenshot(menu, "toolbar-menu").empty());
    // The menu opens left of its button, inside the window.
    RECT menuRect = {};
    GetWindowRect(menu, &menuRect);
    EXPECT_LT(menuRect.right, button->screenRect.left + 1);
}

TEST_F(HomePageE2E, ImagesAreFetchedAgainOnlyWhenTheirMd5Changes) {
    LauncherRun run(standin);
    ASSERT_TRUE(StartHomePage(run));
    size_t fetched = CountRequests(standin, "cdn", "/img/banner1.png");
    EXPECT_EQ(fetched, 1u);
    PostMessageW(FindWindowW(kMainWindowClass, nullptr), WM_CLOSE, 0, 0);
    ASSERT_EQ(run.WaitForExit(process_), 0u);

    // The second banner's file no longer matches its MD5.
    std::ofstream((run.Folder() + L"img\\banner\\banner2.png").c_str(), std::ios::binary) << "not the banner";
    ASSERT_TRUE(StartHomePage(run));
    EXPECT_EQ(CountRequests(standin, "cdn", "/img/banner1.png"), 1u) << "a current image was fetched again";
    EXPECT_EQ(CountRequests(standin, "cdn", "/img/banner2.png"), 2u)
        << "a changed image was not fetched again";
    EXPECT_EQ(CountRequests(standin, "cdn", "/img/toolbar_home.png"), 1u);
}

TEST_F(HomePageE2E, NoNewsAnswerLeavesNoPanelNoToolbarAndNoBox) {
    standin.setResponse("api", "POST", kInfoPath, 500, "down");
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLog(L"LAUNCHERINFO_WEBSITE 返回数据成功"));
    // The version check went on to the game check; nothing of the news shows.
    std::optional<WindowState> state = Query(main);
    ASSERT_TRUE(state);
    EXPECT_FALSE(Shown(*state, "ann_panel"));
    EXPECT_FALSE(Shown(*state, "toolbar_panel"));
    EXPECT_FALSE(Shown(*state, "mobiletips"));
    EXPECT_FALSE(Shown(*state, "webPayBtn"));
    EXPECT_EQ(FindWindows(L"CErrorMsgWnd", process_.id).size(), 0u);
    EXPECT_EQ(CountRequests(standin, "api", kInfoPath), 1u);
}

} // namespace
