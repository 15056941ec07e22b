/*
 * Checks how CPaintManagerUI paints a 200x100 ManagedWindow that the fixture makes afresh for each
 * test. Results are read back in three ways: as screen pixels, as the rectangles a
 * RecordingControl was asked to paint, or as the bitmap handed to a layered update. For layered
 * windows, RecordLayered swaps the UpdateLayeredWindow and UpdateLayeredWindowIndirect entry
 * points in CSystemEntryPoints for recorders that copy the source DIB into the global g_shot, and
 * TearDown restores both. The layered tests call RecordLayered and the layered setters before
 * AttachTree, so the first full paint of the tree is already recorded.
 */
#include "RecordingTree.h"

#include "../ImageTestSupport.h"
#include "CSystemEntryPoints.h"

using namespace recording;

namespace {

// What the last layered update was given, read from its source DC.
struct LayeredShot {
    // Counts whole-window updates, while indirectCalls counts indirect ones, refused ones
    // included, so a test can see which path ran and whether it fell back.
    int calls = 0;
    int indirectCalls = 0;
    int width = 0;
    int height = 0;
    BYTE constantAlpha = 0;
    RECT dirty = {};
    // The pixels as they lie in the source DIB's memory, lowest row first, one 0xAARRGGBB DWORD
    // each.
    std::vector<DWORD> bottomUp;

    // Flips y so callers use top-down client coordinates: in a 200x100 shot, (30,30) reads index
    // (100-1-30)*200+30 = 13830.
    DWORD At(int x, int y) const { return bottomUp[(height - 1 - y) * width + x]; }
};
LayeredShot g_shot;

// Shared by both recorders. It returns FALSE when the bitmap selected into the source DC is not a
// DIB section, since GetObjectW then fills less than a DIBSECTION; otherwise it stores the size
// and constant alpha and copies cx*cy pixels from the start of the bits.
BOOL RecordShot(const SIZE* size, HDC source, const BLENDFUNCTION* blend) {
    DIBSECTION section = {};
    HGDIOBJ bitmap = GetCurrentObject(source, OBJ_BITMAP);
    if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section))
        return FALSE;
    g_shot.width = size->cx;
    g_shot.height = size->cy;
    g_shot.constantAlpha = blend->SourceConstantAlpha;
    const DWORD* bits = static_cast<const DWORD*>(section.dsBm.bmBits);
    g_shot.bottomUp.assign(bits, bits + size_t(size->cx) * size->cy);
    return TRUE;
}

BOOL WINAPI RecordUpdateLayeredWindow(HWND, HDC, POINT*, SIZE* size, HDC source, POINT*, COLORREF,
                                      BLENDFUNCTION* blend, DWORD) {
    ++g_shot.calls;
    // This call carries no dirty rectangle, so the whole window is recorded as dirty.
    SetRect(&g_shot.dirty, 0, 0, size->cx, size->cy);
    return RecordShot(size, source, blend);
}

BOOL WINAPI RecordUpdateLayeredWindowIndirect(HWND, const UPDATELAYEREDWINDOWINFO* info) {
    ++g_shot.indirectCalls;
    // A structure of the wrong size, or one without a dirty rectangle, is refused, so the code
    // under test sees a failed call.
    if (info->cbSize != sizeof(*info) || info->prcDirty == nullptr)
        return FALSE;
    g_shot.dirty = *info->prcDirty;
    return RecordShot(info->psize, info->hdcSrc, info->pblend);
}

// Always fails after counting, to drive the fallback to the whole-window call.
BOOL WINAPI RefuseUpdateLayeredWindowIndirect(HWND, const UPDATELAYEREDWINDOWINFO*) {
    ++g_shot.indirectCalls;
    return FALSE;
}

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        // windowGone is handed to the window; TearDown calls DestroyWindow only while it stays
        // false.
        window = new ManagedWindow(&windowGone);
        window->deleteOnFinal = true;
        ASSERT_NE(window->CreateAt(200, 100), nullptr) << "error " << GetLastError();
        hwnd = window->GetHWND();
        Drain();
    }
    void TearDown() override {
        // Both entry points are restored whether or not the test replaced them, so a recorder
        // never carries over into the next test.
        SkinUI::CSystemEntryPoints::Restore(SkinUI::CSystemEntryPoints::kUpdateLayeredWindow);
        SkinUI::CSystemEntryPoints::Restore(SkinUI::CSystemEntryPoints::kUpdateLayeredWindowIndirect);
        if (!windowGone)
            DestroyWindow(hwnd);
        Drain();
    }
    CPaintManagerUI& manager() { return window->manager; }
    // Layered updates are recorded: through the call with the dirty
    // rectangle, or through the whole-window call when indirect is null.
    void RecordLayered(SkinUI::CSystemEntryPoints::UpdateLayeredWindowIndirectFn indirect) {
        // Fresh counters and pixels for each recording, so a count like indirectCalls == 1 refers
        // only to calls made after this point.
        g_shot = LayeredShot();
        SkinUI::CSystemEntryPoints::Replace(SkinUI::CSystemEntryPoints::kUpdateLayeredWindow,
                                            reinterpret_cast<FARPROC>(RecordUpdateLayeredWindow));
        SkinUI::CSystemEntryPoints::Replace(SkinUI::CSystemEntryPoints::kUpdateLayeredWindowIndirect,
                                            reinterpret_cast<FARPROC>(indirect));
    }
    // Root over the client area with a red control at (10,10)-(50,50) and a
    // white one at (60,10)-(100,50).
    void AttachTree() {
        root = new RecordingControl(L"root", RECT{0, 0, 200, 100});
        red = root->Add(new RecordingControl(L"red", RECT{10, 10, 50, 50}));
        red->color = RGB(255, 0, 0);
        white = root->Add(new RecordingControl(L"white", RECT{60, 10, 100, 50}));
        white->color = RGB(255, 255, 255);
        manager().AttachRoot(root);
        // A full-client invalidate and paint puts the whole tree on screen, and clearing the log
        // afterwards leaves each test with only the events it causes.
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        Drain();
        Log().clear();
    }
    COLORREF ScreenPixel(int x, int y) {
        // Reads through the window's own DC, so the value is what painting left at that client
        // coordinate.
        HDC dc = GetDC(hwnd);
        COLORREF color = GetPixel(dc, x, y);
        ReleaseDC(hwnd, dc);
        return color;
    }

    ManagedWindow* window = nullptr;
    bool windowGone = false;
    HWND hwnd = nullptr;
    RecordingControl* root = nullptr;
    RecordingControl* red = nullptr;
    RecordingControl* white = nullptr;
};

TEST_F(PaintTest, WindowWithoutRootPaintsItsUpdateAreaBlack) {
    HDC dc = GetDC(hwnd);
    RECT client = {0, 0, 200, 100};
    // Whites the client first, so the black of the later paint can be told apart from the
    // untouched rest.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(hwnd, dc);
    ASSERT_EQ(ScreenPixel(30, 30), RGB(255, 255, 255));
    RECT area = {20, 20, 40, 40};
    InvalidateRect(hwnd, &area, FALSE);
    UpdateWindow(hwnd);
    EXPECT_EQ(ScreenPixel(30, 30), RGB(0, 0, 0));
    EXPECT_EQ(ScreenPixel(50, 50), RGB(255, 255, 255)) << "outside the update area";
}

TEST_F(PaintTest, TreeIsCopiedToTheWindowAndUpdateAreasFramedOnRequest) {
    AttachTree();
    EXPECT_EQ(ScreenPixel(30, 30), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel(80, 30), RGB(255, 255, 255));
    // With the frame turned on, the edge of the invalidated area is drawn in RGB(220,0,0) over the
    // tree: the corner (60,10) takes the frame while the inside of the white control stays white.
    manager().SetShowUpdateRect(true);
    RECT area = {60, 10, 100, 50};
    manager().Invalidate(area);
    UpdateWindow(hwnd);
    EXPECT_EQ(ScreenPixel(60, 10), RGB(220, 0, 0)) << "frame corner";
    EXPECT_EQ(ScreenPixel(80, 30), RGB(255, 255, 255)) << "inside the frame";
}

TEST_F(PaintTest, InvalidationIsClampedInPlaceAndPaintsOnlyThatArea) {
    AttachTree();
    root->paintRects.clear();
    RECT area = {-5, -5, 10, 10};
    // Invalidate clips its argument in place to the 200x100 client, so {-5,-5,10,10} becomes
    // {0,0,10,10}, and that rectangle alone reaches the root's paint.
    manager().Invalidate(area);
    const RECT clamped = {0, 0, 10, 10};
    EXPECT_TRUE(EqualRect(&area, &clamped));
    UpdateWindow(hwnd);
    ASSERT_EQ(root->paintRects.size(), 1u);
    EXPECT_TRUE(EqualRect(&root->paintRects[0], &clamped));
}

TEST_F(PaintTest, LayoutRequestedWhilePaintingBringsASecondPaintWithLayout) {
    AttachTree();
    int requests = 1;
    root->onPaint = [&](RecordingControl&) {
        // requests-- > 0 holds only once (1 > 0, then 0 > 0 fails), so only the first paint asks
        // for a layout.
        if (requests-- > 0)
            red->RequestLayout();
    };
    const int placedBefore = red->setPosCount;
    RECT area = {0, 0, 5, 5};
    manager().Invalidate(area);
    UpdateWindow(hwnd);
    // The layout asked for during a paint is not run in that paint; the second paint, delivered by
    // Drain, runs it and places red once.
    EXPECT_EQ(red->setPosCount, placedBefore) << "the first paint has no layout to run";
    Drain();
    EXPECT_EQ(red->setPosCount, placedBefore + 1);
    ExpectSequence({L"root:paint", L"red:paint", L"white:paint", L"root:paint", L"red:paint", L"white:paint"},
                   "paint, request, second paint");
}

TEST_F(PaintTest, LayeredWindowWithoutImageMakesDrawnPixelsOpaque) {
    RecordLayered(nullptr);
    manager().SetLayered(true);
    // The opacity goes out as the blend's constant alpha, 200 here.
    manager().SetLayeredOpacity(200);
    AttachTree();
    ASSERT_GE(g_shot.calls, 1);
    EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_EQ(g_shot.width, 200);
    EXPECT_EQ(g_shot.constantAlpha, 200);
    // Without a background image, pixels the tree drew become opaque (alpha 0xFF), while the black
    // at (5,5), outside both controls, stays fully transparent.
    EXPECT_EQ(g_shot.At(30, 30), 0xFFFF0000u) << "red drawn by GDI";
    EXPECT_EQ(g_shot.At(5, 5), 0x00000000u) << "black stays transparent";
}

TEST_F(PaintTest, LayeredBackgroundImageGivesItsAlphaToEveryPixel) {
    image_test::ScratchFolder folder;
    std::wstring path = folder.Path() + L"half.png";
    // A 4x4 image of one colour at alpha 128 serves as the layered background.
    ASSERT_TRUE(
        image_test::WriteBytes(path, image_test::EncodePng(4, 4, image_test::SolidRgba(4, 4, 0, 0, 0, 128))));
    RecordLayered(nullptr);
    manager().SetLayered(true);
    manager().SetLayeredImage((L"file='" + path + L"'").c_str());
    AttachTree();
    ASSERT_GE(g_shot.calls, 1);
    // Every pixel takes the image's alpha, with its colour scaled by it: 255*128/255 = 128, so
    // white becomes 0x80808080 and red becomes 0x80800000.
    EXPECT_EQ(g_shot.At(80, 30), 0x80808080u) << "white under alpha 128";
    EXPECT_EQ(g_shot.At(30, 30), 0x80800000u) << "red under alpha 128";
    EXPECT_EQ(g_shot.At(5, 5), 0x80000000u) << "black keeps the background's alpha";
}

TEST_F(PaintTest, LayeredRepaintHandsOverOnlyItsDirtyRectangle) {
    RecordLayered(RecordUpdateLayeredWindowIndirect);
    manager().SetLayered(true);
    AttachTree();
    // With an indirect recorder in place, the whole-window call must not be used at all.
    ASSERT_GE(g_shot.indirectCalls, 1);
    EXPECT_EQ(g_shot.calls, 0);
    const RECT whole = {0, 0, 200, 100};
    EXPECT_TRUE(EqualRect(&g_shot.dirty, &whole)) << "the first update gives the whole window";

    white->color = RGB(0, 0, 255);
    RECT area = {60, 10, 100, 50};
    manager().Invalidate(area);
    UpdateWindow(hwnd);
    // The repaint hands over only the invalidated control's rectangle, yet the shot still holds
    // the red control from the earlier paint at (30,30).
    EXPECT_TRUE(EqualRect(&g_shot.dirty, &area)) << g_shot.dirty.left << "," << g_shot.dirty.top << ","
                                                 << g_shot.dirty.right << "," << g_shot.dirty.bottom;
    EXPECT_EQ(g_shot.At(80, 30), 0xFF0000FFu) << "the repainted control";
    EXPECT_EQ(g_shot.At(30, 30), 0xFFFF0000u) << "kept from the first paint";

    // A system that refuses the dirty rectangle gets the whole window.
    RecordLayered(RefuseUpdateLayeredWindowIndirect);
    white->color = RGB(0, 255, 0);
    manager().Invalidate(area);
    UpdateWindow(hwnd);
    // RecordLayered reset the counters, so one refused indirect call followed by one whole-window
    // call shows the fallback, and that call carries the green repaint.
    EXPECT_EQ(g_shot.indirectCalls, 1);
    ASSERT_EQ(g_shot.calls, 1);
    EXPECT_EQ(g_shot.At(80, 30), 0xFF00FF00u);
}

TEST_F(PaintTest, PrintClientPaintsTheTreeIntoTheGivenDC) {
    AttachTree();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 200;
    info.bmiHeader.biHeight = -100;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    LRESULT result = 0;
    // The tree is painted into the DC passed in wParam, yet the handler returns false and so does
    // not report the message as handled.
    EXPECT_FALSE(manager().MessageHandler(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT, result));
    // The DIB is top-down (negative height), so (30,30) is index 30*200+30 = 6030; the alpha byte
    // is masked off and red reads 0xFF0000.
    EXPECT_EQ(static_cast<DWORD*>(bits)[30 * 200 + 30] & 0xFFFFFF, 0xFF0000u);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace
