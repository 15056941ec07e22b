#pragma once

// libcurl's headers come through the request code; winsock2.h must come
// before windows.h.
#include <winsock2.h>

#include "JsonMessages.h"
#include "LauncherWorker.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The home page's content: the signed launcher-information request and the
// images it names, cached beside the program and fetched again only when
// their MD5 changes. Everything here runs on the news worker and touches no
// window.

// What the news worker works from, copied on the UI thread.
struct NewsJob {
    std::wstring downloaderKey;
    std::vector<std::wstring> apiHosts;
    // Folder of the banner, toolbar and pay images, ending in a backslash.
    std::wstring imageRoot;
    // Folder of the background image, ending in a backslash; empty when the
    // Documents folder cannot be had.
    std::wstring backgroundFolder;
    // The background the configuration store names now.
    std::wstring backgroundPath;
};

// The parsed answer with the local paths of its images filled in, handed to
// the UI thread.
struct NewsAnswer : CLauncherWorker::Result {
    std::vector<BannerInfo> banners;
    std::vector<NewsTypeInfo> news;
    MoreNewsInfo moreNews;
    DownloadAppInfo downloadApp;
    std::vector<ToolbarItemInfo> toolbars;
    WebPayInfo webPay;
    std::string backgroundUrl;
    std::string backgroundMd5;
    // A background newly stored on disk; empty when the old one stays.
    std::wstring backgroundPath;
    // The pay image was looked at (the answer has a pay link and an image).
    bool payImageChecked = false;
};

// Limits on what the answer may put on the page; the rest is dropped with
// a log line. The toolbar column (530 high, 40 inset, 42-pixel buttons 16
// apart) shows 8 buttons; its menu shows 4 text rows and one picture.
constexpr size_t kMaxShownBanners = 20;
constexpr size_t kMaxShownToolbarItems = 8;
constexpr size_t kMaxShownToolbarTextMenus = 4;
constexpr size_t kMaxShownToolbarImageMenus = 1;
// Characters of a title, a caption, a tooltip or a menu text.
constexpr size_t kMaxNewsTextChars = 64;
// Bytes of one downloaded image: no background, banner, icon or pay picture
// the page shows comes near it, and a larger file is refused and deleted
// before it can fill the disk.
constexpr int64_t kMaxImageBytes = 16LL << 20;

// A link the launcher opens: blanks around it dropped, "//" given "http:",
// the scheme compared without case. Empty for anything but an http or https
// address with a host.
std::wstring NormalizeLink(const std::string& link);

// Opens the normalised link in the browser (a test build with
// VELTHARION_TEST_NO_BROWSER=1 only logs it); a refused link opens nothing.
// The address opened, empty when none.
std::wstring OpenNewsLink(const std::string& link);

// The local name of an image: the address's last segment when it is a plain
// file name; empty otherwise.
std::wstring ImageFileName(const std::string& url);

// The local file matches the MD5 (compared without case). A file that exists
// but does not open is logged and deleted.
bool IsImageCurrent(const std::wstring& path, const std::string& md5);

// Texts of one kind of image's log lines; no start text, no line before
// each attempt.
struct ImageLogTexts {
    const wchar_t* start;
    const wchar_t* succeeded;
    const wchar_t* failed;
};

// Brings the image at path up to date with the address: nothing when it is
// current, else up to attempts downloads (each refused past kMaxImageBytes,
// each ended by stopped) into a file beside it that replaces it only once it
// arrived whole and decodes as an image within the UI's limits. True when
// the image on disk is the answer's.
bool FetchImage(const std::string& url, const std::wstring& path, const std::string& md5, int attempts,
                const ImageLogTexts& texts, const std::function<bool()>& stopped = {});

// Cuts the answer's lists and texts to the limits above.
void BoundNewsAnswer(NewsAnswer& answer);

// The signed request to each host in turn; true with the answer of the
// first host whose answer parsed.
bool RequestNewsAnswer(const NewsJob& job, NewsAnswer& answer, const std::function<bool()>& stopped = {});

// Every image of the answer: banners, toolbar icons and menu pictures, the
// pay image and the background; local paths are stored in the records.
void FetchNewsImages(const NewsJob& job, NewsAnswer& answer, const std::function<bool()>& stopped = {});
