/*
 * Table tests for the ServerNames checks that decide whether text from a server may become a
 * version string, a package download address or a path under the install folder. Rows cover
 * traversal, roots, drives, UNC shares, streams, query strings, reserved device names in any case,
 * with extensions or trailing spaces, trailing dots and spaces, and length limits measured against
 * the install folder. The last test shows how a file name is taken from an address.
 */
#include "ServerNames.h"

#include "TextUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The base folder for the length checks; its length counts toward the 259-character limit.
const std::wstring kFolder = L"C:\\Games\\QMTR Game\\";

TEST(ServerNamesTest, VersionTextTable) {
    struct Row {
        std::string version;
        bool safe;
    } rows[] = {
        {"1.0.1", true},
        {"2.3.4-beta_7", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\1.0.1", false},
        {"1.0/2", false},
        {"1.0:1", false},
        {"1.0 1", false},
        {std::string(255, '1'), true},
        {std::string(256, '1'), false},
    };
    // The rows accept letters, digits, dots, dashes and underscores up to 255 characters. They
    // refuse empty text, "." and "..", separators, colons, spaces and 256 characters.
    for (const Row& row : rows)
        EXPECT_EQ(IsSafeVersionText(row.version), row.safe) << "\"" << row.version << "\"";
}

TEST(ServerNamesTest, PackageAddressTable) {
    const std::string host = "https://cdn.example/pkg/";
    struct Row {
        std::string url;
        bool safe;
    } rows[] = {
        {host + "Veltharion-1.0.1.7z", true},
        {"http://127.0.0.1:8080/Veltharion_sdk_diff.7z", true},
        {"HTTPS://cdn.example/a.7z", true},
        {host + "con.7z", false},
        {host + "CON.7Z", false},
        {host + "Con", false},
        {host + "nul.tar.7z", false},
        {host + "aux .7z", false},
        {host + "com1.7z", false},
        {host + "LPT9.7z", false},
        {host + "com10.7z", true},
        {host + "console.7z", true},
        {host + "com0.7z", false},
        {host + "LPT0.7z", false},
        {host + "Lpt0", false},
        {host + "CONIN$.7z", false},
        {host + "conin$", false},
        {host + "CONOUT$.7z", false},
        {host + "conout$.txt.7z", false},
        {host + "conin.7z", true},
        {host + "conout$x.7z", true},
        {host + "COM\xC2\xB9.7z", false},
        {host + "com\xC2\xB2.7z", false},
        {host + "Com\xC2\xB3", false},
        {host + "LPT\xC2\xB9.7z", false},
        {host + "lpt\xC2\xB2.txt.7z", false},
        {host + "LPT\xC2\xB3.7z", false},
        {host + "com\xC2\xB9\xC2\xB9.7z", true},
        {host + "com\xE2\x81\xB4.7z", true},
        {host + "lpt\xC2\xBD.7z", true},
        {host + "a.7z.", false},
        {host + "a.7z ", false},
        {host + "..", false},
        {host, false},
        {host + "..\\..\\evil.7z", false},
        {host + "a.7z?x=1", false},
        {host + "a:stream.7z", false},
        {host + std::string(251, 'a') + ".7z", false},
        {host + std::string(200, 'a') + ".7z", true},
        {"file:///C:/Windows/a.7z", false},
        {"ftp://cdn.example/a.7z", false},
        {"//cdn.example/a.7z", false},
        {"https:///a.7z", false},
        {"https://cdn.example/a b.7z", false},
        {"https://cdn.example/a\t.7z", false},
        {"a.7z", false},
    };
    // Reserved device names are refused in any case, with any extension, a trailing space or the
    // listed non-ASCII suffixes. Names that only start the same, such as console, com10 or conin,
    // pass. With kFolder, a 251-character name plus .7z is too long and a 200-character one fits.
    for (const Row& row : rows)
        EXPECT_EQ(IsSafePackageAddress(row.url, kFolder), row.safe) << row.url;
}

TEST(ServerNamesTest, NamesLongerThanTheInstallFolderAllowsAreRefused) {
    // A 220-character folder leaves too little room for a 50-character name within the limit,
    // while kFolder leaves enough.
    const std::wstring deep = L"C:\\" + std::wstring(220, L'd') + L"\\";
    std::string name(50, 'n');
    EXPECT_TRUE(IsSafePackageAddress("https://cdn.example/" + name + ".7z", kFolder));
    EXPECT_FALSE(IsSafePackageAddress("https://cdn.example/" + name + ".7z", deep));
    EXPECT_TRUE(IsSafeRelativePath("bin\\" + name + ".exe", kFolder));
    EXPECT_FALSE(IsSafeRelativePath("bin\\" + name + ".exe", deep));
    // The last path that fits leaves room for the terminating null.
    std::wstring fits(259 - kFolder.size(), L'x');
    // Here kFolder.size() + fits.size() == 259; one more character fails.
    EXPECT_TRUE(FitsInFolder(kFolder, fits));
    EXPECT_FALSE(FitsInFolder(kFolder, fits + L"x"));
}

TEST(ServerNamesTest, RelativePathTable) {
    struct Row {
        std::string path;
        bool safe;
    } rows[] = {
        {"Veltharion.exe", true},
        {"bin\\game.exe", true},
        {"bin/win64/game.exe", true},
        {"bin\\..\\game.exe", false},
        {"..\\..\\evil.exe", false},
        {".\\game.exe", false},
        {"\\game.exe", false},
        {"/game.exe", false},
        {"C:\\evil.exe", false},
        {"\\\\server\\share\\evil.exe", false},
        {"game.exe:stream", false},
        {"bin\\\\game.exe", false},
        {"bin\\", false},
        {"", false},
        {"bin\\con.exe", false},
        {"PRN\\game.exe", false},
        {"bin\\CONOUT$\\game.exe", false},
        {"conin$\\game.exe", false},
        {"bin\\com0.exe", false},
        {"lpt\xC2\xB2\\game.exe", false},
        {"bin\\COM\xC2\xB3.exe", false},
        {"bin\\conout$ .txt", false},
        {"bin\\LPT\xC2\xB9 .txt", false},
        {"bin\\conout .txt", true},
        {"bin\\LPT\xC2\xB9\xC2\xB9 .txt", true},
        {"bin.\\game.exe", false},
        {"bin \\game.exe", false},
        {std::string("bin\\ga") + '\0' + "me.exe", false},
        {"bin\\" + std::string(300, 'a') + ".exe", false},
    };
    // The rows require non-empty parts split by / or \, and refuse ".", "..", a root, a drive,
    // UNC, a stream colon, an empty part, a trailing dot or space on a part, an embedded NUL,
    // reserved device parts and overlong paths.
    for (const Row& row : rows)
        EXPECT_EQ(IsSafeRelativePath(row.path, kFolder), row.safe) << row.path;
}

TEST(ServerNamesTest, PackageFileNameIsThePartAfterTheLastSlash) {
    // PackageFileName keeps the text after the last '/', returns the whole text when there is none
    // and empty text when the address ends in '/'; it takes both narrow and wide strings.
    EXPECT_EQ(PackageFileName(std::string("https://cdn.example/pkg/a.7z")), "a.7z");
    EXPECT_EQ(PackageFileName(std::string("a.7z")), "a.7z");
    EXPECT_EQ(PackageFileName(std::wstring(L"https://cdn.example/pkg/")), L"");
    // Non-ASCII names count as plain file names.
    EXPECT_TRUE(IsPlainFileName(Utf8ToWide("游戏包.7z")));
}

} // namespace
