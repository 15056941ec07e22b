/*
 * Draws a label's text as a marquee that enters at the right edge and moves left by rollStep_
 * pixels on every paint. The first paint after SetText or SetPos only measures the unwrapped text
 * width into textExtent_. Later paints shift the text rect by rollOffset_ and then advance it. The
 * repaint timer only invalidates, so its rate sets the speed. The roll-end timer is killed on its
 * first tick, right after "textrollend" is sent.
 */
#include "CRollTextUI.h"

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

namespace {

constexpr int kMeasureWidth = 10000;

} // namespace

const wchar_t* CRollTextUI::GetClass() const {
    return L"RollTextUI";
}

void* CRollTextUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"RollText") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

void CRollTextUI::SetText(const wchar_t* text) {
    CLabelUI::SetText(text);
    textExtent_ = 0;
}

void CRollTextUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    textExtent_ = 0;
}

void CRollTextUI::HandleEvent(TUIEvent& event) {
    if (event.type == kEventTimer && event.wParam == kRollEndTimerId) {
        if (manager_ != nullptr)
            manager_->KillTimer(this, kRollEndTimerId);
        SendNotify(L"textrollend");
    } else if (event.type == kEventTimer && event.wParam == kRepaintTimerId) {
        Invalidate();
        return;
    }
    CLabelUI::HandleEvent(event);
}

void CRollTextUI::PaintText(HDC dc) {
    FillDefaultColors();
    DWORD color = IsEnabled() ? textColor_ : disabledTextColor_;
    CWideString text = GetText();
    if (text.IsEmpty() || manager_ == nullptr)
        return;
    RECT rc = ScaledTextRect();
    UINT style = DT_WORDBREAK | DT_EDITCONTROL;
    // A zero extent means the text is not yet measured. The rect is widened so word breaking does
    // not wrap at the view width, and DT_CALCRECT asks only for the size.
    bool measuring = textExtent_ == 0;
    if (measuring) {
        style |= DT_CALCRECT;
        rc.right += kMeasureWidth;
    } else {
        int view = rc.right - rc.left;
        OffsetRect(&rc, view - rollOffset_, 0);
        rc.right = rc.left + textExtent_;
        rollOffset_ += rollStep_;
        // Resets once the text's right edge has passed the left edge. With a 200-pixel view and a
        // 300-pixel extent, the offset returns to 0 after it passes 500.
        if (rollOffset_ > view + textExtent_)
            rollOffset_ = 0;
    }
    if (showHtml_) {
        int links = 0;
        CDrawEngine::DrawTaggedText(dc, manager_, rc, text.GetData(), color, nullptr, nullptr, links, font_,
                                    style);
    } else {
        CDrawEngine::DrawPlainText(dc, manager_, rc, text.GetData(), color, font_, style);
    }
    if (measuring)
        textExtent_ = rc.right - rc.left;
}

} // namespace SkinUI
