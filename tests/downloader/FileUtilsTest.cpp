/*
 * Exercises the downloader's file helpers against real files in a per-test Scratch area: path
 * splitting, recursive folder creation, opening, sizing and seeking streams, and creating
 * zero-filled or truncated files. Each test builds its inputs with writeFile and checks the
 * outcome on disk with readFile or exists, not only through return values. Several cases pin down
 * what happens on empty, missing or blocked paths.
 */
#include "FileUtils.h"

#include "DownloaderTestSupport.h"

#include <gtest/gtest.h>

using namespace DOWNLOADER;
using namespace downloader_test;

TEST(FileUtilsTest, ParentDirectory_Table) {
    struct Row {
        const char* path;
        const char* parent;
    };
    // Only the last backslash splits a path and forward slashes are ignored, so "C:/Games/pkg.7z"
    // has no parent and "C:\\Games/sub/pkg.7z" yields "C:". A trailing backslash is simply
    // dropped, and a bare name or an empty string gives an empty parent.
    const Row rows[] = {
        {"C:\\Games\\pkg.7z", "C:\\Games"},
        {"C:\\pkg.7z", "C:"},
        {"C:\\a\\b\\", "C:\\a\\b"},
        {"pkg.7z", ""},
        {"C:/Games/pkg.7z", ""},
        {"C:\\Games/sub/pkg.7z", "C:"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parentDirectory(row.path), row.parent) << row.path;
}

TEST(FileUtilsTest, CreateDirectories_MakesNestedFoldersAndAcceptsExisting) {
    Scratch scratch;
    std::string folder = scratch.path("\xE6\xB8\xB8\xE6\x88\x8F\\a\\b");
    // Nested folders below the scratch root are created in one call. A second call on the now
    // existing folder and a call with an empty path both report success.
    EXPECT_TRUE(createDirectories(folder));
    EXPECT_TRUE(exists(folder));
    EXPECT_TRUE(createDirectories(folder));
    EXPECT_TRUE(createDirectories(""));

    std::string file = scratch.path("plain.txt");
    writeFile(file, "x");
    // A path whose ancestor is a regular file cannot become a folder, so creation fails.
    EXPECT_FALSE(createDirectories(file + "\\below"));
}

TEST(FileUtilsTest, OpenFile_RefusesEmptyArgumentsAndMissingFiles) {
    Scratch scratch;
    std::string path = scratch.path("f.bin");
    writeFile(path, "abc");
    // An empty mode, an empty path or a missing file each yield nullptr instead of a stream.
    EXPECT_EQ(openFile(path, ""), nullptr);
    EXPECT_EQ(openFile("", "rb"), nullptr);
    EXPECT_EQ(openFile(scratch.path("missing.bin"), "rb"), nullptr);
    FILE* file = openFile(path, "rb");
    ASSERT_NE(file, nullptr);
    // For "abc", fileSize reports 3. seekFile returns 0 on success and moves to offset 1, so the
    // next byte read is 'b'.
    EXPECT_EQ(fileSize(file), 3);
    EXPECT_EQ(seekFile(file, 1), 0);
    EXPECT_EQ(fgetc(file), 'b');
    fclose(file);
    // Null streams are tolerated: fileSize gives 0 and seekFile gives -1.
    EXPECT_EQ(fileSize(nullptr), 0);
    EXPECT_EQ(seekFile(nullptr, 0), -1);
}

TEST(FileUtilsTest, CreateSizedFile_ZeroFillsExactlyAndReplacesOldContent) {
    struct Row {
        const char* name;
        int64_t size;
        bool existing;
    };
    // Rows cover an empty file, a fresh file, and shrinking or growing an existing 18-byte file to
    // 3 or 2000 bytes. Each iteration gets its own Scratch, so rows never share files.
    const Row rows[] = {
        {"size 0", 0, false},
        {"size 5", 5, false},
        {"size 3 over a longer file", 3, true},
        {"size 2000 over a shorter file", 2000, true},
    };
    for (const Row& row : rows) {
        Scratch scratch;
        std::string path = scratch.path("deep\\\xE4\xB8\xAD\\file.tmp");
        // Rows without an existing file never create the parent folders, so createSizedFile must
        // create them itself.
        if (row.existing) {
            ASSERT_TRUE(createDirectories(parentDirectory(path)));
            writeFile(path, "hello, old content");
        }
        // The out-parameter starts as a non-null dummy, so the test can tell that createSizedFile
        // overwrites it in every case.
        FILE* stream = reinterpret_cast<FILE*>(1);
        ASSERT_TRUE(createSizedFile(path, row.size, &stream)) << row.name;
        // A zero size still creates the file but hands back no stream. Any other size returns a
        // stream at offset 0, which the caller must fclose.
        if (row.size == 0) {
            EXPECT_EQ(stream, nullptr) << row.name;
        } else {
            ASSERT_NE(stream, nullptr) << row.name;
            EXPECT_EQ(_ftelli64(stream), 0) << row.name;
            fclose(stream);
        }
        // The file holds exactly size zero bytes, so the old content is gone whether it was longer
        // or shorter.
        EXPECT_EQ(readFile(path), std::string(static_cast<size_t>(row.size), '\0')) << row.name;
    }
}

TEST(FileUtilsTest, CreateSizedFile_FailsWhereNoFileCanBe) {
    Scratch scratch;
    std::string blocker = scratch.path("blocker");
    writeFile(blocker, "x");
    FILE* stream = nullptr;
    // A regular file standing where a folder is needed makes creation fail and leaves the stream
    // null. An empty path fails too.
    EXPECT_FALSE(createSizedFile(blocker + "\\file.tmp", 5, &stream));
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(createSizedFile("", 5, &stream));
    // createEmptyFile reports the same failure by returning nullptr.
    EXPECT_EQ(createEmptyFile(blocker + "\\file.tmp"), nullptr);
}

TEST(FileUtilsTest, CreateEmptyFile_TruncatesAndStaysOpenForUpdate) {
    Scratch scratch;
    std::string path = scratch.path("sub\\empty.tmp");
    ASSERT_TRUE(createDirectories(parentDirectory(path)));
    writeFile(path, "old bytes");
    // The returned stream sees a zero-length file and accepts writes, which replace the old bytes
    // entirely.
    FILE* stream = createEmptyFile(path);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(fileSize(stream), 0);
    EXPECT_EQ(fwrite("new", 1, 3, stream), 3u);
    fclose(stream);
    EXPECT_EQ(readFile(path), "new");
}
