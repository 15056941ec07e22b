/*
 * Animates a label's background image as a spinning ring. The first paint loads the image with
 * GDI+ and starts the control's timer. Each tick of that timer turns the angle and repaints, and
 * painting rotates the image about the control's centre. Setting a new bkimage drops the loaded
 * image so the next paint reloads it, and the destructor stops the timer and frees the image.
 */
#include "CRingUI.h"

#include "GdiplusHeaders.h"

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

CRingUI::~CRingUI() {
    if (manager_ != nullptr)
        manager_->KillTimer(this, kTimerId);
    ReleaseImage();
}

void CRingUI::ReleaseImage() {
    delete ringImage_;
    ringImage_ = nullptr;
}

const wchar_t* CRingUI::GetClass() const {
    return L"RingUI";
}

void* CRingUI::GetInterface(const wchar_t* name) {
    if (std::wcscmp(name, L"Ring") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

void CRingUI::HandleEvent(TUIEvent& event) {
    if (event.type == kEventTimer && event.wParam == kTimerId) {
        // Steps in 36-degree increments and wraps only after passing 359: 324 becomes 360, then
        // 360 becomes 0 + 36 = 36, so the angle cycles from 36 to 360.
        angle_ = (angle_ > 359 ? 0 : angle_) + 36;
        Invalidate();
        return;
    }
    CLabelUI::HandleEvent(event);
}

const CAttributeTable& CRingUI::Attributes() {
    using C = CRingUI;
    static const CAttributeTable table(&CLabelUI::Attributes(), {
                                                                    {L"bkimage",
                                                                     +[](C& c, const wchar_t* v) {
                                                                         // An unchanged value keeps the loaded image, which
                                                                         // avoids a reload and a repaint.
                                                                         if (c.bkImage_ == v)
                                                                             return;
                                                                         c.SetBkImage(v);
                                                                         // Freeing the image makes the next PaintBkImage load
                                                                         // the new file.
                                                                         c.ReleaseImage();
                                                                         c.Invalidate();
                                                                     },
                                                                     TAttribute::kExactCase},
                                                                });
    return table;
}

const CAttributeTable& CRingUI::GetAttributeTable() const {
    return Attributes();
}

void CRingUI::PaintBkImage(HDC dc) {
    if (ringImage_ == nullptr) {
        ringImage_ = CDrawEngine::LoadGdiplusImage(bkImage_.GetData());
        if (ringImage_ == nullptr)
            return;
        // The timer starts only after an image loads, so a ring whose image fails to load never
        // animates.
        if (manager_ != nullptr)
            manager_->SetTimer(this, kTimerId, kPeriodMs);
    }
    Gdiplus::Graphics graphics(dc);
    const Gdiplus::REAL centreX = (pos_.left + pos_.right) / 2.0f;
    const Gdiplus::REAL centreY = (pos_.top + pos_.bottom) / 2.0f;
    // Moves the origin to the centre, rotates, then moves back, so the image turns in place rather
    // than about the window's corner.
    graphics.TranslateTransform(centreX, centreY);
    graphics.RotateTransform(angle_);
    graphics.TranslateTransform(-centreX, -centreY);
    graphics.DrawImage(ringImage_, static_cast<INT>(pos_.left), static_cast<INT>(pos_.top),
                       static_cast<INT>(pos_.right - pos_.left), static_cast<INT>(pos_.bottom - pos_.top));
}

} // namespace SkinUI
