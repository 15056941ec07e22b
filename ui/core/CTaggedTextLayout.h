#pragma once

#include <windows.h>

#include <vector>

#include "CWideString.h"

namespace SkinUI {

class CPaintManagerUI;
struct TFontEntry;

// One call of CDrawEngine::DrawTaggedText: lays text with inline tags out line
// by line. When drawing, each line is walked twice, first to find its height,
// then to draw it, so mixed fonts and images share one bottom line.
class CTaggedTextLayout {
public:
    CTaggedTextLayout(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text, DWORD color,
                      RECT* linkRects, CWideString* linkTexts, int linkCapacity, int font, UINT style);
    CTaggedTextLayout(const CTaggedTextLayout&) = delete;
    CTaggedTextLayout& operator=(const CTaggedTextLayout&) = delete;

    // The number of links found.
    int Run();

private:
    // Everything a line's drawing pass must start again from.
    struct TState {
        const wchar_t* pos = nullptr;
        std::vector<TFontEntry*> fonts;
        std::vector<DWORD> colors;
        std::vector<int> spacings;
        bool raw = false;
        bool selected = false;
        bool inLink = false;
        int linkIndex = 0;
    };

    void AlignToMeasuredSize();
    void FindHoverLink();
    // False when the text ends with this line.
    bool EndLine();
    void HandleElement();
    void OpenTag(const wchar_t* start, const wchar_t* arguments, const wchar_t* close);
    // Leaves the position at the tag when the image goes to the next line.
    void CloseTag(wchar_t tag);
    void Image(const wchar_t* arguments, const wchar_t* close);
    void TextRun(const wchar_t* end);
    void SingleCharacter(wchar_t character, int consumed);
    void DrawRun(const wchar_t* run, int length, int width);

    TFontEntry* Font() const;
    TFontEntry* Measured(TFontEntry* entry) const;
    int Spacing() const;
    int LineBase() const;
    DWORD Color() const;
    void PushFont(TFontEntry* entry);
    void PushVariant(bool bold, bool underline, bool italic);
    void PopFont();
    void ApplyState();
    bool Drawing() const { return draw_ && drawingPass_; }

    HDC dc_;
    CPaintManagerUI* manager_;
    RECT& rc_;
    const wchar_t* text_;
    DWORD color_;
    RECT* linkRects_;
    CWideString* linkTexts_;
    int linkCapacity_;
    int fontId_;
    UINT style_;
    bool draw_;
    TFontEntry* base_ = nullptr;

    TState state_;
    TState lineStart_;
    int x_ = 0;
    int y_ = 0;
    int cyLine_ = 0;
    int lineHeight_ = 0;
    int maxX_ = 0;
    int imageBottom_ = 0;
    bool drawingPass_ = false;
    bool lineEnd_ = false;
    POINT linkStart_{};
    CWideString linkText_;
    CWideString hoverLink_;
};

} // namespace SkinUI
