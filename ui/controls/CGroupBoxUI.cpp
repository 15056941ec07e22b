/*
 * Draws a vertical layout as a frame inset kFrameInset pixels from every edge, with the control's
 * text set into the frame's top line kTitleIndent pixels in from the frame's left edge.
 * PaintBorder draws the square or rounded frame and then calls PaintText. PaintText paints the
 * title on the background colour, so it covers the part of the line under it. The constructor's
 * inset keeps the children inside the frame and below the title.
 */
#include "CGroupBoxUI.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

constexpr int kFrameInset = 5;
constexpr int kTitleIndent = 15;
constexpr int kTitleHeight = 20;

RECT FrameRect(const RECT& pos) {
    // Example: pos (0,0,200,100) gives the frame (5,5,195,95).
    return RECT{pos.left + kFrameInset, pos.top + kFrameInset, pos.right - kFrameInset,
                pos.bottom - kFrameInset};
}

} // namespace

CGroupBoxUI::CGroupBoxUI() {
    // The top inset of 25 leaves room for the title band above the children.
    SetInset(RECT{20, 25, 20, 20});
}

const wchar_t* CGroupBoxUI::GetClass() const {
    return L"GroupBoxUI";
}

void* CGroupBoxUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"GroupBox") == 0)
        return this;
    return CVerticalLayoutUI::GetInterface(name);
}

const CAttributeTable& CGroupBoxUI::Attributes() {
    using C = CGroupBoxUI;
    static const CAttributeTable table(&CVerticalLayoutUI::Attributes(),
                                       {
                                           {L"textcolor",
                                            +[](C& c, const wchar_t* v) {
                                                DWORD color = 0;
                                                if (ParseAttributeColor(v, false, color))
                                                    c.textColor_ = color;
                                                c.Invalidate();
                                            },
                                            TAttribute::kAlsoBase},
                                           {L"disabledtextcolor",
                                            +[](C& c, const wchar_t* v) {
                                                DWORD color = 0;
                                                if (ParseAttributeColor(v, false, color))
                                                    c.disabledTextColor_ = color;
                                                c.Invalidate();
                                            },
                                            TAttribute::kAlsoBase},
                                           {L"font",
                                            +[](C& c, const wchar_t* v) {
                                                c.font_ = ParseAttributeInt(v);
                                                c.Invalidate();
                                            },
                                            TAttribute::kAlsoBase},
                                       });
    return table;
}

const CAttributeTable& CGroupBoxUI::GetAttributeTable() const {
    return Attributes();
}

void CGroupBoxUI::PaintText(HDC dc) {
    CWideString text = GetText();
    if (text.IsEmpty() || manager_ == nullptr)
        return;
    // A colour of 0 is replaced by the manager's default, and the default is stored so later
    // paints keep it.
    if (textColor_ == 0)
        textColor_ = manager_->GetDefaultFontColor();
    if (disabledTextColor_ == 0)
        disabledTextColor_ = manager_->GetDefaultDisabledColor();
    RECT frame = FrameRect(pos_);
    // The text is measured against the larger of the fixed width and the frame width, in a band
    // kTitleHeight tall. DT_CALCRECT only measures and draws nothing.
    RECT measured = {0, 0, std::max<LONG>(GetFixedXY().cx, frame.right - frame.left), kTitleHeight};
    CDrawEngine::DrawPlainText(dc, manager_, measured, text.GetData(), textColor_, font_,
                               textStyle_ | DT_CALCRECT);
    // The title starts at frame.top - kFrameInset, which is pos_.top, so the text straddles the
    // frame line. Example: pos (0,0,200,100) with text measured at 60 x 16 gives the title
    // (20,0,80,16), and the frame's top line lies at y 5.
    RECT title = {frame.left + kTitleIndent, frame.top - kFrameInset,
                  frame.left + kTitleIndent + (measured.right - measured.left),
                  frame.top - kFrameInset + (measured.bottom - measured.top)};
    CDrawEngine::DrawTextOnColor(dc, manager_, title, text.GetData(),
                                 IsEnabled() ? textColor_ : disabledTextColor_, font_, textStyle_,
                                 AdjustColor(bkColor_));
}

void CGroupBoxUI::PaintBorder(HDC dc) {
    // A border scaled below 1 returns here with no frame, and the PaintText call below is not made
    // either.
    int size = Scaled(borderSize_);
    if (size < 1)
        return;
    RECT frame = FrameRect(pos_);
    SIZE round = {Scaled(borderRound_.cx), Scaled(borderRound_.cy)};
    // Either radius above 0 selects the rounded frame.
    if (round.cx > 0 || round.cy > 0)
        CDrawEngine::DrawRoundRectFrame(dc, frame, size, round.cx, round.cy, AdjustColor(borderColor_));
    else
        CDrawEngine::DrawRectFrame(dc, frame, size, AdjustColor(borderColor_));
    // The title covers the frame line it sits in.
    PaintText(dc);
}

} // namespace SkinUI
