/*
 * Tests CPaintManagerUI's process-wide settings, its per-window and shared resource tables, and
 * what binding it to a window with Init does. The settings covered are the resource path, the
 * instance and the in-memory resource zip. The tables hold styles, attribute lists, fonts, images
 * and colours. Binding covers layering, opacity, initial size and OLE drop registration, and
 * Shutdown is tested last. Shared tables outlive any single manager, so the PaintManagerResources
 * fixture empties them after each test. EntryPointReplacement swaps one system function held by
 * CSystemEntryPoints for null to mimic a system without it, then restores it on scope exit.
 * Several tests rely on a fresh process, because a resource zip set once is kept.
 */
#include "CPaintManagerUI.h"

#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CIDataObject.h"
#include "CResourceRegistry.h"
#include "CSystemEntryPoints.h"
#include "ImageTestSupport.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using SkinUI::CPaintManagerUI;
using SkinUI::CSystemEntryPoints;
using SkinUI::TFontEntry;
using SkinUI::TImageEntry;

// Each test runs in a process of its own, so the process-wide settings start fresh.

TEST(CPaintManagerUITest, ResourcePathEndsInASeparator) {
    struct Row {
        const wchar_t* given;
        const wchar_t* stored;
    };
    // A separator is appended only when the path lacks one, and a forward slash counts as one;
    // both an empty path and a null path are stored as empty.
    const Row rows[] = {
        {L"skin", L"skin\\"}, {L"skin/", L"skin/"}, {L"C:\\game\\skin\\", L"C:\\game\\skin\\"},
        {L"", L""},           {nullptr, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given != nullptr ? row.given : L"(null)");
        CPaintManagerUI::SetResourcePath(row.given);
        EXPECT_EQ(std::wstring(row.stored), CPaintManagerUI::GetResourcePath());
    }
}

TEST(CPaintManagerUITest, InstanceServesAsTheResourceModule) {
    // Before SetInstance there is no resource module; afterwards the instance serves as the
    // resource module too.
    EXPECT_EQ(nullptr, CPaintManagerUI::GetResourceDll());
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    CPaintManagerUI::SetInstance(module);
    EXPECT_EQ(module, CPaintManagerUI::GetInstance());
    EXPECT_EQ(module, CPaintManagerUI::GetResourceDll());
}

TEST(CPaintManagerUITest, ZipInMemoryIsOpenedOnceAndKept) {
    // Before any zip is set, the cached flag already reads true, and there is neither a handle nor
    // a zip name.
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());
    EXPECT_EQ(nullptr, CPaintManagerUI::GetResourceZipHandle());
    EXPECT_EQ(std::wstring(), CPaintManagerUI::GetResourceZip());

    static const zip_test::Archive first = zip_test::BuildZip({{"res.xml", "<Res/>"}});
    static const zip_test::Archive second = zip_test::BuildZip({{"other.xml", "<Other/>"}});
    CPaintManagerUI::SetResourceZip(first.bytes.data(), static_cast<unsigned int>(first.bytes.size()), L"");
    SkinUI::HZIP handle = CPaintManagerUI::GetResourceZipHandle();
    ASSERT_NE(nullptr, handle);
    // A zip given as bytes is recorded under the name "membuffer" rather than a file path.
    EXPECT_EQ(std::wstring(L"membuffer"), CPaintManagerUI::GetResourceZip());
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());

    // A second zip is ignored: the first stays open and is still the one read.
    CPaintManagerUI::SetResourceZip(second.bytes.data(), static_cast<unsigned int>(second.bytes.size()),
                                    L"secret");
    EXPECT_EQ(handle, CPaintManagerUI::GetResourceZipHandle());
    // The ignored call's password is not stored either.
    EXPECT_EQ(std::wstring(), CPaintManagerUI::GetResourceZipPassword());
    int index = -1;
    SkinUI::TZipEntryInfo info{};
    // With the ignore-case flag set, "RES.XML" finds res.xml; its 6 bytes are the length of
    // "<Res/>".
    EXPECT_EQ(SkinUI::kZipSuccess, SkinUI::ZipFindEntry(handle, L"RES.XML", true, &index, &info));
    EXPECT_EQ(6u, info.uncompressedSize);
    // other.xml exists only in the ignored second archive.
    EXPECT_NE(SkinUI::kZipSuccess, SkinUI::ZipFindEntry(handle, L"other.xml", true, &index, &info));
}

TEST(CPaintManagerUITest, ZipPasswordOpensEncryptedEntries) {
    static const std::vector<unsigned char> secret = zip_test::ReadFixture(L"secret.zip");
    ASSERT_FALSE(secret.empty());
    CPaintManagerUI::SetResourceZip(secret.data(), static_cast<unsigned int>(secret.size()), L"veltharion");
    EXPECT_EQ(std::wstring(L"veltharion"), CPaintManagerUI::GetResourceZipPassword());

    int index = -1;
    SkinUI::TZipEntryInfo info{};
    ASSERT_EQ(SkinUI::kZipSuccess, SkinUI::ZipFindEntry(CPaintManagerUI::GetResourceZipHandle(),
                                                        L"xml/style.xml", true, &index, &info));
    // The buffer is sized from the entry's uncompressed size; text that starts with "<?xml" shows
    // the password let the entry be decrypted.
    std::string text(info.uncompressedSize, '\0');
    ASSERT_EQ(SkinUI::kZipSuccess, SkinUI::ZipExtractToMemory(CPaintManagerUI::GetResourceZipHandle(), index,
                                                              &text[0], info.uncompressedSize));
    EXPECT_EQ(0u, text.find("<?xml"));
}

namespace {

// Shared tables outlive every manager; each test leaves them empty.
class PaintManagerResources : public testing::Test {
protected:
    // A throwaway manager clears every shared table through the true flag and resets the resource
    // path, so the next test starts empty.
    void TearDown() override {
        CPaintManagerUI cleaner;
        cleaner.RemoveAllFonts(true);
        cleaner.RemoveAllImages(true);
        cleaner.RemoveAllStyles(true);
        cleaner.RemoveAllDefaultAttributeLists(true);
        cleaner.RemoveAllAttributeLists(true);
        CPaintManagerUI::SetResourcePath(L"");
    }
};

// A plain top-level window of a private class, destroyed with the object.
class TestWindow {
public:
    explicit TestWindow(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PaintManagerTestWindow";
        // After the first window, registration fails because the class already exists; creation
        // still works with the class registered first.
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", style, 0, 0, 200, 100, parent, nullptr,
                                  windowClass.hInstance, nullptr);
    }
    ~TestWindow() {
        if (window_ != nullptr)
            DestroyWindow(window_);
    }
    HWND Get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// Replaces one run-time entry point for the life of the object.
class EntryPointReplacement {
public:
    // Replacing in the constructor and restoring in the destructor restores the entry point even
    // when an assertion inside the scope fails.
    EntryPointReplacement(CSystemEntryPoints::EEntry entry, FARPROC function) : entry_(entry) {
        CSystemEntryPoints::Replace(entry, function);
    }
    ~EntryPointReplacement() { CSystemEntryPoints::Restore(entry_); }

private:
    CSystemEntryPoints::EEntry entry_;
};

} // namespace

// A style keeps its first value for a name, while both kinds of attribute list keep the last one;
// every lookup is case-sensitive, so "Caption" is not found.
TEST_F(PaintManagerResources, FirstStyleWinsLastDefinitionWinsForAttributeLists) {
    CPaintManagerUI manager;
    manager.AddStyle(L"caption", L"textcolor=\"#FF000000\"");
    manager.AddStyle(L"caption", L"textcolor=\"#FFFFFFFF\"");
    EXPECT_STREQ(L"textcolor=\"#FF000000\"", manager.GetStyle(L"caption"));

    manager.AddDefaultAttributeList(L"Button", L"height=\"20\"");
    manager.AddDefaultAttributeList(L"Button", L"height=\"30\"");
    EXPECT_STREQ(L"height=\"30\"", manager.GetDefaultAttributeList(L"Button"));

    manager.AddAttributeList(L"big", L"width=\"1\"");
    manager.AddAttributeList(L"big", L"width=\"2\"");
    EXPECT_STREQ(L"width=\"2\"", manager.GetAttributeList(L"big"));

    EXPECT_EQ(nullptr, manager.GetStyle(L"Caption"));
    EXPECT_EQ(nullptr, manager.GetDefaultAttributeList(L"Label"));
}

TEST_F(PaintManagerResources, TheWindowsTableIsAskedBeforeTheSharedOne) {
    CPaintManagerUI first;
    CPaintManagerUI second;
    // The trailing true puts the entry in the shared table, where every manager can find it.
    first.AddStyle(L"title", L"shared one", true);
    first.AddDefaultAttributeList(L"Label", L"shared list", true);
    EXPECT_STREQ(L"shared one", second.GetStyle(L"title"));
    EXPECT_STREQ(L"shared list", second.GetDefaultAttributeList(L"Label"));

    // A window's own entry hides the shared one for that window only.
    second.AddStyle(L"title", L"window's own");
    EXPECT_STREQ(L"window's own", second.GetStyle(L"title"));
    EXPECT_STREQ(L"shared one", first.GetStyle(L"title"));

    // A window forcing shared resources puts even unshared ones there.
    CPaintManagerUI forcing;
    // Forcing shared resources sends even an unshared AddAttributeList to the shared table, which
    // is why the manager first can read it.
    forcing.SetForceSharedResources(true);
    forcing.AddAttributeList(L"forced", L"everywhere");
    EXPECT_STREQ(L"everywhere", first.GetAttributeList(L"forced"));
}

TEST_F(PaintManagerResources, UnknownOrNegativeFontIdsGiveTheDefaultFont) {
    CPaintManagerUI manager;
    // The shared default font copies the stock GUI font: same face, with a size equal to the
    // negated lfHeight.
    TFontEntry* shared = manager.GetDefaultFontInfo();
    ASSERT_NE(nullptr, shared->font);
    LOGFONTW stock{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock);
    EXPECT_STREQ(stock.lfFaceName, shared->faceName.GetData());
    EXPECT_EQ(-stock.lfHeight, shared->size);

    // Id -1 and an id never added both fall back to the default font, and GetFontInfo returns the
    // default entry itself.
    EXPECT_EQ(shared->font, manager.GetFont(-1));
    EXPECT_EQ(shared->font, manager.GetFont(7));
    EXPECT_EQ(shared, manager.GetFontInfo(7));

    HFONT added = manager.AddFont(7, L"Arial", 14, true, false, false);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(added, manager.GetFont(7));
    EXPECT_EQ(shared->font, manager.GetFont(-1));

    // A window default replaces the shared one for this window only.
    manager.SetDefaultFont(L"Tahoma", 13, false, true, false);
    TFontEntry* own = manager.GetDefaultFontInfo();
    EXPECT_NE(shared, own);
    EXPECT_STREQ(L"Tahoma", own->faceName.GetData());
    EXPECT_EQ(own->font, manager.GetFont(-1));
    CPaintManagerUI other;
    EXPECT_EQ(shared, other.GetDefaultFontInfo());
}

TEST_F(PaintManagerResources, FontsAreMadeFromTheLayoutsValues) {
    CPaintManagerUI manager;
    manager.GetDpiScaler()->SetScale(120); // 125 percent
    HFONT font = manager.AddFont(1, L"Arial", 16, true, true, true);
    ASSERT_NE(nullptr, font);
    LOGFONTW made{};
    GetObjectW(font, sizeof(made), &made);
    // The layout size is scaled for the font: 16 at 125 percent gives 20, and it is stored as -20
    // so it means character height.
    EXPECT_EQ(-20, made.lfHeight);
    EXPECT_EQ(FW_BOLD, made.lfWeight);
    EXPECT_TRUE(made.lfUnderline);
    EXPECT_TRUE(made.lfItalic);
    EXPECT_EQ(DEFAULT_CHARSET, made.lfCharSet);

    TFontEntry* entry = manager.GetFontInfoByHandle(font);
    // The entry keeps the unscaled layout size of 16.
    EXPECT_EQ(16, entry->size);
    // FindFont needs the same face, size and all three style flags, and the face comparison is
    // case-sensitive.
    EXPECT_EQ(font, manager.FindFont(L"Arial", 16, true, true, true));
    EXPECT_EQ(nullptr, manager.FindFont(L"Arial", 16, true, true, false));
    EXPECT_EQ(nullptr, manager.FindFont(L"arial", 16, true, true, true));

    // The same id again replaces the older entry.
    HFONT again = manager.AddFont(1, L"Arial", 12, false, false, false);
    EXPECT_EQ(again, manager.GetFont(1));
    EXPECT_EQ(nullptr, manager.FindFont(L"Arial", 16, true, true, true));
}

TEST_F(PaintManagerResources, LongFaceNamesAreCutToWhatTheFontRecordHolds) {
    CPaintManagerUI manager;
    const std::wstring face(40, L'F');
    HFONT font = manager.AddFont(3, face.c_str(), 12, false, false, false);
    ASSERT_NE(nullptr, font);
    TFontEntry* entry = manager.GetFontInfo(3);
    // LF_FACESIZE counts the terminator, so 31 of the 40 characters are kept.
    EXPECT_EQ(std::wstring(LF_FACESIZE - 1, L'F'), entry->faceName.GetData());

    manager.SetDefaultFont(face.c_str(), 12, false, false, false);
    EXPECT_EQ(LF_FACESIZE - 1, manager.GetDefaultFontInfo()->faceName.GetLength());
}

TEST_F(PaintManagerResources, FontsAreMeasuredOnceTheWindowHasADC) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Get());
    CPaintManagerUI manager;
    manager.Init(window.Get(), L"main");
    // Init gives the manager a paint DC, which fills in font metrics for fonts added afterwards
    // and for the default font.
    ASSERT_NE(nullptr, manager.GetPaintDC());
    manager.AddFont(2, L"Arial", 20, false, false, false);
    EXPECT_GT(manager.GetFontInfo(2)->metrics.tmHeight, 0);
    EXPECT_GT(manager.GetDefaultFontInfo()->metrics.tmHeight, 0);

    // Binding again empties the window's own resources.
    manager.AddStyle(L"s", L"x");
    // Calling Init again without a name clears the window's own tables: the style is gone and id 2
    // falls back to the default font.
    manager.Init(window.Get());
    EXPECT_EQ(nullptr, manager.GetStyle(L"s"));
    EXPECT_EQ(manager.GetDefaultFontInfo(), manager.GetFontInfo(2));
}

TEST_F(PaintManagerResources, SharedColourChangesReachWindowsStillOnTheOldValue) {
    CPaintManagerUI untouched;
    CPaintManagerUI customised;
    EXPECT_EQ(0xFFA7A6AAu, untouched.GetDefaultDisabledColor());
    EXPECT_EQ(0xFF000000u, untouched.GetDefaultFontColor());
    EXPECT_EQ(0xFF0000FFu, untouched.GetDefaultLinkFontColor());
    EXPECT_EQ(0xFFD3215Fu, untouched.GetDefaultLinkHoverFontColor());
    EXPECT_EQ(0xFFBAE4FFu, untouched.GetDefaultSelectedBkColor());

    customised.SetDefaultFontColor(0xFF111111);
    // The true flag changes the shared colour and also applies it to managers still on the old
    // shared value; a manager that set its own colour keeps it.
    untouched.SetDefaultFontColor(0xFF222222, true);
    EXPECT_EQ(0xFF222222u, untouched.GetDefaultFontColor());
    EXPECT_EQ(0xFF111111u, customised.GetDefaultFontColor());
    // A window made afterwards starts from the new shared value.
    CPaintManagerUI later;
    EXPECT_EQ(0xFF222222u, later.GetDefaultFontColor());
    // This puts the shared value back to the default checked above, for the tests that follow.
    later.SetDefaultFontColor(0xFF000000, true);
}

TEST(PaintManagerSettings, InstancePathIsTheModulesFolder) {
    // With no instance, the instance path is empty.
    CPaintManagerUI::SetInstance(nullptr);
    EXPECT_TRUE(CPaintManagerUI::GetInstancePath().IsEmpty());
    CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    // The expected value is the executable's folder, keeping its trailing backslash.
    folder.erase(folder.rfind(L'\\') + 1);
    EXPECT_EQ(folder, CPaintManagerUI::GetInstancePath().GetData());
    EXPECT_EQ(GetModuleHandleW(nullptr), CPaintManagerUI::GetResourceDll());
    CPaintManagerUI::SetInstance(nullptr);
}

TEST_F(PaintManagerResources, AScaledImageFallsBackToItsPlainFile) {
    image_test::ScratchFolder folder;
    ASSERT_TRUE(image_test::WriteBytes(
        folder.Path() + L"btn.png", image_test::EncodePng(3, 2, image_test::SolidRgba(3, 2, 9, 8, 7, 255))));
    CPaintManagerUI::SetResourcePath(folder.Path().c_str());
    CPaintManagerUI manager;

    // With the @150 suffix no file matches, so the plain btn.png is loaded in its place.
    TImageEntry* entry = manager.GetImageEx(L"btn@150.png");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(3, entry->width);
    EXPECT_EQ(2, entry->height);
    // Stored under the name asked for, not the fallback's.
    EXPECT_EQ(entry, manager.GetImageEx(L"btn@150.png"));

    // The plain file is missing too, so nothing is added; an empty name fails the same way.
    EXPECT_EQ(nullptr, manager.AddImage(L"missing@2.png"));
    EXPECT_EQ(nullptr, manager.AddImage(L""));
    // With a resource type the name must be a number.
    EXPECT_EQ(nullptr, manager.AddImage(L"btn.png", L"PNG"));
}

TEST_F(PaintManagerResources, AddingAnImageAgainReplacesTheOlderEntry) {
    image_test::ScratchFolder folder;
    ASSERT_TRUE(image_test::WriteBytes(
        folder.Path() + L"a.png", image_test::EncodePng(1, 1, image_test::SolidRgba(1, 1, 0, 0, 0, 128))));
    CPaintManagerUI::SetResourcePath(folder.Path().c_str());
    CPaintManagerUI manager;
    // The fourth argument sets useHsl, and the third is the mask colour checked below.
    TImageEntry* first = manager.AddImage(L"a.png", nullptr, 0, true);
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(first->useHsl);
    // The same name again replaces the entry, taking the mask and useHsl from the newer call.
    TImageEntry* second = manager.AddImage(L"a.png", nullptr, 0xFF00FF00, false);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(second, manager.GetImageEx(L"a.png"));
    EXPECT_EQ(0xFF00FF00u, second->mask);
    EXPECT_FALSE(second->useHsl);

    // A shared image is found by every window.
    TImageEntry* shared = manager.AddImage(L"a.png", nullptr, 0, false, false, true);
    CPaintManagerUI other;
    EXPECT_EQ(shared, other.GetImageEx(L"a.png"));
}

TEST_F(PaintManagerResources, LayeringNeedsUpdateLayeredWindow) {
    TestWindow window(WS_POPUP);
    ASSERT_NE(nullptr, window.Get());
    CPaintManagerUI manager;
    manager.Init(window.Get());
    {
        // With UpdateLayeredWindow missing, the request to become layered is refused.
        EntryPointReplacement missing(CSystemEntryPoints::kUpdateLayeredWindow, nullptr);
        manager.SetLayered(true);
        EXPECT_FALSE(manager.IsLayered());
    }
    manager.SetLayered(true);
    EXPECT_TRUE(manager.IsLayered());

    TestWindow child(WS_CHILD, window.Get());
    CPaintManagerUI childManager;
    childManager.Init(child.Get());
    // A child window cannot be layered, and neither can a manager that was never bound with Init.
    childManager.SetLayered(true);
    EXPECT_FALSE(childManager.IsLayered());

    CPaintManagerUI unbound;
    unbound.SetLayered(true);
    EXPECT_FALSE(unbound.IsLayered());
}

TEST_F(PaintManagerResources, OpacityMakesTheWindowLayeredOnlyWhenTheSystemCan) {
    TestWindow window(WS_POPUP);
    CPaintManagerUI manager;
    manager.Init(window.Get());
    {
        EntryPointReplacement missing(CSystemEntryPoints::kSetLayeredWindowAttributes, nullptr);
        // With SetLayeredWindowAttributes missing, SetOpacity leaves the WS_EX_LAYERED style off.
        manager.SetOpacity(128);
        EXPECT_EQ(0, GetWindowLongPtrW(window.Get(), GWL_EXSTYLE) & WS_EX_LAYERED);
    }
    // Once the function is back, SetOpacity adds WS_EX_LAYERED and sets alpha 128 with the
    // LWA_ALPHA flag.
    manager.SetOpacity(128);
    EXPECT_NE(0, GetWindowLongPtrW(window.Get(), GWL_EXSTYLE) & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window.Get(), nullptr, &alpha, &flags));
    EXPECT_EQ(128, alpha);
    EXPECT_EQ(static_cast<DWORD>(LWA_ALPHA), flags & LWA_ALPHA);
}

TEST(SystemEntryPoints, ReplacementsLastUntilRestored) {
    const CSystemEntryPoints::EEntry entries[] = {
        CSystemEntryPoints::kUpdateLayeredWindow, CSystemEntryPoints::kUpdateLayeredWindowIndirect,
        CSystemEntryPoints::kSetLayeredWindowAttributes, CSystemEntryPoints::kAlphaBlend,
        CSystemEntryPoints::kGradientFill};
    // Maps each entry to its getter, with the default branch covering kGradientFill.
    auto lookUp = [](CSystemEntryPoints::EEntry entry) -> FARPROC {
        switch (entry) {
        case CSystemEntryPoints::kUpdateLayeredWindow:
            return reinterpret_cast<FARPROC>(CSystemEntryPoints::UpdateLayeredWindow());
        case CSystemEntryPoints::kUpdateLayeredWindowIndirect:
            return reinterpret_cast<FARPROC>(CSystemEntryPoints::UpdateLayeredWindowIndirect());
        case CSystemEntryPoints::kSetLayeredWindowAttributes:
            return reinterpret_cast<FARPROC>(CSystemEntryPoints::SetLayeredWindowAttributes());
        case CSystemEntryPoints::kAlphaBlend:
            return reinterpret_cast<FARPROC>(CSystemEntryPoints::AlphaBlend());
        default:
            return reinterpret_cast<FARPROC>(CSystemEntryPoints::GradientFill());
        }
    };
    for (CSystemEntryPoints::EEntry entry : entries) {
        SCOPED_TRACE(entry);
        FARPROC real = lookUp(entry);
        // The system here has all of them.
        EXPECT_NE(nullptr, real);
        {
            EntryPointReplacement missing(entry, nullptr);
            EXPECT_EQ(nullptr, lookUp(entry));
        }
        // After restoring, the getter returns the original function pointer again.
        EXPECT_EQ(real, lookUp(entry));
    }
}

TEST_F(PaintManagerResources, ImagesComeFromTheSkinZipOnceOneIsSet) {
    const std::string png = image_test::EncodePng(6, 4, image_test::SolidRgba(6, 4, 1, 2, 3, 255));
    static const zip_test::Archive skin =
        zip_test::BuildZip({{"img/btn.png", png}, {"img/bad.png", png.substr(0, 30)}});
    // From here on, images come from this zip rather than from the resource folder.
    CPaintManagerUI::SetResourceZip(skin.bytes.data(), static_cast<unsigned int>(skin.bytes.size()));
    CPaintManagerUI manager;
    // Backslashes read as slashes and case is ignored.
    TImageEntry* entry = manager.GetImageEx(L"IMG\\Btn.png");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(6, entry->width);
    // The @125 suffix falls back to img/btn.png inside the zip.
    EXPECT_NE(nullptr, manager.GetImageEx(L"img/btn@125.png"));
    // This entry holds only the first 30 bytes of the PNG, so it does not decode and no image is
    // stored.
    EXPECT_EQ(nullptr, manager.GetImageEx(L"img/bad.png"));
    EXPECT_EQ(nullptr, manager.GetImageEx(L"img/none.png"));
}

TEST_F(PaintManagerResources, RegisteredImageIdsLoadTheirPaths) {
    image_test::ScratchFolder folder;
    CreateDirectoryW((folder.Path() + L"img").c_str(), nullptr);
    ASSERT_TRUE(
        image_test::WriteBytes(folder.Path() + L"img\\logo.png",
                               image_test::EncodePng(7, 5, image_test::SolidRgba(7, 5, 4, 5, 6, 255))));
    CPaintManagerUI::SetResourcePath(folder.Path().c_str());
    // The registry maps the id "logo" to a path under the resource folder, and GetImageEx uses
    // that path.
    ASSERT_TRUE(SkinUI::CResourceRegistry::GetInstance().LoadResource(
        L"<Res><Image id=\"logo\" path=\"img\\logo.png\"/></Res>"));
    CPaintManagerUI manager;
    TImageEntry* entry = manager.GetImageEx(L"logo");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(7, entry->width);
    // A second request returns the entry already loaded.
    EXPECT_EQ(entry, manager.GetImageEx(L"logo"));
}

TEST_F(PaintManagerResources, NumericResourceImagesComeFromTheModule) {
    // A copy of this program with a PNG resource added, loaded as data.
    image_test::ScratchFolder folder;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring copy = folder.Path() + L"resources.exe";
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
    std::string png = image_test::EncodePng(9, 3, image_test::SolidRgba(9, 3, 1, 2, 3, 255));
    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    ASSERT_NE(nullptr, update);
    ASSERT_TRUE(UpdateResourceW(update, L"PNG", MAKEINTRESOURCEW(101),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), &png[0],
                                static_cast<DWORD>(png.size())));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
    // Loaded as a data and image-resource file, so the copy's resources can be read without
    // running its code.
    HMODULE module =
        LoadLibraryExW(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, module);

    CPaintManagerUI manager;
    const struct {
        const wchar_t* name;
        bool found;
    } cases[] = {
        {L"101", true},
        {L"65637", true}, // only the low 16 bits name the resource
        {L"102", false},
        {L"x101", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The loaded module is passed as the last argument, so the PNG resource is looked up
        // there.
        TImageEntry* entry = manager.AddImage(row.name, L"PNG", 0, false, false, false, module);
        EXPECT_EQ(row.found, entry != nullptr);
        if (entry != nullptr) {
            EXPECT_EQ(9, entry->width);
            EXPECT_STREQ(L"PNG", entry->resourceType.GetData());
        }
    }
    manager.RemoveAllImages();
    FreeLibrary(module);
}

TEST_F(PaintManagerResources, InitSizeResizesAWindowWithoutATree) {
    TestWindow window(WS_POPUP);
    CPaintManagerUI manager;
    manager.Init(window.Get());
    // With no control tree to lay out, SetInitSize resizes the window itself to 321 by 123 and
    // records the size.
    manager.SetInitSize(321, 123);
    RECT rect{};
    GetWindowRect(window.Get(), &rect);
    EXPECT_EQ(321, rect.right - rect.left);
    EXPECT_EQ(123, rect.bottom - rect.top);
    EXPECT_EQ(321, manager.GetInitSize().cx);
}

namespace {

// OLE for the life of the object, as the program initialises it.
class OleSession {
public:
    // The result is recorded so that OleUninitialize is called only after a successful
    // OleInitialize.
    OleSession() : ok_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleSession() {
        if (ok_)
            OleUninitialize();
    }
    bool Ok() const { return ok_; }

private:
    bool ok_;
};

// A data object offering one HGLOBAL format with a few bytes.
IDataObject* DataOffering(CLIPFORMAT format) {
    auto* data = new SkinUI::CIDataObject(nullptr);
    // This gives the caller one reference, which the test gives up with Release.
    data->AddRef();
    FORMATETC offered{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    // The TRUE argument hands ownership of the medium's memory to the data object.
    data->SetData(&offered, &medium, TRUE);
    return data;
}

} // namespace

TEST_F(PaintManagerResources, BindingRegistersTheWindowForDropsOfItsFourFormats) {
    OleSession ole;
    ASSERT_TRUE(ole.Ok());
    TestWindow window(WS_POPUP);
    {
        CPaintManagerUI manager;
        manager.Init(window.Get());
        // Init has already registered the manager as the window's drop target, so a second
        // registration is refused.
        EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(window.Get(), &manager));

        const struct {
            CLIPFORMAT format;
            DWORD effect;
        } cases[] = {{CF_HDROP, DROPEFFECT_COPY}, {CF_DIB, DROPEFFECT_COPY}, {CF_TEXT, DROPEFFECT_NONE}};
        for (const auto& row : cases) {
            SCOPED_TRACE(row.format);
            IDataObject* data = DataOffering(row.format);
            DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
            EXPECT_EQ(S_OK, manager.DragEnter(data, MK_CONTROL, POINTL{0, 0}, &effect));
            EXPECT_EQ(row.effect, effect);
            manager.DragLeave();
            data->Release();
        }
        // Bound again to another window, it leaves the first one free.
        TestWindow second(WS_POPUP);
        // Binding to another window revokes the first window's registration, so another manager
        // can register there.
        manager.Init(second.Get());
        EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(second.Get(), &manager));
        CPaintManagerUI other;
        EXPECT_EQ(S_OK, RegisterDragDrop(window.Get(), &other));
        RevokeDragDrop(window.Get());
        // The manager is bound back to the first window, so its destruction at the end of the
        // scope is what frees the window, as checked below.
        manager.Init(window.Get());
    }
    // The manager is gone: the window no longer points OLE at it.
    CPaintManagerUI replacement;
    EXPECT_EQ(S_OK, RegisterDragDrop(window.Get(), &replacement));
    RevokeDragDrop(window.Get());
    // The manager lives inside its window object: the last reference going
    // leaves it to its holder.
    replacement.AddRef();
    // The reference count bottoms out at zero without freeing the object, because a manager
    // embedded in another object is destroyed by its holder.
    EXPECT_EQ(replacement.Release(), 0u);
    EXPECT_EQ(replacement.Release(), 0u) << "an unbalanced release stays at zero";
    EXPECT_EQ(replacement.AddRef(), 1u);
}

TEST_F(PaintManagerResources, ADroppedDibBecomesTheWindowsImageOnlyWhenItFitsItsMemory) {
    // A STATIC window with SS_BITMAP reports its shown bitmap through STM_GETIMAGE.
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | SS_BITMAP, 0, 0, 50, 50, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, window);
    CPaintManagerUI manager;
    manager.Init(window);

    auto dib = [](LONG width, LONG height, SIZE_T size) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(memory));
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = width;
        header->biHeight = height;
        header->biPlanes = 1;
        header->biBitCount = 32;
        header->biCompression = BI_RGB;
        GlobalUnlock(memory);
        return memory;
    };
    FORMATETC format{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;

    // Claims 100x100 pixels in a block that holds the header only.
    medium.hGlobal = dib(100, 100, sizeof(BITMAPINFOHEADER) + 16);
    EXPECT_TRUE(manager.OnDrop(&format, &medium, nullptr));
    EXPECT_EQ(0, SendMessageW(window, STM_GETIMAGE, IMAGE_BITMAP, 0));
    GlobalFree(medium.hGlobal);

    // A 4 by 3 image at 4 bytes a pixel needs 48 bytes, which the block holds, so the bitmap is
    // shown.
    medium.hGlobal = dib(4, 3, sizeof(BITMAPINFOHEADER) + 4 * 3 * 4);
    EXPECT_TRUE(manager.OnDrop(&format, &medium, nullptr));
    HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageW(window, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(nullptr, shown);
    BITMAP info{};
    GetObjectW(shown, sizeof(info), &info);
    EXPECT_EQ(4, info.bmWidth);
    GlobalFree(medium.hGlobal);
    DestroyWindow(window);
}

TEST(CPaintManagerUITest, ShutdownFreesTheSharedResourcesAndANewManagerStartsAfresh) {
    {
        CPaintManagerUI manager;
        manager.AddStyle(L"shutdownStyle", L"width=\"1\"", true);
        manager.AddDefaultAttributeList(L"ShutdownUI", L"height=\"2\"", true);
        manager.SetDefaultFont(L"Arial", 12, false, false, false, true);
        ASSERT_NE(manager.GetStyle(L"shutdownStyle"), nullptr);
    }
    // Shutdown frees the shared tables; a manager created afterwards finds none of the earlier
    // shared entries.
    CPaintManagerUI::Shutdown();
    CPaintManagerUI after;
    EXPECT_EQ(after.GetStyle(L"shutdownStyle"), nullptr);
    EXPECT_EQ(after.GetDefaultAttributeList(L"ShutdownUI"), nullptr);
    // The shared default font is made again for the managers that follow.
    ASSERT_NE(after.GetDefaultFontInfo(), nullptr);
    EXPECT_NE(after.GetDefaultFontInfo()->font, nullptr);
}
