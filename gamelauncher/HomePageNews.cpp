/*
 * Builds the launcher's home page content on a worker thread. RequestNewsAnswer sends a signed
 * form post to each host in turn until one answer parses, then BoundNewsAnswer cuts its lists and
 * texts to what the page shows. FetchNewsImages then brings every image the answer names into a
 * local cache through CacheImage and FetchImage. These skip a file whose MD5 matches, download
 * into a ".download" file, check that it decodes, and only then move it over the old one. The
 * stopped callback is checked between hosts, images and attempts, so a stop ends the work early.
 */
#include "HomePageNews.h"

#include "CCountData.h"
#include "CDrawEngine.h"
#include "CMD5.h"
#include "GameIdentity.h"
#include "HttpPost.h"
#include "LauncherLog.h"
#include "PathUtils.h"
#include "ServerNames.h"
#include "ServiceHosts.h"
#include "SystemUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"
#include "UrlEncode.h"
#include "UrlRequestCURL.h"

#include <ctime>
#include <exception>

namespace {

const char* const kNewsFunction = "CGameLauncherWnd::GetNewsConfig";

// An empty callback means the work is never stopped.
bool Stopped(const std::function<bool()>& stopped) {
    return stopped && stopped();
}

// Drops blanks at both ends, so "  a b\r\n" gives "a b". A text of blanks only gives an empty
// string.
std::string Trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text cut to at most kMaxNewsTextChars code points, never inside one.
bool BoundText(std::string& text) {
    // Counts only lead bytes (those not of the form 10xxxxxx). The 65th lead byte is found at
    // index i, and cutting at i keeps exactly 64 whole code points. With 65 ASCII characters, i is
    // 64 and the text keeps 64 bytes. It returns true only when something was cut.
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (++chars > kMaxNewsTextChars) {
            text.resize(i);
            return true;
        }
    }
    return false;
}

// Keeps the first limit entries in order, after logging the limit and the count received.
template <typename T> void BoundList(std::vector<T>& list, size_t limit, const wchar_t* what) {
    if (list.size() <= limit)
        return;
    LAUNCHER_LOG(kNewsFunction, FormatWide(L"%s超过%d个，多余的不显示: %d", what, static_cast<int>(limit),
                                           static_cast<int>(list.size())));
    list.resize(limit);
}

// Decodes the file as the UI would; a file the UI could not show must not
// replace a good one.
bool DecodesAsImage(const std::wstring& path) {
    SkinUI::TImageEntry* image = SkinUI::CDrawEngine::LoadImage(path.c_str(), nullptr, 0, nullptr);
    if (image == nullptr)
        return false;
    // The decoded image is only a test and is freed at once.
    SkinUI::CDrawEngine::FreeImage(image);
    return true;
}

// Present as a file, whether or not it opens: a file another program holds
// locked is there but unreadable.
bool FilePresent(const std::wstring& path) {
    // GetFileAttributesW succeeds for a file that another program holds locked. A directory of
    // that name counts as absent.
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The expected value is lowercased before it is compared with the digest's hex text. An empty MD5
// never matches, so an image sent without one is fetched every time.
bool Md5Matches(CHashInputFile& file, const std::string& md5) {
    CMD5 digest;
    digest.UpdateFromStream(file.Stream());
    std::string expected = md5;
    ToLowerInPlace(expected);
    return !expected.empty() && digest.ToHexString() == expected;
}

// The background the store names must be fetched again: missing, unreadable
// (then deleted) or changed.
bool BackgroundIsStale(const std::wstring& path, const std::string& md5) {
    if (!FilePresent(path)) {
        LAUNCHER_LOG(kNewsFunction, L"本地不存在历史背景图文件：" + path);
        return true;
    }
    LAUNCHER_LOG(kNewsFunction, L"本地存在历史背景图文件：" + path);
    CHashInputFile file(path);
    if (!file.IsOpen()) {
        LAUNCHER_LOG(kNewsFunction, L"本地历史背景图文件打开失败：" + path);
        DeleteFileForce(path);
        return true;
    }
    if (!Md5Matches(file, md5))
        return true;
    LAUNCHER_LOG(kNewsFunction, L"获取最新的背景图,md5一致，不需要再下载" + Utf8ToWide(md5));
    return false;
}

const ImageLogTexts kBannerTexts = {L"开始下载banner图", L"下载banner图成功", L"下载banner图失败"};
const ImageLogTexts kToolbarTexts = {L"开始下载toolbar图", L"下载toolbar图成功", L"下载toolbar图失败"};
const ImageLogTexts kPayTexts = {L"开始下载充值引导图", L"开始下载充值引导图成功",
                                 L"开始下载充值引导图图失败"};
// The background logs its address and its path once, before the download.
const ImageLogTexts kBackgroundTexts = {nullptr, L"下载背景图成功", L"下载背景图失败"};

// Fills the record's local path from the folder and the address's file
// name, then fetches; a name that is not plain leaves the path empty.
void CacheImage(const std::string& url, const std::wstring& folder, const std::string& md5,
                std::string& local, const ImageLogTexts& texts, const std::function<bool()>& stopped) {
    // Clears local first, so an unusable name leaves the record with no path. Once the name is
    // usable, local holds the path whatever FetchImage returns.
    local.clear();
    std::wstring name = ImageFileName(url);
    if (name.empty()) {
        LAUNCHER_LOG(kNewsFunction, L"图片文件名不可用：" + Utf8ToWide(url));
        return;
    }
    std::wstring path = folder + name;
    local = WideToUtf8(path);
    // Two attempts for banner, toolbar and pay images.
    FetchImage(url, path, md5, 2, texts, stopped);
}

// Checks the address's name, builds the target path in the background folder and makes a single
// download attempt. backgroundPath is set only when the file on disk is the answer's, so an empty
// value tells the UI to keep the old background.
void FetchBackground(const NewsJob& job, NewsAnswer& answer, const std::function<bool()>& stopped) {
    std::wstring url = Utf8ToWide(answer.backgroundUrl);
    CCountData::GetInstance()->PostLogData(true, L"update bgimage", url);
    LAUNCHER_LOG(kNewsFunction, L"背景图下载地址" + url);
    std::wstring name = ImageFileName(answer.backgroundUrl);
    if (name.empty()) {
        LAUNCHER_LOG(kNewsFunction, L"背景图文件名不可用：" + url);
        return;
    }
    std::wstring path = job.backgroundFolder + name;
    LAUNCHER_LOG(kNewsFunction, L"背景图保存路径" + path);
    if (FetchImage(answer.backgroundUrl, path, answer.backgroundMd5, 1, kBackgroundTexts, stopped))
        answer.backgroundPath = path;
}

} // namespace

std::wstring NormalizeLink(const std::string& link) {
    std::string url = Trimmed(link);
    if (url.compare(0, 2, "//") == 0)
        url = "http:" + url;
    size_t colon = url.find("://");
    if (colon != std::string::npos) {
        std::string scheme = url.substr(0, colon);
        ToLowerInPlace(scheme);
        url = scheme + url.substr(colon);
    }
    if (!IsSafeAddress(url)) {
        if (!link.empty())
            LAUNCHER_LOG("OpenUrl", L"链接不可用，忽略：" + Utf8ToWide(link));
        return std::wstring();
    }
    return Utf8ToWide(url);
}

std::wstring OpenNewsLink(const std::string& link) {
    std::wstring url = NormalizeLink(link);
    if (url.empty())
        return url;
    LAUNCHER_LOG("OpenUrl", L"打开链接：" + url);
    // The address is returned even when the test hook skips opening it.
    if (TestHookVariable(L"VELTHARION_TEST_NO_BROWSER") != L"1")
        OpenUrl(url);
    return url;
}

std::wstring ImageFileName(const std::string& url) {
    std::wstring name = Utf8ToWide(PackageFileName(Trimmed(url)));
    return IsPlainFileName(name) ? name : std::wstring();
}

// A missing file is not current and is not logged.
bool IsImageCurrent(const std::wstring& path, const std::string& md5) {
    if (!FilePresent(path))
        return false;
    CHashInputFile file(path);
    if (!file.IsOpen()) {
        LAUNCHER_LOG(kNewsFunction, L"本地文件打开失败：" + path);
        DeleteFileForce(path);
        return false;
    }
    return Md5Matches(file, md5);
}

bool FetchImage(const std::string& url, const std::wstring& path, const std::string& md5, int attempts,
                const ImageLogTexts& texts, const std::function<bool()>& stopped) {
    // A current file needs no address: this returns true even if url would be refused.
    if (IsImageCurrent(path, md5))
        return true;
    std::wstring address = NormalizeLink(url);
    if (address.empty())
        return false;
    std::string target = WideToUtf8(address);
    // Downloads go beside the target under a ".download" suffix, so the real name only ever holds
    // a whole file.
    std::wstring partial = path + L".download";
    std::wstring where = Utf8ToWide(url) + L" 下载路径" + path;
    // A stop ends the loop before the next attempt, and the function then returns false.
    for (int attempt = 0; attempt < attempts && !Stopped(stopped); ++attempt) {
        if (texts.start != nullptr)
            LAUNCHER_LOG(kNewsFunction, texts.start + where);
        UrlRequestCURL request;
        request.stopRequested = stopped;
        int code = request.DownloadToFile(target, partial, kMaxImageBytes);
        // A file that does not decode ends every remaining attempt, and the image already under
        // path is kept.
        if (code == 0 && !DecodesAsImage(partial)) {
            LAUNCHER_LOG(kNewsFunction, L"下载的图片无法显示，保留原图：" + path);
            DeleteFileForce(partial);
            return false;
        }
        // The cached image changes only as a whole: a run killed mid-transfer
        // leaves the partial file, never a half image under the real name.
        if (code == 0 && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            LAUNCHER_LOG(kNewsFunction, texts.succeeded + where);
            return true;
        }
        // Any failure, whether a download code or a failed move, removes the partial file before
        // the next attempt.
        DeleteFileForce(partial);
        LAUNCHER_LOG(kNewsFunction, texts.failed + where + FormatWide(L" code:%d", code));
    }
    return false;
}

// The banner and toolbar lists are cut first, so the loops below touch only the entries that will
// be shown.
void BoundNewsAnswer(NewsAnswer& answer) {
    BoundList(answer.banners, kMaxShownBanners, L"banner");
    BoundList(answer.toolbars, kMaxShownToolbarItems, L"toolbar");
    bool cut = false;
    for (NewsTypeInfo& type : answer.news) {
        cut |= BoundText(type.title);
        for (NewsItemInfo& item : type.details)
            cut |= BoundText(item.text);
    }
    for (ToolbarItemInfo& item : answer.toolbars) {
        cut |= BoundText(item.tips);
        size_t texts = 0;
        size_t images = 0;
        std::vector<ToolbarMenuItem> kept;
        for (ToolbarMenuItem& menu : item.menus) {
            bool text = menu.kind == ToolbarMenuItem::kKindText;
            // Text and picture menus are counted apart, and order is kept. With six text menus and
            // two pictures, texts five and six and the second picture are dropped.
            if (text ? ++texts > kMaxShownToolbarTextMenus : ++images > kMaxShownToolbarImageMenus) {
                cut = true;
                continue;
            }
            cut |= BoundText(menu.text);
            kept.push_back(std::move(menu));
        }
        item.menus = std::move(kept);
    }
    if (cut)
        LAUNCHER_LOG(kNewsFunction, L"首页讯息的文字或菜单超出显示范围，已截断");
}

bool RequestNewsAnswer(const NewsJob& job, NewsAnswer& answer, const std::function<bool()>& stopped) {
    // Seconds since 1970 as a decimal number, shared by the sign and the body.
    std::wstring timestamp = FormatWide(L"%lld", static_cast<long long>(std::time(nullptr)));
    std::wstring joined = job.downloaderKey + kGameId + timestamp;
    // The sign is the MD5 hex of the URL-encoded UTF-8 of key, game id and timestamp joined,
    // followed by the salt.
    std::string sign = Md5Hex(CURLEncode().Encode(WideToUtf8(joined)) + kRequestSigningSalt);
    std::string body =
        WideToUtf8(FormatWide(L"downloader_key=%s&game_id=%s&timestamp=%s&sign=%s", job.downloaderKey.c_str(),
                              kGameId, timestamp.c_str(), Utf8ToWide(sign).c_str()));

    // Every host gets the same body and sign. An empty host list returns false with nothing
    // requested.
    for (const std::wstring& host : job.apiHosts) {
        if (Stopped(stopped))
            return false;
        std::string url = WideToUtf8(FormatWide(L"https://%s/api/pcg/launcher/info", host.c_str()));
        HttpResponse response;
        // A thrown error becomes code -1, so the loop goes on to the next host instead of ending.
        try {
            response = HttpPost(url, "application/x-www-form-urlencoded", body,
                                BuildFormPostHeaders(static_cast<int>(body.size())), 5, stopped);
        } catch (const std::exception& error) {
            response.code = -1;
            response.body = error.what();
        }
        if (response.code != 200) {
            LAUNCHER_LOG(kNewsFunction, L"LAUNCHERINFO_WEBSITE 返回数据成功" + Utf8ToWide(url) +
                                            FormatWide(L" httpcode: %d", response.code));
            continue;
        }
        LAUNCHER_LOG(kNewsFunction,
                     L"host：" + host + FormatWide(L" LAUNCHERINFO_WEBSITE 请求成功:%d", response.code));
        std::string message;
        // The parser fills the answer's fields directly, and a failure moves on to the next host.
        if (!ParseNewsConfigResponse(response.body, answer.banners, answer.news, answer.moreNews,
                                     answer.downloadApp, answer.toolbars, answer.backgroundUrl, answer.webPay,
                                     answer.backgroundMd5, message)) {
            LAUNCHER_LOG(kNewsFunction, L"LAUNCHERINFO_WEBSITE 数据解析失败" + Utf8ToWide(url) +
                                            L" 返回内容data: " + Utf8ToWide(response.body));
            continue;
        }
        LAUNCHER_LOG(kNewsFunction, L" LAUNCHERINFO_WEBSITE 数据解析成功" + host);
        // Cutting happens only for the answer that is returned.
        BoundNewsAnswer(answer);
        return true;
    }
    return false;
}

void FetchNewsImages(const NewsJob& job, NewsAnswer& answer, const std::function<bool()>& stopped) {
    // The background needs both an address and a folder. Staleness is judged on the file the store
    // names now, against the answer's MD5.
    if (!answer.backgroundUrl.empty() && !job.backgroundFolder.empty()) {
        LAUNCHER_LOG(kNewsFunction, L"获取最新的背景图" + Utf8ToWide(answer.backgroundUrl));
        if (BackgroundIsStale(job.backgroundPath, answer.backgroundMd5))
            FetchBackground(job, answer, stopped);
    }
    if (!answer.webPay.href.empty())
        LAUNCHER_LOG(kNewsFunction, L"下载网页充值中心资源：" + Utf8ToWide(answer.webPay.local_path));

    // The folders are created even when the answer names no image for them.
    std::wstring bannerFolder = job.imageRoot + L"img\\banner\\";
    CreateDirectoryTree(bannerFolder);
    for (BannerInfo& banner : answer.banners) {
        if (!banner.img_url.empty() && !Stopped(stopped))
            CacheImage(banner.img_url, bannerFolder, banner.md5, banner.local_path, kBannerTexts, stopped);
    }

    std::wstring toolbarFolder = job.imageRoot + L"img\\toolbars\\";
    CreateDirectoryTree(toolbarFolder);
    for (ToolbarItemInfo& item : answer.toolbars) {
        if (Stopped(stopped))
            break;
        CacheImage(item.icon, toolbarFolder, item.icon_md5, item.local_icon_path, kToolbarTexts, stopped);
        CacheImage(item.icon_hover, toolbarFolder, item.icon_hover_md5, item.local_hover_icon_path,
                   kToolbarTexts, stopped);
        // Only menus that are not text carry a picture to cache.
        for (ToolbarMenuItem& menu : item.menus) {
            if (menu.kind != ToolbarMenuItem::kKindText)
                CacheImage(menu.url, toolbarFolder, menu.md5, menu.local_path, kToolbarTexts, stopped);
        }
    }

    // payImageChecked is set once the pay image has been attempted, whether or not the download
    // worked.
    if (!answer.webPay.href.empty() && !answer.webPay.imgUrl.empty() && !Stopped(stopped)) {
        std::wstring payFolder = job.imageRoot + L"img\\pay\\";
        CreateDirectoryTree(payFolder);
        CacheImage(answer.webPay.imgUrl, payFolder, answer.webPay.md5, answer.webPay.local_path, kPayTexts,
                   stopped);
        // Set after CacheImage, so local_path is already filled or cleared when the UI sees the
        // flag.
        answer.payImageChecked = true;
    }
}
