/*
 * Exercises CSettingsFile, a sectioned key=value file, through files in scratch folders. The tests
 * cover how lines and headers parse, the exact bytes a save writes, how a save merges with keys
 * another object wrote meanwhile, and when the file is left untouched. ContentOf flattens an
 * object into sorted maps, so one EXPECT_EQ compares a whole file. Two tests stress saving. In
 * one, threads each open, set and drop their own object. In the other, a copy of this executable
 * started with kSaveLoopVariable set runs SaveGeneration in a loop until it is killed, while the
 * parent uses WholeGeneration to check that every read sees one complete save.
 */
#include "CSettingsFile.h"

#include "TestScratch.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using test_scratch::PathPresent;
using test_scratch::ReadBytes;
using test_scratch::ScratchDocuments;
using test_scratch::ScratchFolder;
using test_scratch::WriteBytes;

namespace {

using Content = std::map<std::string, std::map<std::string, std::string>>;

// Sections() yields a name and a pointer to that section's key map. Each map is copied into a
// std::map, so the order and comparison come from the test, not the object.
Content ContentOf(const CSettingsFile& file) {
    Content content;
    for (const auto& section : file.Sections())
        content[section.first] =
            std::map<std::string, std::string>(section.second->begin(), section.second->end());
    return content;
}

// The read flag is discarded, so a file that cannot be read gives whatever the fresh object holds.
Content ReadContent(const std::wstring& path) {
    bool read = false;
    CSettingsFile file(path, read);
    return ContentOf(file);
}

// The save loop of the kill test runs in a second copy of this program,
// which this variable names the file for. It saves until it is killed.
const wchar_t kSaveLoopVariable[] = L"VT_SETTINGS_SAVE_LOOP";
// Each generation rewrites all 400 keys. A save that stopped partway would therefore show too few
// keys or keys from two generations, which WholeGeneration rejects.
const int kLoopKeys = 400;

// For generation 3 and key 12 this gives "g3-12-" followed by 40 'x' characters.
std::string LoopValue(int generation, int key) {
    return "g" + std::to_string(generation) + "-" + std::to_string(key) + "-" + std::string(40, 'x');
}

// The generation every key of the file holds, or -1 when the file is not one
// whole save (a key missing or keys of different saves).
int WholeGeneration(const std::wstring& path) {
    Content content = ReadContent(path);
    const auto section = content.find("LOOP");
    if (section == content.end() || section->second.size() != static_cast<size_t>(kLoopKeys))
        return -1;
    // The first entry in key order is "key0". Skipping its leading 'g', atoi reads up to the '-',
    // so "g17-0-xxx..." gives 17. The loop below then checks that every key matches that
    // generation.
    int generation = std::atoi(section->second.begin()->second.c_str() + 1);
    for (int key = 0; key < kLoopKeys; ++key) {
        auto entry = section->second.find("key" + std::to_string(key));
        if (entry == section->second.end() || entry->second != LoopValue(generation, key))
            return -1;
    }
    return generation;
}

// Nothing is written here directly. As the tests below show, the object saves its changed keys
// when it goes out of scope.
void SaveGeneration(const std::wstring& path, int generation) {
    bool read = false;
    CSettingsFile file(path, read);
    for (int key = 0; key < kLoopKeys; ++key)
        file.SetValue("LOOP", "key" + std::to_string(key), LoopValue(generation, key));
}

// Returns false when the variable is unset. Otherwise it never returns, so the child process stays
// in its loop.
bool RunSaveLoopWhenAsked() {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(kSaveLoopVariable, path, MAX_PATH) == 0)
        return false;
    // Starts one past the generation already on disk, or at 0 when the file is not whole, because
    // -1 + 1 = 0.
    for (int generation = WholeGeneration(path) + 1;; ++generation)
        SaveGeneration(path, generation);
}

// Runs before GoogleTest starts, so the child never reaches the tests.
const bool g_inSaveLoop = RunSaveLoopWhenAsked();

struct LineCase {
    const char* name;
    std::string line;
    std::map<std::string, std::string> keys;
};

// keysBeforeSection is the expected result of HasKeysBeforeSection for the file's bytes.
struct FileCase {
    const char* name;
    std::string bytes;
    Content content;
    bool keysBeforeSection;
};

} // namespace

TEST(CSettingsFileTest, KeyLine_FollowsTheLineRules) {
    // By these cases, a line under three characters is ignored and one leading equals sign is
    // skipped. The key ends at the first equals sign and the value keeps the rest. A line with no
    // equals sign is a key with an empty value. Blanks are kept, and the line stops at a zero
    // byte, so "k\0=value" counts as one character.
    const LineCase cases[] = {
        {"plain number", "speed_limit=2048", {{"speed_limit", "2048"}}},
        {"value with equals signs keeps the rest", "a=b=c", {{"a", "b=c"}}},
        {"address with a query", "user_url=https://h/p?x=1&y=2", {{"user_url", "https://h/p?x=1&y=2"}}},
        {"value starting with equals", "k==v", {{"k", "=v"}}},
        {"leading equals skipped", "=key", {{"key", ""}}},
        {"equals and one letter are too short", "=x", {}},
        {"nothing after equals", "ab=", {{"ab", ""}}},
        {"no equals at all", "abc", {{"abc", ""}}},
        {"two characters are too short", "k=", {}},
        {"one character is too short", "k", {}},
        {"only equals signs", "===", {}},
        {"spaces stay in key and value", " a = b ", {{" a ", " b "}}},
        {"comment", "//k=v", {}},
        {"lone carriage return as value", "kk=\r", {{"kk", ""}}},
        {"line ends at a zero byte", std::string("key=va\0lue", 10), {{"key", "va"}}},
        {"zero byte makes the line too short", std::string("k\0=value", 8), {}},
    };
    ScratchFolder folder;
    for (const LineCase& c : cases) {
        std::wstring path = folder.File(L"keys.conf");
        // Each case's line sits under section S, ended with CR LF.
        WriteBytes(path, "[S]\r\n" + c.line + "\r\n");
        Content content = ReadContent(path);
        // operator[] inserts an empty map when S is absent, so a dropped line compares equal to an
        // empty expectation.
        EXPECT_EQ(content["S"], c.keys) << c.name;
    }
}

TEST(CSettingsFileTest, SectionHeaders_FollowTheHeaderRules) {
    // By these cases, trailing blanks are trimmed, and then a header without a closing bracket
    // loses its last character. "[G " trims to "[G" and then loses the G, naming the empty
    // section. "[]" is too short, so its key counts as one before any section.
    const FileCase cases[] = {
        {"trailing blanks after the bracket", "[GAME]  \t\r\nk=v\r\n", {{"GAME", {{"k", "v"}}}}, false},
        {"missing bracket drops the last letter", "[GAME\r\nk=v\r\n", {{"GAM", {{"k", "v"}}}}, false},
        {"one letter and a blank name the empty section", "[G \r\nk=v\r\n", {{"", {{"k", "v"}}}}, false},
        {"blank after the bracket belongs to the name",
         "[ GAME]\r\nk=v\r\n",
         {{" GAME", {{"k", "v"}}}},
         false},
        {"bare brackets are too short", "[]\r\nk=v\r\n", {}, true},
        {"key before any section is dropped", "k=v\r\n[GAME]\r\nx=y\r\n", {{"GAME", {{"x", "y"}}}}, true},
        {"UTF-8 signature is skipped",
         "\xEF\xBB\xBF[GAME]\r\nk=v\r\n[SET]\r\nj=w\r\n",
         {{"GAME", {{"k", "v"}}}, {"SET", {{"j", "w"}}}},
         false},
        {"line feeds alone", "[A]\nk=v\n[B]\nx=y", {{"A", {{"k", "v"}}}, {"B", {{"x", "y"}}}}, false},
        {"later key wins", "[A]\r\nk=1\r\nk=2\r\n", {{"A", {{"k", "2"}}}}, false},
        {"repeated header continues the section",
         "[A]\r\nk=1\r\n[B]\r\nx=1\r\n[A]\r\nj=2\r\n",
         {{"A", {{"j", "2"}, {"k", "1"}}}, {"B", {{"x", "1"}}}},
         false},
        {"comments and blank lines",
         "// top\r\n\r\n[A]\r\n\r\n// note\r\nk=v\r\n",
         {{"A", {{"k", "v"}}}},
         false},
        {"section without keys", "[A]\r\n[B]\r\nk=v\r\n", {{"A", {}}, {"B", {{"k", "v"}}}}, false},
    };
    ScratchFolder folder;
    for (const FileCase& c : cases) {
        std::wstring path = folder.File(L"headers.conf");
        WriteBytes(path, c.bytes);
        bool read = false;
        CSettingsFile file(path, read);
        EXPECT_TRUE(read) << c.name;
        EXPECT_EQ(ContentOf(file), c.content) << c.name;
        // In the two cases with no usable header before k=v, the key lands under no section and
        // this flag turns true.
        EXPECT_EQ(file.HasKeysBeforeSection(), c.keysBeforeSection) << c.name;
    }
}

// Sections and keys come out in byte order. "GAME" sorts before "GAMECONFIG", which sorts before
// "GAME_LOG", because 'C' is 0x43 and '_' is 0x5F. UTF-8 names, whose bytes are all above 0x7F,
// sort last.
TEST(CSettingsFileTest, Save_WritesSectionsAndKeysInByteOrderWithCrLf) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"order.conf");
    {
        bool read = false;
        CSettingsFile file(path, read);
        EXPECT_FALSE(read);
        file.SetValue("VC_REDIST", "switch", "1");
        file.SetValue("GAME_LOG", "path", "Logs");
        file.SetValue("SETTING", "speed_limit", "0");
        file.SetValue("SETTING", "close_type", "2");
        file.SetValue("GAMECONFIG", "re_os", "Windows 10");
        file.SetValue("GAME", "gamesavepath", "D:\\Games\\");
        file.SetValue("DOWNLOAD", "speed", "512");
        file.SetValue("BGIMAGE", "imagepath", "C:\\bg.png");
        file.SetValue("设置", "键", "值");
        // The expected bytes have no [EMPTY], so a section that GetSection only created is not
        // written.
        file.GetSection("EMPTY");
    }
    EXPECT_EQ(ReadBytes(path), "[BGIMAGE]\r\nimagepath=C:\\bg.png\r\n"
                               "[DOWNLOAD]\r\nspeed=512\r\n"
                               "[GAME]\r\ngamesavepath=D:\\Games\\\r\n"
                               "[GAMECONFIG]\r\nre_os=Windows 10\r\n"
                               "[GAME_LOG]\r\npath=Logs\r\n"
                               "[SETTING]\r\nclose_type=2\r\nspeed_limit=0\r\n"
                               "[VC_REDIST]\r\nswitch=1\r\n"
                               "[设置]\r\n键=值\r\n");
}

TEST(CSettingsFileTest, Save_ValueWithLineBreakCannotAddKeysOrSections) {
    struct Case {
        const char* name;
        std::string value;
        std::string kept;
    };
    // In each case the stored value is cut at its first CR or LF. "break first" therefore keeps an
    // empty value, and nothing after the break becomes a key or a section.
    const Case cases[] = {
        {"CR LF and a section", "https://h/p?x=1\r\n[GAME]\r\ngamesavepath=C:\\evil\\", "https://h/p?x=1"},
        {"line feed and a key", "Saved\\Logs\nswitch=0", "Saved\\Logs"},
        {"carriage return", "a\rb=c", "a"},
        {"break first", "\n[X]", ""},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        std::wstring path = folder.File(L"breaks.conf");
        WriteBytes(path, "[GAME_LOG]\r\nswitch=1\r\n");
        {
            bool read = false;
            CSettingsFile file(path, read);
            file.SetValue("GAME_LOG", "path", c.value);
        }
        Content expected = {{"GAME_LOG", {{"path", c.kept}, {"switch", "1"}}}};
        EXPECT_EQ(ReadContent(path), expected) << c.name;
    }
}

TEST(CSettingsFileTest, Save_KeepsKeysAnotherObjectWroteMeanwhile) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"merge.conf");
    // Both objects read this file before either changes it. The leading comment line is not kept
    // by the save.
    WriteBytes(path, "// note\r\n[GAME]\r\na=1\r\nb=2\r\n[SETTING]\r\nold=x\r\n");

    bool read = false;
    CSettingsFile first(path, read);
    {
        // The second object saves when its scope closes, before first changes anything.
        CSettingsFile second(path, read);
        second.SetValue("GAME", "b", "3");
        second.SetValue("NEW", "c", "4");
    }
    // first never changed b, so the disk's b=3 and the new [NEW] section survive its save, while
    // its own changes to a and old replace the disk values.
    first.SetValue("GAME", "a", "9");
    // An empty value is still written as "old=", not removed.
    first.SetValue("SETTING", "old", "");
    // Reading a missing key adds nothing, since "unread" is absent from the result.
    first.GetValue("GAME", "unread");
    first.Save();

    EXPECT_EQ(ReadBytes(path), "[GAME]\r\na=9\r\nb=3\r\n[NEW]\r\nc=4\r\n[SETTING]\r\nold=\r\n");
    EXPECT_FALSE(first.IsDirty());
}

TEST(CSettingsFileTest, Save_ReportsAFileThatCannotBeReplacedAndDoesNotTryAgain) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"held.conf");
    const std::string original = "[GAME]\r\na=1\r\n";
    WriteBytes(path, original);
    bool read = false;
    CSettingsFile file(path, read);
    // With nothing changed, Save reports success without writing.
    EXPECT_TRUE(file.Save()) << "nothing changed, nothing to write";
    file.SetValue("GAME", "a", "2");
    {
        // This handle shares reading only, so any other open for writing or deleting fails while
        // it lives.
        UniqueFile holder(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        EXPECT_FALSE(file.Save());
    }
    EXPECT_EQ(ReadBytes(path), original);
    // The caller has the failure: the object's end does not write it later.
    EXPECT_FALSE(file.IsDirty());

    // After the failed save the object is clean, and this change alone makes it dirty again, so
    // the save writes a=3.
    file.SetValue("GAME", "a", "3");
    EXPECT_TRUE(file.Save());
    EXPECT_EQ(ReadBytes(path), "[GAME]\r\na=3\r\n");
}

TEST(CSettingsFileTest, Destruction_WithoutChangesLeavesTheFileAlone) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"same.conf");
    const std::string original = "// keep me\r\n\r\n[GAME]\r\na=1\r\n";
    WriteBytes(path, original);
    {
        bool read = false;
        CSettingsFile file(path, read);
        // Neither missing section nor missing key is created by a read.
        EXPECT_EQ(file.GetValue("GAME", "missing"), "");
        EXPECT_EQ(file.GetValue("OTHER", "missing"), "");
        // Setting a key to the value it already holds, or a missing key to empty, leaves the
        // object clean. That is why the comment and the blank line stay on disk.
        file.SetValue("GAME", "a", "1");
        file.SetValue("GAME", "empty", "");
        EXPECT_FALSE(file.IsDirty());
    }
    EXPECT_EQ(ReadBytes(path), original);
}

TEST(CSettingsFileTest, Save_WithoutAnySectionOnDiskWritesTheObjectWhole) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"orphans.conf");
    // The file has a key before its first section. The save writes the object's own content, so
    // "orphan=1" is gone afterwards.
    WriteBytes(path, "orphan=1\r\n[GAME]\r\nx=1\r\n");
    {
        bool read = false;
        CSettingsFile file(path, read);
        file.SetValue("GAME", "y", "2");
    }
    EXPECT_EQ(ReadBytes(path), "[GAME]\r\nx=1\r\ny=2\r\n");
}

TEST(CSettingsFileTest, DefaultFile_IsCreatedEmptyUnderDocumentsAndFilledOnSave) {
    ScratchDocuments documents;
    std::wstring path = documents.Path() + L"QMTR\\default.conf";
    EXPECT_EQ(CSettingsFile::DefaultPath(), path);
    {
        // The default form creates the file empty at DefaultPath at once and reports the read as
        // successful.
        CSettingsFile file;
        EXPECT_TRUE(file.LastReadResult());
        EXPECT_TRUE(PathPresent(path));
        EXPECT_EQ(ReadBytes(path), "");
        file.SetValue("SETTING", "close_type", "1");
    }
    EXPECT_EQ(ReadBytes(path), "[SETTING]\r\nclose_type=1\r\n");
}

TEST(CSettingsFileTest, PathForm_DoesNotCreateAMissingFileUntilSomethingChanges) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"游戏\\QMTR_config.ini");
    CreateDirectoryW(folder.File(L"游戏").c_str(), nullptr);
    {
        // read starts true, so the false result shows the constructor set it for the missing file.
        bool read = true;
        CSettingsFile file(path, read);
        EXPECT_FALSE(read);
        EXPECT_EQ(file.GetValue("GAME", "gameversion"), "");
    }
    EXPECT_FALSE(PathPresent(path));
    {
        bool read = true;
        CSettingsFile file(path, read);
        file.SetValue("GAME", "gameversion", "1.0.3");
    }
    EXPECT_EQ(ReadBytes(path), "[GAME]\r\ngameversion=1.0.3\r\n");
    // No ".tmp" file is left beside the saved file.
    EXPECT_FALSE(PathPresent(path + L".tmp"));
}

TEST(CSettingsFileTest, ConcurrentSaves_FromManyThreadsLoseNoKey) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"threads.conf");
    WriteBytes(path, "[BASE]\r\nkeep=1\r\n");
    const int threads = 4;
    const int savesPerThread = 25;
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each thread spins until all have started, so their opens and saves overlap as much
            // as possible.
            ++ready;
            while (ready < threads) {
            }
            for (int i = 0; i < savesPerThread; ++i) {
                bool read = false;
                CSettingsFile file(path, read);
                // Each object sets one key no other thread uses and saves when it is destroyed, at
                // the end of the iteration.
                file.SetValue("T", std::to_string(t) + "-" + std::to_string(i), "v");
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    Content content = ReadContent(path);
    EXPECT_EQ(content["BASE"].size(), 1u);
    // 4 threads times 25 saves must leave 100 distinct keys, plus the untouched BASE key.
    EXPECT_EQ(content["T"].size(), static_cast<size_t>(threads * savesPerThread));
}

// A second copy of this program saves the file over and over; it is killed at
// moments that fall anywhere in its save cycle. Every read while it runs and
// the file it leaves behind must be one whole save.
TEST(CSettingsFileTest, Save_KilledAtAnyMomentLeavesAWholeFile) {
    ScratchFolder folder;
    std::wstring path = folder.File(L"killed.conf");
    // Generation 0 is written first so that the child's first loop reads a whole file and
    // continues from 1.
    SaveGeneration(path, 0);
    ASSERT_EQ(WholeGeneration(path), 0);

    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The child inherits this environment, because CreateProcessW gets no environment block of its
    // own, and this is what sends the child into the save loop.
    ASSERT_TRUE(SetEnvironmentVariableW(kSaveLoopVariable, path.c_str()));

    for (int round = 0; round < 6; ++round) {
        // The path is quoted so that a folder with spaces stays one argument.
        std::wstring commandLine = L"\"" + std::wstring(exe) + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(exe, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process))
            << GetLastError();
        // Only wrapped so the thread handle is closed; it is not used.
        UniqueKernelHandle childThread(process.hThread);
        // Ends the child on every way out of the round, failed asserts included.
        struct Killer {
            UniqueKernelHandle process;
            ~Killer() {
                TerminateProcess(process.get(), 1);
                WaitForSingleObject(process.get(), 30000);
            }
        } child{UniqueKernelHandle(process.hProcess)};

        // Let the child finish a few saves, more in every round, so that the
        // kill lands at a different point of the cycle each time.
        int start = WholeGeneration(path);
        ASSERT_GE(start, 0) << "round " << round;
        // The target moves up each round. For example, with start 5, round 0 waits for generation
        // 7 and round 3 for generation 10.
        int target = start + 2 + round;
        int seen = start;
        DWORD deadline = GetTickCount() + 60000;
        while (seen < target && GetTickCount() < deadline) {
            int generation = WholeGeneration(path);
            // Every poll while the child writes must see one complete generation, not just the
            // final file.
            ASSERT_GE(generation, 0) << "a reader saw a torn file in round " << round;
            seen = generation;
        }
        ASSERT_GE(seen, target) << "the child made no progress in round " << round;

        // The kill happens here so that the file it leaves can be checked. The Killer's destructor
        // covers the early exits.
        TerminateProcess(child.process.get(), 1);
        ASSERT_EQ(WaitForSingleObject(child.process.get(), 30000), WAIT_OBJECT_0);
        // The killed save may have finished or not, but the file must hold a whole generation no
        // older than the last one seen.
        EXPECT_GE(WholeGeneration(path), seen) << "the kill left a torn file in round " << round;
    }
    // Clearing the variable keeps any process started later from entering the save loop.
    SetEnvironmentVariableW(kSaveLoopVariable, nullptr);
}
