/*
 * Lays out and optionally draws text with one-letter inline tags, advancing a pen position x_ and
 * y_ through the caller's rectangle. Run sets up the device context, then loops: each
 * HandleElement call consumes one tag, escape, space or text run from state_.pos, and EndLine
 * closes each line. When drawing, EndLine restores state_ from the lineStart_ snapshot after the
 * measuring walk and sets drawingPass_, so the same characters are walked again with Drawing()
 * true. Opening tags push fonts, colors and spacings onto stacks in TState, and closing tags pop
 * them. Link rectangles are written only in the measuring walk, into the caller's arrays, and
 * never past linkCapacity_.
 */
#include "CTaggedTextLayout.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "CClipGuard.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

namespace SkinUI {

namespace {

// The alpha byte is dropped, e.g. 0xFF336699 gives RGB(0x33, 0x66, 0x99).
COLORREF ToColorRef(DWORD argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Opening and closing brackets are checked separately, so <b>, {b} and even <b} all read as the
// same tag.
bool IsOpening(wchar_t c) {
    return c == L'<' || c == L'{';
}

bool IsClosing(wchar_t c) {
    return c == L'>' || c == L'}';
}

// Tag names are one lowercase letter only.
bool IsTagLetter(wchar_t c) {
    return c >= L'a' && c <= L'z';
}

// Raw mode ends only at these exact four-character forms, never at another tag.
bool IsRawEnd(const wchar_t* p) {
    return std::wcsncmp(p, L"</r>", 4) == 0 || std::wcsncmp(p, L"{/r}", 4) == 0;
}

// Stops at either closing bracket kind; null when the text ends first.
const wchar_t* FindClosing(const wchar_t* p) {
    while (*p != L'\0' && !IsClosing(*p))
        ++p;
    return *p != L'\0' ? p : nullptr;
}

// Every character at or below a space counts as blank, tabs and newlines included.
const wchar_t* SkipBlanks(const wchar_t* p, const wchar_t* end) {
    while (p < end && *p <= L' ')
        ++p;
    return p;
}

// The next blank-separated word of [p, end).
CWideString NextWord(const wchar_t*& p, const wchar_t* end) {
    // Advances p past the word; the result is empty once only blanks remain, which ends the word
    // loop in OpenTag.
    p = SkipBlanks(p, end);
    const wchar_t* start = p;
    while (p<end&& * p> L' ')
        ++p;
    CWideString word;
    for (const wchar_t* c = start; c < p; ++c)
        word += *c;
    return word;
}

CWideString Slice(const wchar_t* begin, const wchar_t* end) {
    CWideString text;
    for (const wchar_t* c = begin; c < end; ++c)
        text += *c;
    return text;
}

// The quoted value after key=' inside [p, end), or an empty text.
CWideString QuotedValue(const wchar_t* p, const wchar_t* end, const wchar_t* key) {
    // The key includes the opening quote, e.g. key file=' in "file='a.bmp' x" gives a.bmp; with no
    // closing quote the value runs to end.
    const size_t keyLength = std::wcslen(key);
    for (const wchar_t* c = p; c + keyLength <= end; ++c) {
        if (std::wcsncmp(c, key, keyLength) != 0)
            continue;
        const wchar_t* value = c + keyLength;
        const wchar_t* quote = value;
        while (quote < end && *quote != L'\'')
            ++quote;
        return Slice(value, quote);
    }
    return CWideString();
}

// Word breaks: any character that is not an ASCII letter can end a line, so digits, punctuation
// and non-Latin letters are break points too.
bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

} // namespace

// linkCapacity_ is forced to zero unless both arrays are given, which bounds every later write to
// them. rc_ is a reference, so measuring writes the result into the caller's rectangle.
CTaggedTextLayout::CTaggedTextLayout(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text,
                                     DWORD color, RECT* linkRects, CWideString* linkTexts, int linkCapacity,
                                     int font, UINT style)
    : dc_(dc), manager_(manager), rc_(rc), text_(text), color_(color), linkRects_(linkRects),
      linkTexts_(linkTexts), linkCapacity_(linkRects != nullptr && linkTexts != nullptr ? linkCapacity : 0),
      fontId_(font), style_(style), draw_((style & DT_CALCRECT) == 0) {}

// Metrics are filled lazily into the shared font entry the first time it is used, tmHeight 0
// meaning not yet measured; the previous font is reselected afterwards.
TFontEntry* CTaggedTextLayout::Measured(TFontEntry* entry) const {
    if (entry != nullptr && entry->metrics.tmHeight == 0 && entry->font != nullptr) {
        HGDIOBJ old = SelectObject(dc_, entry->font);
        GetTextMetricsW(dc_, &entry->metrics);
        SelectObject(dc_, old);
    }
    return entry;
}

TFontEntry* CTaggedTextLayout::Font() const {
    // The innermost font a tag pushed, or the base font when none is pushed.
    return state_.fonts.empty() ? base_ : state_.fonts.back();
}

int CTaggedTextLayout::Spacing() const {
    return state_.spacings.empty() ? 0 : state_.spacings.back();
}

int CTaggedTextLayout::LineBase() const {
    // E.g. tmHeight 16, tmExternalLeading 2 and an open <p 4> give 22.
    const TEXTMETRICW& metrics = Font()->metrics;
    return metrics.tmHeight + metrics.tmExternalLeading + Spacing();
}

DWORD CTaggedTextLayout::Color() const {
    return state_.colors.empty() ? color_ : state_.colors.back();
}

// After state_ is restored for a drawing walk, the context still holds the font, color and mode
// left at the end of the measuring walk.
void CTaggedTextLayout::ApplyState() {
    SelectObject(dc_, Font()->font);
    SetTextColor(dc_, ToColorRef(Color()));
    SetBkMode(dc_, state_.selected ? OPAQUE : TRANSPARENT);
}

int CTaggedTextLayout::Run() {
    // Nothing is drawn and zero links are reported for empty text, a missing manager or context,
    // or an empty rectangle.
    if (text_ == nullptr || text_[0] == L'\0' || manager_ == nullptr || dc_ == nullptr || IsRectEmpty(&rc_))
        return 0;
    base_ = Measured(manager_->GetFontInfo(fontId_));
    if (base_ == nullptr || base_->font == nullptr)
        return 0;
    CClipGuard clip;
    // Only drawing clips; measuring never touches the clip region.
    if (draw_)
        CClipGuard::ClipToRect(dc_, rc_, clip);
    HGDIOBJ oldFont = SelectObject(dc_, base_->font);
    const int oldMode = SetBkMode(dc_, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc_, ToColorRef(color_));
    // The background color serves <s> selections, which switch the mode to OPAQUE; all four
    // settings are put back in reverse order before Run returns.
    const COLORREF oldBack = SetBkColor(dc_, ToColorRef(manager_->GetDefaultSelectedBkColor()));

    // Alignment needs the finished size, so a nested measuring layout runs first; only then is rc_
    // moved.
    if (draw_ && (style_ & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) != 0)
        AlignToMeasuredSize();
    // Uses the link rectangles still in the caller's arrays from the previous call, before this
    // run overwrites them.
    FindHoverLink();

    state_.pos = text_;
    x_ = rc_.left;
    y_ = rc_.top;
    maxX_ = rc_.left;
    linkStart_ = {x_, y_};
    cyLine_ = LineBase();
    lineStart_ = state_;
    for (;;) {
        const wchar_t c = *state_.pos;
        // A line ends at the end of text, a newline, a line end set by a tag or a wrap, or once x_
        // reaches the right edge; a newline is consumed here so the next line starts after it.
        if (lineEnd_ || c == L'\0' || c == L'\n' || x_ >= rc_.right) {
            if (c == L'\n')
                ++state_.pos;
            if (!EndLine())
                break;
            continue;
        }
        HandleElement();
    }

    if (!draw_) {
        // Measuring: the bottom covers the last line or the last image, whichever is lower, and
        // the right edge shrinks to the widest line but never grows.
        rc_.bottom = std::max(y_ + cyLine_, imageBottom_);
        rc_.right = std::min<LONG>(rc_.right, maxX_);
    }
    SetBkColor(dc_, oldBack);
    SetTextColor(dc_, oldColor);
    SetBkMode(dc_, oldMode);
    SelectObject(dc_, oldFont);
    return std::min(state_.linkIndex, linkCapacity_);
}

void CTaggedTextLayout::AlignToMeasuredSize() {
    // The measuring box is 9999 pixels wide so single-line text reports its full width.
    RECT measured = {0, 0, 9999, 100};
    int noLinks = 0;
    CDrawEngine::DrawTaggedText(dc_, manager_, measured, text_, color_, nullptr, nullptr, noLinks, fontId_,
                                style_ | DT_CALCRECT);
    const int width = measured.right - measured.left;
    const int height = measured.bottom - measured.top;
    // Only single-line text moves horizontally; multi-line text is shifted per run in DrawRun.
    // E.g. rc_ 0..200 with width 80 centers to 60..140.
    if ((style_ & DT_SINGLELINE) != 0) {
        if ((style_ & DT_CENTER) != 0) {
            rc_.left = rc_.left + (rc_.right - rc_.left) / 2 - width / 2;
            rc_.right = rc_.left + width;
        } else if ((style_ & DT_RIGHT) != 0) {
            rc_.left = rc_.right - width;
        }
    }
    if ((style_ & DT_VCENTER) != 0) {
        rc_.top = rc_.top + (rc_.bottom - rc_.top) / 2 - height / 2;
        rc_.bottom = rc_.top + height;
    } else if ((style_ & DT_BOTTOM) != 0) {
        rc_.top = rc_.bottom - height;
    }
}

void CTaggedTextLayout::FindHoverLink() {
    const POINT mouse = manager_->GetMousePos();
    // The first stored rectangle under the mouse wins; its text picks the hover color in OpenTag.
    for (int i = 0; i < linkCapacity_; ++i) {
        if (PtInRect(&linkRects_[i], mouse)) {
            hoverLink_ = linkTexts_[i];
            return;
        }
    }
}

bool CTaggedTextLayout::EndLine() {
    // Measuring walk, or the only walk when calculating: finish this line's links and, when
    // drawing, restart the line for its drawing walk. Drawing walk: move to the next line.
    if (!Drawing()) {
        int& index = state_.linkIndex;
        if (state_.inLink && index < linkCapacity_) {
            // A link still open at the line end gets a rectangle up to x_, and the next slot takes
            // its text, so its rest on the next line becomes a separate link with the same text.
            linkRects_[index] = {linkStart_.x, linkStart_.y, std::min<LONG>(x_, rc_.right), y_ + cyLine_};
            if (index + 1 < linkCapacity_)
                linkTexts_[index + 1] = linkText_;
            ++index;
        }
        // Links begun on this line reach down to the full line height, known only now.
        for (int i = lineStart_.linkIndex; i < std::min(index, linkCapacity_); ++i)
            linkRects_[i].bottom = y_ + cyLine_;
        if (draw_) {
            // The same characters again, now drawn on the measured line.
            lineHeight_ = cyLine_;
            // linkIndex is restored too, so the drawing walk counts links exactly as the measuring
            // walk did.
            state_ = lineStart_;
            drawingPass_ = true;
            x_ = rc_.left;
            linkStart_ = {x_, y_};
            cyLine_ = LineBase();
            lineEnd_ = false;
            ApplyState();
            return true;
        }
    } else if (state_.inLink && state_.linkIndex < linkCapacity_) {
        // Repeats the measuring walk's step for a link that wraps, which the state restore undid,
        // so the index stays in step.
        ++state_.linkIndex;
    }
    // Single-line text never starts a second line.
    if ((style_ & DT_SINGLELINE) != 0 || *state_.pos == L'\0')
        return false;
    x_ = rc_.left;
    y_ += cyLine_;
    // Drawing stops once the next line starts below the rectangle; measuring goes on to find the
    // full height.
    if (draw_ && y_ > rc_.bottom)
        return false;
    drawingPass_ = false;
    lineEnd_ = false;
    linkStart_ = {x_, y_};
    cyLine_ = LineBase();
    // The snapshot the next line's drawing walk restarts from.
    lineStart_ = state_;
    return true;
}

void CTaggedTextLayout::HandleElement() {
    // Each call consumes one element, or only sets lineEnd_ without moving when the element does
    // not fit.
    const wchar_t* p = state_.pos;
    // In raw mode everything up to the raw end or a newline is plain text, tags included.
    if (state_.raw) {
        if (IsRawEnd(p)) {
            state_.raw = false;
            state_.pos += 4;
            return;
        }
        const wchar_t* end = p;
        while (*end != L'\0' && *end != L'\n' && !IsRawEnd(end))
            ++end;
        TextRun(end);
        return;
    }
    if (IsOpening(p[0])) {
        // A tag is a letter followed by a blank or a bracket, e.g. "<b>" or "<c #FF0000>";
        // "<bold>" is no tag and is drawn as text.
        if (IsTagLetter(p[1]) && (p[2] == L' ' || IsClosing(p[2]))) {
            const wchar_t* close = IsClosing(p[2]) ? p + 2 : FindClosing(p + 2);
            if (close != nullptr) {
                OpenTag(p, SkipBlanks(p + 2, close), close);
                return;
            }
        }
        // Only the letter after the slash matters; anything else before the bracket is skipped.
        if (p[1] == L'/' && IsTagLetter(p[2])) {
            const wchar_t* close = FindClosing(p + 3);
            if (close != nullptr) {
                state_.pos = close + 1;
                CloseTag(p[2]);
                return;
            }
        }
        // "<{>" draws "{", "{<}" draws "<", and so on; all three characters are consumed.
        const bool braceEscape = p[0] == L'<' && (p[1] == L'{' || p[1] == L'}') && p[2] == L'>';
        const bool angleEscape = p[0] == L'{' && (p[1] == L'<' || p[1] == L'>') && p[2] == L'}';
        if (braceEscape || angleEscape) {
            SingleCharacter(p[1], 3);
            return;
        }
    }
    // Spaces go one at a time so a line can break at each.
    if (p[0] == L' ') {
        SingleCharacter(L' ', 1);
        return;
    }
    // A bracket that starts no tag is an ordinary character of the run.
    const wchar_t* end = p + 1;
    // A run stops at the next bracket so that bracket is checked for a tag.
    while (*end != L'\0' && *end != L'\n' && !IsOpening(*end))
        ++end;
    TextRun(end);
}

void CTaggedTextLayout::OpenTag(const wchar_t* start, const wchar_t* arguments, const wchar_t* close) {
    // Moved past the tag first; the image branch may move it back.
    state_.pos = close + 1;
    switch (start[1]) {
    case L'a': {
        // The link's text is its whole argument string, e.g. "<a home>" gives "home"; it goes into
        // the caller's slot only in the measuring walk.
        linkText_ = Slice(arguments, close);
        if (!Drawing() && state_.linkIndex < linkCapacity_)
            linkTexts_[state_.linkIndex] = linkText_;
        linkStart_ = {x_, y_};
        state_.inLink = true;
        // A nonzero text color passed by the caller wins over the default link color; the hover
        // color wins when this link's text matches the link under the mouse.
        DWORD color = color_ != 0 ? color_ : manager_->GetDefaultLinkFontColor();
        if (!hoverLink_.IsEmpty() && hoverLink_ == linkText_.GetData())
            color = manager_->GetDefaultLinkHoverFontColor();
        state_.colors.push_back(color);
        SetTextColor(dc_, ToColorRef(color));
        if (!Font()->underline)
            PushVariant(Font()->bold, true, Font()->italic);
        break;
    }
    case L'b':
        if (!Font()->bold)
            PushVariant(true, Font()->underline, Font()->italic);
        break;
    case L'c': {
        // The '#' is optional and wcstoul stops at the closing bracket, e.g. "<c #FF0000>" gives
        // 0xFF0000, drawn red.
        if (arguments < close && *arguments == L'#')
            ++arguments;
        // Eight-digit values carry an alpha byte that GDI drops anyway.
        const DWORD color = static_cast<DWORD>(std::wcstoul(arguments, nullptr, 16));
        state_.colors.push_back(color);
        SetTextColor(dc_, ToColorRef(color));
        break;
    }
    case L'f': {
        // A leading digit selects a font by id; otherwise a face is followed by size and style
        // words in any order, e.g. "<f Arial 12 bold>", with size 10 by default and unknown words
        // ignored.
        if (arguments < close && *arguments >= L'0' && *arguments <= L'9') {
            PushFont(Measured(manager_->GetFontInfo(static_cast<int>(std::wcstol(arguments, nullptr, 10)))));
            break;
        }
        const wchar_t* p = arguments;
        const CWideString face = NextWord(p, close);
        int size = 10;
        bool bold = false;
        bool underline = false;
        bool italic = false;
        for (CWideString word = NextWord(p, close); !word.IsEmpty(); word = NextWord(p, close)) {
            if (word.GetData()[0] >= L'0' && word.GetData()[0] <= L'9')
                size = static_cast<int>(std::wcstol(word.GetData(), nullptr, 10));
            else if (word.CompareNoCase(L"bold") == 0)
                bold = true;
            else if (word.CompareNoCase(L"underline") == 0)
                underline = true;
            else if (word.CompareNoCase(L"italic") == 0)
                italic = true;
        }
        if (!face.IsEmpty())
            PushFont(Measured(manager_->GetTaggedTextFont(face.GetData(), size, bold, underline, italic)));
        break;
    }
    case L'i':
        // <i> without arguments is italic; with arguments it is an image, and the position goes
        // back to the tag so a wrapping image is read again on the next line.
        if (arguments == close) {
            if (!Font()->italic)
                PushVariant(Font()->bold, Font()->underline, true);
        } else {
            state_.pos = start;
            Image(arguments, close);
        }
        break;
    case L'n':
        // Ignored in single-line text.
        if ((style_ & DT_SINGLELINE) == 0)
            lineEnd_ = true;
        break;
    case L'p': {
        // A paragraph starts a new line unless already at its start; its spacing adds to each
        // line's height until </p>.
        if (x_ != rc_.left)
            lineEnd_ = true;
        state_.spacings.push_back(static_cast<int>(std::wcstol(arguments, nullptr, 10)));
        cyLine_ = std::max(cyLine_, LineBase());
        break;
    }
    case L'r':
        state_.raw = true;
        break;
    case L's':
        // Opening and closing both toggle, so nested <s> tags cancel each other.
        state_.selected = !state_.selected;
        SetBkMode(dc_, state_.selected ? OPAQUE : TRANSPARENT);
        break;
    case L'u':
        if (!Font()->underline)
            PushVariant(Font()->bold, true, Font()->italic);
        break;
    case L'x':
        // <x N> moves the pen right N pixels; <y N> sets the line height outright and may shrink
        // it.
        x_ += static_cast<int>(std::wcstol(arguments, nullptr, 10));
        break;
    case L'y':
        cyLine_ = static_cast<int>(std::wcstol(arguments, nullptr, 10));
        break;
    default:
        break;
    }
}

void CTaggedTextLayout::CloseTag(wchar_t tag) {
    switch (tag) {
    case L'a': {
        int& index = state_.linkIndex;
        // The rectangle covers the current font's height; EndLine later stretches it to the line's
        // bottom. The index moves in both walks to stay in step.
        if (!Drawing() && index < linkCapacity_) {
            const TEXTMETRICW& metrics = Font()->metrics;
            linkRects_[index] = {linkStart_.x, linkStart_.y, x_,
                                 y_ + metrics.tmHeight + metrics.tmExternalLeading};
        }
        if (index < linkCapacity_)
            ++index;
        state_.inLink = false;
        if (!state_.colors.empty())
            state_.colors.pop_back();
        SetTextColor(dc_, ToColorRef(Color()));
        PopFont();
        break;
    }
    case L'b':
    case L'f':
    case L'i':
    case L'u':
        PopFont();
        break;
    case L'c':
        if (!state_.colors.empty())
            state_.colors.pop_back();
        SetTextColor(dc_, ToColorRef(Color()));
        break;
    case L'p':
        if (x_ != rc_.left)
            lineEnd_ = true;
        if (!state_.spacings.empty())
            state_.spacings.pop_back();
        break;
    case L's':
        state_.selected = !state_.selected;
        SetBkMode(dc_, state_.selected ? OPAQUE : TRANSPARENT);
        break;
    default:
        break;
    }
}

void CTaggedTextLayout::PushFont(TFontEntry* entry) {
    // Entries without a font are ignored; the line grows to fit a taller font but never shrinks
    // here.
    if (entry == nullptr || entry->font == nullptr)
        return;
    state_.fonts.push_back(entry);
    SelectObject(dc_, entry->font);
    cyLine_ = std::max(cyLine_, LineBase());
}

void CTaggedTextLayout::PushVariant(bool bold, bool underline, bool italic) {
    const TFontEntry* current = Font();
    // Same face and size, new style flags.
    PushFont(Measured(
        manager_->GetTaggedTextFont(current->faceName.GetData(), current->size, bold, underline, italic)));
}

void CTaggedTextLayout::PopFont() {
    // With no pushed font nothing changes, so the base font stays selected.
    if (state_.fonts.empty())
        return;
    const TFontEntry* left = state_.fonts.back();
    state_.fonts.pop_back();
    if (left->italic && !Font()->italic) {
        // Room for the slant of the last italic character.
        ABC space{};
        // Measured while the italic font is still selected, before the outer font is reselected.
        if (GetCharABCWidthsW(dc_, L' ', L' ', &space))
            x_ += space.abcC / 2;
    }
    SelectObject(dc_, Font()->font);
}

void CTaggedTextLayout::Image(const wchar_t* arguments, const wchar_t* close) {
    // Two forms: quoted "file='a.bmp'" or "res='...'" with an optional restype, or a bare "name
    // frames index" strip. E.g. "<i bar.bmp 4 2>" takes the third quarter of the image.
    CWideString name = QuotedValue(arguments, close, L"file='");
    if (name.IsEmpty())
        name = QuotedValue(arguments, close, L"res='");
    CWideString type;
    int frames = 1;
    int frame = 0;
    if (!name.IsEmpty()) {
        type = QuotedValue(arguments, close, L"restype='");
    } else {
        const wchar_t* p = arguments;
        name = NextWord(p, close);
        const CWideString count = NextWord(p, close);
        const CWideString index = NextWord(p, close);
        frames = std::max(1, static_cast<int>(std::wcstol(count.GetData(), nullptr, 10)));
        frame = static_cast<int>(std::wcstol(index.GetData(), nullptr, 10));
        // An index outside the strip falls back to the first frame.
        if (frame < 0 || frame >= frames)
            frame = 0;
    }
    TImageEntry* image =
        manager_->GetImageEx(name.GetData(), type.IsEmpty() ? nullptr : type.GetData(), 0, false, false);
    // A missing image is skipped without taking space.
    if (image == nullptr) {
        state_.pos = close + 1;
        return;
    }
    const int width = image->width / frames;
    const int height = image->height;
    // Wraps only when not at the line start, so an image wider than the line is still placed.
    if (x_ + width > rc_.right && x_ != rc_.left && (style_ & DT_SINGLELINE) == 0) {
        // Read again at the start of the next line.
        lineEnd_ = true;
        return;
    }
    state_.pos = close + 1;
    if (Drawing()) {
        RECT dest = {x_, y_ + lineHeight_ - height, x_ + width, y_ + lineHeight_};
        // E.g. line height 20 and image height 10: dest starts at 10..20 and moves up 5 to 5..15,
        // centered on the line.
        if (height < lineHeight_)
            OffsetRect(&dest, 0, -(lineHeight_ - height) / 2);
        const RECT source = {frame * width, 0, (frame + 1) * width, height};
        CDrawEngine::DrawImage(dc_, image->bitmap, dest, rc_, source, {0, 0, 0, 0}, image->alpha, 255);
        SelectObject(dc_, Font()->font);
    }
    cyLine_ = std::max(cyLine_, height);
    x_ += width;
    // Records the latest image's bottom, not the lowest one.
    imageBottom_ = y_ + height;
    maxX_ = std::max(maxX_, x_);
}

void CTaggedTextLayout::DrawRun(const wchar_t* run, int length, int width) {
    if (!Drawing() || length <= 0)
        return;
    int shift = 0;
    if ((style_ & DT_SINGLELINE) == 0) {
        // The room is figured from this run's width alone: in a 200-pixel rectangle a 50-pixel run
        // centers with a shift of 75.
        const int room = (rc_.right - rc_.left) - width;
        if ((style_ & DT_CENTER) != 0)
            shift = room / 2;
        else if ((style_ & DT_RIGHT) != 0)
            shift = room;
    }
    const TEXTMETRICW& metrics = Font()->metrics;
    // The text's top is placed so its bottom meets the line's bottom, aligning mixed fonts.
    TextOutW(dc_, x_ + shift, y_ + lineHeight_ - metrics.tmHeight - metrics.tmExternalLeading, run, length);
}

void CTaggedTextLayout::SingleCharacter(wchar_t character, int consumed) {
    SIZE size{};
    GetTextExtentPoint32W(dc_, &character, 1, &size);
    // Wraps unless at the line start; consumed counts source characters, three for an escape.
    if (x_ + size.cx > rc_.right && x_ != rc_.left) {
        lineEnd_ = true;
        return;
    }
    DrawRun(&character, 1, size.cx);
    state_.pos += consumed;
    x_ += size.cx;
    maxX_ = std::max(maxX_, x_);
}

void CTaggedTextLayout::TextRun(const wchar_t* end) {
    const wchar_t* run = state_.pos;
    const int available = static_cast<int>(end - run);
    const int widest = std::max<int>(1, Font()->metrics.tmMaxCharWidth);
    int count = 0;
    int breakAt = 0;
    bool overflow = false;
    // E.g. x_ 0, right edge 100, widest character 10: counts 1 to 9 cost nothing, and count 10 is
    // the first measured.
    while (count < available) {
        ++count;
        // Measured only once the estimate from the widest character reaches
        // the edge: short runs cost no measurement.
        if (x_ + count * widest >= rc_.right) {
            SIZE size{};
            GetTextExtentPoint32W(dc_, run, count, &size);
            if (x_ + size.cx > rc_.right) {
                overflow = true;
                break;
            }
        }
        // breakAt follows the last non-letter, so a break keeps that space or punctuation on this
        // line.
        if (!IsAsciiLetter(run[count - 1]))
            breakAt = count;
    }
    int keep = count;
    bool ellipsis = false;
    if (overflow) {
        // At least one character per line, so the text always moves on.
        keep = std::max(count - 1, x_ == rc_.left ? 1 : 0);
        if ((style_ & DT_WORDBREAK) != 0 && breakAt > 0)
            keep = std::min(keep, breakAt);
        if ((style_ & DT_END_ELLIPSIS) != 0 && keep >= 1) {
            // Two characters, or the only one, make room for "..."; the rest of the run is skipped
            // and x_ jumps to the right edge.
            keep -= keep > 1 ? 2 : 1;
            ellipsis = true;
        }
        lineEnd_ = true;
    }
    SIZE size{};
    if (keep > 0)
        GetTextExtentPoint32W(dc_, run, keep, &size);
    DrawRun(run, keep, size.cx);
    if (ellipsis && Drawing())
        TextOutW(dc_, x_ + size.cx, y_, L"...", 3);
    // Characters an ellipsis stands for are not drawn on a later line.
    state_.pos = ellipsis ? end : run + keep;
    x_ = ellipsis ? static_cast<int>(rc_.right) : x_ + size.cx;
    maxX_ = std::max(maxX_, x_);
}

} // namespace SkinUI
