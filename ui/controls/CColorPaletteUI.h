#pragma once

#include "CControlUI.h"

#include <vector>

namespace SkinUI {

// An HSL colour picker: a field of every hue (across) and lightness (down)
// at the current saturation, a bar of every saturation below it, and a
// thumb on each. Releasing the mouse announces "colorchanged".
class CColorPaletteUI : public CControlUI {
public:
    static constexpr int kBitmapWidth = 400;
    static constexpr int kBitmapHeight = 360;
    static constexpr int kBarRow = 210;
    static constexpr int kMaxBarHeight = 150;
    static constexpr UINT kStateHeld = 0x10;

    enum EDragTarget { kDragNone, kDragPalette, kDragBar };

    CColorPaletteUI() = default;
    ~CColorPaletteUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void OnInit() override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void HandleEvent(TUIEvent& event) override;
    void PaintBkColor(HDC dc) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    virtual void PaintPalette(HDC dc);

    // The colour as 0xFFRRGGBB.
    DWORD GetColor() const;
    // HSL with hue as a fraction of a turn, components 0 to 255 truncated.
    static DWORD HslToRgb(double hue, double saturation, double lightness);

    int GetHue() const { return hue_; }
    int GetSaturation() const { return saturation_; }
    int GetLightness() const { return lightness_; }
    int GetPaletteHeight() const { return paletteHeight_; }
    int GetBarHeight() const { return barHeight_; }
    POINT GetPaletteThumb() const { return paletteThumb_; }

private:
    void RefillPalette();
    void RefillBar();
    void StorePixel(int x, int y, DWORD rgb);
    void CopyPixels();
    // Hue, lightness and the thumb from a point inside the field.
    void PickInPalette(POINT point);
    void PickSaturation(int x);

    HDC memoryDC_ = nullptr;
    HBITMAP paletteBitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    BITMAP bitmapInfo_ = {};
    std::vector<BYTE> pixels_;
    UINT buttonState_ = 0;
    EDragTarget dragTarget_ = kDragNone;
    int hue_ = 180;
    int saturation_ = 200;
    int lightness_ = 100;
    int paletteHeight_ = 200;
    int barHeight_ = 10;
    POINT paletteThumb_ = {0, 0};
    CWideString thumbImage_;
};

} // namespace SkinUI
