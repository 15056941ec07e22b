/*
 * Checks CShadowUI: the ranges its setters accept, and the layered window it makes around an owner
 * window. The fixture registers a popup class, makes an owner at kOwner (200x150 at (100,100)),
 * binds a CPaintManagerUI to it with Init, and reaches the shadow through the manager's GetShadow.
 * UpdateLayeredWindow is replaced in CSystemEntryPoints by a recorder that appends each pushed
 * bitmap to g_pushes and then calls the real function, so the shadow window still gets its
 * contents. ShadowWindow finds the shadow by its class name among this thread's windows owned by
 * the owner. TearDown destroys the owner and restores the entry point.
 */
#include "CShadowUI.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CPaintManagerUI.h"
#include "CSystemEntryPoints.h"
#include "../ImageTestSupport.h"

using SkinUI::CPaintManagerUI;
using SkinUI::CShadowUI;
using SkinUI::CSystemEntryPoints;

namespace {

// Registered by every SetUp; a repeated RegisterClassExW for the same name fails, its result is
// ignored, and the first registration stays in use.
const wchar_t kOwnerClass[] = L"SkinUIShadowOwner";

// What one UpdateLayeredWindow call pushed: the place, the size and the
// pixels, top row first.
struct TPush {
    // The window the push was aimed at; origin and size are left at zero when the call passed null
    // for them.
    HWND window = nullptr;
    POINT origin{};
    SIZE size{};
    std::vector<uint32_t> pixels;
    // Row-major, top row first: (x,y) is y*size.cx+x, so (3,80) in a 212-wide push is 80*212+3 =
    // 16963.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size.cx + x]; }
};

// Cleared by each SetUp, so indexes and counts refer only to the current test.
std::vector<TPush> g_pushes;

BOOL WINAPI RecordingUpdateLayeredWindow(HWND window, HDC screen, POINT* origin, SIZE* size, HDC source,
                                         POINT* sourceOrigin, COLORREF key, BLENDFUNCTION* blend,
                                         DWORD flags) {
    TPush push;
    push.window = window;
    push.origin = origin != nullptr ? *origin : POINT{};
    push.size = size != nullptr ? *size : SIZE{};
    DIBSECTION section{};
    HGDIOBJ bitmap = GetCurrentObject(source, OBJ_BITMAP);
    // A source bitmap that is not a DIB section, or that has no bits, still records a push, but
    // with no pixels.
    if (GetObjectW(bitmap, sizeof(section), &section) == sizeof(section) && section.dsBm.bmBits != nullptr) {
        // GdiFlush completes pending GDI drawing into the DIB before its bits are read.
        GdiFlush();
        const int width = section.dsBm.bmWidth;
        const int height = section.dsBm.bmHeight;
        const bool bottomUp = section.dsBmih.biHeight > 0;
        const uint32_t* bits = static_cast<const uint32_t*>(section.dsBm.bmBits);
        for (int y = 0; y < height; ++y) {
            // For a bottom-up DIB (positive biHeight), row y is read from stored row height-1-y,
            // so pixels always come out top row first; with height 162, y 0 reads stored row 161.
            const int row = bottomUp ? height - 1 - y : y;
            push.pixels.insert(push.pixels.end(), bits + size_t(row) * width, bits + size_t(row + 1) * width);
        }
    }
    g_pushes.push_back(push);
    // The real function is fetched from user32 directly, not through the replaced entry point, so
    // the shadow window is actually updated on screen.
    auto real = reinterpret_cast<CSystemEntryPoints::UpdateLayeredWindowFn>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "UpdateLayeredWindow"));
    return real(window, screen, origin, size, source, sourceOrigin, key, blend, flags);
}

BOOL CALLBACK FindShadow(HWND window, LPARAM context) {
    // context points at a pair: first is the owner to match and second receives the shadow window.
    // Returning FALSE stops the enumeration at the first match.
    auto* found = reinterpret_cast<std::pair<HWND, HWND>*>(context);
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(sizeof(name) / sizeof(name[0])));
    if (std::wstring(name) == L"DovanShadowWnd" && GetWindow(window, GW_OWNER) == found->first) {
        found->second = window;
        return FALSE;
    }
    return TRUE;
}

class Shadow : public testing::Test {
protected:
    // Left, top, right, bottom of a 200x150 owner at (100,100); the same values create the owner
    // and check the pushed origins and sizes.
    static constexpr RECT kOwner = {100, 100, 300, 250};

    void SetUp() override {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kOwnerClass;
        RegisterClassExW(&windowClass);
        // Replaced before any shadow exists, so a test's first push is already recorded.
        CSystemEntryPoints::Replace(CSystemEntryPoints::kUpdateLayeredWindow,
                                    reinterpret_cast<FARPROC>(RecordingUpdateLayeredWindow));
        g_pushes.clear();
    }

    void TearDown() override {
        if (owner_ != nullptr)
            DestroyWindow(owner_);
        CSystemEntryPoints::Restore(CSystemEntryPoints::kUpdateLayeredWindow);
    }

    // The owner, shown (or maximised) before its shadow is made.
    void MakeOwner(int show = SW_SHOWNOACTIVATE) {
        // A frameless WS_POPUP, so the window rectangle equals kOwner and the shadow's margins can
        // be checked against it exactly.
        owner_ = CreateWindowExW(0, kOwnerClass, L"owner", WS_POPUP, kOwner.left, kOwner.top,
                                 kOwner.right - kOwner.left, kOwner.bottom - kOwner.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, owner_);
        // SW_HIDE leaves the owner hidden, for the test of a shadow made before its owner is
        // shown.
        if (show != SW_HIDE)
            ShowWindow(owner_, show);
        // Binds manager_ to the owner, so a shadow created with &manager_ surrounds this window.
        manager_.Init(owner_);
    }

    HWND ShadowWindow() {
        std::pair<HWND, HWND> found(owner_, nullptr);
        // Searches this thread's top-level windows and returns null when no shadow window belongs
        // to the owner.
        EnumThreadWindows(GetCurrentThreadId(), FindShadow, reinterpret_cast<LPARAM>(&found));
        return found.second;
    }

    RECT ShadowRect() {
        RECT rect{};
        GetWindowRect(ShadowWindow(), &rect);
        return rect;
    }

    CShadowUI& TheShadow() { return *manager_.GetShadow(); }

    CPaintManagerUI manager_;
    HWND owner_ = nullptr;
};

// Gives the static constexpr member a namespace-scope definition, needed where such members are
// not implicitly inline and kOwner is bound by reference.
constexpr RECT Shadow::kOwner;

} // namespace

// The table calls each setter once, in order, on one shadow. 35 is the largest size, sharpness and
// offset accepted, and -35 the smallest size and offset; 255 is the largest darkness. A null image
// or a negative corner is refused.
TEST(ShadowSettings, SettersRefuseValuesOutOfRange) {
    CShadowUI shadow;
    struct Row {
        const char* what;
        bool result;
        bool expected;
    };
    const Row rows[] = {
        {"size 36", shadow.SetSize(36), false},
        {"size -36", shadow.SetSize(-36), false},
        {"size -35", shadow.SetSize(-35), true},
        {"size 35", shadow.SetSize(35), true},
        {"sharpness 36", shadow.SetSharpness(36), false},
        {"sharpness 35", shadow.SetSharpness(35), true},
        {"darkness 256", shadow.SetDarkness(256), false},
        {"darkness 255", shadow.SetDarkness(255), true},
        {"position 36,0", shadow.SetPosition(36, 0), false},
        {"position 0,-36", shadow.SetPosition(0, -36), false},
        {"position -35,35", shadow.SetPosition(-35, 35), true},
        {"colour", shadow.SetColor(0xFF123456), true},
        {"no image", shadow.SetImage(nullptr), false},
        {"image", shadow.SetImage(L"shadow.png"), true},
        {"negative corner", shadow.SetShadowCorner(1, 1, -1, 1), false},
        {"corners", shadow.SetShadowCorner(8, 8, 8, 8), true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, row.result) << row.what;
    // None of the setters turns the shadow on; it stays off until ShowShadow(true).
    EXPECT_FALSE(shadow.IsShowShadow());
}

TEST_F(Shadow, NoWindowUnlessTheShadowIsWanted) {
    MakeOwner();
    TheShadow().SetSize(6);
    TheShadow().Create(&manager_);
    // ShowShadow was never called, so Create makes no window and pushes nothing.
    EXPECT_EQ(nullptr, ShadowWindow());
    EXPECT_TRUE(g_pushes.empty());
}

TEST_F(Shadow, ComputedShadowSurroundsTheOwnerAndLeavesItClear) {
    MakeOwner();
    CShadowUI& shadow = TheShadow();
    shadow.ShowShadow(true);
    ASSERT_TRUE(shadow.SetSize(6));
    ASSERT_TRUE(shadow.SetSharpness(5));
    ASSERT_TRUE(shadow.SetDarkness(150));
    // With the owner already shown, Create makes the shadow window and pushes its first bitmap at
    // once.
    shadow.Create(&manager_);
    ASSERT_NE(nullptr, ShadowWindow());
    EXPECT_TRUE(IsWindowVisible(ShadowWindow()));
    EXPECT_EQ(owner_, GetParent(ShadowWindow()));
    EXPECT_TRUE(GetWindowLongPtrW(ShadowWindow(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(GetWindowLongPtrW(ShadowWindow(), GWL_EXSTYLE) & WS_EX_TRANSPARENT);

    ASSERT_EQ(1u, g_pushes.size());
    const TPush& push = g_pushes.back();
    EXPECT_EQ(ShadowWindow(), push.window);
    // Size 6 puts a 6-pixel margin on every side: origin (94,94) and size (200+12) by (150+12) =
    // 212x162, which is 34344 pixels.
    EXPECT_EQ(kOwner.left - 6, push.origin.x);
    EXPECT_EQ(kOwner.top - 6, push.origin.y);
    ASSERT_EQ(200 + 12, push.size.cx);
    ASSERT_EQ(150 + 12, push.size.cy);
    ASSERT_EQ(size_t(212 * 162), push.pixels.size());
    const RECT rect = ShadowRect();
    EXPECT_EQ(kOwner.left - 6, rect.left);
    EXPECT_EQ(kOwner.bottom + 6, rect.bottom);

    // Clear behind the owner, soft around it, black and never beyond the
    // darkness.
    for (int y = 6; y < 156; ++y)
        for (int x = 6; x < 206; ++x)
            ASSERT_EQ(0u, push.At(x, y)) << x << "," << y;
    // In push coordinates the owner covers x 6..205 and y 6..155; (3,80) lies in the left margin,
    // halfway down.
    const uint32_t edge = push.At(3, 80);
    EXPECT_GT(edge >> 24, 0u);
    EXPECT_LE(edge >> 24, 150u);
    EXPECT_EQ(0u, edge & 0x00FFFFFF);
    // x 5 touches the owner and x 0 is the outer edge, so alpha must fall going outwards.
    EXPECT_GT(push.At(5, 80) >> 24, push.At(0, 80) >> 24) << "fades outwards";
    // y 160 lies in the bottom margin, rows 156..161.
    EXPECT_GT(push.At(106, 160) >> 24, 0u) << "below the owner";

    // A refused size keeps the old one.
    EXPECT_FALSE(shadow.SetSize(36));
    // The last push still carries the 212 width of size 6.
    EXPECT_EQ(212, g_pushes.back().size.cx);
    // An offset moves the shadow.
    ASSERT_TRUE(shadow.SetPosition(3, 4));
    // The offset shifts the origin: 100+3-6 = 97 and 100+4-6 = 98.
    EXPECT_EQ(kOwner.left + 3 - 6, g_pushes.back().origin.x);
    EXPECT_EQ(kOwner.top + 4 - 6, g_pushes.back().origin.y);
    // Size 0 draws nothing.
    const size_t pushes = g_pushes.size();
    ASSERT_TRUE(shadow.SetSize(0));
    // Size 0 is accepted but pushes nothing, so the count is unchanged.
    EXPECT_EQ(pushes, g_pushes.size());
}

TEST_F(Shadow, ImageShadowIsANineGridAroundTheOwner) {
    image_test::ScratchFolder skin;
    // 24x24: an opaque red frame 8 wide around a blue middle.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool frame = x < 8 || x >= 16 || y < 8 || y >= 16;
            rgba.insert(rgba.end(), {uint8_t(frame ? 255 : 0), 0, uint8_t(frame ? 0 : 255), 255});
        }
    ASSERT_TRUE(image_test::WriteBytes(skin.Path() + L"shadow.png", image_test::EncodePng(24, 24, rgba)));
    // The resource path points at the scratch folder, so the bare names given to SetImage are
    // looked up there; it is reset to empty at the end.
    CPaintManagerUI::SetResourcePath(skin.Path().c_str());

    MakeOwner();
    CShadowUI& shadow = TheShadow();
    shadow.ShowShadow(true);
    // The name is accepted although no such file exists; only the unloadable picture keeps
    // anything from being pushed.
    ASSERT_TRUE(shadow.SetImage(L"missing.png"));
    ASSERT_TRUE(shadow.SetShadowCorner(8, 8, 8, 8));
    shadow.Create(&manager_);
    ASSERT_NE(nullptr, ShadowWindow());
    EXPECT_TRUE(g_pushes.empty()) << "a missing image draws nothing";

    // Setting a loadable image on a shadow that already exists pushes a new bitmap at once.
    ASSERT_TRUE(shadow.SetImage(L"shadow.png"));
    ASSERT_EQ(1u, g_pushes.size());
    const TPush& push = g_pushes.back();
    // The corners of 8 set the margin: origin 100-8 = 92, size (200+16) by (150+16) = 216x166.
    EXPECT_EQ(kOwner.left - 8, push.origin.x);
    EXPECT_EQ(kOwner.top - 8, push.origin.y);
    ASSERT_EQ(216, push.size.cx);
    ASSERT_EQ(166, push.size.cy);
    // Opposite corners and the top edge come from the red frame; the grid's middle cell, which
    // lies behind the owner, is not drawn and stays 0.
    EXPECT_EQ(0xFFFF0000u, push.At(0, 0));
    EXPECT_EQ(0xFFFF0000u, push.At(215, 165));
    EXPECT_EQ(0xFFFF0000u, push.At(100, 3)) << "top edge";
    EXPECT_EQ(0u, push.At(100, 80)) << "the middle is left out";
    CPaintManagerUI::SetResourcePath(L"");
}

TEST_F(Shadow, HiddenWhileTheOwnerIsMaximised) {
    // The owner is maximised before Create, so the shadow window is made hidden and nothing is
    // pushed.
    MakeOwner(SW_SHOWMAXIMIZED);
    CShadowUI& shadow = TheShadow();
    shadow.ShowShadow(true);
    shadow.SetSize(4);
    shadow.Create(&manager_);
    ASSERT_NE(nullptr, ShadowWindow());
    EXPECT_FALSE(IsWindowVisible(ShadowWindow()));
    EXPECT_TRUE(g_pushes.empty());

    // Restoring and painting the owner shows the shadow and pushes it around the restored
    // rectangle, with origin at owner.left-4 and width equal to the owner's width plus 8.
    ShowWindow(owner_, SW_RESTORE);
    UpdateWindow(owner_);
    EXPECT_TRUE(IsWindowVisible(ShadowWindow()));
    ASSERT_FALSE(g_pushes.empty());
    RECT owner{};
    GetWindowRect(owner_, &owner);
    EXPECT_EQ(owner.left - 4, g_pushes.back().origin.x);
    EXPECT_EQ(owner.right - owner.left + 8, g_pushes.back().size.cx);

    // Both maximising and minimising hide the shadow again.
    ShowWindow(owner_, SW_MAXIMIZE);
    EXPECT_FALSE(IsWindowVisible(ShadowWindow()));
    ShowWindow(owner_, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(ShadowWindow()));
}

TEST_F(Shadow, GrowingWaitsForThePaintAndShrinkingRedrawsAtOnce) {
    MakeOwner();
    CShadowUI& shadow = TheShadow();
    shadow.ShowShadow(true);
    shadow.SetSize(5);
    shadow.Create(&manager_);
    // Puts the owner back at 200x150 and paints it, so counting below starts after any push that
    // creation or resizing caused.
    SetWindowPos(owner_, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(owner_);
    size_t pushes = g_pushes.size();

    // With size 5 the shadow is 10 wider than the owner: growing to 260 gives 270, but only after
    // the owner's paint.
    SetWindowPos(owner_, nullptr, 0, 0, 260, 180, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(pushes, g_pushes.size()) << "growing waits for the owner's paint";
    UpdateWindow(owner_);
    ASSERT_EQ(pushes + 1, g_pushes.size());
    EXPECT_EQ(270, g_pushes.back().size.cx);

    // Shrinking to 120x100 pushes 130x110 during SetWindowPos itself, before any paint.
    SetWindowPos(owner_, nullptr, 0, 0, 120, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(pushes + 2, g_pushes.size()) << "shrinking redraws at once";
    EXPECT_EQ(130, g_pushes.back().size.cx);
    EXPECT_EQ(110, g_pushes.back().size.cy);

    // Moving the owner moves the shadow behind it.
    SetWindowPos(owner_, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // After a pure move the shadow window follows to (50-5, 60-5) = (45,55).
    const RECT rect = ShadowRect();
    EXPECT_EQ(45, rect.left);
    EXPECT_EQ(55, rect.top);

    // Hiding the owner hides the shadow.
    ShowWindow(owner_, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(ShadowWindow()));
}

TEST_F(Shadow, DestroyingTheOwnerDestroysTheShadowAndLeavesTheMap) {
    MakeOwner();
    TheShadow().ShowShadow(true);
    TheShadow().SetSize(3);
    TheShadow().Create(&manager_);
    HWND shadowWindow = ShadowWindow();
    ASSERT_NE(nullptr, shadowWindow);
    // GetShadowMap is keyed by owner window; the owner has one entry once Create has run.
    EXPECT_EQ(1u, CShadowUI::GetShadowMap().count(owner_));
    // Destroying the owner destroys the shadow window and removes the owner's entry from the map.
    DestroyWindow(owner_);
    EXPECT_FALSE(IsWindow(shadowWindow));
    EXPECT_EQ(0u, CShadowUI::GetShadowMap().count(owner_));
    // Already destroyed, so TearDown must not call DestroyWindow on it.
    owner_ = nullptr;
}

TEST_F(Shadow, AShadowGoneBeforeItsOwnerGivesTheWindowProcedureBack) {
    MakeOwner();
    // The procedure the owner has before any shadow, for comparison after Create and after the
    // shadow is gone.
    const LONG_PTR ownProcedure = GetWindowLongPtrW(owner_, GWLP_WNDPROC);
    {
        // A second manager bound to the same owner, destroyed at the end of this block while the
        // owner lives on.
        CPaintManagerUI early;
        early.Init(owner_);
        early.GetShadow()->ShowShadow(true);
        early.GetShadow()->SetSize(3);
        early.GetShadow()->Create(&early);
        // Creating the shadow replaces the owner's window procedure.
        ASSERT_NE(ownProcedure, GetWindowLongPtrW(owner_, GWLP_WNDPROC));
    }
    // Leaving the block destroyed early; the former procedure is back and the owner's map entry is
    // gone.
    EXPECT_EQ(ownProcedure, GetWindowLongPtrW(owner_, GWLP_WNDPROC));
    EXPECT_EQ(0u, CShadowUI::GetShadowMap().count(owner_));
    // The owner keeps working without reaching the freed shadow.
    SetWindowPos(owner_, nullptr, 10, 10, 120, 90, SWP_NOZORDER | SWP_NOACTIVATE);
    // A move, a resize and a paint send messages through the owner's procedure after the shadow is
    // gone.
    UpdateWindow(owner_);
    RECT rect{};
    GetWindowRect(owner_, &rect);
    EXPECT_EQ(120, rect.right - rect.left);
}

TEST_F(Shadow, AHiddenOwnerGetsItsShadowWhenShown) {
    MakeOwner(SW_HIDE);
    CShadowUI& shadow = TheShadow();
    shadow.ShowShadow(true);
    shadow.SetSize(2);
    shadow.Create(&manager_);
    // Create is called twice; the count at the end shows only one window results.
    shadow.Create(&manager_);
    ASSERT_NE(nullptr, ShadowWindow());
    // The owner is hidden, so the shadow window exists but stays hidden and nothing is pushed yet.
    EXPECT_FALSE(IsWindowVisible(ShadowWindow()));
    EXPECT_TRUE(g_pushes.empty());

    // Showing the owner shows the shadow; its first push comes with the owner's paint, 200+2*2 =
    // 204 wide.
    ShowWindow(owner_, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(IsWindowVisible(ShadowWindow()));
    UpdateWindow(owner_);
    ASSERT_FALSE(g_pushes.empty());
    EXPECT_EQ(204, g_pushes.back().size.cx);
    // One shadow window, however often Create is called.
    int shadows = 0;
    // A plain function: the 32-bit build cannot turn a lambda into a
    // stdcall callback.
    struct Count {
        static BOOL CALLBACK Shadows(HWND window, LPARAM count) {
            wchar_t name[64] = {};
            GetClassNameW(window, name, static_cast<int>(sizeof(name) / sizeof(name[0])));
            *reinterpret_cast<int*>(count) += std::wstring(name) == L"DovanShadowWnd" ? 1 : 0;
            return TRUE;
        }
    };
    // Counts windows of the shadow class on this thread, whatever their owner.
    EnumThreadWindows(GetCurrentThreadId(), Count::Shadows, reinterpret_cast<LPARAM>(&shadows));
    EXPECT_EQ(1, shadows);
}
