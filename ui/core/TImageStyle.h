#pragma once

#include <windows.h>

#include "CWideString.h"

namespace SkinUI {

class CPaintManagerUI;

// How to draw one image: what an image-description string such as
// file='img/btn.png' dest='0,0,24,24' corner='4,4,4,4' says, with the pairs of
// a modifier string applied on top.
struct TImageStyle {
    TImageStyle();
    ~TImageStyle();

    // Fills the style from the two texts (null counts as empty). The manager,
    // when given, scales the destination by its DPI scaler.
    void Parse(const wchar_t* imageText, const wchar_t* modifierText, CPaintManagerUI* manager);

    CWideString drawText;
    CWideString modifierText;
    CWideString imageName;
    CWideString resourceType;
    RECT dest;
    RECT source;
    RECT corner;
    DWORD mask;
    DWORD fade;
    DWORD rotate;
    bool hole;
    bool xTiled;
    bool yTiled;
    bool hsl;
    bool gdiplus;
    SIZE size;
    RECT padding;
    CWideString align;

private:
    void Reset();
    void ParseText(const wchar_t* text, CPaintManagerUI* manager);
    void ApplyPair(const CWideString& key, const CWideString& value, CPaintManagerUI* manager);
};

} // namespace SkinUI
