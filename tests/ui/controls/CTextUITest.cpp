/*
 * Covers the text control: its defaults, link hit-testing with HTML enabled, plain text that has
 * no links, and measuring with automatic width. Links are collected while the control paints. Each
 * link test therefore paints into a bitmap before asking for counts, rectangles or hits. The
 * hovered link and the link notification then come from mouse events passed to HandleEvent.
 */
#include "CTextUI.h"

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CTextUI;

namespace {

// Integer midpoint of a rectangle, used to aim mouse events at the middle of a link.
POINT Centre(const RECT& rc) {
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

} // namespace

TEST(CTextUITest, FreshTextIsMultiLineWithSidePadding) {
    CTextUI text;
    EXPECT_EQ(std::wstring(L"TextUI"), text.GetClass());
    EXPECT_EQ(&text, text.GetInterface(L"text"));
    EXPECT_EQ(&text, text.GetInterface(L"Label"));
    // Fresh text wraps words, pads 2 pixels on the left and right, and sets no flags until links
    // exist.
    EXPECT_EQ(static_cast<UINT>(DT_WORDBREAK), text.GetTextStyle());
    EXPECT_EQ(2, text.GetTextPadding().left);
    EXPECT_EQ(2, text.GetTextPadding().right);
    EXPECT_EQ(0u, text.GetControlFlags()) << "no links yet, so no set-cursor event";
}

TEST(CTextUITest, ClickedLinkSendsItsIndex) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CTextUI* text = new CTextUI;
    text->SetName(L"news");
    window.Manager().AttachRoot(text);
    // With showhtml on, the <a> tags become links, and the paint below is what finds them.
    text->SetAttribute(L"showhtml", L"true");
    text->SetText(L"<a first>one</a> and <a second>two</a>");
    text->SetPos(RECT{0, 0, 300, 60});
    Dib dib(300, 60);
    text->Paint(dib.Dc(), RECT{0, 0, 300, 60}, nullptr);
    ASSERT_EQ(2, text->GetLinkCount());
    // The link's text is the tag's argument, "second", not the displayed word "two".
    EXPECT_EQ(L"second", std::wstring(text->GetLinkText(1).GetData()));
    // Having links turns on the set-cursor flag.
    EXPECT_EQ(SkinUI::CControlUI::kFlagSetCursor, text->GetControlFlags());

    POINT second = Centre(text->GetLinkRect(1));
    SkinUI::TUIEvent move = MakeEvent(SkinUI::kEventMouseMove, second);
    text->HandleEvent(move);
    EXPECT_EQ(1, text->GetHoveredLink());
    SkinUI::TUIEvent down = MakeEvent(SkinUI::kEventButtonDown, second);
    text->HandleEvent(down);
    SkinUI::TUIEvent up = MakeEvent(SkinUI::kEventButtonUp, second);
    text->HandleEvent(up);
    // A release away from any link adds nothing, so the only notification is the link with index 1
    // in wParam.
    SkinUI::TUIEvent outside = MakeEvent(SkinUI::kEventButtonUp, POINT{299, 59});
    text->HandleEvent(outside);
    std::vector<Notification> expected = {{L"link", L"news", 1, 0}};
    EXPECT_EQ(expected, window.Notifications().received)
        << control_test::Describe(window.Notifications().received);

    SkinUI::TUIEvent leave = MakeEvent(SkinUI::kEventMouseLeave, second);
    text->HandleEvent(leave);
    EXPECT_EQ(-1, text->GetHoveredLink());

    // Clearing the text and painting again drops the link list.
    text->SetText(L"");
    text->Paint(dib.Dc(), RECT{0, 0, 300, 60}, nullptr);
    EXPECT_EQ(0, text->GetLinkCount()) << "an empty text forgets its links";
}

TEST(CTextUITest, PlainTextHasNoLinks) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CTextUI* text = new CTextUI;
    window.Manager().AttachRoot(text);
    // Without showhtml the markup stays plain text. Painting finds no links, the flag stays off
    // and a click sends nothing.
    text->SetText(L"<a first>one</a>");
    text->SetPos(RECT{0, 0, 300, 60});
    Dib dib(300, 60);
    text->Paint(dib.Dc(), RECT{0, 0, 300, 60}, nullptr);
    EXPECT_EQ(0, text->GetLinkCount());
    EXPECT_EQ(0u, text->GetControlFlags());
    SkinUI::TUIEvent up = MakeEvent(SkinUI::kEventButtonUp, POINT{10, 10});
    text->HandleEvent(up);
    EXPECT_TRUE(window.Notifications().received.empty());
}

TEST(CTextUITest, AutoWidthStoresTheMeasuredWidth) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CTextUI* text = new CTextUI;
    window.Manager().AttachRoot(text);
    text->SetAttribute(L"autocalcwidth", L"true");
    text->SetAttribute(L"height", L"20");
    text->SetText(L"Hello");
    // The expected width is measured separately: the manager's default font from GetFont(-1) goes
    // into a memory DC and the text's extent is taken, with the old object restored before the DC
    // is deleted.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, window.Manager().GetFont(-1));
    SIZE extent = {0, 0};
    GetTextExtentPoint32W(dc, L"Hello", 5, &extent);
    SelectObject(dc, old);
    DeleteDC(dc);
    // Trace: the measured extent plus 2 + 2 of padding gives the width, and the height is the
    // fixed 20 from the attribute.
    SIZE size = text->MeasureSize(SIZE{400, 300});
    EXPECT_EQ(extent.cx + 4, size.cx) << "the text plus the left and right padding";
    EXPECT_EQ(20, size.cy);
}
