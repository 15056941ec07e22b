/*
 * Checks CResourceRegistry: turning res.xml entries into id-to-path maps for images and layouts,
 * reading res.xml from a string, a module resource, a skin folder or a skin zip, and language JSON
 * whose texts GetText returns, falling back to the id. Some tests change process-wide
 * CPaintManagerUI state (instance, resource path, resource zip), and later tests inherit it. Each
 * test builds its own registry instead of using GetInstance, so registrations never leak between
 * tests. The final test covers concurrent GetText against repeated LoadLanguage.
 */
#include "CResourceRegistry.h"

#include "CPaintManagerUI.h"
#include "DamagedInput.h"
#include "LogCapture.h"
#include "TestScratch.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using SkinUI::CPaintManagerUI;
using SkinUI::CResourceRegistry;
using SkinUI::CWideString;

namespace {

// Null when the registry has no path for the id.
std::wstring Text(const wchar_t* text) {
    // Maps null to a visible marker so that present and absent paths compare as plain strings and
    // failures print readably.
    return text != nullptr ? std::wstring(text) : std::wstring(L"(null)");
}

// The wide string is built before the temporary returned by GetText is destroyed at the end of the
// full expression.
std::wstring GetText(CResourceRegistry& registry, const wchar_t* id) {
    return registry.GetText(id).GetData();
}

// The table in ResXmlRegistersImageAndLayoutIds walks each entry below case by case.
const wchar_t kResXml[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Res>
  <!-- ids map to paths; the first entry of an id wins -->
  <Image id="a" path="x.png"/>
  <Image id="a" path="y.png"/>
  <Image id="b" path="b.png"/>
  <Image id="c"/>
  <Image path="orphan.png"/>
  <IMAGE id="upper" path="upper.png"/>
  <image ID="lower" PATH="lower.png" extra="ignored"/>
  <Xml id="XML_LAUNCHER" path="xml\launcher.xml"/>
  <xml id="a" path="layout-a.xml"/>
  <Font id="f" path="font.ttf"/>
  <Group>
    <Image id="nested" path="nested/n.png"/>
    <Deeper><Deepest><Xml id="zh_CN" path="lang/zh_CN.js"/></Deepest></Deeper>
  </Group>
  <Image id="parent" path="parent.png"><Image id="child" path="child.png"/></Image>
</Res>)";

// An Image entry inside groups nested levels deep, then one at the top.
std::wstring NestedResXml(int levels, const wchar_t* id) {
    // For example, levels 2 and id "deep" give <Res><G><G><Image id="deep"
    // path="deep.png"/></G></G><Image id="after" path="after.png"/></Res>. The trailing entry
    // shows the walk resumes after a skipped subtree.
    std::wstring text = L"<Res>";
    for (int i = 0; i < levels; ++i)
        text += L"<G>";
    text += std::wstring(L"<Image id=\"") + id + L"\" path=\"deep.png\"/>";
    for (int i = 0; i < levels; ++i)
        text += L"</G>";
    return text + L"<Image id=\"after\" path=\"after.png\"/></Res>";
}

} // namespace

TEST(CResourceRegistryTest, GroupsNestedPastTheLimitAreSkippedWithALogLine) {
    const int limit = CResourceRegistry::kMaxGroupDepth;
    struct Row {
        int levels;
        bool registered;
    };
    // The parser takes any depth; the walk must not follow it down.
    const Row rows[] = {{limit, true}, {limit + 1, false}, {2000, false}, {200000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.levels);
        // The capture lives for one row, so each row's log check sees only its own load.
        log_capture::CLogCapture log;
        CResourceRegistry registry;
        ASSERT_TRUE(registry.LoadResource(NestedResXml(row.levels, L"deep").c_str()));
        EXPECT_EQ(row.registered ? L"deep.png" : L"(null)", Text(registry.GetImagePath(L"deep")));
        EXPECT_EQ(L"after.png", Text(registry.GetImagePath(L"after")));
        EXPECT_EQ(!row.registered, log.Has(L"Resource list Res: groups nested deeper than 64 levels skipped"))
            << log.Text();
    }
}

TEST(CResourceRegistryTest, DamagedResourceListsRegisterWhatTheyHoldOrNothing) {
    std::string seedText;
    // Narrowing each character is enough because kResXml holds only ASCII.
    for (const wchar_t* c = kResXml; *c; ++c)
        seedText += static_cast<char>(*c);
    const std::vector<unsigned char> seed(seedText.begin(), seedText.end());
    const std::vector<std::string> tokens = {
        "<Group>",
        "</Group>",
        "<Image id=\"i\" path=\"i.png\"/>",
        "<Xml id=\"x\" path=\"x.xml\">",
        "</Xml>",
        " id=\"",
        "\"",
        "<",
        "/>",
        "<!--",
        "-->",
        "&amp;",
    };
    // A fixed seed makes the 20000 mutations identical on every run, so a failing run number
    // reproduces.
    damaged_input::CMutator mutator(20261214);
    int walked = 0;
    int registered = 0;
    const int runs = 20000;
    for (int run = 0; run < runs; ++run) {
        const auto bytes = mutator.Mutate(seed, tokens);
        SkinUI::CXmlDocument document;
        // Inputs that fail to parse, or whose list the registry rejects, are not counted as
        // walked.
        if (!document.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), 0))
            continue;
        CResourceRegistry registry;
        if (!registry.LoadResourceList(document.GetRoot()))
            continue;
        ++walked;
        for (const wchar_t* id : {L"a", L"b", L"i", L"x", L"zh_CN"}) {
            const wchar_t* image = registry.GetImagePath(id);
            const wchar_t* layout = registry.GetXmlPath(id);
            registered += (image != nullptr) + (layout != nullptr);
            // A registered path is a whole text of the document.
            if (image != nullptr) {
                // A stored path must be a whole text taken from the input, so it can never be
                // longer than the input's bytes.
                ASSERT_LT(wcslen(image), bytes.size()) << "run " << run;
            }
            if (layout != nullptr) {
                ASSERT_LT(wcslen(layout), bytes.size()) << "run " << run;
            }
        }
    }
    // Enough damage leaves a list that parses, and most of those still
    // register more than one of the ids.
    EXPECT_GT(walked, runs / 10);
    // Requiring more hits than walked documents means the average damaged list still yields more
    // than one of these lookups.
    EXPECT_GT(registered, walked);
}

TEST(CResourceRegistryTest, ResXmlRegistersImageAndLayoutIds) {
    CResourceRegistry registry;
    ASSERT_TRUE(registry.LoadResource(kResXml));

    struct Row {
        const wchar_t* id;
        const wchar_t* image;
        const wchar_t* layout;
    };
    // First entry wins (a is x.png, not y.png). Tag and attribute names match in any case, but ids
    // are case-sensitive (XML_LAUNCHER versus xml_launcher, a versus A). Entries lacking an id or
    // a path register nothing, and Font entries fill neither map. An Image with a child element is
    // not registered, though its child is. Backslashes in paths are stored as written.
    const Row rows[] = {
        {L"a", L"x.png", L"layout-a.xml"},
        {L"b", L"b.png", nullptr},
        {L"c", nullptr, nullptr},
        {L"upper", L"upper.png", nullptr},
        {L"lower", L"lower.png", nullptr},
        {L"XML_LAUNCHER", nullptr, L"xml\\launcher.xml"},
        {L"xml_launcher", nullptr, nullptr},
        {L"A", nullptr, nullptr},
        {L"f", nullptr, nullptr},
        {L"nested", L"nested/n.png", nullptr},
        {L"zh_CN", nullptr, L"lang/zh_CN.js"},
        {L"child", L"child.png", nullptr},
        {L"parent", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(Text(row.image), Text(registry.GetImagePath(row.id)));
        EXPECT_EQ(Text(row.layout), Text(registry.GetXmlPath(row.id)));
    }
}

TEST(CResourceRegistryTest, FailedLoadKeepsWhatWasRegistered) {
    CResourceRegistry registry;
    ASSERT_TRUE(registry.LoadResource(L"<Res><Image id=\"kept\" path=\"kept.png\"/></Res>"));

    // A mismatched closing tag, a declaration with no root, a name that resolves to nothing, and
    // null each fail without touching the existing map.
    const wchar_t* failures[] = {
        L"<Res><Image id=\"broken\" path=\"b.png\"/></Other>",
        L"<?xml version=\"1.0\"?>",
        L"missing-res.xml",
        nullptr,
    };
    for (const wchar_t* name : failures) {
        SCOPED_TRACE(name != nullptr ? name : L"(null)");
        EXPECT_FALSE(registry.LoadResource(name));
    }
    // A resource id the module does not hold fails the same way.
    EXPECT_FALSE(registry.LoadResource(MAKEINTRESOURCEW(999), RT_RCDATA));
    EXPECT_EQ(std::wstring(L"kept.png"), Text(registry.GetImagePath(L"kept")));
    EXPECT_EQ(nullptr, registry.GetImagePath(L"broken"));

    // A later res.xml adds ids; the earlier ones still win.
    ASSERT_TRUE(registry.LoadResource(
        L"<Res><Image id=\"kept\" path=\"new.png\"/><Image id=\"more\" path=\"m.png\"/></Res>"));
    // First-wins holds across loads too, so only the new id is added.
    EXPECT_EQ(std::wstring(L"kept.png"), Text(registry.GetImagePath(L"kept")));
    EXPECT_EQ(std::wstring(L"m.png"), Text(registry.GetImagePath(L"more")));
}

TEST(CResourceRegistryTest, ResXmlComesFromAModuleResource) {
    CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    CResourceRegistry registry;
    ASSERT_TRUE(registry.LoadResource(MAKEINTRESOURCEW(201), RT_RCDATA));
    EXPECT_EQ(std::wstring(L"xml/launcher.xml"), Text(registry.GetXmlPath(L"XML_LAUNCHER")));
    EXPECT_EQ(std::wstring(L"image/logo.png"), Text(registry.GetImagePath(L"logo")));
    EXPECT_FALSE(registry.LoadResource(MAKEINTRESOURCEW(201), L"OTHERTYPE"));
}

TEST(CResourceRegistryTest, ResXmlComesFromTheSkinFolder) {
    test_scratch::ScratchFolder skin;
    test_scratch::WriteBytes(skin.File(L"res.xml"),
                             "\xEF\xBB\xBF<Res><Xml id=\"XML_SET\" path=\"set.xml\"/></Res>");
    // This passes the folder without its last character, while
    // LoadFileDataLeavesOutputsAloneWithoutAPath passes Path() unchanged.
    std::wstring folder = skin.Path().substr(0, skin.Path().size() - 1);
    CPaintManagerUI::SetResourcePath(folder.c_str());

    CResourceRegistry registry;
    ASSERT_TRUE(registry.LoadResource(L"res.xml"));
    EXPECT_EQ(std::wstring(L"set.xml"), Text(registry.GetXmlPath(L"XML_SET")));
}

TEST(CResourceRegistryTest, ResXmlAndLanguageComeFromTheSkinZip) {
    static const zip_test::Archive skin = zip_test::BuildZip({
        {"res.xml", "<Res><Xml id=\"zh_CN\" path=\"lang\\zh_CN.js\"/></Res>", 8},
        {"lang/zh_CN.js", "{\"START_DOWNLOAD\":\"\xE8\x8E\xB7\xE5\x8F\x96\xE6\xB8\xB8\xE6\x88\x8F\"}"},
    });
    // With a zip set, both res.xml and the files it names are read from the archive.
    CPaintManagerUI::SetResourceZip(skin.bytes.data(), static_cast<unsigned int>(skin.bytes.size()));

    // The start-up's road: res.xml, the language file's id, its bytes, the texts.
    CResourceRegistry registry;
    ASSERT_TRUE(registry.LoadResource(L"res.xml"));
    // The registered path uses a backslash, yet LoadFileData below finds the zip entry stored with
    // a forward slash.
    const wchar_t* languagePath = registry.GetXmlPath(L"zh_CN");
    ASSERT_NE(nullptr, languagePath);
    DWORD size = 0;
    BYTE* bytes = nullptr;
    ASSERT_TRUE(registry.LoadFileData(languagePath, &size, &bytes));
    ASSERT_NE(nullptr, bytes);
    // The returned buffer ends in a terminator that size does not count, and the caller owns it
    // and frees it with delete[].
    EXPECT_EQ(size, std::string(reinterpret_cast<char*>(bytes)).size());
    EXPECT_TRUE(registry.LoadLanguage(reinterpret_cast<char*>(bytes)));
    delete[] bytes;
    // LoadLanguage turns the UTF-8 values of the file into wide text.
    EXPECT_EQ(std::wstring(L"\x83B7\x53D6\x6E38\x620F"), GetText(registry, L"START_DOWNLOAD"));
}

TEST(CResourceRegistryTest, LoadFileDataLeavesOutputsAloneWithoutAPath) {
    CResourceRegistry registry;
    BYTE sentinel = 0;
    // A null path and an integer resource id both return true without writing either output, which
    // the sentinel values prove.
    const wchar_t* untouched[] = {nullptr, MAKEINTRESOURCEW(132)};
    for (const wchar_t* path : untouched) {
        DWORD size = 77;
        BYTE* buffer = &sentinel;
        EXPECT_TRUE(registry.LoadFileData(path, &size, &buffer));
        EXPECT_EQ(&sentinel, buffer);
        EXPECT_EQ(77u, size);
    }

    test_scratch::ScratchFolder skin;
    CPaintManagerUI::SetResourcePath(skin.Path().c_str());
    DWORD size = 0;
    BYTE* buffer = nullptr;
    EXPECT_FALSE(registry.LoadFileData(L"lang/missing.js", &size, &buffer));
    test_scratch::WriteBytes(skin.File(L"text.js"), "{\"A\":\"b\"}");
    ASSERT_TRUE(registry.LoadFileData(L"text.js", &size, &buffer));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(9u, size);
    // Reading size + 1 bytes and cutting at c_str checks the content and the terminator together.
    EXPECT_EQ(std::string("{\"A\":\"b\"}"), std::string(reinterpret_cast<char*>(buffer), size + 1).c_str());
    EXPECT_EQ(0, buffer[size]);
    delete[] buffer;
}

TEST(CResourceRegistryTest, LanguageTexts) {
    CResourceRegistry registry;
    std::string long200(200, 'L');
    std::string json =
        "{\"TITLE\":12, \"EMPTY\":\"\", \"FLAG\":true, \"LIST\":[\"x\"], \"OBJ\":{\"k\":\"v\"},"
        " \"NUL\":null, \"START_DOWNLOAD\":\"\xE5\xBC\x80\xE5\xA7\x8B\xE6\xB8\xB8\xE6\x88\x8F\","
        " \"TIP\":\"line one\\\\nline two\", \"\":\"no id\", \"LONG\":\"" +
        long200 + "\"}";
    // Only non-empty string values become texts. Numbers, booleans, arrays, objects, null, the
    // empty string and an empty key all leave GetText returning the id itself.
    EXPECT_TRUE(registry.LoadLanguage(json.c_str()));

    struct Row {
        const wchar_t* id;
        std::wstring text;
    };
    // TIP's JSON escape yields a literal backslash followed by n, not a newline, and lookups are
    // case-sensitive (start_download falls back).
    const Row rows[] = {
        {L"TITLE", L"TITLE"},
        {L"EMPTY", L"EMPTY"},
        {L"FLAG", L"FLAG"},
        {L"LIST", L"LIST"},
        {L"OBJ", L"OBJ"},
        {L"NUL", L"NUL"},
        {L"START_DOWNLOAD", L"\x5F00\x59CB\x6E38\x620F"},
        {L"TIP", L"line one\\nline two"},
        {L"LONG", std::wstring(200, L'L')},
        {L"start_download", L"start_download"},
        {L"NEVER_DEFINED", L"NEVER_DEFINED"},
        {L"", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.text, GetText(registry, row.id));
    }
    // A null id gives empty text rather than failing.
    EXPECT_TRUE(registry.GetText(nullptr).IsEmpty());
}

TEST(CResourceRegistryTest, LaterLanguageFileOverridesOnlyItsIds) {
    CResourceRegistry registry;
    registry.LoadLanguage("{\"A\":\"first A\", \"B\":\"first B\", \"C\":\"first C\"}");
    registry.LoadLanguage("{\"B\":\"second B\", \"C\":7, \"D\":\"second D\"}");
    EXPECT_EQ(L"first A", GetText(registry, L"A"));
    EXPECT_EQ(L"second B", GetText(registry, L"B"));
    // A later non-string value hides the earlier text for that id instead of keeping it, so C
    // falls back to its id.
    EXPECT_EQ(L"C", GetText(registry, L"C"));
    EXPECT_EQ(L"second D", GetText(registry, L"D"));

    // Texts that are not a JSON object change nothing.
    const char* ignored[] = {
        "{\"A\":\"bad\"", "[\"A\", \"bad\"]", "// comment\n{\"A\":\"bad\"}", "{\"A\":/* c */\"bad\"}", "",
        nullptr,
    };
    // Unterminated text, an array root, comments, the empty string and null all return true yet
    // change no text.
    for (const char* text : ignored) {
        SCOPED_TRACE(text != nullptr ? text : "(null)");
        EXPECT_TRUE(registry.LoadLanguage(text));
        EXPECT_EQ(L"first A", GetText(registry, L"A"));
    }
}

TEST(CResourceRegistryTest, ResetForgetsEverythingAndStaysUsable) {
    CResourceRegistry registry;
    registry.LoadResource(L"<Res><Image id=\"i\" path=\"i.png\"/><Xml id=\"x\" path=\"x.xml\"/></Res>");
    registry.LoadLanguage("{\"T\":\"text\"}");
    // Reset drops both path maps and all texts, and first-wins no longer protects the old i entry
    // afterwards.
    registry.ResetResourceMap();
    EXPECT_EQ(nullptr, registry.GetImagePath(L"i"));
    EXPECT_EQ(nullptr, registry.GetXmlPath(L"x"));
    EXPECT_EQ(L"T", GetText(registry, L"T"));

    registry.LoadLanguage("{\"T\":\"again\"}");
    registry.LoadResource(L"<Res><Image id=\"i\" path=\"other.png\"/></Res>");
    EXPECT_EQ(L"again", GetText(registry, L"T"));
    EXPECT_EQ(std::wstring(L"other.png"), Text(registry.GetImagePath(L"i")));
}

TEST(CResourceRegistryTest, GetTextFromEightThreadsWhileAnotherLoads) {
    CResourceRegistry registry;
    // Texts past the inline limit, so a reload moves them between heap blocks.
    const std::string shortA(70, 'a');
    const std::string longB(200, 'b');
    const std::wstring wideA(70, L'a');
    const std::wstring wideB(200, L'b');
    // Each reader must see SHARED whole as one of the two values, never a mix or a freed block,
    // while the loader swaps them 400 times.
    registry.LoadLanguage(("{\"SHARED\":\"" + shortA + "\"}").c_str());

    constexpr int kRounds = 400;
    std::atomic<bool> loading{true};
    std::atomic<int> started{0};
    std::atomic<int> wrong{0};
    std::atomic<long> lookups{0};
    std::vector<std::thread> readers;
    // Each reader also watches its own NEW_t id, which only round 200 adds.
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            const std::wstring own = L"NEW_" + std::to_wstring(t);
            ++started;
            while (loading.load()) {
                std::wstring shared = GetText(registry, L"SHARED");
                if (shared != wideA && shared != wideB)
                    ++wrong;
                // Ids added while reading: either not there yet (the id) or there.
                std::wstring added = GetText(registry, own.c_str());
                if (added != own && added != L"added " + own)
                    ++wrong;
                ++lookups;
            }
        });
    }
    // The started counter holds the loader back until all eight readers are inside their loop.
    std::thread loader([&] {
        // Every reader is reading before the first load.
        while (started.load() < 8)
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            // Even rounds load the 200-character value and odd rounds the 70-character one, so
            // round 399 leaves the short value checked at the end.
            const std::string& text = round % 2 == 0 ? longB : shortA;
            std::string json = "{\"SHARED\":\"" + text + "\", \"ROUND_" + std::to_string(round) + "\":\"r\"";
            if (round == kRounds / 2) {
                for (int t = 0; t < 8; ++t)
                    json += ", \"NEW_" + std::to_string(t) + "\":\"added NEW_" + std::to_string(t) + "\"";
            }
            registry.LoadLanguage((json + "}").c_str());
        }
        loading = false;
    });
    loader.join();
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(lookups.load(), 0);
    // These final checks confirm the last load's values remain, including NEW_3, which no later
    // round repeated.
    EXPECT_EQ(wideA, GetText(registry, L"SHARED"));
    EXPECT_EQ(L"added NEW_3", GetText(registry, L"NEW_3"));
    EXPECT_EQ(L"r", GetText(registry, L"ROUND_399"));
}

// GetInstance returns the same object on every call.
TEST(CResourceRegistryTest, OneRegistryPerProcess) {
    EXPECT_EQ(&CResourceRegistry::GetInstance(), &CResourceRegistry::GetInstance());
}
