/*
 * Checks CDrawEngine::DrawTaggedText against GDI measurements taken on the same canvas device
 * context, so expected widths and heights come from the installed fonts rather than from fixed
 * numbers. The TaggedText fixture registers two fonts with a CPaintManagerUI and wraps the engine
 * call two ways: Measure adds DT_CALCRECT and reads the rectangle back, and Draw paints onto the
 * canvas. Width and LineHeight select a font, query it and restore the previous selection. Drawing
 * tests then read canvas pixels, and InkColumns finds the horizontal span of non-white pixels.
 */
#include "CTaggedTextLayout.h"

#include <gtest/gtest.h>

#include <string>

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "ImageTestSupport.h"

using image_test::Canvas;
using image_test::kWhite;
using SkinUI::CDrawEngine;
using SkinUI::CPaintManagerUI;
using SkinUI::CWideString;
using SkinUI::TFontEntry;

// Expected sizes come from the fonts at run time, never from constants.
namespace {

// Font ids registered with the manager and passed to DrawTaggedText as its default font; Measure,
// Draw and Width fall back to kFont.
constexpr int kFont = 1;
constexpr int kChineseFont = 2;

class TaggedText : public testing::Test {
protected:
    // The 400 by 120 white canvas matches the default rectangle of Measure and Draw, and both
    // fonts are registered before any test body runs.
    TaggedText() : canvas_(400, 120, kWhite) {
        manager_.AddFont(kFont, L"Tahoma", 14, false, false, false);
        manager_.AddFont(kChineseFont, L"微软雅黑", 24, false, false, false);
    }

    // A font like the base one with other flags, made here, not by the code
    // under test.
    HFONT Variant(bool bold, bool italic, int font = kFont) {
        // Copies the registered font's LOGFONT and changes only weight and italic, giving a
        // reference font made outside the code under test; the handle is kept in fonts_ so the
        // destructor deletes it.
        LOGFONTW logFont{};
        GetObjectW(manager_.GetFont(font), sizeof(logFont), &logFont);
        logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        logFont.lfItalic = italic ? TRUE : FALSE;
        HFONT handle = CreateFontIndirectW(&logFont);
        fonts_.push_back(handle);
        return handle;
    }

    int Width(HFONT font, const std::wstring& text) {
        // The previous object is selected back after the query, so the canvas DC is left as it was
        // found for the next measurement or draw.
        HGDIOBJ old = SelectObject(canvas_.Dc(), font);
        SIZE size{};
        GetTextExtentPoint32W(canvas_.Dc(), text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(canvas_.Dc(), old);
        return size.cx;
    }

    int Width(const std::wstring& text) { return Width(manager_.GetFont(kFont), text); }

    int LineHeight(int font = kFont) {
        HGDIOBJ old = SelectObject(canvas_.Dc(), manager_.GetFont(font));
        TEXTMETRICW metrics{};
        GetTextMetricsW(canvas_.Dc(), &metrics);
        SelectObject(canvas_.Dc(), old);
        // External leading is included because one line of DrawTaggedText output is expected to
        // advance the bottom by exactly this amount.
        return metrics.tmHeight + metrics.tmExternalLeading;
    }

    RECT Measure(const wchar_t* text, RECT rc = {0, 0, 400, 120}, UINT style = 0, int font = kFont) {
        // rc is taken by reference and DT_CALCRECT is OR'ed into style, so the engine writes the
        // computed bounds into rc; null link arrays with a count of 0 ask for no link rectangles.
        int links = 0;
        CDrawEngine::DrawTaggedText(canvas_.Dc(), &manager_, rc, text, 0, nullptr, nullptr, links, font,
                                    style | DT_CALCRECT);
        return rc;
    }

    void Draw(const wchar_t* text, RECT rc = {0, 0, 400, 120}, UINT style = 0, DWORD color = 0xFF000000,
              int font = kFont) {
        // Same call without DT_CALCRECT; the default colour is opaque black with alpha in the top
        // byte, and the link test passes 0 as the colour.
        int links = 0;
        CDrawEngine::DrawTaggedText(canvas_.Dc(), &manager_, rc, text, color, nullptr, nullptr, links, font,
                                    style);
    }

    ~TaggedText() override {
        // Only fonts made by Variant are deleted here; fonts registered with manager_ are left to
        // it.
        for (HFONT font : fonts_)
            DeleteObject(font);
    }

    CPaintManagerUI manager_;
    Canvas canvas_;
    std::vector<HFONT> fonts_;
};

// Columns [from, to) of the canvas holding a pixel that is not white.
std::pair<int, int> InkColumns(const Canvas& canvas) {
    // The span starts empty, with from past the right edge and to at 0, and widens for each column
    // holding a non-white pixel; a blank canvas yields {Width, 0}.
    int from = canvas.Width();
    int to = 0;
    for (int x = 0; x < canvas.Width(); ++x) {
        if (canvas.CountOtherThan(kWhite, {x, 0, x + 1, canvas.Height()}) > 0) {
            from = std::min(from, x);
            to = x + 1;
        }
    }
    return {from, to};
}

} // namespace

TEST_F(TaggedText, CalcRectGivesTheWidestLineAndTheTextBottom) {
    RECT one = Measure(L"Hello world");
    EXPECT_EQ(Width(L"Hello world"), one.right);
    EXPECT_EQ(LineHeight(), one.bottom);

    // With two lines, right is the width of the longer second line and bottom is two line heights
    // from top 0.
    RECT two = Measure(L"a\nlonger line");
    EXPECT_EQ(Width(L"longer line"), two.right);
    EXPECT_EQ(2 * LineHeight(), two.bottom);

    // A rectangle narrower than the text keeps its right edge.
    RECT narrow = Measure(L"Hello world", {0, 0, 20, 120}, DT_WORDBREAK);
    // Under DT_WORDBREAK the width stays at the rectangle's 20 while the bottom grows past one
    // line as words wrap.
    EXPECT_EQ(20, narrow.right);
    EXPECT_GT(narrow.bottom, LineHeight());
}

TEST_F(TaggedText, LiteralsEscapesAndRawText) {
    struct Row {
        const wchar_t* text;
        const wchar_t* shown;
    };
    // Each row pairs tagged input with the text it should show: <r>…</r> and {r}…{/r} show their
    // content raw, the four bracket forms each yield one bracket, "a<5" stays literal, and tags
    // such as <q> and </n> add no width. Widths may differ by one pixel.
    const Row rows[] = {
        {L"<r><b></r>", L"<b>"}, {L"{r}<i x>{/r}z", L"<i x>z"},
        {L"<{>", L"{"},          {L"<}>", L"}"},
        {L"{<}", L"<"},          {L"{>}", L">"},
        {L"a<5", L"a<5"},        {L"<q>ab</q>", L"ab"},
        {L"ab</n>c", L"abc"},
    };
    for (const Row& row : rows) {
        RECT rc = Measure(row.text);
        EXPECT_NEAR(Width(row.shown), rc.right, 1) << "text " << CWideString(row.text).GetData();
    }
}

TEST_F(TaggedText, NestedBoldPushesOneFontAndPopsIt) {
    HFONT bold = Variant(true, false);
    // A single bold run must measure exactly as the Variant bold font does.
    EXPECT_EQ(Width(bold, L"x"), Measure(L"<b>x</b>").right);
    // The second <b> pushes nothing; the second </b> finds the stack empty.
    EXPECT_EQ(Width(bold, L"x") + Width(L"y"), Measure(L"<b><b>x</b></b>y").right);
    // With one pushed font the first </b> already returns to the base font, so y is measured in
    // the regular face.
    EXPECT_EQ(Width(bold, L"x") + Width(L"y"), Measure(L"<b><b>x</b>y").right);
}

TEST_F(TaggedText, FontsOnTheStackStayValidWhileNewVariantsAreMade) {
    // Bold, then bold italic made while bold is on the stack, then bold
    // again: a variant made under a shared id would delete the bold font
    // still in use.
    HFONT bold = Variant(true, false);
    HFONT boldItalic = Variant(true, true);
    HGDIOBJ old = SelectObject(canvas_.Dc(), boldItalic);
    ABC space{};
    GetCharABCWidthsW(canvas_.Dc(), L' ', L' ', &space);
    SelectObject(canvas_.Dc(), old);
    // The expected width sums the three runs in their own fonts plus half the C width of a
    // bold-italic space, the amount this test requires after the italic run.
    const int expected = Width(bold, L"aa") + Width(boldItalic, L"b") + space.abcC / 2 + Width(bold, L"cc");
    // The bold entry is fetched before measuring; after draws that also make italic and underline
    // variants, its handle must still be a live font and a second lookup must return the same
    // entry.
    const TFontEntry* base = manager_.GetFontInfo(kFont);
    TFontEntry* variant =
        manager_.GetTaggedTextFont(base->faceName.GetData(), base->size, true, false, false);
    ASSERT_NE(nullptr, variant);
    const HFONT boldHandle = variant->font;
    // The second pass reuses variants made by the first and must give the same width.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(expected, Measure(L"<b>aa<i>b</i>cc</b>").right) << "pass " << pass;
    Draw(L"<b>aa<i>b</i>cc</b><u>d</u>");
    // GetObjectType returns OBJ_FONT only for a live font handle, so this shows the bold handle
    // was not deleted.
    EXPECT_EQ(OBJ_FONT, GetObjectType(boldHandle));
    EXPECT_EQ(variant, manager_.GetTaggedTextFont(base->faceName.GetData(), base->size, true, false, false));
}

TEST_F(TaggedText, ColourRunsDrawInTheirColour) {
    struct Row {
        const wchar_t* text;
        const char* what;
    };
    // Both colour syntaxes are tried: braces with #RRGGBB, and angle brackets with eight digits
    // where the first two are alpha.
    for (const Row& row : {Row{L"{c #FF0000}red{/c}blue", "six digits"},
                           Row{L"<c FFFF0000>red</c>blue", "eight digits with alpha"}}) {
        SCOPED_TRACE(row.what);
        // The canvas is refilled per row so pixels left by the previous row are not counted.
        canvas_.Fill(kWhite);
        Draw(row.text);
        const int split = Width(L"red");
        int reddish = 0;
        int coloured = 0;
        for (int y = 0; y < LineHeight(); ++y) {
            for (int x = 0; x < split + Width(L"blue"); ++x) {
                const uint32_t pixel = canvas_.At(x, y);
                // Left of split a pixel counts as red when red is strong and green weak; right of
                // it any pixel whose red and green differ counts, since black text and its greys
                // keep them equal.
                const bool red = image_test::Red(pixel) > 150 && image_test::Green(pixel) < 100;
                if (x < split)
                    reddish += red ? 1 : 0;
                else
                    coloured += image_test::Red(pixel) != image_test::Green(pixel) ? 1 : 0;
            }
        }
        EXPECT_GT(reddish, 5);
        EXPECT_EQ(0, coloured) << "the colour ends with its tag";
    }
}

TEST_F(TaggedText, LinkWrappedOverTwoLinesGivesTwoRectangles) {
    const wchar_t* text = L"aaaa <a target>bbbb cccc</a> dd";
    // "cccc" no longer fits on the first line.
    const RECT area = {0, 0, Width(L"aaaa bbbb cc"), 120};
    const int line = LineHeight();
    // The same two link rectangles are expected whether drawing or only measuring.
    for (UINT style : {UINT(DT_WORDBREAK), UINT(DT_WORDBREAK | DT_CALCRECT)}) {
        SCOPED_TRACE(style);
        RECT rects[4] = {};
        CWideString texts[4];
        // count is in and out: the capacity of rects and texts going in, the number of link pieces
        // recorded coming out.
        int count = 4;
        RECT rc = area;
        CDrawEngine::DrawTaggedText(canvas_.Dc(), &manager_, rc, text, 0, rects, texts, count, kFont, style);
        ASSERT_EQ(2, count);
        EXPECT_EQ(CWideString(L"target"), texts[0].GetData());
        EXPECT_EQ(CWideString(L"target"), texts[1].GetData());
        // The first piece starts after "aaaa " on line one; the second starts at the left edge of
        // line two and ends at the width of "cccc".
        EXPECT_EQ(Width(L"aaaa "), rects[0].left);
        EXPECT_EQ(0, rects[0].top);
        EXPECT_EQ(line, rects[0].bottom);
        EXPECT_EQ(0, rects[1].left);
        EXPECT_EQ(line, rects[1].top);
        EXPECT_EQ(Width(L"cccc"), rects[1].right);
        EXPECT_EQ(2 * line, rects[1].bottom);
    }
    RECT rc = area;
    // With null arrays and a capacity of 0 nothing is recorded and the count stays 0.
    int none = 0;
    CDrawEngine::DrawTaggedText(canvas_.Dc(), &manager_, rc, text, 0, nullptr, nullptr, none, kFont,
                                DT_WORDBREAK);
    EXPECT_EQ(0, none);
}

TEST_F(TaggedText, LinksTakeTheWindowsLinkColourWhenNoColourIsGiven) {
    // The default link colour is set to opaque green and the link is drawn with colour 0, so green
    // pixels over the text area show that default was used.
    manager_.SetDefaultLinkFontColor(0xFF00C000);
    Draw(L"<a go>link</a>", {0, 0, 400, 120}, 0, 0);
    int green = 0;
    for (int y = 0; y < LineHeight() + 2; ++y)
        for (int x = 0; x < Width(L"link"); ++x)
            green +=
                image_test::Green(canvas_.At(x, y)) > 150 && image_test::Red(canvas_.At(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(green, 5);
}

TEST_F(TaggedText, ImageTagsDrawOneFrame) {
    image_test::ScratchFolder skin;
    // Four colours, each filling a 4-pixel-wide column of a 16 by 4 image, so a frame of width 4
    // is one solid colour.
    const uint32_t quarters[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808000};
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t c = quarters[x / 4];
            // Bytes go red, green, blue, alpha, taken from each 0xAARRGGBB value by shifting.
            rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
        }
    }
    ASSERT_TRUE(image_test::WriteBytes(skin.Path() + L"strip.png", image_test::EncodePng(16, 4, rgba)));
    // The image name is looked up under the resource path; it is reset to empty at the end so
    // later tests do not see the scratch folder.
    CPaintManagerUI::SetResourcePath(skin.Path().c_str());
    struct Row {
        const wchar_t* text;
        uint32_t frame;
    };
    // "4 1" expects the second quarter and "4 4" expects the first; the file= form draws the whole
    // 16-pixel strip, and frame 0 marks that no single-colour check applies.
    for (const Row& row : {Row{L"<i strip.png 4 1>", quarters[1]}, Row{L"<i strip.png 4 4>", quarters[0]},
                           Row{L"<i file='strip.png'>", 0}}) {
        SCOPED_TRACE(CWideString(row.text).GetData());
        canvas_.Fill(kWhite);
        Draw(row.text);
        const auto ink = InkColumns(canvas_);
        const int width = row.frame != 0 ? 4 : 16;
        EXPECT_EQ(0, ink.first);
        EXPECT_EQ(width, ink.second);
        EXPECT_EQ(width, Measure(row.text).right);
        if (row.frame == 0)
            continue;
        int matching = 0;
        // Column 1 lies inside the drawn frame, so exactly the image's 4 rows must hold the frame
        // colour.
        for (int y = 0; y < canvas_.Height(); ++y)
            matching += canvas_.At(1, y) == row.frame ? 1 : 0;
        EXPECT_EQ(4, matching);
    }
    CPaintManagerUI::SetResourcePath(L"");
}

TEST_F(TaggedText, SingleLineCentreCentresTheWholeText) {
    const RECT area = {0, 0, 400, 40};
    Draw(L"x<b>y</b>", area, DT_SINGLELINE | DT_CENTER);
    const int width = Width(L"x") + Width(Variant(true, false), L"y");
    const auto ink = InkColumns(canvas_);
    // The mixed-font line must sit within half its combined width of the centre at 200, with 2
    // pixels of slack.
    EXPECT_GE(ink.first, 200 - width / 2 - 2);
    EXPECT_LE(ink.second, 200 + width / 2 + 2);
}

TEST_F(TaggedText, ChineseTextDraws) {
    const wchar_t text[] = L"开始游戏";
    Draw(text, {0, 0, 400, 120}, 0, 0xFF000000, kChineseFont);
    // More than 50 non-white pixels shows glyphs were drawn; the measured width must equal the GDI
    // extent of the same text in that font.
    EXPECT_GT(canvas_.CountOtherThan(kWhite), 50);
    EXPECT_EQ(Width(manager_.GetFont(kChineseFont), text),
              Measure(text, {0, 0, 400, 120}, 0, kChineseFont).right);
}
