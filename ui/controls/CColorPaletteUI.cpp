/*
 * A colour picker that paints from one off-screen bitmap. OnInit makes the memory DC, the bitmap
 * and a byte buffer; RefillPalette and RefillBar write HSL colours into the buffer and copy it to
 * the bitmap, and PaintPalette stretches both areas onto the control. Mouse presses and drags
 * change hue_, lightness_ or saturation_ and refill the other area. The refills do nothing until
 * OnInit has made the buffer.
 */
#include "CColorPaletteUI.h"

#include "AttributeValues.h"
#include "CPaintManagerUI.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

// kHues columns by kSteps rows form the field, one column per degree of hue; the bar uses kSteps
// columns; kThumbSide is the thumb's side in pixels.
constexpr int kHues = 360;
constexpr int kSteps = 200;
constexpr int kThumbSide = 8;

// Gives one channel's level between p and q for the shifted hue t: t is wrapped into 0 to 1, rises
// over the first sixth, holds q up to one half, falls until two thirds and stays at p after.
double HueComponent(double p, double q, double t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * (6 * t);
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (4 - 6 * t);
    return p;
}

} // namespace

CColorPaletteUI::~CColorPaletteUI() {
    if (memoryDC_ != nullptr) {
        SelectObject(memoryDC_, oldBitmap_);
        DeleteDC(memoryDC_);
    }
    if (paletteBitmap_ != nullptr)
        DeleteObject(paletteBitmap_);
}

const wchar_t* CColorPaletteUI::GetClass() const {
    return L"ColorPaletteUI";
}

void* CColorPaletteUI::GetInterface(const wchar_t* name) {
    if (std::wcscmp(name, L"ColorPalette") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

DWORD CColorPaletteUI::HslToRgb(double hue, double saturation, double lightness) {
    double r = lightness, g = lightness, b = lightness;
    // With no saturation every channel keeps the lightness: lightness 0.5 gives 0.5 * 255 = 127.5,
    // truncated to 127, so 0x7F7F7F.
    if (saturation > 0) {
        double q =
            lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
        double p = 2 * lightness - q;
        r = HueComponent(p, q, hue + 1.0 / 3);
        g = HueComponent(p, q, hue);
        b = HueComponent(p, q, hue - 1.0 / 3);
    }
    auto byte = [](double v) { return static_cast<DWORD>(std::clamp(v, 0.0, 1.0) * 255); };
    return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

DWORD CColorPaletteUI::GetColor() const {
    // hue_ runs 0 to 360 and the other two 0 to 200, so the defaults 180, 200 and 100 become 0.5,
    // 1 and 0.5.
    return 0xFF000000 | HslToRgb(hue_ / 360.0, saturation_ / 200.0, lightness_ / 200.0);
}

void CColorPaletteUI::OnInit() {
    CControlUI::OnInit();
    // Later calls find memoryDC_ already made and stop. If either object fails, pixels_ stays
    // empty and both refills do nothing.
    if (manager_ == nullptr || memoryDC_ != nullptr)
        return;
    HDC paintDC = manager_->GetPaintDC();
    memoryDC_ = CreateCompatibleDC(paintDC);
    paletteBitmap_ = CreateCompatibleBitmap(paintDC, kBitmapWidth, kBitmapHeight);
    if (memoryDC_ == nullptr || paletteBitmap_ == nullptr)
        return;
    // The old object is kept so the destructor can select it back before deleting the DC.
    oldBitmap_ = SelectObject(memoryDC_, paletteBitmap_);
    GetObjectW(paletteBitmap_, sizeof(bitmapInfo_), &bitmapInfo_);
    // Pixels of fewer than three bytes cannot hold the colours: nothing is
    // filled then.
    if (bitmapInfo_.bmBitsPixel >= 24)
        pixels_.assign(static_cast<size_t>(bitmapInfo_.bmWidthBytes) * bitmapInfo_.bmHeight, 0);
    RefillPalette();
    RefillBar();
}

void CColorPaletteUI::StorePixel(int x, int y, DWORD rgb) {
    // Pure black stands out as red 1 in the picture.
    if (rgb == 0)
        rgb = 0x010000;
    // Offset is row times the stride plus column times bytes per pixel; blue, the low byte of rgb,
    // goes first, then green and red.
    size_t at = static_cast<size_t>(y) * bitmapInfo_.bmWidthBytes +
                static_cast<size_t>(x) * (bitmapInfo_.bmBitsPixel / 8);
    pixels_[at] = static_cast<BYTE>(rgb);
    pixels_[at + 1] = static_cast<BYTE>(rgb >> 8);
    pixels_[at + 2] = static_cast<BYTE>(rgb >> 16);
}

void CColorPaletteUI::CopyPixels() {
    SetBitmapBits(paletteBitmap_, static_cast<DWORD>(pixels_.size()), pixels_.data());
}

void CColorPaletteUI::RefillPalette() {
    if (pixels_.empty())
        return;
    // Row 0 stays unused; rows 1 to 200 run from lightness 199/200 down to 0, and column c holds
    // hue c degrees.
    for (int row = 1; row <= kSteps; ++row) {
        for (int column = 0; column < kHues; ++column)
            StorePixel(
                column, row,
                HslToRgb(column / 360.0, saturation_ / 200.0, (kSteps - row) / static_cast<double>(kSteps)));
    }
    CopyPixels();
}

void CColorPaletteUI::RefillBar() {
    if (pixels_.empty())
        return;
    for (int column = 0; column < kSteps; ++column) {
        DWORD rgb = HslToRgb(hue_ / 360.0, column / 200.0, lightness_ / 200.0);
        // Each bar row holds the same colour; kBarRow 210 plus at most kMaxBarHeight 150 rows ends
        // at row 359, inside the 360-row bitmap.
        for (int row = kBarRow; row < kBarRow + barHeight_; ++row)
            StorePixel(column, row, rgb);
    }
    CopyPixels();
}

void CColorPaletteUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    int width = pos_.right - pos_.left;
    // Width 360, hue 180, lightness 100 and a 200-pixel field put the thumb 180 right of and 100
    // below the top-left corner.
    paletteThumb_ =
        POINT{pos_.left + width * hue_ / 360, pos_.top + (200 - lightness_) * paletteHeight_ / 200};
    RefillPalette();
    RefillBar();
}

void CColorPaletteUI::PaintBkColor(HDC dc) {
    PaintPalette(dc);
}

void CColorPaletteUI::PaintPalette(HDC dc) {
    if (memoryDC_ == nullptr)
        return;
    int saved = SaveDC(dc);
    SetStretchBltMode(dc, HALFTONE);
    int width = pos_.right - pos_.left;
    // Source rows start at 1 to skip the unused row; the bar fills the bottom barHeight_ pixels.
    // RestoreDC below puts back the stretch mode.
    StretchBlt(dc, pos_.left, pos_.top, width, paletteHeight_, memoryDC_, 0, 1, kHues, kSteps, SRCCOPY);
    StretchBlt(dc, pos_.left, pos_.bottom - barHeight_, width, barHeight_, memoryDC_, 0, kBarRow, kSteps,
               barHeight_, SRCCOPY);
    if (!thumbImage_.IsEmpty()) {
        const POINT centres[] = {paletteThumb_,
                                 {pos_.left + width * saturation_ / 200, pos_.bottom - barHeight_ / 2}};
        for (const POINT& centre : centres) {
            CWideString modifier;
            // dest is relative to the control's top-left and spans kThumbSide around each centre;
            // the second centre sits on the bar at the saturation's x.
            modifier.FormatFixed(L"dest='%d,%d,%d,%d'", centre.x - pos_.left - kThumbSide / 2,
                                 centre.y - pos_.top - kThumbSide / 2, centre.x - pos_.left + kThumbSide / 2,
                                 centre.y - pos_.top + kThumbSide / 2);
            DrawImage(dc, thumbImage_.GetData(), modifier.GetData());
        }
    }
    RestoreDC(dc, saved);
}

void CColorPaletteUI::PickInPalette(POINT point) {
    int width = pos_.right - pos_.left;
    if (width <= 0 || paletteHeight_ <= 0)
        return;
    // Offset 90 in a 180-pixel width gives hue 180; the top of the field gives lightness 200 and
    // its bottom 0.
    hue_ = std::clamp(static_cast<int>((point.x - pos_.left) * 360 / width), 0, 360);
    lightness_ = std::clamp(200 - static_cast<int>((point.y - pos_.top) * 200 / paletteHeight_), 0, 200);
    paletteThumb_ = POINT{std::clamp(point.x, pos_.left, pos_.right),
                          std::clamp(point.y, pos_.top, pos_.top + paletteHeight_)};
}

void CColorPaletteUI::PickSaturation(int x) {
    int width = pos_.right - pos_.left;
    if (width <= 0)
        return;
    saturation_ = std::clamp(static_cast<int>((x - pos_.left) * 200 / width), 0, 200);
}

void CColorPaletteUI::HandleEvent(TUIEvent& event) {
    CControlUI::HandleEvent(event);
    const POINT point = event.mouse;
    switch (event.type) {
    // A field press changes hue and lightness, which the bar's colours use, so the bar is
    // refilled; a bar press changes saturation and refills the field.
    case kEventButtonDown: {
        bool inColumns = point.x >= pos_.left && point.x < pos_.right;
        if (inColumns && point.y >= pos_.top && point.y < pos_.top + paletteHeight_) {
            PickInPalette(point);
            buttonState_ |= kStateHeld;
            dragTarget_ = kDragPalette;
            RefillBar();
        }
        if (inColumns && point.y >= pos_.bottom - barHeight_ && point.y < pos_.bottom) {
            dragTarget_ = kDragBar;
            buttonState_ |= kStateHeld;
            PickSaturation(point.x);
            RefillPalette();
        }
        Invalidate();
        break;
    }
    case kEventButtonUp:
        // Sent on every release while enabled, wherever the press was, carrying GetColor().
        if (IsEnabled())
            SendNotify(L"colorchanged", GetColor());
        buttonState_ &= ~kStateHeld;
        dragTarget_ = kDragNone;
        Invalidate();
        break;
    case kEventMouseMove:
        // Moves drag only while held; a field drag ignores points outside the field, while a bar
        // drag follows x anywhere because PickSaturation clamps it.
        if ((buttonState_ & kStateHeld) == 0)
            dragTarget_ = kDragNone;
        if (dragTarget_ == kDragPalette) {
            if (point.x >= pos_.left && point.x <= pos_.right && point.y >= pos_.top &&
                point.y <= pos_.top + paletteHeight_) {
                PickInPalette(point);
                RefillBar();
            }
        } else if (dragTarget_ == kDragBar) {
            PickSaturation(point.x);
            RefillPalette();
        }
        Invalidate();
        break;
    default:
        break;
    }
}

const CAttributeTable& CColorPaletteUI::Attributes() {
    using C = CColorPaletteUI;
    static const CAttributeTable table(
        &CControlUI::Attributes(),
        {
            {L"palletheight", +[](C& c, const wchar_t* v) { c.paletteHeight_ = ParseAttributeInt(v); },
             TAttribute::kExactCase},
            {L"barheight",
             +[](C& c, const wchar_t* v) {
                 // The clamp keeps the bar rows inside the bitmap.
                 c.barHeight_ = std::clamp(ParseAttributeInt(v), 0, kMaxBarHeight);
             },
             TAttribute::kExactCase},
            {L"thumbimage",
             +[](C& c, const wchar_t* v) {
                 if (c.thumbImage_ == v)
                     return;
                 c.thumbImage_ = v;
                 c.RequestLayout();
             },
             TAttribute::kExactCase},
        });
    return table;
}

const CAttributeTable& CColorPaletteUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
