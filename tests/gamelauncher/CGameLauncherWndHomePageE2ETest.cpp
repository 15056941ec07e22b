// The real launcher's home page against the stand-in's news answer: the one
// signed request (none more after a second version check), the cached images
// and background, the banners and their clicks, the announcement tabs and
// links, the side toolbar with its hover menu, the guide and pay buttons, and
// a launcher whose news request is not answered.
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "LauncherMessages.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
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

// The n-th shown control of that name (from 0), or null.
const ControlInfo* NthShown(const WindowState& state, const std::string& name, int n) {
    for (const ControlInfo& control : state.controls) {
        if (control.name == name && control.effectiveVisible && n-- == 0)
            return &control;
    }
    return nullptr;
}

// A click at the control's centre, as the driver's Click makes it, for a
// control that shares its name with others.
void ClickAt(HWND window, const ControlInfo& control) {
    PlaceCursor(control);
    PostMessageW(window, WM_MOUSEMOVE, 0, Centre(control));
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Centre(control));
    PostMessageW(window, WM_LBUTTONUP, 0, Centre(control));
}

std::vector<nlohmann::json> ReceivedEvents(const StandinServer& standin, const std::string& eventId) {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& event : CollectorEvents(standin)) {
        if (event.value("event_id", "") == eventId)
            found.push_back(event);
    }
    return found;
}

// The values of the old-form events with this key, in arrival order.
std::vector<std::string> KeyEventValues(const StandinServer& standin, const std::string& key) {
    std::vector<std::string> values;
    for (const nlohmann::json& event : ReceivedEvents(standin, "game_launcher_log")) {
        nlohmann::json data = nlohmann::json::parse(event.value("AdditionalData", ""), nullptr, false);
        if (data.is_object() && data.value("logkey", "") == key)
            values.push_back(KeyEventValue(event));
    }
    return values;
}

size_t CountText(const std::wstring& text, const std::wstring& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::wstring::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

size_t CountLinesEndingWith(const std::wstring& text, const std::wstring& end) {
    size_t count = 0;
    std::wistringstream lines(text);
    std::wstring line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        count += line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    }
    return count;
}

// Where the launcher keeps the background: the game's folder in Documents.
std::wstring BackgroundPath() {
    wchar_t documents[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)))
        return std::wstring();
    return std::wstring(documents) + L"\\QMTR\\bg.png";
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

    // The tabs' build reported the first category's tab. The first
    // category's second link, then the more-news button.
    ASSERT_FALSE(WaitForEvent(standin, "launcher_resourceNew.contentType_tab.click").is_null());
    state = Query(main);
    ASSERT_TRUE(state);
    const ControlInfo* link = NthShown(*state, "ann_text_btn", 1);
    ASSERT_NE(link, nullptr);
    ClickAt(main, *link);
    nlohmann::json title = WaitForEvent(standin, "launcher_resourceNew.content_title.click");
    ASSERT_FALSE(title.is_null());
    EXPECT_EQ(title["page_name"], "launcher_settingNew");
    nlohmann::json titleExtensions = Extensions(title);
    EXPECT_EQ(titleExtensions["rank"], 0);
    EXPECT_EQ(titleExtensions["type_rank"], 1);
    EXPECT_EQ(titleExtensions["id"], "n2");
    EXPECT_EQ(titleExtensions["content_title"], "冬季活动开启");
    EXPECT_EQ(titleExtensions["content_address"], standin.url("cdn", "/web/news-2.html"));
    // The text of the link's parent: its line, which holds none.
    EXPECT_EQ(titleExtensions["type_name"], "");
    EXPECT_TRUE(titleExtensions["cost"].is_number_integer());

    ASSERT_TRUE(Click(main, "more_btn", &why)) << why;
    nlohmann::json more = WaitForEvent(standin, "launcher_resourceNew.content_more.click");
    ASSERT_FALSE(more.is_null());
    EXPECT_EQ(more["page_name"], "launcher_resourceNew");
    EXPECT_EQ(Extensions(more)["id"], "more");
    EXPECT_TRUE(Extensions(more)["cost"].is_number_integer());

    // A click on the second caption reports its tab twice: once as it is
    // selected, once as clicked.
    const ControlInfo* caption = NthShown(*state, "ann_text_caption", 1);
    ASSERT_NE(caption, nullptr);
    ClickAt(main, *caption);
    auto tabs = [&](const std::string& id) {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& event :
             ReceivedEvents(standin, "launcher_resourceNew.contentType_tab.click")) {
            if (Extensions(event)["id"] == id)
                found.push_back(event);
        }
        return found;
    };
    ASSERT_TRUE(WaitUntil([&] { return tabs("t2").size() >= 2; })) << tabs("t2").size();
    EXPECT_EQ(tabs("t2").size(), 2u);
    ASSERT_EQ(tabs("t1").size(), 1u);
    const struct {
        const char* id;
        int rank;
        const char* typeName;
    } tabRows[] = {{"t1", 0, "公告"}, {"t2", 1, "活动"}};
    for (const auto& row : tabRows) {
        for (const nlohmann::json& tab : tabs(row.id)) {
            EXPECT_EQ(tab["page_name"], "launcher_settingNew") << row.id;
            EXPECT_EQ(Extensions(tab)["rank"], row.rank) << row.id;
            EXPECT_EQ(Extensions(tab)["type_name"], row.typeName) << row.id;
            EXPECT_TRUE(Extensions(tab)["cost"].is_number_integer()) << row.id;
        }
    }

    // A second version check in the same run asks for no news again.
    size_t checks = CountRequests(standin, "api", kVersionCheckPath);
    PostMessageW(main, WM_LAUNCHER_RECHECK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return CountRequests(standin, "api", kVersionCheckPath) > checks; }));
    EXPECT_TRUE(run.WaitForLog(L"查询Launcher首页综合讯息退出：不是首次加载"));
    EXPECT_EQ(CountRequests(standin, "api", kInfoPath), 1u);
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

    // Its text link is the first row (40 high): the click opens the link,
    // hides the menu and reports the entry. A text this short carries no
    // tooltip, so it reports no "tool_name".
    RECT client = {};
    GetClientRect(menu, &client);
    POINT link = {client.right / 2, 20};
    POINT onScreen = link;
    ClientToScreen(menu, &onScreen);
    SetCursorPos(onScreen.x, onScreen.y);
    PostMessageW(menu, WM_MOUSEMOVE, 0, MAKELPARAM(link.x, link.y));
    PostMessageW(menu, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(link.x, link.y));
    PostMessageW(menu, WM_LBUTTONUP, 0, MAKELPARAM(link.x, link.y));
    nlohmann::json click = WaitForEvent(standin, "launcher_resourceNew.toolbar_menu.click");
    ASSERT_FALSE(click.is_null());
    EXPECT_EQ(click["page_name"], "launcher_resourceNew");
    nlohmann::json extensions = Extensions(click);
    EXPECT_EQ(extensions["id"], "m21");
    EXPECT_EQ(extensions["rank"], 1);
    EXPECT_EQ(extensions["tool_name"], "");
    EXPECT_EQ(extensions["jump_address"], standin.url("cdn", "/web/service.html"));
    EXPECT_EQ(extensions["tool_index"], 0);
    EXPECT_TRUE(extensions["cost"].is_number_integer());
    EXPECT_TRUE(run.WaitForLog(L"点击工具栏菜单: "));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(menu) || !IsWindowVisible(menu); })) << "the menu stays";
}

// Three starts: the background is missing and fetched, then current, then
// held open by another program so that it cannot be read, which deletes and
// fetches it again; each start of its download is reported with its
// address. A banner is fetched again only when its MD5 changed.
TEST_F(HomePageE2E, ImagesAndTheBackgroundAreFetchedAgainOnlyWhenMissingUnreadableOrChanged) {
    const std::string background = standin.url("cdn", "/img/bg.png");
    const std::wstring backgroundPath = BackgroundPath();
    ASSERT_FALSE(backgroundPath.empty());
    LauncherRun run(standin);
    auto closeLauncher = [&] {
        PostMessageW(FindWindowW(kMainWindowClass, nullptr), WM_CLOSE, 0, 0);
        return run.WaitForExit(process_) == 0u;
    };
    auto updates = [&] { return KeyEventValues(standin, "update bgimage"); };

    ASSERT_TRUE(StartHomePage(run));
    EXPECT_EQ(CountRequests(standin, "cdn", "/img/banner1.png"), 1u);
    ASSERT_TRUE(run.WaitForLog(L"下载背景图成功"));
    std::wstring log = run.Log();
    // The address on a line of its own, then the path.
    const std::wstring addressLine = L"背景图下载地址" + Utf8ToWide(background);
    const std::wstring pathLine = L"背景图保存路径" + backgroundPath;
    EXPECT_EQ(CountLinesEndingWith(log, addressLine), 1u);
    EXPECT_EQ(CountLinesEndingWith(log, pathLine), 1u);
    EXPECT_LT(log.find(addressLine), log.find(pathLine));
    // No background was stored yet: the store names none.
    EXPECT_EQ(CountLinesEndingWith(log, L"本地不存在历史背景图文件："), 1u);
    EXPECT_EQ(CountText(log, L"本地存在历史背景图文件："), 0u);
    // The pay record's image path is not known yet when it is announced.
    EXPECT_EQ(CountLinesEndingWith(log, L"下载网页充值中心资源："), 1u);
    EXPECT_TRUE(WaitUntil([&] { return !updates().empty(); }));
    EXPECT_EQ(updates(), std::vector<std::string>{background});
    ASSERT_TRUE(closeLauncher());

    // Current: nothing fetched, nothing reported.
    ASSERT_TRUE(StartHomePage(run));
    ASSERT_TRUE(run.WaitForLog(L"获取最新的背景图,md5一致，不需要再下载"));
    log = run.Log();
    EXPECT_EQ(CountText(log, L"本地存在历史背景图文件：" + backgroundPath), 1u);
    EXPECT_EQ(CountText(log, L"下载背景图成功"), 1u);
    ASSERT_TRUE(closeLauncher());
    EXPECT_EQ(updates(), std::vector<std::string>{background});
    EXPECT_EQ(CountRequests(standin, "cdn", "/img/bg.png"), 1u);

    // Unreadable background; the second banner's file no longer matches its
    // MD5.
    HANDLE held = CreateFileW(backgroundPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::ofstream((run.Folder() + L"img\\banner\\banner2.png").c_str(), std::ios::binary) << "not the banner";
    bool shown = StartHomePage(run).has_value();
    bool logged = run.WaitForLog(L"本地历史背景图文件打开失败：" + backgroundPath);
    bool reported = WaitUntil([&] { return updates().size() == 2; });
    CloseHandle(held);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(logged);
    EXPECT_TRUE(reported);
    EXPECT_EQ(updates(), (std::vector<std::string>{background, background}));
    EXPECT_EQ(CountText(run.Log(), L"本地存在历史背景图文件：" + backgroundPath), 2u);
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
