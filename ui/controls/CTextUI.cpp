/*
 * Draws word-wrapped label text and, when formatted text is on, records the rectangles and texts
 * of up to kMaxLinks links while painting. HandleEvent hit-tests those recorded rectangles to show
 * a hand cursor, track the hovered link for repainting and send "link" on button release.
 * MeasureSize can derive the fixed width from the text itself.
 */
#include "CTextUI.h"

#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

CTextUI::CTextUI() {
    textStyle_ = DT_WORDBREAK;
    textPadding_ = RECT{2, 0, 2, 0};
}

const wchar_t* CTextUI::GetClass() const {
    return L"TextUI";
}

void* CTextUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"Text") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CTextUI::GetControlFlags() const {
    // The cursor flag is asked for only while enabled with at least one link recorded by the last
    // paint.
    return IsEnabled() && linkCount_ > 0 ? kFlagSetCursor : 0;
}

int CTextUI::LinkAt(POINT point) const {
    for (int i = 0; i < linkCount_; ++i) {
        // The first rectangle holding the point wins; before any paint linkCount_ is 0 and nothing
        // matches.
        if (PtInRect(&linkRects_[i], point))
            return i;
    }
    return -1;
}

void CTextUI::HandleEvent(TUIEvent& event) {
    // With the mouse disabled, mouse events go up to the parent, or to the label's own handling
    // when there is none.
    if (!IsMouseEnabled() && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CLabelUI::HandleEvent(event);
        return;
    }
    int link = LinkAt(event.mouse);
    switch (event.type) {
    case kEventSetCursor:
        if (link >= 0) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return;
        }
        break;
    case kEventButtonDown:
    case kEventDblClick:
        if (IsEnabled() && link >= 0) {
            Invalidate();
            return;
        }
        break;
    case kEventButtonUp:
        if (IsEnabled() && link >= 0) {
            SendNotify(L"link", static_cast<WPARAM>(link));
            return;
        }
        break;
    case kEventContextMenu:
        // Context menus are swallowed here and never reach the base class.
        return;
    case kEventMouseMove:
        if (IsEnabled() && linkCount_ > 0) {
            if (link != hoveredLink_) {
                hoveredLink_ = link;
                Invalidate();
            }
        }
        break;
    case kEventMouseLeave:
        if (IsEnabled() && linkCount_ > 0 && hoveredLink_ != -1) {
            hoveredLink_ = -1;
            Invalidate();
        }
        break;
    default:
        break;
    }
    CLabelUI::HandleEvent(event);
}

SIZE CTextUI::MeasureSize(SIZE available) {
    if (manager_ != nullptr) {
        // 9999 serves as an open right and bottom edge so the text measures at its natural width
        // and height.
        int right = autoCalcWidth_ ? 9999 : GetFixedWidth();
        RECT rc = MeasureTextRect(RECT{textPadding_.left, 0, right - textPadding_.right, 9999},
                                  GetText().GetData(), textStyle_);
        if (autoCalcWidth_) {
            int width = rc.right - rc.left + textPadding_.left + textPadding_.right;
            int scale = manager_->GetDpiScaler()->GetScale();
            // The pixel width is stored divided by the scale over 100: 150 pixels at scale 150
            // becomes 100.
            fixedSize_.cx = scale > 0 ? width * 100 / scale : width;
        }
    }
    return CControlUI::MeasureSize(available);
}

void CTextUI::PaintText(HDC dc) {
    CWideString text = GetText();
    if (text.IsEmpty()) {
        // Empty text clears the links so hit-tests do not use rectangles from earlier text.
        linkCount_ = 0;
        return;
    }
    FillDefaultColors();
    RECT rc = pos_;
    rc.left += textPadding_.left;
    rc.top += textPadding_.top;
    rc.right -= textPadding_.right;
    rc.bottom -= textPadding_.bottom;
    DWORD color = IsEnabled() ? textColor_ : disabledTextColor_;
    if (showHtml_) {
        // linkCount_ is set to kMaxLinks, the size of both link arrays, before the tagged text is
        // drawn into them.
        linkCount_ = kMaxLinks;
        CDrawEngine::DrawTaggedText(dc, manager_, rc, text.GetData(), color, linkRects_, linkTexts_,
                                    linkCount_, font_, textStyle_);
    } else {
        CDrawEngine::DrawPlainText(dc, manager_, rc, text.GetData(), color, font_, textStyle_);
        // Plain text has no links, so hit-testing and the hand cursor turn off.
        linkCount_ = 0;
    }
}

} // namespace SkinUI
