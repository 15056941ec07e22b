/*
 * Tests the progress bar control: its defaults, how it accepts values, and how it paints its
 * filled share as a colour or an image. Each paint test gives a bar attributes, paints it into a
 * white DIB through PaintedBar, and samples single pixels. A pixel left white shows that nothing
 * was drawn there. The image test writes a bitmap to a temporary folder and points the paint
 * manager's process-wide resource settings at it. It restores those settings when it finishes.
 */
#include "CProgressUI.h"

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using control_test::Dib;
using control_test::TestWindow;
using SkinUI::CProgressUI;

namespace {

// Expected pixel values. They are compared against At's result, which keeps only the low 24 bits,
// so the DIB's alpha byte never affects a check.
const DWORD kFill = 0x00FF00;
const DWORD kBack = 0x000000;

// Paints the bar into a fresh DIB of its size over white.
class PaintedBar {
public:
    // The bar draws at its own position, so SetPos gives it the whole DIB before Paint runs.
    PaintedBar(CProgressUI& bar, int width, int height) : dib_(width, height, 0xFFFFFFFF) {
        bar.SetPos(RECT{0, 0, width, height});
        bar.Paint(dib_.Dc(), RECT{0, 0, width, height}, nullptr);
    }
    // Masks off the top byte so that only the colour is compared.
    DWORD At(int x, int y) const { return dib_.Pixel(x, y) & 0xFFFFFF; }

private:
    Dib dib_;
};

} // namespace

// GetInterface answers both "PROGRESS" and "Label" with the bar itself, so a lookup for a label
// also finds it.
TEST(CProgressUITest, FreshBar) {
    CProgressUI bar;
    EXPECT_EQ(std::wstring(L"ProgressUI"), bar.GetClass());
    EXPECT_EQ(&bar, bar.GetInterface(L"PROGRESS"));
    EXPECT_EQ(&bar, bar.GetInterface(L"Label"));
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_SINGLELINE), bar.GetTextStyle());
    EXPECT_EQ(12, bar.GetFixedHeight());
    EXPECT_EQ(0, bar.GetMinValue());
    EXPECT_EQ(100, bar.GetMaxValue());
    EXPECT_EQ(0, bar.GetValue());
    EXPECT_TRUE(bar.IsHorizontal());
}

// Out-of-range values are dropped rather than clamped: 101 and -1 leave the value at 0. The
// maximum 100 is accepted, so the upper bound is inclusive.
TEST(CProgressUITest, SetValueIgnoresValuesOutsideTheRange) {
    CProgressUI bar;
    bar.SetText(L"download");
    bar.SetValue(101);
    EXPECT_EQ(0, bar.GetValue());
    bar.SetValue(-1);
    EXPECT_EQ(0, bar.GetValue());
    bar.SetValue(100);
    EXPECT_EQ(100, bar.GetValue());
    bar.SetAttribute(L"value", L"42");
    EXPECT_EQ(42, bar.GetValue());
    EXPECT_EQ(L"download", std::wstring(bar.GetText().GetData())) << "the text never follows the value";
}

// Filled pixels at the fill's edges, for horizontal and vertical bars.
TEST(CProgressUITest, FillsItsShareOfTheRectangle) {
    struct Row {
        const char* label;
        const wchar_t* hor;
        int value;
        int width, height;
        POINT filled, empty;
    };
    // The fill is the value's share of the length. 37/100 of 200 is 74 pixels, so column 73 is the
    // last filled and column 74 the first empty. Vertical bars fill from the bottom: 25/100 of 40
    // is 10 rows (30 to 39), which leaves row 29 empty. A -1 point skips that check, because a
    // full bar has no empty pixel and an empty bar no filled one.
    const Row rows[] = {
        {"37 of 100 on 200 pixels: 74 wide", L"true", 37, 200, 10, {73, 5}, {74, 5}},
        {"full", L"true", 100, 200, 10, {199, 5}, {-1, -1}},
        {"empty", L"true", 0, 200, 10, {-1, -1}, {0, 5}},
        {"vertical 25 of 100 on 40: lowest 10", L"false", 25, 10, 40, {5, 30}, {5, 29}},
    };
    for (const Row& row : rows) {
        CProgressUI bar;
        bar.SetAttribute(L"hor", row.hor);
        bar.SetAttribute(L"bkcolor", L"#FF000000");
        bar.SetAttribute(L"forecolor", L"#FF00FF00");
        bar.SetValue(row.value);
        PaintedBar painted(bar, row.width, row.height);
        if (row.filled.x >= 0) {
            EXPECT_EQ(kFill, painted.At(row.filled.x, row.filled.y)) << row.label;
        }
        if (row.empty.x >= 0) {
            EXPECT_EQ(kBack, painted.At(row.empty.x, row.empty.y)) << row.label;
        }
    }
}

// The paint raises the value to 50. A value equal to the minimum fills (50-50)/(100-50) of the
// width, which is zero pixels.
TEST(CProgressUITest, MinimumAboveTheValueRaisesItAtThePaint) {
    CProgressUI bar;
    bar.SetAttribute(L"forecolor", L"#FF00FF00");
    bar.SetValue(10);
    bar.SetAttribute(L"min", L"50");
    EXPECT_EQ(10, bar.GetValue()) << "left as it is until the paint";
    PaintedBar painted(bar, 100, 10);
    EXPECT_EQ(50, bar.GetValue());
    EXPECT_EQ(0xFFFFFFu, painted.At(1, 5)) << "at the minimum nothing is filled";
}

TEST(CProgressUITest, EmptyOrInvertedRangeDrawsNothing) {
    // Each pair is min then max: equal bounds, min above max, and max one below min.
    const wchar_t* ranges[][2] = {{L"50", L"50"}, {L"80", L"20"}, {L"0", L"-1"}};
    for (const auto& range : ranges) {
        CProgressUI bar;
        bar.SetAttribute(L"forecolor", L"#FF00FF00");
        bar.SetAttribute(L"foreimage", L"missing.png");
        // A value above the new range would fill the whole bar if the range
        // were stretched around it.
        bar.SetValue(90);
        bar.SetAttribute(L"max", range[1]);
        bar.SetAttribute(L"min", range[0]);
        PaintedBar painted(bar, 100, 10);
        // Sampling every ninth column covers 0 to 99. Afterwards the value is still 90, so with no
        // usable range the paint neither clamps nor raises it.
        for (int x = 0; x < 100; x += 9)
            EXPECT_EQ(0xFFFFFFu, painted.At(x, 5)) << "min " << range[0] << " max " << range[1];
        EXPECT_EQ(90, bar.GetValue());
    }
}

// A six-digit colour is read with an alpha of zero, so the background paints nothing and the white
// DIB shows through.
TEST(CProgressUITest, SixDigitBackgroundHasNoAlpha) {
    CProgressUI bar;
    bar.SetAttribute(L"bkcolor", L"#FF0000");
    PaintedBar painted(bar, 50, 10);
    EXPECT_EQ(0xFFFFFFu, painted.At(25, 5));
}

// A foreground image, stretched or cut to the filled part. The image is
// left half red, right half blue, 100 pixels wide.
TEST(CProgressUITest, ForeImageIsStretchedOrCut) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // Naming the folder after the process id keeps test processes that run at the same time from
    // sharing one file.
    std::wstring folder =
        std::wstring(temp) + L"progress-image-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    const int width = 100, height = 10;
    // A 24-bit row is 100*3 = 300 bytes. That is already a multiple of four, so rows need no
    // padding and follow one another directly.
    const int rowBytes = width * 3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    // The file size is the two headers plus 300*10 = 3000 bytes of pixel rows.
    file.bfSize = file.bfOffBits + rowBytes * height;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    // Every row is identical, so the bottom-up row order that a positive height gives makes no
    // difference.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes += x < 50 ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
    std::wstring path = folder + L"fore.bmp";
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(handle);
    // The resource path and type are static on the paint manager and shared by all tests. They are
    // saved here and put back after the window is gone.
    std::wstring oldPath = SkinUI::CPaintManagerUI::GetResourcePath();
    int oldType = SkinUI::CPaintManagerUI::GetResourceType();
    SkinUI::CPaintManagerUI::SetResourcePath(folder.c_str());
    SkinUI::CPaintManagerUI::SetResourceType(1);
    {
        // The bar is attached to a real window's manager before its image is set, so the image is
        // loaded with the resource settings above.
        TestWindow window;
        ASSERT_NE(nullptr, window.Handle());
        struct Row {
            const wchar_t* stretch;
            DWORD at30;
        };
        // Stretched: the whole image squeezed into 40 pixels, blue from 20.
        // Cut: the image's own first 40 pixels, all red.
        const Row rows[] = {{L"true", 0x0000FF}, {L"false", 0xFF0000}};
        for (const Row& row : rows) {
            CProgressUI* bar = new CProgressUI;
            window.Manager().AttachRoot(bar);
            bar->SetAttribute(L"foreimage", L"fore.bmp");
            bar->SetAttribute(L"isstretchfore", row.stretch);
            bar->SetValue(40);
            PaintedBar painted(*bar, 100, 10);
            EXPECT_EQ(row.at30, painted.At(30, 5)) << "stretch " << row.stretch;
            // Column 60 lies past the 40 filled pixels, so it must stay white in both modes.
            EXPECT_EQ(0xFFFFFFu, painted.At(60, 5)) << "beyond the fill, stretch " << row.stretch;
        }
    }
    SkinUI::CPaintManagerUI::SetResourcePath(oldPath.c_str());
    SkinUI::CPaintManagerUI::SetResourceType(oldType);
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
}
