/*
 * Checks how CGameVerOperator reads a JSON version list into VersionFileEntry records. Each test
 * writes the list to a scratch file and calls ParseVersionFiles, which fills the entry list, the
 * summed size and the game version. A local path is the game folder plus the entry's file, with
 * forward slashes turned into backslashes. Both download addresses are a base URL joined to the
 * file with a slash. Further cases pin the result for malformed lists, the clearing of old output,
 * the dropping of entries that would land outside the game folder, and the shared instance.
 */
#include "CGameVerOperator.h"

#include "TestScratch.h"

#include <gtest/gtest.h>

#include <vector>

using test_scratch::ScratchFolder;
using test_scratch::WriteBytes;

namespace {

class CGameVerOperatorTest : public ::testing::Test {
protected:
    CGameVerOperatorTest() {
        // The game folder ends in a backslash and the base URLs do not, yet the expected results
        // show no separator doubled or lost: "data/a.pak" becomes "...Veltharion\\data\\a.pak" and
        // ".../files/data/a.pak".
        reader.SetPaths("D:\\Games\\Veltharion\\", "https://cdn.example/files",
                        "https://backup.example/files");
    }

    // Rewrites the same list file on every call, so one test can parse several lists in turn with
    // the same reader and output fields.
    bool Parse(const std::string& json) {
        WriteBytes(listPath, json);
        return reader.ParseVersionFiles(listPath, entries, total, version);
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const VersionFileEntry& entry : entries)
            files.push_back(entry.file);
        return files;
    }

    ScratchFolder folder;
    std::wstring listPath = folder.File(L"version_files.json");
    CGameVerOperator reader;
    std::list<VersionFileEntry> entries;
    // Starts at -1 so a test can tell that parsing wrote the total, including the 0 that failures
    // leave.
    int64_t total = -1;
    std::string version;
};

TEST_F(CGameVerOperatorTest, FullList_GivesEveryEntryWithPathsAndAddresses) {
    // Checks that CR LF line ends, a non-ASCII path and a timestamp of 5000000000 all come
    // through. That timestamp is above 4294967295, the most 32 bits hold. The total is 10 + 20 +
    // 30 = 60.
    ASSERT_TRUE(Parse(
        "{\r\n  \"game_version\": \"1.2.3\",\r\n  \"version_files\": [\r\n"
        "    {\"file\": \"data/a.pak\", \"md5\": \"aa\", \"size\": 10, \"timestamp\": 1700000001},\r\n"
        "    {\"file\": \"bin/game.exe\", \"md5\": \"bb\", \"size\": 20, \"timestamp\": 1700000002},\r\n"
        "    {\"file\": \"数据/地图.pak\", \"md5\": \"cc\", \"size\": 30, \"timestamp\": 5000000000}\r\n"
        "  ]\r\n}\r\n"));

    EXPECT_EQ(version, "1.2.3");
    EXPECT_EQ(total, 60);
    ASSERT_EQ(entries.size(), 3u);
    const VersionFileEntry& first = entries.front();
    EXPECT_EQ(first.localPath, "D:\\Games\\Veltharion\\data\\a.pak");
    EXPECT_EQ(first.file, "data/a.pak");
    EXPECT_EQ(first.url, "https://cdn.example/files/data/a.pak");
    EXPECT_EQ(first.backupUrl, "https://backup.example/files/data/a.pak");
    EXPECT_EQ(first.md5, "aa");
    EXPECT_EQ(first.size, 10);
    EXPECT_EQ(first.timestamp, 1700000001);
    const VersionFileEntry& last = entries.back();
    EXPECT_EQ(last.localPath, "D:\\Games\\Veltharion\\数据\\地图.pak");
    EXPECT_EQ(last.timestamp, 5000000000);
    // Entries keep the order of the JSON array.
    EXPECT_EQ(Files(), (std::vector<std::string>{"data/a.pak", "bin/game.exe", "数据/地图.pak"}));
}

// A list with a comment, without version_files or with an empty array gives false. A string in
// place of the array gives true with no entries. A bad element stops with false but keeps the
// entries before it, and a numeric file name is taken as its text, "5".
TEST_F(CGameVerOperatorTest, MalformedLists_GiveTheResultsOfTheRules) {
    const std::string good = "{\"file\": \"a.pak\", \"md5\": \"aa\", \"size\": 7, \"timestamp\": 1}";
    struct Row {
        const char* name;
        std::string json;
        bool result;
        std::vector<std::string> files;
        int64_t total;
    } rows[] = {
        {"not JSON", "{\"version_files\": [", false, {}, 0},
        {"a comment", "// list\n{\"version_files\": [" + good + "]}", false, {}, 0},
        {"no version_files", "{\"game_version\": \"1\"}", false, {}, 0},
        {"empty version_files", "{\"version_files\": []}", false, {}, 0},
        {"version_files is a string", "{\"version_files\": \"a.pak\"}", true, {}, 0},
        {"size as text keeps the entries before",
         "{\"version_files\": [" + good + ", {\"file\": \"b.pak\", \"md5\": \"bb\", \"size\": \"12\"}]}",
         false,
         {"a.pak"},
         7},
        {"an element that is not an object", "{\"version_files\": [" + good + ", 5]}", false, {"a.pak"}, 7},
        {"file as a number", "{\"version_files\": [{\"file\": 5, \"size\": 1}]}", true, {"5"}, 1},
    };
    // The fixture's entries and total carry over from row to row, so each row also shows that a
    // parse first clears what the previous one left.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Parse(row.json), row.result);
        EXPECT_EQ(Files(), row.files);
        EXPECT_EQ(total, row.total);
    }
}

// The entry pushed beforehand shows that a missing file still empties the caller's list and sets
// the total to 0.
TEST_F(CGameVerOperatorTest, MissingList_IsFalseWithAnEmptyList) {
    entries.push_back(VersionFileEntry{});
    EXPECT_FALSE(reader.ParseVersionFiles(folder.File(L"none.json"), entries, total, version));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(total, 0);
}

TEST_F(CGameVerOperatorTest, EntriesLeavingTheGameFolder_AreLeftOut) {
    const char* unsafe[] = {
        "../evil.dll",
        "data/../../evil.dll",
        "data\\\\..\\\\..\\\\evil.dll",
        "C:/Windows/evil.dll",
        "/etc/evil",
        "\\\\\\\\server\\\\share\\\\evil",
        "data/a.pak:hidden",
        "...\\\\evil.dll",
        "data/. ./evil",
        "",
        "a\\u0000b",
        "data/./evil",
        "data/con.pak",
        "AUX/evil.dll",
        "data/evil.dll.",
    };
    std::string json = "{\"version_files\": [";
    for (const char* file : unsafe)
        json += std::string("{\"file\": \"") + file + "\", \"md5\": \"x\", \"size\": 100, \"timestamp\": 1},";
    // The one accepted entry shows that two dots inside a name are allowed; the total is 5, not 5
    // + 15 * 100.
    json += "{\"file\": \"data/sub/ok..pak\", \"md5\": \"ok\", \"size\": 5, \"timestamp\": 1}]}";

    // Rejections are reported on stderr; only two of the messages are checked by their text.
    testing::internal::CaptureStderr();
    bool parsed = Parse(json);
    std::string log = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(parsed);
    EXPECT_NE(log.find("\"../evil.dll\" leaves the game folder"), std::string::npos) << log;
    EXPECT_NE(log.find("\"C:/Windows/evil.dll\" leaves the game folder"), std::string::npos) << log;
    EXPECT_EQ(Files(), (std::vector<std::string>{"data/sub/ok..pak"}));
    EXPECT_EQ(total, 5);
    EXPECT_EQ(entries.front().localPath, "D:\\Games\\Veltharion\\data\\sub\\ok..pak");
}

// GetInstance returns the same object on each call, and SetPaths stores the three strings
// unchanged in public fields.
TEST(CGameVerOperatorInstanceTest, GetInstance_IsOneObjectKeepingItsPaths) {
    CGameVerOperator* reader = CGameVerOperator::GetInstance();
    ASSERT_NE(reader, nullptr);
    reader->SetPaths("E:\\Game\\", "https://a.example", "https://b.example");
    EXPECT_EQ(CGameVerOperator::GetInstance(), reader);
    EXPECT_EQ(reader->gameFolder, "E:\\Game\\");
    EXPECT_EQ(reader->urlBase, "https://a.example");
    EXPECT_EQ(reader->backupUrlBase, "https://b.example");
}

} // namespace
