/*
 * Exercises the JSON message codecs: the version-check answer parser, the launcher-information
 * parser, the package-record and click-info round trips, and the toolbar defaults. Two fixture
 * answers fill every field once. Table-driven tests then feed malformed envelopes and wrongly
 * typed values, and check what each parser leaves in its outputs. NewsOutputs pre-fills the
 * launcher-information parser's ten outputs with stale values, so a test can see which outputs are
 * cleared up front and which are replaced only when the answer carries them. Logging is opened on
 * the console so that captured stderr can be searched for each message's name.
 */
#include "JsonMessages.h"

#include "CLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A complete success answer that mixes types on purpose. game_id, package_uncompress_size and
// launcher_size are numbers while package_size is a string. The second diff package gives its size
// as 1.5 and has no URLs, so the test can check that numbers come back as decimal text and missing
// keys as empty strings.
const char kVersionAnswer[] = R"({
  "code": 0,
  "message": "success",
  "data": {
    "game_id": 47203,
    "game_version": "1.2.3",
    "game_name": "\u7EF4\u5C14\u8428\u5229\u6602",
    "game_package": {
      "package_md5": "0123456789ABCDEF0123456789ABCDEF",
      "package_size": "1073741824",
      "package_uncompress_size": 2147483648,
      "package_url": "https://cdn/pkg/full-1.2.3.7z",
      "package_url_backup": "https://cdn2/pkg/full-1.2.3.7z",
      "game_exe": "bin\\Veltharion.exe"
    },
    "game_repair_config": {
      "config_url": "https://cdn/repair/version_files.json",
      "config_url_backup": "https://cdn2/repair/version_files.json",
      "game_file_url": "https://cdn/files/",
      "game_file_url_backup": "https://cdn2/files/"
    },
    "launcher_info": {
      "launcher_version": "2.0.0.5",
      "launcher_md5": "fedcba9876543210fedcba9876543210",
      "launcher_url": "https://cdn/launcher/setup.exe",
      "launcher_url_backup": "https://cdn2/launcher/setup.exe",
      "launcher_size": 5242880
    },
    "diff_packages": [
      {"diff_version": "1.2.2", "diff_package_md5": "aa", "diff_package_size": "100",
       "diff_package_uncompress_size": "200", "diff_package_url": "https://cdn/d1.7z",
       "diff_package_url_backup": "https://cdn2/d1.7z"},
      {"diff_version": "1.2.1", "diff_package_md5": "bb", "diff_package_size": 1.5}
    ]
  }
})";

// Covers every launcher-information section once. The first bannerId is a number and the second a
// string. The second news category has no details key. The two menus use MENU_TEXT and MENU_IMAGE,
// and the first has an empty md5.
const char kNewsAnswer[] = R"({
  "code": 0,
  "message": "ok",
  "data": {
    "banners": [
      {"bannerId": 11, "img_url": "https://cdn/b1.png", "href": "https://site/b1", "md5": "m1"},
      {"bannerId": "12", "img_url": "https://cdn/b2.png", "href": "https://site/b2", "md5": "m2"}
    ],
    "news": [
      {"title": "\u516C\u544A", "title_id": "t1", "details": [
        {"new_id": "n1", "text": "\u7EF4\u62A4", "href": "https://site/n1", "date": "01-02"},
        {"new_id": "n2", "text": "two", "href": "https://site/n2", "date": "01-03"}
      ]},
      {"title": "empty", "title_id": "t2"}
    ],
    "moreNews": {"href": "https://site/more", "id": "more-1"},
    "downloadApp": {"href": "https://site/app", "id": "app-1", "enable": true},
    "toolBars": [
      {"toolbar_id": "tb1", "icon": "https://cdn/i1.png", "icon_md5": "im1",
       "icon_hover": "https://cdn/h1.png", "icon_hover_md5": "hm1", "tips": "\u5BA2\u670D",
       "href": "https://site/tb1", "menus": [
         {"type": "MENU_TEXT", "menu_id": "m-a", "text": "QQ", "url": "https://site/qq", "md5": ""},
         {"type": "MENU_IMAGE", "menu_id": "m-b", "text": "code", "url": "https://cdn/qr.png", "md5": "qm"}
       ]}
    ],
    "launcherBackground": {"url": "https://cdn/bg.jpg", "md5": "bgm"},
    "webPay": {"href": "https://site/pay", "imgUrl": "https://cdn/pay.png", "md5": "pm", "id": "pay-1"}
  }
})";

// The outputs of one ParseNewsConfigResponse call, pre-filled with stale
// values so that clearing and keeping both show.
struct NewsOutputs {
    // Two stale entries in each list let a test tell clearing from appending. downloadApp,
    // backgroundMd5 and message get kept-prefixed values because the tests expect them to survive
    // answers that lack them.
    NewsOutputs() {
        banners.resize(2);
        news.resize(2);
        moreNews = {"stale-href", "stale-id"};
        downloadApp = {"kept-href", "kept-id", true};
        toolbars.resize(2);
        backgroundUrl = "stale-url";
        webPay = {"h", "i", "l", "m", "d"};
        backgroundMd5 = "kept-md5";
        message = "kept-message";
    }

    // Passes the members in the parser's argument order and returns its result unchanged.
    bool Parse(const std::string& text) {
        return ParseNewsConfigResponse(text, banners, news, moreNews, downloadApp, toolbars, backgroundUrl,
                                       webPay, backgroundMd5, message);
    }

    std::vector<BannerInfo> banners;
    std::vector<NewsTypeInfo> news;
    MoreNewsInfo moreNews;
    DownloadAppInfo downloadApp;
    std::vector<ToolbarItemInfo> toolbars;
    std::string backgroundUrl;
    WebPayInfo webPay;
    std::string backgroundMd5;
    std::string message;
};

// Builds a JSON array text from count copies of element, separated by commas. Count 0 gives "[]"
// and Repeat("x", 2) gives "[x,x]"; the caller must pass valid JSON for the result to parse.
std::string Repeat(const std::string& element, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + element;
    return list + "]";
}

// [prefix0suffix,prefix1suffix,...]
std::string Numbered(const std::string& prefix, const std::string& suffix, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + prefix + std::to_string(i) + suffix;
    return list + "]";
}

// Wraps data in an envelope with code 0 and no message, so only data decides the result.
std::string NewsWithData(const std::string& data) {
    return "{\"code\":0,\"data\":" + data + "}";
}

} // namespace

// Numbers are stored as their decimal text (47203 becomes "47203", 1.5 becomes "1.5"). The primary
// and backup launcher URLs land in launcher_urls in that order. A success answer sets codePresent
// and leaves message untouched.
TEST(JsonMessagesTest, ParsePackageInfoResponse_FillsEveryField) {
    GamePackageInfo info;
    bool codePresent = false;
    std::string message = "untouched";

    ASSERT_TRUE(ParsePackageInfoResponse(kVersionAnswer, info, codePresent, message));

    EXPECT_TRUE(codePresent);
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(info.game_id, "47203");
    EXPECT_EQ(info.game_version, "1.2.3");
    EXPECT_EQ(info.game_name, "\xE7\xBB\xB4\xE5\xB0\x94\xE8\x90\xA8\xE5\x88\xA9\xE6\x98\x82");
    EXPECT_EQ(info.package_md5, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(info.package_size, "1073741824");
    // 2147483648 is one past the largest signed 32-bit value, and it still comes back exact.
    EXPECT_EQ(info.package_uncompress_size, "2147483648");
    EXPECT_EQ(info.package_url, "https://cdn/pkg/full-1.2.3.7z");
    EXPECT_EQ(info.package_url_backup, "https://cdn2/pkg/full-1.2.3.7z");
    EXPECT_EQ(info.game_exe, "bin\\Veltharion.exe");
    EXPECT_EQ(info.config_url, "https://cdn/repair/version_files.json");
    EXPECT_EQ(info.config_url_backup, "https://cdn2/repair/version_files.json");
    EXPECT_EQ(info.game_file_url, "https://cdn/files/");
    EXPECT_EQ(info.game_file_url_backup, "https://cdn2/files/");
    EXPECT_EQ(info.launcher_version, "2.0.0.5");
    EXPECT_EQ(info.launcher_md5, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(info.launcher_urls, (std::vector<std::string>{"https://cdn/launcher/setup.exe",
                                                            "https://cdn2/launcher/setup.exe"}));
    EXPECT_EQ(info.launcher_size, "5242880");
    ASSERT_EQ(info.diff_packages.size(), 2u);
    const DiffPackageInfo& first = info.diff_packages[0];
    EXPECT_EQ(first.diff_version, "1.2.2");
    EXPECT_EQ(first.diff_package_md5, "aa");
    EXPECT_EQ(first.diff_package_size, "100");
    EXPECT_EQ(first.diff_package_uncompress_size, "200");
    EXPECT_EQ(first.diff_package_url, "https://cdn/d1.7z");
    EXPECT_EQ(first.diff_package_url_backup, "https://cdn2/d1.7z");
    EXPECT_EQ(info.diff_packages[1].diff_version, "1.2.1");
    EXPECT_EQ(info.diff_packages[1].diff_package_size, "1.5");
    // The second diff package has no URL key, so its URL reads as empty.
    EXPECT_EQ(info.diff_packages[1].diff_package_url, "");
}

// Every row fails. codePresent becomes true only when code is a number in an object root. A
// comment, a scalar root, or an empty object or array as code all count as absent. message is
// replaced only by a non-zero code's message.
TEST(JsonMessagesTest, ParsePackageInfoResponse_EnvelopeDecidesResultAndCodePresence) {
    struct Row {
        const char* name;
        const char* text;
        bool codePresent;
        const char* message;
    };
    const Row rows[] = {
        {"not JSON", "<html>", false, "untouched"},
        {"comment", "{\"code\":/* zero */0,\"data\":{\"game_id\":\"1\"}}", false, "untouched"},
        {"scalar root", "0", false, "untouched"},
        {"no code", "{\"data\":{\"game_id\":\"1\"}}", false, "untouched"},
        {"empty object code", "{\"code\":{},\"data\":{\"game_id\":\"1\"}}", false, "untouched"},
        {"empty array code", "{\"code\":[],\"data\":{\"game_id\":\"1\"}}", false, "untouched"},
        {"non-zero code", "{\"code\":10003,\"message\":\"\xE7\xBB\xB4\xE6\x8A\xA4\"}", true,
         "\xE7\xBB\xB4\xE6\x8A\xA4"},
        {"code 0 without data", "{\"code\":0}", true, "untouched"},
        {"code 0 with empty data", "{\"code\":0,\"data\":{}}", true, "untouched"},
        {"code 0 with null data", "{\"code\":0,\"data\":null}", true, "untouched"},
    };
    for (const Row& row : rows) {
        GamePackageInfo info;
        // Starting from the opposite value makes a row fail if the parser never writes
        // codePresent.
        bool codePresent = !row.codePresent;
        std::string message = "untouched";

        EXPECT_FALSE(ParsePackageInfoResponse(row.text, info, codePresent, message)) << row.name;

        EXPECT_EQ(codePresent, row.codePresent) << row.name;
        EXPECT_EQ(message, row.message) << row.name;
        // game_id stays empty even on the code-0 rows, so data is read only when it is a non-empty
        // object.
        EXPECT_TRUE(info.game_id.empty()) << row.name;
    }
}

// Each row holds a wrongly typed value somewhere, from code itself down to a nested URL list or a
// non-object diff entry. The parser must return false and report code as absent even where code
// was 0. It must leave message, game_id, launcher_urls and diff_packages as they were, so no
// partial record reaches the caller.
TEST(JsonMessagesTest, ParsePackageInfoResponse_WronglyTypedAnswersFailWithoutTouchingTheRecord) {
    const char* rows[] = {
        "{\"code\":\"0\",\"data\":{\"game_id\":\"1\"}}",
        "{\"code\":{\"a\":1},\"data\":{\"game_id\":\"1\"}}",
        "{\"code\":1e30,\"data\":{\"game_id\":\"1\"}}",
        "[{\"code\":0}]",
        "{\"code\":0,\"data\":[1,2]}",
        "{\"code\":0,\"data\":\"text\"}",
        "{\"code\":0,\"data\":{\"game_id\":{\"x\":1}}}",
        "{\"code\":0,\"data\":{\"game_id\":\"1\",\"game_package\":\"none\"}}",
        "{\"code\":0,\"data\":{\"game_id\":\"1\",\"game_package\":{\"package_url\":[\"a\"]}}}",
        "{\"code\":0,\"data\":{\"game_id\":\"1\",\"diff_packages\":{\"diff_version\":\"1\"}}}",
        "{\"code\":0,\"data\":{\"game_id\":\"1\",\"diff_packages\":[\"1.0\"]}}",
        "{\"code\":0,\"data\":{\"game_id\":\"1\",\"launcher_info\":7}}",
        "{\"code\":3,\"message\":{\"text\":\"x\"}}",
    };
    for (const char* text : rows) {
        GamePackageInfo info;
        // Pre-filled so that any write made before the bad value is found would show.
        info.game_id = "previous";
        info.launcher_urls = {"previous"};
        bool codePresent = true;
        std::string message = "untouched";

        EXPECT_FALSE(ParsePackageInfoResponse(text, info, codePresent, message)) << text;

        EXPECT_FALSE(codePresent) << text;
        EXPECT_EQ(message, "untouched") << text;
        EXPECT_EQ(info.game_id, "previous") << text;
        EXPECT_EQ(info.launcher_urls, std::vector<std::string>{"previous"}) << text;
        EXPECT_TRUE(info.diff_packages.empty()) << text;
    }
}

// The parser adds to what the record already holds. package_url, absent from the answer, keeps
// "kept". launcher_urls gets two entries after "earlier". The 20 diff packages follow the one
// already present. Clear then empties all of it.
TEST(JsonMessagesTest, ParsePackageInfoResponse_AddsToTheRecordWithoutClearingIt) {
    GamePackageInfo info;
    info.package_url = "kept";
    info.launcher_urls = {"earlier"};
    info.diff_packages.resize(1);
    bool codePresent = false;
    std::string message;
    // Twenty copies after the one pre-sized entry give 1 + 20 = 21 entries, so the last is at
    // index 20.
    std::string diffs = Repeat("{\"diff_version\":\"0.9\"}", 20);
    std::string text = "{\"code\":0,\"data\":{\"game_id\":\"7\",\"diff_packages\":" + diffs +
                       ",\"launcher_info\":{\"launcher_url\":\"https://cdn/l.exe\"}}}";

    ASSERT_TRUE(ParsePackageInfoResponse(text, info, codePresent, message));

    EXPECT_EQ(info.game_id, "7");
    EXPECT_EQ(info.package_url, "kept");
    // The answer has no launcher_url_backup, so an empty string is appended in its place, giving
    // three entries.
    EXPECT_EQ(info.launcher_urls, (std::vector<std::string>{"earlier", "https://cdn/l.exe", ""}));
    ASSERT_EQ(info.diff_packages.size(), 21u);
    EXPECT_EQ(info.diff_packages[20].diff_version, "0.9");

    info.Clear();
    EXPECT_TRUE(info.game_id.empty());
    EXPECT_TRUE(info.launcher_urls.empty());
    EXPECT_TRUE(info.diff_packages.empty());
}

// Stale banners, news and toolbars are replaced, not appended to: two banners result, not four. A
// numeric bannerId 11 becomes "11". A category without details gets an empty list. Local paths,
// which the answer never carries, come back empty.
TEST(JsonMessagesTest, ParseNewsConfigResponse_FillsEveryRecord) {
    NewsOutputs out;

    ASSERT_TRUE(out.Parse(kNewsAnswer));

    ASSERT_EQ(out.banners.size(), 2u);
    EXPECT_EQ(out.banners[0].bannerId, "11");
    EXPECT_EQ(out.banners[0].local_path, "");
    EXPECT_EQ(out.banners[0].href, "https://site/b1");
    EXPECT_EQ(out.banners[0].img_url, "https://cdn/b1.png");
    EXPECT_EQ(out.banners[0].md5, "m1");
    EXPECT_EQ(out.banners[1].bannerId, "12");

    ASSERT_EQ(out.news.size(), 2u);
    EXPECT_EQ(out.news[0].title, "\xE5\x85\xAC\xE5\x91\x8A");
    EXPECT_EQ(out.news[0].title_id, "t1");
    ASSERT_EQ(out.news[0].details.size(), 2u);
    EXPECT_EQ(out.news[0].details[0].new_id, "n1");
    EXPECT_EQ(out.news[0].details[0].text, "\xE7\xBB\xB4\xE6\x8A\xA4");
    EXPECT_EQ(out.news[0].details[0].href, "https://site/n1");
    EXPECT_EQ(out.news[0].details[0].date, "01-02");
    EXPECT_EQ(out.news[0].details[1].new_id, "n2");
    EXPECT_EQ(out.news[1].title, "empty");
    EXPECT_TRUE(out.news[1].details.empty());

    EXPECT_EQ(out.moreNews.href, "https://site/more");
    EXPECT_EQ(out.moreNews.id, "more-1");
    EXPECT_EQ(out.downloadApp.href, "https://site/app");
    EXPECT_EQ(out.downloadApp.id, "app-1");
    EXPECT_TRUE(out.downloadApp.enable);

    // One toolbar, not three, shows that the two stale entries were dropped.
    ASSERT_EQ(out.toolbars.size(), 1u);
    const ToolbarItemInfo& entry = out.toolbars[0];
    // show and menu_flag hold their defaults because the answer carries neither.
    EXPECT_TRUE(entry.show);
    EXPECT_EQ(entry.menu_flag, 1);
    EXPECT_EQ(entry.toolbar_id, "tb1");
    EXPECT_EQ(entry.icon, "https://cdn/i1.png");
    EXPECT_EQ(entry.icon_md5, "im1");
    EXPECT_EQ(entry.icon_hover, "https://cdn/h1.png");
    EXPECT_EQ(entry.icon_hover_md5, "hm1");
    EXPECT_EQ(entry.tips, "\xE5\xAE\xA2\xE6\x9C\x8D");
    EXPECT_EQ(entry.href, "https://site/tb1");
    EXPECT_EQ(entry.local_icon_path, "");
    EXPECT_EQ(entry.local_hover_icon_path, "");
    ASSERT_EQ(entry.menus.size(), 2u);
    // MENU_TEXT maps to kKindText and MENU_IMAGE to kKindImage.
    EXPECT_EQ(entry.menus[0].kind, ToolbarMenuItem::kKindText);
    EXPECT_EQ(entry.menus[0].menu_id, "m-a");
    EXPECT_EQ(entry.menus[0].text, "QQ");
    EXPECT_EQ(entry.menus[0].url, "https://site/qq");
    EXPECT_EQ(entry.menus[0].md5, "");
    EXPECT_EQ(entry.menus[1].kind, ToolbarMenuItem::kKindImage);
    EXPECT_EQ(entry.menus[1].menu_id, "m-b");
    EXPECT_EQ(entry.menus[1].md5, "qm");

    EXPECT_EQ(out.backgroundUrl, "https://cdn/bg.jpg");
    EXPECT_EQ(out.backgroundMd5, "bgm");
    EXPECT_EQ(out.webPay.href, "https://site/pay");
    EXPECT_EQ(out.webPay.imgUrl, "https://cdn/pay.png");
    EXPECT_EQ(out.webPay.local_path, "");
    EXPECT_EQ(out.webPay.md5, "pm");
    EXPECT_EQ(out.webPay.id, "pay-1");
    EXPECT_EQ(out.message, "kept-message");
}

// Numbered elements show that each list keeps its first entries in order.
TEST(JsonMessagesTest, ParseNewsConfigResponse_CutsEachListAtItsLimit) {
    // Twelve categories of twelve details each use ids "c<c>" and "n<c>.<i>". Together with seven
    // banners and nine toolbars, every list goes past its limit.
    std::string categories = "[";
    for (int c = 0; c < 12; ++c) {
        std::string details = Numbered("{\"new_id\":\"n" + std::to_string(c) + ".", "\"}", 12);
        categories +=
            (c ? "," : "") + ("{\"title_id\":\"c" + std::to_string(c) + "\",\"details\":") + details + "}";
    }
    categories += "]";
    std::string data = "{\"banners\":" + Numbered("{\"bannerId\":\"b", "\"}", 7) + ",\"news\":" + categories +
                       ",\"toolBars\":" + Numbered("{\"toolbar_id\":\"t", "\"}", 9) + "}";
    NewsOutputs out;

    ASSERT_TRUE(out.Parse(NewsWithData(data)));

    // The limits shown are 5 of 7 banners, 10 of 12 categories, 10 of 12 details in each kept
    // category, and 8 of 9 toolbars. The surplus is dropped rather than failing the parse.
    ASSERT_EQ(out.banners.size(), 5u);
    for (size_t i = 0; i < out.banners.size(); ++i)
        EXPECT_EQ(out.banners[i].bannerId, "b" + std::to_string(i));
    ASSERT_EQ(out.news.size(), 10u);
    for (size_t c = 0; c < out.news.size(); ++c) {
        EXPECT_EQ(out.news[c].title_id, "c" + std::to_string(c));
        ASSERT_EQ(out.news[c].details.size(), 10u) << "category " << c;
        for (size_t i = 0; i < out.news[c].details.size(); ++i)
            EXPECT_EQ(out.news[c].details[i].new_id, "n" + std::to_string(c) + "." + std::to_string(i));
    }
    ASSERT_EQ(out.toolbars.size(), 8u);
    for (size_t i = 0; i < out.toolbars.size(); ++i)
        EXPECT_EQ(out.toolbars[i].toolbar_id, "t" + std::to_string(i));
}

// The list interleaves nine menus. Kept are the first four exact MENU_TEXT menus and the first
// image menu, in their original order. The lowercase menu_text entry and the untyped entry are
// dropped, as are t5 and t6.
TEST(JsonMessagesTest, ParseNewsConfigResponse_KeepsFourTextMenusAndOneImageMenuInOrder) {
    std::string menus =
        "[{\"type\":\"MENU_TEXT\",\"menu_id\":\"t1\"},{\"type\":\"MENU_IMAGE\",\"menu_id\":\"i1\"},"
        "{\"type\":\"MENU_TEXT\",\"menu_id\":\"t2\"},{\"type\":\"MENU_TEXT\",\"menu_id\":\"t3\"},"
        "{\"type\":\"menu_text\",\"menu_id\":\"i2\"},{\"type\":\"MENU_TEXT\",\"menu_id\":\"t4\"},"
        "{\"type\":\"MENU_TEXT\",\"menu_id\":\"t5\"},{\"menu_id\":\"i3\"},"
        "{\"type\":\"MENU_TEXT\",\"menu_id\":\"t6\"}]";
    NewsOutputs out;

    ASSERT_TRUE(out.Parse(NewsWithData("{\"toolBars\":[{\"toolbar_id\":\"t\",\"menus\":" + menus + "}]}")));

    ASSERT_EQ(out.toolbars.size(), 1u);
    const std::vector<ToolbarMenuItem>& kept = out.toolbars[0].menus;
    const std::pair<const char*, int> expected[] = {{"t1", ToolbarMenuItem::kKindText},
                                                    {"i1", ToolbarMenuItem::kKindImage},
                                                    {"t2", ToolbarMenuItem::kKindText},
                                                    {"t3", ToolbarMenuItem::kKindText},
                                                    {"t4", ToolbarMenuItem::kKindText}};
    ASSERT_EQ(kept.size(), 5u);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].menu_id, expected[i].first) << i;
        EXPECT_EQ(kept[i].kind, expected[i].second) << i;
    }
}

// This differs from the version-check parser. A missing code counts as 0 and succeeds, while an
// empty data object fails. A non-zero code fails even with data present, and it copies the
// answer's message.
TEST(JsonMessagesTest, ParseNewsConfigResponse_CodeAndDataDecideTheResult) {
    struct Row {
        const char* name;
        const char* text;
        bool result;
        const char* message;
    };
    const Row rows[] = {
        {"missing code reads 0", "{\"data\":{\"moreNews\":{\"id\":\"m\"}}}", true, "kept-message"},
        {"non-zero code", "{\"code\":5,\"message\":\"busy\",\"data\":{\"moreNews\":{\"id\":\"m\"}}}", false,
         "busy"},
        {"empty data", "{\"code\":0,\"data\":{}}", false, "kept-message"},
        {"not JSON", "nope", false, "kept-message"},
    };
    for (const Row& row : rows) {
        NewsOutputs out;

        EXPECT_EQ(out.Parse(row.text), row.result) << row.name;

        EXPECT_EQ(out.message, row.message) << row.name;
        // moreNews.id is "m" only on success. On failure the stale id is cleared, not kept.
        EXPECT_EQ(out.moreNews.id, row.result ? "m" : "") << row.name;
        // Cleared whatever the outcome; DownloadAppInfo and the background MD5
        // are only replaced by an answer that carries them.
        EXPECT_TRUE(out.banners.empty()) << row.name;
        EXPECT_TRUE(out.news.empty()) << row.name;
        EXPECT_TRUE(out.toolbars.empty()) << row.name;
        EXPECT_EQ(out.backgroundUrl, "") << row.name;
        EXPECT_EQ(
            out.webPay.href + out.webPay.imgUrl + out.webPay.local_path + out.webPay.md5 + out.webPay.id, "")
            << row.name;
        EXPECT_EQ(out.downloadApp.href, "kept-href") << row.name;
        EXPECT_TRUE(out.downloadApp.enable) << row.name;
        EXPECT_EQ(out.backgroundMd5, "kept-md5") << row.name;
    }
}

// The rows put code as a string, an array as root, banners as an object or holding a string,
// details as an object, enable as a string, launcherBackground as a string, and objects where
// strings belong. Each must fail with only the initial clearing visible.
TEST(JsonMessagesTest, ParseNewsConfigResponse_WronglyTypedAnswersFailAfterOnlyTheClearing) {
    const char* rows[] = {
        "{\"code\":\"0\",\"data\":{\"moreNews\":{}}}",
        "[1,2]",
        "{\"code\":0,\"data\":{\"banners\":{\"bannerId\":\"1\"}}}",
        "{\"code\":0,\"data\":{\"banners\":[\"b1\"]}}",
        "{\"code\":0,\"data\":{\"news\":[{\"title\":\"t\",\"details\":{\"a\":{}}}]}}",
        "{\"code\":0,\"data\":{\"downloadApp\":{\"enable\":\"yes\"}}}",
        // Parts read before the bad value reach the caller no more than the rest.
        "{\"code\":0,\"data\":{\"banners\":[{}],\"downloadApp\":{\"href\":\"new\"},\"toolBars\":[{\"tips\":["
        "\"a\"]}]}}",
        "{\"code\":0,\"data\":{\"news\":[{}],\"toolBars\":[{\"menus\":[{\"type\":{\"x\":1}}]}]}}",
        "{\"code\":0,\"data\":{\"launcherBackground\":\"https://cdn/bg.jpg\"}}",
        "{\"code\":0,\"data\":{\"launcherBackground\":{\"md5\":\"new\"},\"webPay\":{\"href\":{\"a\":1}}}}",
    };
    for (const char* text : rows) {
        NewsOutputs out;

        EXPECT_FALSE(out.Parse(text)) << text;

        EXPECT_TRUE(out.banners.empty() && out.news.empty() && out.toolbars.empty()) << text;
        EXPECT_EQ(out.downloadApp.href, "kept-href") << text;
        EXPECT_EQ(out.backgroundMd5, "kept-md5") << text;
        EXPECT_EQ(out.message, "kept-message") << text;
    }
}

// Each codec names the message whose value had the wrong type in the log.
TEST(JsonMessagesTest, WronglyTypedValues_AreLoggedWithTheMessageName) {
    // Each row pairs the log text a parser must write with a call that feeds it one wrongly typed
    // value.
    struct Row {
        const char* expected;
        std::function<bool()> parse;
    };
    const Row rows[] = {
        {"version-check answer: a value has an unexpected type",
         [] {
             GamePackageInfo info;
             bool codePresent = false;
             std::string message;
             return ParsePackageInfoResponse("{\"code\":0,\"data\":{\"game_id\":[1]}}", info, codePresent,
                                             message);
         }},
        {"launcher-information answer: a value has an unexpected type",
         [] { return NewsOutputs().Parse("{\"code\":0,\"data\":{\"banners\":[7]}}"); }},
        {"package record: a value has an unexpected type",
         [] {
             PackageRecord record;
             return PackageRecordFromJson("{\"md5\":{}}", record);
         }},
        {"click information: a value has an unexpected type",
         [] {
             std::string url, id;
             int index = 0, titleIndex = 0;
             return ClickInfoFromJson("{\"index\":\"1\"}", url, id, index, titleIndex);
         }},
    };
    // The console sink's output is what CaptureStderr collects below, so the expected text must
    // reach stderr.
    CLogger::GetInstance().Open("json-messages-test", CLogger::kSinkConsole);
    for (const Row& row : rows) {
        // Capturing around just the parse keeps each row's log limited to that call's output.
        testing::internal::CaptureStderr();
        bool parsed = row.parse();
        std::string log = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(parsed) << row.expected;
        EXPECT_NE(log.find(row.expected), std::string::npos) << row.expected << "\nlog: " << log;
    }
}

// The styled form sorts keys (md5, name, strurl), indents with three spaces, writes " : " between
// key and value, doubles each backslash, keeps UTF-8 bytes raw and ends with a line feed. Reading
// it back restores all three fields.
TEST(JsonMessagesTest, PackageRecord_WritesTheStyledFormAndReadsItBack) {
    // Aggregate order is strurl, name, md5, as the read-back checks confirm.
    PackageRecord record{"https://cdn/pkg/full-1.2.3.7z", "D:\\\xE6\xB8\xB8\xE6\x88\x8F\\full-1.2.3.7z",
                         "0123456789ABCDEF0123456789ABCDEF"};

    std::string text = PackageRecordToJson(record);

    EXPECT_EQ(text, "{\n"
                    "   \"md5\" : \"0123456789ABCDEF0123456789ABCDEF\",\n"
                    "   \"name\" : \"D:\\\\\xE6\xB8\xB8\xE6\x88\x8F\\\\full-1.2.3.7z\",\n"
                    "   \"strurl\" : \"https://cdn/pkg/full-1.2.3.7z\"\n"
                    "}\n");
    PackageRecord read;
    ASSERT_TRUE(PackageRecordFromJson(text, read));
    EXPECT_EQ(read.strurl, record.strurl);
    EXPECT_EQ(read.name, record.name);
    EXPECT_EQ(read.md5, record.md5);
}

// Empty text, truncated JSON, a string or array root, a wrongly typed md5 and a leading comment
// all fail with the record unchanged. A valid object that lacks keys succeeds and empties them:
// only md5 is given, so the joined result is "||x".
TEST(JsonMessagesTest, PackageRecordFromJson_FailureLeavesTheRecordUnchanged) {
    const char* rows[] = {"", "{\"strurl\":", "\"text\"", "[1]", "{\"md5\":[1]}", "/* x */{\"name\":\"a\"}"};
    for (const char* text : rows) {
        PackageRecord record{"u", "n", "m"};

        EXPECT_FALSE(PackageRecordFromJson(text, record)) << text;

        // Joining the three fields checks them at once; any change would alter "unm".
        EXPECT_EQ(record.strurl + record.name + record.md5, "unm") << text;
    }
    PackageRecord partial{"u", "n", "m"};
    EXPECT_TRUE(PackageRecordFromJson("{\"md5\":\"x\"}", partial));
    EXPECT_EQ(partial.strurl + "|" + partial.name + "|" + partial.md5, "||x");
}

// The compact form has sorted keys (id, index, title_index, url) and no spaces. It keeps negative
// integers, UTF-8 bytes, & and ? as they are, and the reader returns all four values.
TEST(JsonMessagesTest, ClickInfo_WritesCompactJsonAndReadsItBack) {
    std::string url = "https://site/a?b=1&c=\xE4\xB8\xAD";

    std::string text = ClickInfoToJson(2, -1, url, "b-7");

    EXPECT_EQ(
        text,
        "{\"id\":\"b-7\",\"index\":2,\"title_index\":-1,\"url\":\"https://site/a?b=1&c=\xE4\xB8\xAD\"}");
    std::string readUrl, readId;
    int index = 0, titleIndex = 0;
    ASSERT_TRUE(ClickInfoFromJson(text, readUrl, readId, index, titleIndex));
    EXPECT_EQ(readUrl, url);
    EXPECT_EQ(readId, "b-7");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(titleIndex, -1);
}

// On failure url and id are emptied while index and titleIndex keep 41 and 42.
// PackageRecordFromJson, by contrast, leaves its whole record unchanged.
TEST(JsonMessagesTest, ClickInfoFromJson_FailureClearsTextsAndKeepsIntegers) {
    const char* rows[] = {"",       "{url}", "7", "{\"url\":\"u\",\"index\":\"2\"}", "{\"url\":{\"a\":1}}",
                          "[\"u\"]"};
    for (const char* text : rows) {
        std::string url = "old", id = "old";
        int index = 41, titleIndex = 42;

        EXPECT_FALSE(ClickInfoFromJson(text, url, id, index, titleIndex)) << text;

        EXPECT_EQ(url + id, "") << text;
        EXPECT_EQ(index, 41) << text;
        EXPECT_EQ(titleIndex, 42) << text;
    }
}

// These defaults are what a parsed entry holds when the answer omits these fields, as the
// FillsEveryRecord test relies on for show and menu_flag.
TEST(JsonMessagesTest, ToolbarItemInfo_StartsShownWithItsMenuOn) {
    ToolbarItemInfo entry;
    EXPECT_TRUE(entry.show);
    EXPECT_EQ(entry.menu_flag, 1);
    EXPECT_TRUE(entry.menus.empty());
    EXPECT_EQ(ToolbarMenuItem().kind, ToolbarMenuItem::kKindImage);
    EXPECT_FALSE(DownloadAppInfo().enable);
}
