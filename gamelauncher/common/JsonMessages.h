#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Records of the launcher's JSON messages and their codecs. Every text is
// UTF-8 as the answer carried it; sizes, versions and MD5s stay texts.

// One patch package of the version-check answer.
struct DiffPackageInfo {
    std::string diff_version; // the installed version the patch applies to
    std::string diff_package_md5;
    std::string diff_package_size;
    std::string diff_package_uncompress_size;
    std::string diff_package_url;
    std::string diff_package_url_backup;
};

// The "data" object of the version-check answer.
struct GamePackageInfo {
    std::string game_id;
    std::string game_version;
    std::string game_name;
    std::string package_md5;
    std::string package_size;
    std::string package_uncompress_size;
    std::string package_url;
    std::string package_url_backup;
    std::string game_exe; // relative to the install folder
    std::string config_url;
    std::string config_url_backup;
    std::string game_file_url;
    std::string game_file_url_backup;
    std::string launcher_version;
    std::string launcher_md5;
    std::vector<std::string> launcher_urls; // launcher_url, then launcher_url_backup
    std::string launcher_size;
    std::vector<DiffPackageInfo> diff_packages;

    void Clear() { *this = GamePackageInfo(); }
};

// One banner of the home page.
struct BannerInfo {
    std::string bannerId;
    std::string local_path; // of the downloaded image; not from the answer
    std::string href;
    std::string img_url;
    std::string md5;
};

// One announcement.
struct NewsItemInfo {
    std::string new_id;
    std::string text;
    std::string href;
    std::string date;
};

// One announcement category with its items.
struct NewsTypeInfo {
    std::string title;
    std::string title_id;
    std::vector<NewsItemInfo> details;
};

struct MoreNewsInfo {
    std::string href;
    std::string id;
};

struct DownloadAppInfo {
    std::string href;
    std::string id;
    bool enable = false;
};

// One entry of a side-toolbar button's hover menu.
struct ToolbarMenuItem {
    static constexpr int kKindImage = 1;
    static constexpr int kKindText = 2;

    std::string text;
    std::string url;
    std::string local_path; // of the downloaded image; not from the answer
    int kind = kKindImage;
    std::string menu_id;
    std::string md5;
};

// One button of the side toolbar.
struct ToolbarItemInfo {
    bool show = true; // a button is built only for a shown entry
    std::string local_icon_path;
    std::string icon_md5;
    std::string local_hover_icon_path;
    std::string icon_hover_md5;
    std::string icon;       // address
    std::string icon_hover; // address
    std::string tips;
    std::string href;
    int menu_flag = 1; // the hover menu opens only when 1 and menus is not empty
    std::string toolbar_id;
    std::vector<ToolbarMenuItem> menus;
};

struct WebPayInfo {
    std::string href;
    std::string imgUrl;
    std::string local_path; // not from the answer
    std::string md5;
    std::string id;
};

// One extracted package, one line of the record file.
struct PackageRecord {
    std::string strurl;
    std::string name;
    std::string md5;
};

// Most entries of the news answer that are kept; the rest are ignored.
constexpr size_t kMaxBanners = 5;
constexpr size_t kMaxNewsCategories = 10;
constexpr size_t kMaxNewsItems = 10;
constexpr size_t kMaxToolbarItems = 8;
constexpr int kMaxToolbarTextMenus = 4;
constexpr int kMaxToolbarImageMenus = 1;

// The version-check answer {"code", "message", "data"}. True when it parsed,
// its code is 0 and its data is not empty. codePresent tells a non-empty
// "code" apart; a non-zero code copies "message". The record is not cleared
// first: a caller that wants a fresh one passes a fresh one. On a failure
// nothing is written to it.
bool ParsePackageInfoResponse(std::string text, GamePackageInfo& info, bool& codePresent,
                              std::string& message);

// The launcher-information answer. Empties the lists, both more-news texts,
// the background address and the web-pay texts, then fills them; a missing
// "code" counts as 0. True when it parsed, its code is 0 and its data is not
// empty. On a failure nothing but that clearing (and the message of a
// non-zero code) is written.
bool ParseNewsConfigResponse(std::string text, std::vector<BannerInfo>& banners,
                             std::vector<NewsTypeInfo>& news, MoreNewsInfo& moreNews,
                             DownloadAppInfo& downloadApp, std::vector<ToolbarItemInfo>& toolbars,
                             std::string& backgroundUrl, WebPayInfo& webPay, std::string& backgroundMd5,
                             std::string& message);

// A record as the styled JSON text of one record-file line, and back. A
// failed parse leaves the record unchanged.
std::string PackageRecordToJson(PackageRecord record);
bool PackageRecordFromJson(std::string text, PackageRecord& record);

// The click information kept in a control's user data: compact JSON with
// "id", "index", "title_index" and "url". Reading clears url and id first;
// the integers are written only on success.
std::string ClickInfoToJson(int index, int titleIndex, std::string url, std::string id);
bool ClickInfoFromJson(std::string text, std::string& url, std::string& id, int& index, int& titleIndex);
