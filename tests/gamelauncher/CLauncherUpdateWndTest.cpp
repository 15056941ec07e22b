// The self-update's checks on their own: which package addresses become a
// file in the temporary folder, and when a downloaded package counts as the
// one the version answer announced.
#include <winsock2.h>

#include "CLauncherUpdateWnd.h"

#include "CMD5.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(CLauncherUpdateWndTest, OnlyHttpAddressesEndingInAPlainFileNameBecomeATempFile) {
    // TempFolder must end in a backslash, so the expected path for each accepted row is just that
    // folder followed by the file name. Every refused address must give an empty string, not a
    // partial path.
    const std::wstring& temp = CLauncherUpdateWnd::TempFolder();
    ASSERT_FALSE(temp.empty());
    ASSERT_EQ(temp.back(), L'\\');
    struct Row {
        const char* url;
        // A null file marks an address PackagePathFor must refuse. The refused rows cover other
        // schemes, a trailing slash, dot segments, backslashes, a reserved device name, a query, a
        // trailing dot, an empty host, no scheme at all and the empty string.
        const wchar_t* file; // null: refused
    } rows[] = {
        {"https://cdn.example/launcher/VeltharionLauncher-9.0.0.0.exe", L"VeltharionLauncher-9.0.0.0.exe"},
        {"http://127.0.0.1:8080/a/b/setup.exe", L"setup.exe"},
        {"file:///C:/windows/notepad.exe", nullptr},
        {"ftp://cdn.example/setup.exe", nullptr},
        {"https://cdn.example/launcher/", nullptr},
        {"https://cdn.example/..", nullptr},
        {"https://cdn.example/launcher/..\\..\\evil.exe", nullptr},
        {"https://cdn.example/CON.exe", nullptr},
        {"https://cdn.example/setup.exe?v=2", nullptr},
        {"https://cdn.example/setup.exe.", nullptr},
        {"https:///setup.exe", nullptr},
        {"setup.exe", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        // One loop checks every row, so the address is traced to tell which row a failure came
        // from.
        SCOPED_TRACE(row.url);
        std::wstring path = CLauncherUpdateWnd::PackagePathFor(row.url);
        // For example, the second row expects temp + L"setup.exe": neither the port nor the deeper
        // folders in the address change the file name.
        EXPECT_EQ(path, row.file != nullptr ? temp + row.file : std::wstring());
    }
}

// A launcher package written into the temporary folder, deleted again when
// the test ends.
class PackageFile {
public:
    // The name carries the process id, so separate test processes sharing one temporary folder do
    // not write the same package. bytes_ is kept so that Announced can describe exactly what was
    // written.
    explicit PackageFile(const std::string& bytes) : bytes_(bytes) {
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        path_ = FormatWide(L"%supdate_check_%lu.exe", folder, GetCurrentProcessId());
        // The stream closes when the constructor ends, so the test itself holds no handle when
        // CheckAndHoldPackage opens the file.
        std::ofstream out(path_.c_str(), std::ios::binary);
        out << bytes;
    }
    ~PackageFile() { DeleteFileW(path_.c_str()); }

    const std::wstring& Path() const { return path_; }
    // Builds the announcement for exactly these bytes: an empty first field, the MD5 hex of
    // bytes_, and the size as decimal text. For example, "MZ the new launcher" gives "19".
    LauncherPackage Announced() const {
        return LauncherPackage{{}, Md5Hex(bytes_), std::to_string(bytes_.size())};
    }

private:
    std::string bytes_;
    std::wstring path_;
};

TEST(CLauncherUpdateWndTest, PackageMatchesOnlyWithTheAnnouncedSizeAndMd5) {
    const std::string bytes = "MZ the new launcher";
    PackageFile file(bytes);
    const std::wstring& path = file.Path();
    const std::string md5 = Md5Hex(bytes);
    // The upper-case copy shows that the MD5 comparison ignores case. Each char is cast to
    // unsigned char before toupper because a negative char is not a valid argument to it.
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    struct Row {
        const char* name;
        std::string md5;
        std::string size;
        // The text the returned mismatch must start with. Null means the result must be the empty
        // string with the package held.
        const wchar_t* differs; // null: matches
    } rows[] = {
        {"as announced", md5, std::to_string(bytes.size()), nullptr},
        {"announced in capitals", upper, std::to_string(bytes.size()), nullptr},
        {"other md5", Md5Hex(bytes + "!"), std::to_string(bytes.size()), L"MD5不一致"},
        {"one byte more announced", md5, std::to_string(bytes.size() + 1), L"大小不一致"},
        {"size not a number", md5, "19 bytes", L"大小不一致"},
    };
    // Zero for every table row; only the stopped check below passes a nonzero flag.
    std::atomic<LONG> running{0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherPackage package{{}, row.md5, row.size};
        // A fresh holder for each row, so whether a row holds the file is judged on that row
        // alone.
        UniqueFile held;
        std::wstring mismatch = CLauncherUpdateWnd::CheckAndHoldPackage(path, package, running, held);
        if (row.differs == nullptr) {
            EXPECT_EQ(mismatch, L"");
            EXPECT_TRUE(held);
        } else {
            // rfind(prefix, 0) == 0 is a starts-with test. Only the beginning of the message is
            // fixed, and whatever detail follows it may change.
            EXPECT_EQ(mismatch.rfind(row.differs, 0), 0u) << WideToUtf8(mismatch);
            EXPECT_FALSE(held) << "a package that does not match is not held";
        }
    }
    // A stop during the check holds nothing either.
    std::atomic<LONG> stopped{1};
    UniqueFile held;
    // With the flag at 1 the check must return some non-empty text and hold nothing, even though
    // the package matches its announcement exactly.
    EXPECT_NE(CLauncherUpdateWnd::CheckAndHoldPackage(path, file.Announced(), stopped, held), L"");
    EXPECT_FALSE(held);

    DeleteFileW(path.c_str());
    // Once the file is deleted, the check must fail when opening it, with the same prefix the
    // writer test below expects.
    EXPECT_EQ(
        CLauncherUpdateWnd::CheckAndHoldPackage(path, file.Announced(), running, held).rfind(L"无法打开", 0),
        0u)
        << "a package that is gone matches nothing";
    EXPECT_FALSE(held);
}

// Between its check and its start the package cannot be written, replaced
// or deleted; once the window lets it go, it can again.
TEST(CLauncherUpdateWndTest, CheckedPackageIsHeldAgainstWritingReplacingAndDeleting) {
    PackageFile file("MZ the new launcher");
    const std::wstring& path = file.Path();
    // A second file beside the package, used as the source of a replacing move.
    const std::wstring other = path + L".other";
    {
        std::ofstream out(other.c_str(), std::ios::binary);
        out << "MZ something else";
    }
    std::atomic<LONG> running{0};
    UniqueFile held;
    ASSERT_EQ(CLauncherUpdateWnd::CheckAndHoldPackage(path, file.Announced(), running, held), L"");
    ASSERT_TRUE(held);

    // The writer asks for every sharing mode, so a refused open can come only from the sharing the
    // held handle grants, not from the writer's own request.
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueFile writer(CreateFileW(path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(writer) << "opened for writing while held";
    EXPECT_FALSE(DeleteFileW(path.c_str())) << "deleted while held";
    // MOVEFILE_REPLACE_EXISTING would put other's bytes in the package's place. While the hold
    // lasts, this must fail.
    EXPECT_FALSE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        << "replaced while held";
    // A reader, as the loader that starts the package, is let in.
    UniqueFile reader(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(reader) << "a reader such as the process loader is let in";
    reader.reset();
    // Once the reader is gone, a second check of the same file succeeds while the first hold
    // lasts, so two holds can exist side by side.
    UniqueFile again;
    EXPECT_EQ(CLauncherUpdateWnd::CheckAndHoldPackage(path, file.Announced(), running, again), L"");

    // Both holds must end before the writer can open the file; with either still open the write
    // would be refused.
    held.reset();
    again.reset();
    writer.reset(CreateFileW(path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(writer) << "still locked after the hold ended";
    writer.reset();
    // Succeeds only because writer was reset first.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    DeleteFileW(other.c_str());
}

// A package that a writer still has open is not checked, so it never runs
// with bytes written after its check.
TEST(CLauncherUpdateWndTest, PackageThatAWriterHoldsOpenIsNotChecked) {
    PackageFile file("MZ the new launcher");
    // The writer already has write access and does not share deleting. An open that refuses to
    // share writing, as a hold does, therefore fails, and the check reports the cannot-open prefix
    // instead of hashing bytes that could still change.
    UniqueFile writer(CreateFileW(file.Path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    std::atomic<LONG> running{0};
    UniqueFile held;
    std::wstring mismatch =
        CLauncherUpdateWnd::CheckAndHoldPackage(file.Path(), file.Announced(), running, held);
    EXPECT_EQ(mismatch.rfind(L"无法打开", 0), 0u) << WideToUtf8(mismatch);
    EXPECT_FALSE(held);
}

} // namespace
