/*
 * Turns image-description strings of key='value' pairs into a TImageStyle. Parse resets every
 * field, takes the whole text as the image name, and then scans the drawing text and the modifier
 * text in turn. Because the modifier is scanned second, its pairs override. ParseText splits out
 * pairs and stops quietly at the first malformed one. ApplyPair stores each known key in its field
 * and ignores unknown keys.
 */
#include "TImageStyle.h"

#include <cwchar>

#include "CDpiScaler.h"
#include "CPaintManagerUI.h"

namespace SkinUI {

namespace {

bool IsBlank(wchar_t ch) {
    // The terminator is not a blank, so skipping always stops at the end of the text.
    return ch >= 1 && ch <= 32;
}

const wchar_t* SkipBlanks(const wchar_t* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// Reads count base-10 integers, each one character after the end of the one
// before (one separator). Numbers missing at the end of the text read as 0;
// the reader never steps over the terminator.
void ReadIntegers(const wchar_t* text, LONG* values, int count) {
    const wchar_t* p = text;
    for (int i = 0; i < count; ++i) {
        wchar_t* end = nullptr;
        values[i] = static_cast<LONG>(std::wcstol(p, &end, 10));
        // Example: "5,6" read as four numbers gives 5, 6, 0, 0. After 6 the pointer stays on the
        // terminator, where wcstol reads 0.
        p = *end == L'\0' ? end : end + 1;
    }
}

void ReadRect(const wchar_t* text, RECT& rect) {
    LONG values[4] = {};
    ReadIntegers(text, values, 4);
    rect = {values[0], values[1], values[2], values[3]};
}

bool IsTrue(const wchar_t* text) {
    return _wcsicmp(text, L"true") == 0;
}

} // namespace

TImageStyle::TImageStyle() {
    Reset();
}

TImageStyle::~TImageStyle() = default;

void TImageStyle::Reset() {
    drawText.Clear();
    modifierText.Clear();
    imageName.Clear();
    resourceType.Clear();
    dest = {};
    source = {};
    corner = {};
    mask = 0;
    fade = 255;
    rotate = 0;
    hole = false;
    xTiled = false;
    yTiled = false;
    hsl = false;
    gdiplus = true;
    size = {};
    padding = {};
    align.Clear();
}

void TImageStyle::Parse(const wchar_t* imageText, const wchar_t* modifier, CPaintManagerUI* manager) {
    Reset();
    drawText = imageText;
    modifierText = modifier;
    // A text without any pair is simply a file name.
    imageName = imageText;
    ParseText(drawText.GetData(), manager);
    // The modifier text is parsed second, so its pairs replace those of the image text.
    ParseText(modifierText.GetData(), manager);
}

void TImageStyle::ParseText(const wchar_t* text, CPaintManagerUI* manager) {
    const wchar_t* p = text;
    for (;;) {
        p = SkipBlanks(p);
        const wchar_t* keyStart = p;
        // A key ends at a blank, an '=' or the end of the text.
        while (*p != L'\0' && *p != L'=' && *p > 32)
            ++p;
        CWideString key(keyStart, static_cast<int>(p - keyStart));
        p = SkipBlanks(p);
        // A missing '=' or opening quote ends the whole parse; pairs already applied are kept.
        if (*p != L'=')
            return;
        p = SkipBlanks(p + 1);
        if (*p != L'\'')
            return;
        const wchar_t* valueStart = ++p;
        while (*p != L'\0' && *p != L'\'')
            ++p;
        // A value without its closing quote is dropped.
        if (*p == L'\0')
            return;
        CWideString value(valueStart, static_cast<int>(p - valueStart));
        ++p;
        // An empty value leaves the field at its earlier or default value.
        if (!value.IsEmpty())
            ApplyPair(key, value, manager);
        // Pairs are separated by one space; anything else ends the text.
        if (*p != L' ' || p[1] == L'\0')
            return;
        ++p;
    }
}

void TImageStyle::ApplyPair(const CWideString& key, const CWideString& value, CPaintManagerUI* manager) {
    const wchar_t* v = value.GetData();
    if (key == L"file" || key == L"res") {
        imageName = value;
    } else if (key == L"restype") {
        resourceType = value;
    } else if (key == L"dest") {
        ReadRect(v, dest);
        // Only dest is DPI-scaled; source, corner, padding and size keep their written values.
        if (manager != nullptr)
            manager->GetDpiScaler()->ScaleRect(&dest);
    } else if (key == L"source") {
        ReadRect(v, source);
    } else if (key == L"corner") {
        ReadRect(v, corner);
    } else if (key == L"mask") {
        // Example: '#FF00FF' and 'FF00FF' both give 0xFF00FF.
        mask = std::wcstoul(v[0] == L'#' ? v + 1 : v, nullptr, 16);
    } else if (key == L"fade") {
        fade = std::wcstoul(v, nullptr, 10);
    } else if (key == L"rotate") {
        rotate = std::wcstoul(v, nullptr, 10);
        // A gdiplus pair later in the text can still switch this off, since pairs apply in order.
        gdiplus = true;
    } else if (key == L"gdiplus") {
        // Matching ignores case; any text other than "true" gives false.
        gdiplus = IsTrue(v);
    } else if (key == L"hole") {
        hole = IsTrue(v);
    } else if (key == L"xtiled") {
        xTiled = IsTrue(v);
    } else if (key == L"ytiled") {
        yTiled = IsTrue(v);
    } else if (key == L"hsl") {
        hsl = IsTrue(v);
    } else if (key == L"size") {
        LONG values[2] = {};
        ReadIntegers(v, values, 2);
        size = {values[0], values[1]};
    } else if (key == L"align") {
        align = value;
    } else if (key == L"padding") {
        ReadRect(v, padding);
    }
}

} // namespace SkinUI
