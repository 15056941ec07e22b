/*
 * Turns the launcher's JSON answers into the records of JsonMessages.h, and writes two small
 * records back to JSON. Each public codec parses with ParseJsonStrict, checks "code" and "data",
 * and hands the data object to the Read helpers, which fill a local record from the top object
 * down. Package data leads to the package, repair, patch and launcher parts; news data leads to
 * banners, categories, toolbar items and their menus. Only after every read has succeeded is the
 * local result moved into the caller's arguments. Array walks go through ForEachElement, which
 * applies the kMax limits of the header, and no helper keeps state between calls.
 */
#include "JsonMessages.h"

#include "CLogger.h"
#include "JsonText.h"

#include <utility>

// Member lookups and conversions below raise Json::LogicError when a value
// has a type the message does not allow (an object where text is read, text
// where a number is, a non-object where members are looked up, an object
// where an array is walked). Each codec catches it and fails as a whole, so
// a malformed answer never ends the process and never leaves half a record.

namespace {

// A missing member reads as an empty text, and a number or boolean reads as its text form. An
// object or array throws, and the codec's catch turns that into a failure.
std::string Text(const Json::Value& object, const char* key) {
    return object[key].asString();
}

// null, an empty array or an empty object.
bool IsEmptyValue(const Json::Value& value) {
    // A scalar is never empty here, not even the number 0 or an empty text, so a "code" of 0
    // counts as present.
    return value.empty();
}

// Visits indices from 0 until limit or the array's end, whichever comes first; 7 banners with
// limit 5 visit 0 to 4. A text or number has size 0 and visits nothing, while an object with
// members throws at index 0.
template <typename Visit> void ForEachElement(const Json::Value& array, size_t limit, Visit visit) {
    for (Json::ArrayIndex i = 0; i < array.size() && i < limit; ++i)
        visit(array[i]);
}

void LogTypeError(const char* what, const Json::Exception& error) {
    LOG_INFO_A(std::string(what) + ": a value has an unexpected type: " + error.what());
}

// Writes into the record passed in, so a member absent from the object turns that field into an
// empty text.
void ReadGamePackage(const Json::Value& package, GamePackageInfo& info) {
    info.game_exe = Text(package, "game_exe");
    info.package_md5 = Text(package, "package_md5");
    info.package_size = Text(package, "package_size");
    info.package_uncompress_size = Text(package, "package_uncompress_size");
    info.package_url = Text(package, "package_url");
    info.package_url_backup = Text(package, "package_url_backup");
}

// Like ReadGamePackage, every absent member leaves an empty text in its field.
void ReadRepairConfig(const Json::Value& repair, GamePackageInfo& info) {
    info.config_url = Text(repair, "config_url");
    info.config_url_backup = Text(repair, "config_url_backup");
    info.game_file_url = Text(repair, "game_file_url");
    info.game_file_url_backup = Text(repair, "game_file_url_backup");
}

// Builds one patch from scratch, so each element yields a complete record even when some members
// are missing.
DiffPackageInfo ReadDiffPackage(const Json::Value& element) {
    DiffPackageInfo diff;
    diff.diff_version = Text(element, "diff_version");
    diff.diff_package_md5 = Text(element, "diff_package_md5");
    diff.diff_package_size = Text(element, "diff_package_size");
    diff.diff_package_uncompress_size = Text(element, "diff_package_uncompress_size");
    diff.diff_package_url = Text(element, "diff_package_url");
    diff.diff_package_url_backup = Text(element, "diff_package_url_backup");
    return diff;
}

// Both addresses are appended, in this order, after any addresses the record already held. A
// missing one still adds an empty entry, so the list always grows by two.
void ReadLauncherInfo(const Json::Value& launcher, GamePackageInfo& info) {
    info.launcher_version = Text(launcher, "launcher_version");
    info.launcher_md5 = Text(launcher, "launcher_md5");
    info.launcher_urls.push_back(Text(launcher, "launcher_url"));
    info.launcher_urls.push_back(Text(launcher, "launcher_url_backup"));
    info.launcher_size = Text(launcher, "launcher_size");
}

// Runs on a copy of the caller's record. A sub-object that is absent or null is skipped, so its
// fields keep the values the copy had.
void ReadPackageData(const Json::Value& data, GamePackageInfo& info) {
    info.game_id = Text(data, "game_id");
    info.game_name = Text(data, "game_name");
    info.game_version = Text(data, "game_version");
    const Json::Value& package = data["game_package"];
    if (!package.isNull())
        ReadGamePackage(package, info);
    const Json::Value& repair = data["game_repair_config"];
    if (!repair.isNull())
        ReadRepairConfig(repair, info);
    const Json::Value& diffs = data["diff_packages"];
    // The limit passed is the array's own size, so every patch is kept. Patches are appended after
    // any already in the record.
    if (!IsEmptyValue(diffs))
        ForEachElement(diffs, diffs.size(), [&](const Json::Value& element) {
            info.diff_packages.push_back(ReadDiffPackage(element));
        });
    const Json::Value& launcher = data["launcher_info"];
    if (!launcher.isNull())
        ReadLauncherInfo(launcher, info);
}

// local_path is not read from the answer and stays empty.
BannerInfo ReadBanner(const Json::Value& element) {
    BannerInfo banner;
    banner.bannerId = Text(element, "bannerId");
    banner.img_url = Text(element, "img_url");
    banner.href = Text(element, "href");
    banner.md5 = Text(element, "md5");
    return banner;
}

// At most kMaxNewsItems items are kept per category. A category without "details" ends with an
// empty list.
NewsTypeInfo ReadNewsCategory(const Json::Value& element) {
    NewsTypeInfo category;
    category.title = Text(element, "title");
    category.title_id = Text(element, "title_id");
    const Json::Value& details = element["details"];
    if (!details.isNull()) {
        ForEachElement(details, kMaxNewsItems, [&](const Json::Value& detail) {
            NewsItemInfo item;
            item.new_id = Text(detail, "new_id");
            item.href = Text(detail, "href");
            item.text = Text(detail, "text");
            item.date = Text(detail, "date");
            category.details.push_back(std::move(item));
        });
    }
    return category;
}

// Keeps the first text items and the first image item, each kind counted on
// its own, in the order of the answer.
void ReadToolbarMenus(const Json::Value& menus, ToolbarItemInfo& entry) {
    // Any type other than "MENU_TEXT", a missing one included, counts as an image item.
    int textCount = 0;
    int imageCount = 0;
    ForEachElement(menus, menus.size(), [&](const Json::Value& element) {
        ToolbarMenuItem item;
        bool taken;
        if (Text(element, "type") == "MENU_TEXT") {
            item.kind = ToolbarMenuItem::kKindText;
            // The count rises even for an item that is skipped, so once a kind passes its limit,
            // every later item of that kind is skipped. For types text, image, image, text, the
            // result is text, image, text: the second image makes imageCount 2, which exceeds 1.
            taken = ++textCount <= kMaxToolbarTextMenus;
        } else {
            item.kind = ToolbarMenuItem::kKindImage;
            taken = ++imageCount <= kMaxToolbarImageMenus;
        }
        // A skipped item's other members are never read, so a badly typed member there cannot make
        // the answer fail.
        if (!taken)
            return;
        item.menu_id = Text(element, "menu_id");
        item.text = Text(element, "text");
        item.url = Text(element, "url");
        item.md5 = Text(element, "md5");
        entry.menus.push_back(std::move(item));
    });
}

// show and menu_flag are not in the answer and keep their defaults.
ToolbarItemInfo ReadToolbarItem(const Json::Value& element) {
    ToolbarItemInfo entry;
    entry.toolbar_id = Text(element, "toolbar_id");
    entry.icon = Text(element, "icon");
    entry.icon_md5 = Text(element, "icon_md5");
    entry.icon_hover = Text(element, "icon_hover");
    entry.icon_hover_md5 = Text(element, "icon_hover_md5");
    entry.tips = Text(element, "tips");
    entry.href = Text(element, "href");
    const Json::Value& menus = element["menus"];
    if (!menus.isNull())
        ReadToolbarMenus(menus, entry);
    return entry;
}

// Everything the news answer fills, gathered before any of it reaches the
// caller.
struct NewsAnswer {
    std::vector<BannerInfo> banners;
    std::vector<NewsTypeInfo> news;
    MoreNewsInfo moreNews;
    DownloadAppInfo downloadApp;
    std::vector<ToolbarItemInfo> toolbars;
    std::string backgroundUrl;
    std::string backgroundMd5;
    WebPayInfo webPay;
};

// Each sub-object is read only when present, and each array is cut to its kMax limit. A member the
// answer lacks leaves its part of answer as it was seeded.
void ReadNewsData(const Json::Value& data, NewsAnswer& answer) {
    const Json::Value& banners = data["banners"];
    if (!banners.isNull())
        ForEachElement(banners, kMaxBanners,
                       [&](const Json::Value& element) { answer.banners.push_back(ReadBanner(element)); });
    const Json::Value& news = data["news"];
    if (!news.isNull())
        ForEachElement(news, kMaxNewsCategories,
                       [&](const Json::Value& element) { answer.news.push_back(ReadNewsCategory(element)); });
    const Json::Value& moreNews = data["moreNews"];
    if (!moreNews.isNull()) {
        answer.moreNews.href = Text(moreNews, "href");
        answer.moreNews.id = Text(moreNews, "id");
    }
    const Json::Value& downloadApp = data["downloadApp"];
    if (!downloadApp.isNull()) {
        // null reads as false and a non-zero number as true; a text or object throws.
        answer.downloadApp.enable = downloadApp["enable"].asBool();
        answer.downloadApp.href = Text(downloadApp, "href");
        answer.downloadApp.id = Text(downloadApp, "id");
    }
    const Json::Value& toolbars = data["toolBars"];
    if (!toolbars.isNull())
        ForEachElement(toolbars, kMaxToolbarItems, [&](const Json::Value& element) {
            answer.toolbars.push_back(ReadToolbarItem(element));
        });
    const Json::Value& background = data["launcherBackground"];
    if (!background.isNull()) {
        answer.backgroundUrl = Text(background, "url");
        answer.backgroundMd5 = Text(background, "md5");
    }
    const Json::Value& webPay = data["webPay"];
    if (!webPay.isNull()) {
        answer.webPay.imgUrl = Text(webPay, "imgUrl");
        answer.webPay.href = Text(webPay, "href");
        answer.webPay.md5 = Text(webPay, "md5");
        answer.webPay.id = Text(webPay, "id");
    }
}

} // namespace

// codePresent is reset first, so a parse failure or a missing code reports false.
bool ParsePackageInfoResponse(std::string text, GamePackageInfo& info, bool& codePresent,
                              std::string& message) {
    codePresent = false;
    Json::Value parsed;
    if (!ParseJsonStrict(text, parsed))
        return false;
    const Json::Value& root = parsed;
    try {
        const Json::Value& code = root["code"];
        // A missing or null code ends here with codePresent still false.
        if (IsEmptyValue(code))
            return false;
        // A text code throws into the catch below. The message is read into a local first, so a
        // badly typed message leaves both codePresent and message unchanged.
        if (code.asInt() != 0) {
            std::string answerMessage = Text(root, "message");
            codePresent = true;
            message = std::move(answerMessage);
            return false;
        }
        const Json::Value& data = root["data"];
        // The code was present and 0, but there is nothing to read, so this is a failure with
        // codePresent true.
        if (IsEmptyValue(data)) {
            codePresent = true;
            return false;
        }
        // Reading into a copy lets absent fields keep the caller's values. A throw inside
        // ReadPackageData therefore leaves info untouched.
        GamePackageInfo filled = info;
        ReadPackageData(data, filled);
        codePresent = true;
        info = std::move(filled);
        return true;
    } catch (const Json::Exception& error) {
        LogTypeError("version-check answer", error);
        return false;
    }
}

// The outputs are cleared before parsing, so even a syntax error leaves them empty.
bool ParseNewsConfigResponse(std::string text, std::vector<BannerInfo>& banners,
                             std::vector<NewsTypeInfo>& news, MoreNewsInfo& moreNews,
                             DownloadAppInfo& downloadApp, std::vector<ToolbarItemInfo>& toolbars,
                             std::string& backgroundUrl, WebPayInfo& webPay, std::string& backgroundMd5,
                             std::string& message) {
    banners.clear();
    news.clear();
    toolbars.clear();
    moreNews = MoreNewsInfo();
    backgroundUrl.clear();
    webPay = WebPayInfo();

    Json::Value parsed;
    if (!ParseJsonStrict(text, parsed))
        return false;
    const Json::Value& root = parsed;
    try {
        // A missing code reads as 0 here. A text code throws into the catch below.
        if (root["code"].asInt() != 0) {
            // If "message" is an object or array, Text throws before the assignment, so message
            // keeps its old value.
            message = Text(root, "message");
            return false;
        }
        const Json::Value& data = root["data"];
        if (IsEmptyValue(data))
            return false;
        // Sub-objects missing from the answer keep the caller's values.
        NewsAnswer answer;
        // Only these two outputs are seeded. The others were cleared above, so for them a missing
        // sub-object means empty values.
        answer.downloadApp = downloadApp;
        answer.backgroundMd5 = backgroundMd5;
        ReadNewsData(data, answer);

        // Nothing reaches the caller until every read above has succeeded, so a throw never leaves
        // a half-filled set.
        banners = std::move(answer.banners);
        news = std::move(answer.news);
        moreNews = std::move(answer.moreNews);
        downloadApp = std::move(answer.downloadApp);
        toolbars = std::move(answer.toolbars);
        backgroundUrl = std::move(answer.backgroundUrl);
        webPay = std::move(answer.webPay);
        backgroundMd5 = std::move(answer.backgroundMd5);
        return true;
    } catch (const Json::Exception& error) {
        LogTypeError("launcher-information answer", error);
        return false;
    }
}

// The writer sorts members, so the text lists md5, name, strurl in that order.
std::string PackageRecordToJson(PackageRecord record) {
    Json::Value value(Json::objectValue);
    value["strurl"] = record.strurl;
    value["md5"] = record.md5;
    value["name"] = record.name;
    return WriteJsonStyled(value);
}

// Reads into a local record, so a throw, such as an array root meeting a key lookup, leaves record
// as it was.
bool PackageRecordFromJson(std::string text, PackageRecord& record) {
    Json::Value parsed;
    if (!ParseJsonStrict(text, parsed))
        return false;
    const Json::Value& root = parsed;
    try {
        PackageRecord read;
        read.strurl = Text(root, "strurl");
        read.md5 = Text(root, "md5");
        read.name = Text(root, "name");
        record = std::move(read);
        return true;
    } catch (const Json::Exception& error) {
        LogTypeError("package record", error);
        return false;
    }
}

// The compact writer puts the members in the order id, index, title_index, url, whatever order
// they are set in here.
std::string ClickInfoToJson(int index, int titleIndex, std::string url, std::string id) {
    Json::Value value(Json::objectValue);
    value["url"] = url;
    value["id"] = id;
    value["index"] = index;
    value["title_index"] = titleIndex;
    return WriteJsonCompact(value);
}

// url and id are emptied before parsing, so even a syntax error leaves them empty.
bool ClickInfoFromJson(std::string text, std::string& url, std::string& id, int& index, int& titleIndex) {
    url.clear();
    id.clear();
    Json::Value parsed;
    if (!ParseJsonStrict(text, parsed))
        return false;
    const Json::Value& root = parsed;
    try {
        std::string readUrl = Text(root, "url");
        std::string readId = Text(root, "id");
        // A text value throws, and so does a number outside int range; both end in the catch
        // before any output is written.
        int readIndex = root["index"].asInt();
        int readTitleIndex = root["title_index"].asInt();
        url = std::move(readUrl);
        id = std::move(readId);
        index = readIndex;
        titleIndex = readTitleIndex;
        return true;
    } catch (const Json::Exception& error) {
        LogTypeError("click information", error);
        return false;
    }
}
