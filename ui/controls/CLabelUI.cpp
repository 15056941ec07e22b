/*
 * Draws a line or block of text: markup attributes set the DrawText flags, font, colours and
 * padding. Every change that alters the text's extent sets needMeasure_, so MeasureSize recomputes
 * instead of returning its cached size. Painting and measuring share one choice between tagged
 * drawing (showhtml) and plain drawing. Zero colours are filled from the window's defaults when
 * the label first paints.
 */
#include "CLabelUI.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CDpiScaler.h"
#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    // Case-insensitive, so "label" and "LABEL" both match.
    return _wcsicmp(name, expected) == 0;
}

bool Contains(const wchar_t* value, const wchar_t* word) {
    // A substring test: a word found anywhere in the value counts, so "vcenter" also contains
    // "center".
    return wcsstr(value, word) != nullptr;
}

} // namespace

CLabelUI::CLabelUI() = default;

const wchar_t* CLabelUI::GetClass() const {
    return L"LabelUI";
}

void* CLabelUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"Label"))
        return this;
    return CControlUI::GetInterface(name);
}

UINT CLabelUI::GetControlFlags() const {
    // Asks for cursor handling only while enabled.
    return IsEnabled() ? kFlagSetCursor : 0;
}

void CLabelUI::SetText(const wchar_t* text) {
    CControlUI::SetText(text);
    // A new text invalidates the cached size; only a self-sizing label makes its parent lay out
    // again.
    needMeasure_ = true;
    if (autoCalcWidth_ || autoCalcHeight_)
        RequestParentLayout();
}

void CLabelUI::HandleEvent(TUIEvent& event) {
    // The label keeps the flag for painting; a repaint is the subclass's choice.
    if (event.type == kEventSetFocus) {
        focused_ = true;
        return;
    }
    if (event.type == kEventKillFocus) {
        focused_ = false;
        return;
    }
    CControlUI::HandleEvent(event);
}

const CAttributeTable& CLabelUI::Attributes() {
    using C = CLabelUI;
    // Built once on first use, on top of CControlUI's table.
    static const CAttributeTable table(
        &CControlUI::Attributes(),
        {
            {L"align",
             +[](C& c, const wchar_t* v) {
                 // The checks run in order, so a value holding both "center" and "right" ends up
                 // right-aligned; "left" on its own only clears the other two.
                 if (Contains(v, L"left"))
                     c.textStyle_ &= ~(DT_CENTER | DT_RIGHT);
                 if (Contains(v, L"center")) {
                     c.textStyle_ |= DT_CENTER;
                     c.textStyle_ &= ~DT_RIGHT;
                 }
                 if (Contains(v, L"right")) {
                     c.textStyle_ |= DT_RIGHT;
                     c.textStyle_ &= ~DT_CENTER;
                 }
             }},
            {L"valign",
             +[](C& c, const wchar_t* v) {
                 // Each vertical choice forces single-line and drops word-break, since DrawText
                 // places text vertically only on a single line.
                 if (Contains(v, L"top")) {
                     c.textStyle_ &= ~(DT_VCENTER | DT_BOTTOM | DT_WORDBREAK);
                     c.textStyle_ |= DT_SINGLELINE;
                 }
                 if (Contains(v, L"vcenter")) {
                     c.textStyle_ &= ~(DT_BOTTOM | DT_WORDBREAK);
                     c.textStyle_ |= DT_VCENTER | DT_SINGLELINE;
                 }
                 if (Contains(v, L"bottom")) {
                     c.textStyle_ &= ~(DT_VCENTER | DT_WORDBREAK);
                     c.textStyle_ |= DT_BOTTOM | DT_SINGLELINE;
                 }
             }},
            {L"endellipsis",
             +[](C& c, const wchar_t* v) {
                 if (ParseAttributeBool(v))
                     c.textStyle_ |= DT_END_ELLIPSIS;
                 else
                     c.textStyle_ &= ~DT_END_ELLIPSIS;
             }},
            {L"wordbreak",
             +[](C& c, const wchar_t* v) {
                 // Word-break and single-line exclude each other; turning word-break off restores
                 // single-line.
                 if (ParseAttributeBool(v)) {
                     c.textStyle_ &= ~DT_SINGLELINE;
                     c.textStyle_ |= DT_WORDBREAK | DT_EDITCONTROL;
                 } else {
                     c.textStyle_ &= ~(DT_WORDBREAK | DT_EDITCONTROL);
                     c.textStyle_ |= DT_SINGLELINE;
                 }
             }},
            {L"noprefix",
             +[](C& c, const wchar_t* v) {
                 if (ParseAttributeBool(v))
                     c.textStyle_ |= DT_NOPREFIX;
                 else
                     c.textStyle_ &= ~DT_NOPREFIX;
             }},
            {L"font", +[](C& c, const wchar_t* v) { c.SetFont(ParseAttributeInt(v)); }},
            {L"textcolor",
             +[](C& c, const wchar_t* v) {
                 DWORD color = 0;
                 // A colour that does not parse leaves the current one in place.
                 if (ParseAttributeColor(v, false, color))
                     c.SetTextColor(color);
             }},
            {L"disabledtextcolor",
             +[](C& c, const wchar_t* v) {
                 DWORD color = 0;
                 if (ParseAttributeColor(v, false, color)) {
                     // Set directly, without a setter, and then repainted.
                     c.disabledTextColor_ = color;
                     c.Invalidate();
                 }
             }},
            {L"textpadding",
             +[](C& c, const wchar_t* v) {
                 long sides[4] = {0, 0, 0, 0};
                 // Sides are left, top, right and bottom; all four start at zero.
                 ParseAttributeInts(v, sides, 4);
                 c.SetTextPadding(RECT{sides[0], sides[1], sides[2], sides[3]});
             }},
            {L"showhtml",
             +[](C& c, const wchar_t* v) {
                 bool show = ParseAttributeBool(v);
                 // Only a real change forces a remeasure, because tagged text can size differently
                 // from plain text.
                 if (show != c.showHtml_) {
                     c.showHtml_ = show;
                     c.needMeasure_ = true;
                     c.Invalidate();
                 }
             }},
            {L"autocalcwidth", +[](C& c, const wchar_t* v) { c.SetAutoCalcWidth(ParseAttributeBool(v)); }},
            {L"autocalcheight", +[](C& c, const wchar_t* v) { c.SetAutoCalcHeight(ParseAttributeBool(v)); }},
            {L"multiline",
             +[](C& c, const wchar_t* v) {
                 // Compared exactly and case-sensitively with "true"; any other value makes the
                 // label single-line.
                 if (wcscmp(v, L"true") == 0) {
                     c.textStyle_ &= ~DT_SINGLELINE;
                     c.textStyle_ |= DT_WORDBREAK;
                 } else {
                     c.textStyle_ |= DT_SINGLELINE;
                 }
                 c.needMeasure_ = true;
             },
             TAttribute::kExactCase},
        });
    return table;
}

const CAttributeTable& CLabelUI::GetAttributeTable() const {
    return Attributes();
}

bool CLabelUI::IsAutoCalcWidth() const {
    return autoCalcWidth_;
}

void CLabelUI::SetAutoCalcWidth(bool autoWidth) {
    autoCalcWidth_ = autoWidth;
}

bool CLabelUI::IsAutoCalcHeight() const {
    return autoCalcHeight_;
}

void CLabelUI::SetAutoCalcHeight(bool autoHeight) {
    autoCalcHeight_ = autoHeight;
}

void CLabelUI::SetFont(int font) {
    font_ = font;
    needMeasure_ = true;
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD color) {
    textColor_ = color;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT padding) {
    textPadding_ = padding;
    needMeasure_ = true;
    Invalidate();
}

RECT CLabelUI::MeasureTextRect(RECT rc, const wchar_t* text, UINT style) {
    HDC dc = manager_->GetPaintDC();
    // The calc flag makes the draw routines report the text's extent in rc instead of painting;
    // the link count from tagged drawing is ignored.
    style |= kStyleCalcRect;
    if (showHtml_) {
        int links = 0;
        CDrawEngine::DrawTaggedText(dc, manager_, rc, text, 0, nullptr, nullptr, links, font_, style);
    } else {
        CDrawEngine::DrawPlainText(dc, manager_, rc, text, 0, font_, style);
    }
    return rc;
}

SIZE CLabelUI::MeasureSize(SIZE available) {
    // A size fixed in both directions skips measuring entirely.
    if (fixedSize_.cx >= 1 && fixedSize_.cy >= 1)
        return SIZE{GetFixedWidth(), GetFixedHeight()};
    // The cached result is reused while the available size is unchanged and nothing has marked the
    // text dirty.
    if (available.cx == lastAvailable_.cx && available.cy == lastAvailable_.cy && !needMeasure_)
        return measured_;
    lastAvailable_ = available;
    needMeasure_ = false;
    // Starts from the fixed size; a zero side is one still to be computed.
    measured_ = fixedSize_;
    // Without a window there is no font to measure with.
    if (manager_ == nullptr)
        return measured_;
    CWideString text = GetText();
    if ((textStyle_ & DT_SINGLELINE) != 0) {
        if (measured_.cy == 0) {
            // Single-line height is the font height plus 8 plus the scaled padding: a font 16 high
            // with padding 2 and 2 at no scaling gives 28.
            measured_.cy = manager_->GetFontInfo(font_)->metrics.tmHeight + 8 + Scaled(textPadding_.top) +
                           Scaled(textPadding_.bottom);
        }
        if (measured_.cx == 0 && autoCalcWidth_) {
            // Measured in a box 9999 wide with centre and right alignment removed, so the extent
            // starts at 0 and its right minus left is the text width.
            RECT rc = MeasureTextRect(RECT{0, 0, 9999, measured_.cy}, text.GetData(),
                                      textStyle_ & ~(DT_CENTER | DT_RIGHT));
            measured_.cx = rc.right - rc.left + Scaled(textPadding_.left) + Scaled(textPadding_.right);
        }
    } else if (measured_.cy == 0 && autoCalcHeight_) {
        // Multi-line labels measure only their height, wrapping within the fixed width minus the
        // padding, in a box 9999 high.
        RECT rc = MeasureTextRect(RECT{textPadding_.left, 0, measured_.cx - textPadding_.right, 9999},
                                  text.GetData(), textStyle_);
        measured_.cy = rc.bottom - rc.top + Scaled(textPadding_.top) + Scaled(textPadding_.bottom);
    }
    return measured_;
}

void CLabelUI::FillDefaultColors() {
    if (manager_ == nullptr)
        return;
    // Zero means unset, so the first call after a window is attached copies the defaults in.
    if (textColor_ == 0)
        textColor_ = manager_->GetDefaultFontColor();
    if (disabledTextColor_ == 0)
        disabledTextColor_ = manager_->GetDefaultDisabledColor();
}

RECT CLabelUI::ScaledTextRect() const {
    RECT rc = pos_;
    rc.left += Scaled(textPadding_.left);
    rc.top += Scaled(textPadding_.top);
    rc.right -= Scaled(textPadding_.right);
    rc.bottom -= Scaled(textPadding_.bottom);
    return rc;
}

void CLabelUI::DrawLabelText(HDC dc, RECT rc, const wchar_t* text, DWORD color, int font) {
    if (showHtml_) {
        int links = 0;
        CDrawEngine::DrawTaggedText(dc, manager_, rc, text, color, nullptr, nullptr, links, font, textStyle_);
    } else {
        CDrawEngine::DrawPlainText(dc, manager_, rc, text, color, font, textStyle_);
    }
}

void CLabelUI::PaintText(HDC dc) {
    FillDefaultColors();
    RECT rc = ScaledTextRect();
    CWideString text = GetText();
    // Empty text draws nothing, but the colours are filled either way.
    if (text.IsEmpty())
        return;
    DrawLabelText(dc, rc, text.GetData(), IsEnabled() ? textColor_ : disabledTextColor_, font_);
}

} // namespace SkinUI
