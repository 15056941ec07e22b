// The home page's news on its own: links that may be opened, image names
// confined to their folder, the image cache against the stand-in content
// network (current, replaced whole, kept when the new one is unusable), the
// bounds on the answer, and the signed request.
#include "HomePageNews.h"

#include "CMD5.h"
#include "StandinServer.h"
#include "StopOnRequest.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A 2x2 24-bit bitmap: a small file the UI decodes.
std::string ImageBytes() {
    std::string bytes = "BM";
    // Writes the least significant byte first, as BMP header fields are little-endian.
    auto put32 = [&bytes](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    auto put16 = [&bytes](uint16_t value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>(value >> 8);
    };
    // The file length: 54 header bytes plus 16 pixel bytes, 70 in all.
    put32(54 + 16);
    put32(0);
    put32(54);
    put32(40);
    put32(2);
    put32(2);
    put16(1);
    put16(24);
    put32(0);
    // The pixel data size: two rows of 6 pixel bytes, each padded to 8.
    put32(16);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    // Two rows of two pixels, each row padded to four bytes.
    bytes += std::string("\x20\x40\x80\x20\x40\x80\0\0\x80\x40\x20\x80\x40\x20\0\0", 16);
    return bytes;
}

// The log prefixes FetchImage writes for a start, a success and a failure.
const ImageLogTexts kTexts = {L"start ", L"done ", L"failed "};

// The limit a stopped transfer must end within.
constexpr auto kStopCeiling = std::chrono::seconds(3);

std::string ReadAll(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    // A missing file inserts nothing, so it reads as an empty string.
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteAll(const std::wstring& path, const std::string& bytes) {
    // The temporary stream truncates and closes at the end of the statement.
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << bytes;
}

class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // Unique per process and start tick; GetTempPathW's result already ends in a backslash.
        path_ = FormatWide(L"%snews_%lu_%lu\\", temp, GetCurrentProcessId(), GetTickCount());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    // Deletes only the files directly in the folder, then the folder itself.
    ~ScratchFolder() {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path_ + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((path_ + data.cFileName).c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

TEST(HomePageNewsTest, OnlyWebLinksAreOpenedAfterNormalising) {
    const struct {
        const char* link;
        const wchar_t* opened;
    } rows[] = {
        {"https://example.com/a", L"https://example.com/a"},
        {"  HTTP://example.com/b \t", L"http://example.com/b"},
        {"HtTpS://example.com/c", L"https://example.com/c"},
        {"//cdn.example.com/d.html", L"http://cdn.example.com/d.html"},
        {"file:///C:/Windows/System32/calc.exe", L""},
        {"C:\\Windows\\notepad.exe", L""},
        {"javascript:alert(1)", L""},
        {"https://", L""},
        {"https://host/with space", L""},
        {"", L""},
    };
    // The expected results show whitespace trimmed, the scheme lowercased and a protocol-relative
    // link given http:. Other schemes, bare paths, an empty host, spaces and an empty link all
    // give an empty result, meaning not opened.
    for (const auto& row : rows)
        EXPECT_EQ(NormalizeLink(row.link), row.opened) << row.link;
}

TEST(HomePageNewsTest, ImageNamesStayInsideTheirFolder) {
    const struct {
        const char* url;
        const wchar_t* name;
    } rows[] = {
        {"https://cdn/img/banner1.png", L"banner1.png"},
        {"banner.png", L"banner.png"},
        {"https://cdn/img/..", L""},
        {"https://cdn/img/a\\..\\..\\evil.png", L""},
        {"https://cdn/img/", L""},
        {"https://cdn/img/con.png", L""},
        {"https://cdn/img/a.png.", L""},
        {"https://cdn/img/a:b.png", L""},
    };
    // Only the last URL segment is used as the name; it is refused when it is empty, dot-dot,
    // holds a backslash or colon, is a reserved device name, or ends in a dot.
    for (const auto& row : rows)
        EXPECT_EQ(ImageFileName(row.url), row.name) << row.url;
}

TEST(HomePageNewsTest, CurrentImageIsKeptAndAChangedOneReplacedWhole) {
    StandinServer standin;
    standin.putFile("/img/a.png", ImageBytes());
    ScratchFolder folder;
    std::wstring path = folder.Path() + L"a.png";
    std::string md5 = Md5Hex(ImageBytes());
    std::string url = standin.url("cdn", "/img/a.png");

    // Missing: fetched; then current (its MD5 in upper case): not asked again.
    ASSERT_TRUE(FetchImage(url, path, md5, 2, kTexts));
    EXPECT_EQ(ReadAll(path), ImageBytes());
    std::string upper = md5;
    ToUpperInPlace(upper);
    // The MD5 compares without regard to case; asked counts requests for the path, so one means
    // the second call did not download.
    ASSERT_TRUE(FetchImage(url, path, upper, 2, kTexts));
    size_t asked = 0;
    for (const StandinServer::Request& request : standin.requests("cdn"))
        asked += request.path == "/img/a.png" ? 1 : 0;
    EXPECT_EQ(asked, 1u);

    // Changed on disk: fetched again over it, no partial file left.
    WriteAll(path, "old bytes");
    ASSERT_TRUE(FetchImage(url, path, md5, 2, kTexts));
    EXPECT_EQ(ReadAll(path), ImageBytes());
    // The download goes to path plus ".download" first; none may remain after the replacement.
    EXPECT_EQ(GetFileAttributesW((path + L".download").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(HomePageNewsTest, FailedOrUnusableDownloadKeepsTheOldImage) {
    StandinServer standin;
    standin.putFile("/img/text.png", "this is not an image");
    ScratchFolder folder;
    std::wstring path = folder.Path() + L"b.png";
    const struct {
        const char* what;
        std::string url;
        int status;
    } rows[] = {
        {"not an image", standin.url("cdn", "/img/text.png"), 0},
        {"server error", standin.url("cdn", "/img/gone.png"), 500},
        {"cut transfer", standin.url("cdn", "/img/cut.png"), -1},
        {"not a web address", "file:///C:/img/b.png", 0},
    };
    standin.setResponse("cdn", "GET", "/img/gone.png", 500, "error page");
    // A 4096-byte body the faults cut off after 100 bytes.
    standin.putFile("/img/cut.png", std::string(4096, 'x'));
    standin.setFaults("cdn", "/img/cut.png",
                      nlohmann::json::array({{{"drop_after", 100}}, {{"drop_after", 100}}}));
    for (const auto& row : rows) {
        // Each row starts from a valid image on disk, so a failed row must leave those exact
        // bytes.
        WriteAll(path, ImageBytes());
        EXPECT_FALSE(FetchImage(row.url, path, "00000000000000000000000000000000", 2, kTexts)) << row.what;
        EXPECT_EQ(ReadAll(path), ImageBytes()) << row.what;
        EXPECT_EQ(GetFileAttributesW((path + L".download").c_str()), INVALID_FILE_ATTRIBUTES) << row.what;
    }
}

// The limit the image cache passes: an image of exactly 16 MiB (a small
// bitmap padded with bytes the decoder ignores) replaces the old one; one
// byte more is refused by its announced length, and the old image stays.
TEST(HomePageNewsTest, ImagePastSixteenMebibytesIsRefusedAndTheOldOneKept) {
    StandinServer standin;
    std::string image = ImageBytes();
    // Zero padding brings the file to exactly kMaxImageBytes; the over-limit file below adds one
    // byte more.
    image.resize(kMaxImageBytes, '\0');
    standin.putFile("/img/at.bmp", image);
    standin.putFile("/img/over.bmp", image + '\0');
    ScratchFolder folder;
    std::wstring path = folder.Path() + L"c.bmp";
    const std::string stale = "00000000000000000000000000000000";

    // 16 << 20 is 16,777,216 bytes.
    EXPECT_EQ(kMaxImageBytes, 16 << 20);
    WriteAll(path, ImageBytes());
    // The over-limit download runs first, so the old image must still be there before the one at
    // the limit replaces it.
    EXPECT_FALSE(FetchImage(standin.url("cdn", "/img/over.bmp"), path, stale, 2, kTexts));
    EXPECT_TRUE(ReadAll(path) == ImageBytes()) << "the old image was replaced";
    EXPECT_EQ(GetFileAttributesW((path + L".download").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(FetchImage(standin.url("cdn", "/img/at.bmp"), path, stale, 2, kTexts));
    EXPECT_TRUE(ReadAll(path) == image) << "the image at the limit did not replace the old one";
}

// The news worker's stop ends an image download held by a silent or a
// dripping server, and the signed request held by a silent web API, within
// about a second (the ceiling leaves a loaded run room and stays below the
// request's own 5-second time-out): no second attempt follows, and no
// partial file stays.
TEST(HomePageNewsTest, StopRequestEndsAHeldImageOrAnswerWithinASecond) {
    StandinServer standin;
    // 20 s at this rate: a download that ignored its stop would succeed.
    standin.putFile("/img/drip.png", ImageBytes() + std::string(256, '\0'));
    standin.setFaults("cdn", "/img/drip.png", nlohmann::json::array({{{"drip", 16}, {"times", 0}}}));
    standin.setFaults("cdn", "/img/hang.png", nlohmann::json::array({{{"hang", true}, {"times", 0}}}));
    ScratchFolder folder;
    std::wstring path = folder.Path() + L"d.png";
    for (const char* image : {"/img/hang.png", "/img/drip.png"}) {
        SCOPED_TRACE(image);
        StopOnRequest stop(standin, "cdn", image);
        // Each image gets its own stop; the call must fail, end within kStopCeiling of the stop,
        // and leave the stop flag set.
        EXPECT_FALSE(FetchImage(standin.url("cdn", image), path, "", 2, kTexts, stop.Request()));
        EXPECT_LT(stop.SinceStop(), kStopCeiling);
        EXPECT_TRUE(stop.Flag()->load());
        EXPECT_EQ(GetFileAttributesW((path + L".download").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    size_t attempts = 0;
    for (const StandinServer::Request& request : standin.requests("cdn"))
        attempts += request.path == "/img/hang.png" ? 1 : 0;
    // The hung image was asked for once, so the stop also prevented a second attempt.
    EXPECT_EQ(attempts, 1u);

    const std::string info = "/api/pcg/launcher/info";
    standin.setFaults("api", info, nlohmann::json::array({{{"hang", true}, {"times", 0}}}));
    NewsJob job;
    job.downloaderKey = L"0f3c9a";
    // Both hosts are the same server, so a second attempt after the stop would show up as a second
    // request there.
    job.apiHosts = {Utf8ToWide(standin.host("api")), Utf8ToWide(standin.host("api"))};
    StopOnRequest stop(standin, "api", info);
    NewsAnswer answer;
    EXPECT_FALSE(RequestNewsAnswer(job, answer, stop.Request()));
    EXPECT_LT(stop.SinceStop(), kStopCeiling);
    EXPECT_EQ(standin.requests("api").size(), 1u) << "the stopped worker asked the next host";
}

TEST(HomePageNewsTest, UnopenableOrMissingLocalImageCountsAsStale) {
    ScratchFolder folder;
    std::wstring path = folder.Path() + L"locked.png";
    WriteAll(path, ImageBytes());
    // Share mode 0 opens the file exclusively, so the check's own open fails while this handle is
    // held.
    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // An image that cannot be read counts as stale, as a missing one does below.
    EXPECT_FALSE(IsImageCurrent(path, Md5Hex(ImageBytes())));
    CloseHandle(lock);
    EXPECT_FALSE(IsImageCurrent(folder.Path() + L"missing.png", Md5Hex(ImageBytes())));
}

TEST(HomePageNewsTest, HugeAnswerIsCutToWhatThePageShows) {
    NewsAnswer answer;
    answer.banners.resize(10000);
    answer.toolbars.resize(10000);
    ToolbarMenuItem text;
    text.kind = ToolbarMenuItem::kKindText;
    ToolbarMenuItem image;
    image.kind = ToolbarMenuItem::kKindImage;
    answer.toolbars[0].menus.assign(7, text);
    // Three image menus placed before seven text menus, so the bound must count each kind
    // separately.
    answer.toolbars[0].menus.insert(answer.toolbars[0].menus.begin(), 3, image);
    NewsTypeInfo type;
    // 100 three-byte characters: cut at a character boundary.
    for (int i = 0; i < 100; ++i)
        type.title += "\xE5\x85\xAC";
    answer.news.push_back(type);

    BoundNewsAnswer(answer);
    EXPECT_EQ(answer.banners.size(), kMaxShownBanners);
    EXPECT_EQ(answer.toolbars.size(), kMaxShownToolbarItems);
    size_t texts = 0;
    size_t images = 0;
    for (const ToolbarMenuItem& menu : answer.toolbars[0].menus)
        (menu.kind == ToolbarMenuItem::kKindText ? texts : images)++;
    EXPECT_EQ(texts, kMaxShownToolbarTextMenus);
    EXPECT_EQ(images, kMaxShownToolbarImageMenus);
    // The byte length is exactly three times the character bound, so no partial multi-byte
    // character is kept.
    EXPECT_EQ(answer.news[0].title.size(), kMaxNewsTextChars * 3);
    EXPECT_EQ(Utf8ToWide(answer.news[0].title).size(), kMaxNewsTextChars);
}

TEST(HomePageNewsTest, SignedRequestTriesTheNextHostAfterAFailure) {
    StandinServer failing;
    // The first host answers every POST with 503, so the request must go on to the next host.
    failing.setResponse("api", "POST", "/api/pcg/launcher/info", 503, "busy");
    StandinServer standin;
    NewsJob job;
    job.downloaderKey = L"0f3c9a";
    job.apiHosts = {Utf8ToWide(failing.host("api")), Utf8ToWide(standin.host("api"))};
    NewsAnswer answer;
    ASSERT_TRUE(RequestNewsAnswer(job, answer));
    ASSERT_EQ(standin.requests("api").size(), 1u);
    // signMatched is the server's verdict on the request's signature; it must be present and true.
    ASSERT_TRUE(standin.requests("api")[0].signMatched.has_value());
    EXPECT_TRUE(*standin.requests("api")[0].signMatched) << standin.requests("api")[0].body;
    EXPECT_EQ(failing.requests("api").size(), 1u);
    EXPECT_EQ(answer.banners.size(), 2u);
    EXPECT_FALSE(answer.toolbars.empty());
    EXPECT_FALSE(answer.backgroundUrl.empty());

    NewsJob none = job;
    none.apiHosts = {Utf8ToWide(failing.host("api"))};
    NewsAnswer empty;
    // With only the failing host left, the request fails.
    EXPECT_FALSE(RequestNewsAnswer(none, empty));
}

} // namespace
