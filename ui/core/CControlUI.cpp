/*
 * Base class of every control: it holds placement, appearance, text and flags, paints itself,
 * applies layout attributes and passes events upward. Sizes are stored unscaled and scaled through
 * the manager's DPI scaler when read. Geometry setters call RequestParentLayout, and appearance
 * setters call Invalidate. Paint records the visible part in paintRect_, then PaintContent runs
 * the fixed back-to-front painter sequence. SetAttribute searches subclass tables, then Styles,
 * then the base table, then custom attributes, and ApplyAttributeList feeds it name="value" pairs.
 */
#include "CControlUI.h"

#include "AttributeValues.h"
#include "CAttributeTable.h"
#include "CClipGuard.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"

#include "CLogger.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

struct TCursorKeyword {
    const wchar_t* name;
    WORD id;
};

// Each id is passed to LoadCursorW with a null instance, so these are system cursor ids. Keywords
// match ignoring case.
const TCursorKeyword kCursorKeywords[] = {
    {L"arrow", 32512},  {L"ibeam", 32513},   {L"wait", 32514},     {L"cross", 32515},    {L"uparrow", 32516},
    {L"size", 32640},   {L"icon", 32641},    {L"sizenwse", 32642}, {L"sizenesw", 32643}, {L"sizewe", 32644},
    {L"sizens", 32645}, {L"sizeall", 32646}, {L"no", 32648},       {L"hand", 32649},
};

// Styles may name Styles, and a Style's value may name a Style again: the
// nesting is bounded so a cycle in a skin stops instead of exhausting the stack.
constexpr int kMaxStyleDepth = 16;
// One counter shared by all controls. It counts how deeply ApplyAttributeList calls are nested
// right now.
int styleDepth = 0;

// Increments on entry and decrements on every exit path, so an early return cannot leave the
// counter raised.
class TStyleDepth {
public:
    TStyleDepth() { ++styleDepth; }
    ~TStyleDepth() { --styleDepth; }
    TStyleDepth(const TStyleDepth&) = delete;
    TStyleDepth& operator=(const TStyleDepth&) = delete;
    // The seventeenth nested level is the first refused.
    bool TooDeep() const { return styleDepth > kMaxStyleDepth; }
};

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

// UnionRect skips an empty rectangle, so the union with an empty one is the other rectangle.
RECT Union(const RECT& a, const RECT& b) {
    RECT result;
    UnionRect(&result, &a, &b);
    return result;
}

} // namespace

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    // The callback runs first, while the control is still whole.
    if (OnDestroy)
        OnDestroy(this);
    // Custom attribute values are heap copies owned by the control. Each is found again by its key
    // and deleted.
    for (int i = 0; i < customAttributes_.GetCount(); ++i) {
        const wchar_t* key = customAttributes_.GetKeyAt(i);
        if (key != nullptr)
            delete static_cast<CWideString*>(customAttributes_.Find(key, false));
    }
    customAttributes_.Resize(kCustomAttributeBuckets);
    if (manager_ != nullptr)
        manager_->ForgetControl(this);
}

CWideString CControlUI::GetName() const {
    return name_;
}

void CControlUI::SetName(const wchar_t* name) {
    name_ = name;
}

const wchar_t* CControlUI::GetClass() const {
    return L"ControlUI";
}

void* CControlUI::GetInterface(const wchar_t* name) {
    return IsName(name, L"Control") ? this : nullptr;
}

UINT CControlUI::GetControlFlags() const {
    return 0;
}

bool CControlUI::Activate() {
    return IsVisible() && IsEnabled();
}

CPaintManagerUI* CControlUI::GetManager() const {
    return manager_;
}

// Init runs only for a control with a parent. The class's default attribute list is applied after
// Init, on every call that has a manager.
void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    manager_ = manager;
    parent_ = parent;
    if (init && parent_ != nullptr)
        Init();
    if (manager_ != nullptr) {
        const wchar_t* defaults = manager_->GetDefaultAttributeList(GetClass());
        if (defaults != nullptr)
            ApplyAttributeList(defaults);
    }
}

CControlUI* CControlUI::GetParent() const {
    return parent_;
}

CWideString CControlUI::GetText() const {
    if (!resourceText_)
        return text_;
    // In resource mode, text_ holds a key into CResourceRegistry, not the shown text.
    return CResourceRegistry::GetInstance().GetText(text_.GetData());
}

void CControlUI::SetText(const wchar_t* text) {
    // A null text compares as empty, so clearing an empty control does not repaint.
    if (text_ == (text != nullptr ? text : L""))
        return;
    text_ = text;
    // The layout escape "{\n}" becomes a real newline; "a{\n}b" is stored as two lines.
    text_.Replace(L"{\\n}", L"\n");
    Invalidate();
}

bool CControlUI::IsResourceText() const {
    return resourceText_;
}

void CControlUI::SetResourceText(bool resource) {
    if (resourceText_ == resource)
        return;
    resourceText_ = resource;
    Invalidate();
}

bool CControlUI::IsDragEnabled() const {
    return dragEnabled_;
}

void CControlUI::SetDragEnabled(bool enable) {
    dragEnabled_ = enable;
}

bool CControlUI::IsDropEnabled() const {
    return dropEnabled_;
}

void CControlUI::SetDropEnabled(bool enable) {
    dropEnabled_ = enable;
}

RECT CControlUI::GetRelativePos() const {
    if (parent_ == nullptr)
        return RECT{0, 0, 0, 0};
    RECT parentPos = parent_->GetPos();
    RECT result = pos_;
    // A child at (110,40) inside a parent at (100,30) gets a relative position starting at
    // (10,10).
    OffsetRect(&result, -parentPos.left, -parentPos.top);
    return result;
}

RECT CControlUI::GetClientPos() const {
    return pos_;
}

const RECT& CControlUI::GetPos() const {
    return pos_;
}

void CControlUI::SetPos(RECT rc, bool invalidate) {
    // An inverted rectangle collapses to zero width or height; {10,0,5,8} becomes {10,0,10,8}.
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    RECT old = pos_;
    // On first placement the old position is empty, so only the new area is repainted.
    if (IsRectEmpty(&old))
        old = rc;
    pos_ = rc;
    if (manager_ == nullptr)
        return;
    // If an OnSize handler calls SetPos again, the guard stops a second, nested OnSize.
    if (!sizeEventGuard_) {
        sizeEventGuard_ = true;
        OnSize(this);
        sizeEventGuard_ = false;
    }
    layoutDirty_ = false;
    if (!invalidate || !IsVisible())
        return;
    // Both the old and new positions need repainting, trimmed to every ancestor. A hidden ancestor
    // or no overlap means nothing is repainted.
    RECT area = Union(old, pos_);
    for (CControlUI* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->GetParent()) {
        if (!ancestor->IsVisible())
            return;
        RECT clipped;
        if (!IntersectRect(&clipped, &area, &ancestor->GetPos()))
            return;
        area = clipped;
    }
    manager_->Invalidate(area);
}

void CControlUI::Move(SIZE offset, bool /*invalidate*/) {
    // Only the stored offset changes. pos_ moves when the parent lays out again.
    fixedXY_.cx += offset.cx;
    fixedXY_.cy += offset.cy;
    RequestParentLayout();
}

int CControlUI::GetWidth() const {
    return pos_.right - pos_.left;
}

int CControlUI::GetHeight() const {
    return pos_.bottom - pos_.top;
}

int CControlUI::GetX() const {
    return pos_.left;
}

int CControlUI::GetY() const {
    return pos_.top;
}

int CControlUI::Scaled(int value) const {
    // Without a manager there is no DPI scaler, so the raw value is returned.
    return manager_ != nullptr ? manager_->GetDpiScaler()->Scale(value) : value;
}

RECT CControlUI::ScaledRect(RECT rect) const {
    return manager_ != nullptr ? manager_->GetDpiScaler()->ScaledRect(rect) : rect;
}

RECT CControlUI::GetPadding() const {
    return ScaledRect(padding_);
}

void CControlUI::SetPadding(RECT padding) {
    padding_ = padding;
    RequestParentLayout();
}

SIZE CControlUI::GetFixedXY() const {
    return manager_ != nullptr ? manager_->GetDpiScaler()->ScaledSize(fixedXY_) : fixedXY_;
}

void CControlUI::SetFixedXY(SIZE xy) {
    fixedXY_ = xy;
    RequestParentLayout();
}

int CControlUI::GetFixedWidth() const {
    return Scaled(fixedSize_.cx);
}

void CControlUI::SetFixedWidth(int width) {
    // Negative widths are ignored. Unlike the min and max setters, an unchanged value still
    // requests layout.
    if (width < 0)
        return;
    fixedSize_.cx = width;
    RequestParentLayout();
}

int CControlUI::GetFixedHeight() const {
    return Scaled(fixedSize_.cy);
}

void CControlUI::SetFixedHeight(int height) {
    if (height < 0)
        return;
    fixedSize_.cy = height;
    RequestParentLayout();
}

int CControlUI::GetMinWidth() const {
    return Scaled(minSize_.cx);
}

void CControlUI::SetMinWidth(int width) {
    // Negative or unchanged values are ignored, so repeating a setting causes no layout.
    if (width < 0 || width == minSize_.cx)
        return;
    minSize_.cx = width;
    RequestParentLayout();
}

int CControlUI::GetMaxWidth() const {
    return Scaled(maxSize_.cx);
}

void CControlUI::SetMaxWidth(int width) {
    if (width < 0 || width == maxSize_.cx)
        return;
    maxSize_.cx = width;
    RequestParentLayout();
}

int CControlUI::GetMinHeight() const {
    return Scaled(minSize_.cy);
}

void CControlUI::SetMinHeight(int height) {
    if (height < 0 || height == minSize_.cy)
        return;
    minSize_.cy = height;
    RequestParentLayout();
}

int CControlUI::GetMaxHeight() const {
    return Scaled(maxSize_.cy);
}

void CControlUI::SetMaxHeight(int height) {
    if (height < 0 || height == maxSize_.cy)
        return;
    maxSize_.cy = height;
    RequestParentLayout();
}

CControlUI::TPercentInfo CControlUI::GetFloatPercent() const {
    return floatPercent_;
}

void CControlUI::SetFloatPercent(TPercentInfo percent) {
    floatPercent_ = percent;
    RequestParentLayout();
}

void CControlUI::SetFloatAlign(UINT align) {
    floatAlign_ = align;
    RequestParentLayout();
}

UINT CControlUI::GetFloatAlign() const {
    return floatAlign_;
}

CWideString CControlUI::GetToolTip() const {
    if (!resourceText_)
        return toolTip_;
    return CResourceRegistry::GetInstance().GetText(toolTip_.GetData());
}

void CControlUI::SetToolTip(const wchar_t* text) {
    toolTip_ = text;
    // The tooltip escape "<n>" becomes CR LF, and no repaint is requested.
    toolTip_.Replace(L"<n>", L"\r\n");
}

void CControlUI::SetToolTipWidth(int width) {
    toolTipWidth_ = width;
}

int CControlUI::GetToolTipWidth() const {
    return Scaled(toolTipWidth_);
}

void CControlUI::SetUserToolTip(const wchar_t* layout) {
    userToolTip_ = layout;
}

CWideString CControlUI::GetUserToolTip() const {
    return userToolTip_;
}

void CControlUI::SetToolTipParam(int param) {
    toolTipParam_ = param;
}

int CControlUI::GetToolTipParam() const {
    return toolTipParam_;
}

WORD CControlUI::GetCursor() const {
    return cursor_;
}

void CControlUI::SetCursor(WORD cursor) {
    cursor_ = cursor;
    Invalidate();
}

wchar_t CControlUI::GetShortcut() const {
    return shortcut_;
}

void CControlUI::SetShortcut(wchar_t ch) {
    shortcut_ = ch;
}

bool CControlUI::IsContextMenuEnabled() const {
    return contextMenu_;
}

void CControlUI::SetContextMenuEnabled(bool enable) {
    contextMenu_ = enable;
}

CWideString CControlUI::GetUserData() const {
    return userData_;
}

void CControlUI::SetUserData(const wchar_t* text) {
    userData_ = text;
}

UINT_PTR CControlUI::GetTag() const {
    return tag_;
}

void CControlUI::SetTag(UINT_PTR tag) {
    tag_ = tag;
}

bool CControlUI::IsVisible() const {
    return visible_ && inheritedVisible_;
}

void CControlUI::SetVisible(bool show) {
    if (visible_ == show)
        return;
    // Visibility combines visible_ and inheritedVisible_. If inherited visibility is off, toggling
    // visible_ changes nothing on screen and requests no layout.
    bool wasVisible = IsVisible();
    visible_ = show;
    // Focus is dropped on every visibility change, whether showing or hiding.
    focused_ = false;
    if (!show && manager_ != nullptr && manager_->GetFocus() == this)
        manager_->SetFocus(nullptr);
    if (IsVisible() != wasVisible)
        RequestParentLayout();
}

void CControlUI::SetInheritedVisible(bool show) {
    inheritedVisible_ = show;
    if (!show && manager_ != nullptr && manager_->GetFocus() == this)
        manager_->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const {
    return enabled_;
}

void CControlUI::SetEnabled(bool enable) {
    if (enabled_ == enable)
        return;
    enabled_ = enable;
    Invalidate();
}

bool CControlUI::IsMouseEnabled() const {
    return mouseEnabled_;
}

void CControlUI::SetMouseEnabled(bool enable) {
    mouseEnabled_ = enable;
}

bool CControlUI::IsKeyboardEnabled() const {
    return keyboardEnabled_;
}

void CControlUI::SetKeyboardEnabled(bool enable) {
    keyboardEnabled_ = enable;
}

bool CControlUI::IsFocused() const {
    return focused_;
}

void CControlUI::SetFocus() {
    if (manager_ != nullptr)
        manager_->SetFocus(this);
}

bool CControlUI::IsFloat() const {
    return float_;
}

void CControlUI::SetFloat(bool isFloat) {
    if (float_ == isFloat)
        return;
    float_ = isFloat;
    RequestParentLayout();
}

CControlUI* CControlUI::FindControl(FindControlProc proc, void* data, UINT flags) {
    if ((flags & kFindVisible) != 0 && !IsVisible())
        return nullptr;
    if ((flags & kFindEnabled) != 0 && !IsEnabled())
        return nullptr;
    if ((flags & kFindHitTest) != 0) {
        // With kFindHitTest, data must point to a POINT in the same coordinates as pos_.
        if (!mouseEnabled_ || !PtInRect(&pos_, *static_cast<POINT*>(data)))
            return nullptr;
    }
    return proc(this, data);
}

// Through the virtual accessors, so controls that keep their own placement
// are invalidated where they really are.
void CControlUI::Invalidate() {
    if (!IsVisible())
        return;
    RECT area = GetPos();
    // Unlike SetPos, this does not check whether ancestors are visible; it only clips to their
    // positions.
    for (CControlUI* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
        RECT clipped;
        if (!IntersectRect(&clipped, &area, &ancestor->GetPos()))
            return;
        area = clipped;
    }
    CPaintManagerUI* manager = GetManager();
    if (manager != nullptr)
        manager->Invalidate(area);
}

void CControlUI::Init() {
    OnInit();
    if (OnInitEvent)
        OnInitEvent(this);
}

void CControlUI::OnInit() {}

void CControlUI::DispatchEvent(TUIEvent& event) {
    // If OnEvent returns false, the event is swallowed before HandleEvent sees it.
    if (OnEvent(&event))
        HandleEvent(event);
}

void CControlUI::HandleEvent(TUIEvent& event) {
    switch (event.type) {
    // With the context menu disabled, the event falls through to the parent.
    case kEventContextMenu:
        if (contextMenu_) {
            SendNotify(L"menu", event.wParam, event.lParam);
            return;
        }
        break;
    case kEventKillFocus:
        focused_ = false;
        Invalidate();
        return;
    case kEventSetFocus:
        focused_ = true;
        Invalidate();
        return;
    case kEventSetCursor:
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor_ != 0 ? cursor_ : 32512)));
        return;
    case kEventTimer:
        SendNotify(L"timer", event.wParam, event.lParam);
        return;
    default:
        break;
    }
    // Unhandled events go to the parent's HandleEvent directly, so the parent's OnEvent filter is
    // not consulted.
    if (parent_ != nullptr)
        parent_->HandleEvent(event);
}

SIZE CControlUI::MeasureSize(SIZE /*available*/) {
    // The fixed size, scaled, whatever space is available.
    return SIZE{GetFixedWidth(), GetFixedHeight()};
}

bool CControlUI::Paint(HDC dc, const RECT& paint, CControlUI* stopControl) {
    // Returning false tells the caller to stop painting, because it reached stopControl.
    if (stopControl == this)
        return false;
    // paintRect_ keeps the overlap for the painters and DrawImage. With no overlap, painting is
    // skipped but the caller goes on.
    if (!IntersectRect(&paintRect_, &paint, &pos_))
        return true;
    return PaintContent(dc, paint, stopControl);
}

bool CControlUI::PaintContent(HDC dc, const RECT& /*paint*/, CControlUI* /*stopControl*/) {
    SIZE round = {Scaled(borderRound_.cx), Scaled(borderRound_.cy)};
    // The guard lives until the function returns, so every painter below draws inside the rounded
    // clip, and the clip is restored afterwards.
    CClipGuard roundClip;
    if (round.cx > 0 || round.cy > 0)
        CClipGuard::ClipToRoundRect(dc, pos_, round.cx, round.cy, roundClip);
    PaintBkColor(dc);
    PaintBkImage(dc);
    PaintStatusImage(dc);
    PaintForeColor(dc);
    PaintForeImage(dc);
    PaintText(dc);
    PaintBorder(dc);
    return true;
}

void CControlUI::PaintBkColor(HDC dc) {
    // Colour 0 means no background, so fully transparent black cannot be filled.
    if (bkColor_ == 0)
        return;
    // Any gradient value other than "hor", including empty, gives true here.
    bool vertical = gradient_.CompareNoCase(L"hor") != 0;
    if (bkColor2_ != 0) {
        if (bkColor3_ != 0) {
            RECT upper = pos_;
            // The three-colour fill splits at the midpoint; top 0 and bottom 101 give halves 0–50
            // and 50–101.
            upper.bottom = (pos_.top + pos_.bottom) / 2;
            CDrawEngine::FillGradient(dc, upper, AdjustColor(bkColor_), AdjustColor(bkColor2_), vertical, 8);
            RECT lower = pos_;
            lower.top = upper.bottom;
            CDrawEngine::FillGradient(dc, lower, AdjustColor(bkColor2_), AdjustColor(bkColor3_), vertical, 8);
        } else {
            CDrawEngine::FillGradient(dc, pos_, AdjustColor(bkColor_), AdjustColor(bkColor2_), vertical, 16);
        }
        return;
    }
    // An opaque fill need not reach beyond the paint rectangle; a translucent
    // one covers the position so repeated partial paints blend alike.
    bool opaque = (bkColor_ >> 24) == 0xFF;
    CDrawEngine::FillColor(dc, opaque ? paintRect_ : pos_, AdjustColor(bkColor_));
}

void CControlUI::PaintBkImage(HDC dc) {
    if (!bkImage_.IsEmpty())
        DrawImage(dc, bkImage_.GetData());
}

void CControlUI::PaintStatusImage(HDC /*dc*/) {}

void CControlUI::PaintForeColor(HDC dc) {
    CDrawEngine::FillColor(dc, pos_, AdjustColor(foreColor_));
}

void CControlUI::PaintForeImage(HDC dc) {
    if (!foreImage_.IsEmpty())
        DrawImage(dc, foreImage_.GetData());
}

void CControlUI::PaintText(HDC /*dc*/) {}

void CControlUI::PaintBorder(HDC dc) {
    // With neither colour set, no border is drawn, even if a size is given.
    if (borderColor_ == 0 && focusBorderColor_ == 0)
        return;
    int size = Scaled(borderSize_);
    SIZE round = {Scaled(borderRound_.cx), Scaled(borderRound_.cy)};
    RECT sides = RECT{Scaled(borderSides_.left), Scaled(borderSides_.top), Scaled(borderSides_.right),
                      Scaled(borderSides_.bottom)};
    bool useFocus = focused_ && focusBorderColor_ != 0;
    DWORD color = AdjustColor(useFocus ? focusBorderColor_ : borderColor_);
    // Order of choice: a rounded frame, then a focus frame, then a full frame when no side widths
    // are set, then separate lines for each side.
    if (size > 0 && (round.cx > 0 || round.cy > 0)) {
        CDrawEngine::DrawRoundRectFrame(dc, pos_, size, round.cx, round.cy, color);
    } else if (useFocus && size > 0) {
        CDrawEngine::DrawRectFrame(dc, pos_, size, AdjustColor(focusBorderColor_));
    } else if (sides.left < 1 && sides.top < 1 && sides.right < 1 && sides.bottom < 1) {
        if (size > 0)
            CDrawEngine::DrawRectFrame(dc, pos_, size, color);
    } else {
        if (sides.left > 0)
            CDrawEngine::DrawLine(dc, RECT{pos_.left, pos_.top, pos_.left, pos_.bottom}, sides.left, color,
                                  borderStyle_);
        if (sides.top > 0)
            CDrawEngine::DrawLine(dc, RECT{pos_.left, pos_.top, pos_.right, pos_.top}, sides.top, color,
                                  borderStyle_);
        if (sides.right > 0)
            CDrawEngine::DrawLine(dc, RECT{pos_.right - 1, pos_.top, pos_.right - 1, pos_.bottom},
                                  sides.right, color, borderStyle_);
        if (sides.bottom > 0)
            CDrawEngine::DrawLine(dc, RECT{pos_.left, pos_.bottom - 1, pos_.right, pos_.bottom - 1},
                                  sides.bottom, color, borderStyle_);
    }
}

void CControlUI::PaintOverlay(HDC /*dc*/, const RECT& /*paint*/) {}

namespace {

// Splits the text at spaces and commas, and each word adjusts the flags for its own axis. Later
// words override earlier ones on the same axis. Starting from 0, "right,vcenter" gives
// Right|VCenter, and "center left" ends with neither bit set. Unknown or empty words change
// nothing.
UINT ApplyFloatAlignWords(UINT align, const wchar_t* value) {
    CWideString words(value);
    int start = 0;
    int length = words.GetLength();
    while (start <= length) {
        int end = start;
        while (end < length && words.GetAt(end) != L' ' && words.GetAt(end) != L',')
            ++end;
        CWideString word = words.Mid(start, end - start);
        if (IsName(word.GetData(), L"null"))
            align = 0;
        else if (IsName(word.GetData(), L"left"))
            align &= ~(CControlUI::kFloatAlignCenter | CControlUI::kFloatAlignRight);
        else if (IsName(word.GetData(), L"center"))
            align = (align | CControlUI::kFloatAlignCenter) & ~CControlUI::kFloatAlignRight;
        else if (IsName(word.GetData(), L"right"))
            align = (align | CControlUI::kFloatAlignRight) & ~CControlUI::kFloatAlignCenter;
        else if (IsName(word.GetData(), L"top"))
            align &= ~(CControlUI::kFloatAlignVCenter | CControlUI::kFloatAlignBottom);
        else if (IsName(word.GetData(), L"vcenter"))
            align = (align | CControlUI::kFloatAlignVCenter) & ~CControlUI::kFloatAlignBottom;
        else if (IsName(word.GetData(), L"bottom"))
            align = (align | CControlUI::kFloatAlignBottom) & ~CControlUI::kFloatAlignVCenter;
        start = end + 1;
    }
    return align;
}

} // namespace

const CAttributeTable& CControlUI::Attributes() {
    using C = CControlUI;
    // Built once on first use, with no base table. Subclass tables chain onto this one.
    static const CAttributeTable table(nullptr, {
        {L"innerstyle", +[](C& c, const wchar_t* v) { c.ApplyAttributeList(v); }},
        {L"pos", +[](C& c, const wchar_t* v) {
             long p[4];
             ParseAttributeInts(v, p, 4);
             RECT rc = {p[0], p[1], p[2], p[3]};
             // "10,20,110,60" gives offset (10,20), width 100 and height 40. A negative left or
             // top takes the right or bottom value as the offset instead.
             c.SetFixedXY(SIZE{rc.left >= 0 ? rc.left : rc.right, rc.top >= 0 ? rc.top : rc.bottom});
             c.SetFixedWidth(rc.right - rc.left);
             c.SetFixedHeight(rc.bottom - rc.top);
             // pos_ is assigned directly, unscaled, without SetPos, so no OnSize and no
             // invalidation happen here.
             c.pos_ = rc;
         }},
        {L"usertooltip", +[](C& c, const wchar_t* v) { c.SetUserToolTip(v); }, TAttribute::kExactCase},
        {L"float", +[](C& c, const wchar_t* v) {
             // "true" alone sets the float flag. A comma list such as "0.5,0,1,1" gives
             // percentages and also turns float on.
             if (!HasComma(v)) {
                 c.SetFloat(ParseAttributeBool(v));
                 return;
             }
             double p[4];
             ParseAttributeDoubles(v, p, 4);
             c.SetFloatPercent(TPercentInfo{p[0], p[1], p[2], p[3]});
             c.SetFloat(true);
         }},
        {L"floatalign", +[](C& c, const wchar_t* v) { c.SetFloatAlign(ApplyFloatAlignWords(c.GetFloatAlign(), v)); }},
        {L"padding", +[](C& c, const wchar_t* v) {
             long p[4];
             ParseAttributeInts(v, p, 4);
             c.SetPadding(RECT{p[0], p[1], p[2], p[3]});
         }},
        {L"gradient", +[](C& c, const wchar_t* v) {
             if (c.gradient_ != v) {
                 c.gradient_ = v;
                 c.Invalidate();
             }
         }},
        {L"bkcolor", +[](C& c, const wchar_t* v) { c.SetParsedColor(c.bkColor_, v, true); }},
        {L"bkcolor1", +[](C& c, const wchar_t* v) { c.SetParsedColor(c.bkColor_, v, true); }},
        {L"bkcolor2", +[](C& c, const wchar_t* v) { c.SetParsedColor(c.bkColor2_, v, true); }},
        {L"bkcolor3", +[](C& c, const wchar_t* v) { c.SetParsedColor(c.bkColor3_, v, true); }},
        {L"forecolor", +[](C& c, const wchar_t* v) { c.SetParsedColor(c.foreColor_, v, true); }},
        {L"bordercolor", +[](C& c, const wchar_t* v) { c.SetParsedColor(c.borderColor_, v, false); }},
        {L"focusbordercolor", +[](C& c, const wchar_t* v) { c.SetParsedColor(c.focusBorderColor_, v, false); }},
        {L"colorhsl", +[](C& c, const wchar_t* v) {
             bool hsl = ParseAttributeBool(v);
             if (hsl != c.colorHsl_) {
                 c.colorHsl_ = hsl;
                 c.Invalidate();
             }
         }},
        {L"bordersize", +[](C& c, const wchar_t* v) {
             // A single value sets the full-frame size and clears the side widths. A list such as
             // "1,0,1,0" sets only side widths, drawing left and right lines, and leaves the frame
             // size as it was.
             if (!HasComma(v)) {
                 c.SetBorderSize(ParseAttributeInt(v));
                 c.borderSides_ = RECT{0, 0, 0, 0};
             } else {
                 long p[4];
                 ParseAttributeInts(v, p, 4);
                 c.borderSides_ = RECT{p[0], p[1], p[2], p[3]};
             }
             c.Invalidate();
         }},
        {L"leftbordersize", +[](C& c, const wchar_t* v) { c.SetBorderSide(c.borderSides_.left, v); }},
        {L"topbordersize", +[](C& c, const wchar_t* v) { c.SetBorderSide(c.borderSides_.top, v); }},
        {L"rightbordersize", +[](C& c, const wchar_t* v) { c.SetBorderSide(c.borderSides_.right, v); }},
        {L"bottombordersize", +[](C& c, const wchar_t* v) { c.SetBorderSide(c.borderSides_.bottom, v); }},
        {L"borderstyle", +[](C& c, const wchar_t* v) {
             c.borderStyle_ = ParseAttributeInt(v);
             c.Invalidate();
         }},
        {L"borderround", +[](C& c, const wchar_t* v) {
             long p[2];
             ParseAttributeInts(v, p, 2);
             // A missing second number reads as 0.
             c.borderRound_ = SIZE{p[0], p[1]};
             c.Invalidate();
         }},
        {L"bkimage", +[](C& c, const wchar_t* v) { c.SetImageField(c.bkImage_, v); }},
        {L"foreimage", +[](C& c, const wchar_t* v) { c.SetImageField(c.foreImage_, v); }},
        {L"width", +[](C& c, const wchar_t* v) { c.SetFixedWidth(ParseAttributeInt(v)); }},
        {L"height", +[](C& c, const wchar_t* v) { c.SetFixedHeight(ParseAttributeInt(v)); }},
        {L"minwidth", +[](C& c, const wchar_t* v) { c.SetMinWidth(ParseAttributeInt(v)); }},
        {L"minheight", +[](C& c, const wchar_t* v) { c.SetMinHeight(ParseAttributeInt(v)); }},
        {L"maxwidth", +[](C& c, const wchar_t* v) { c.SetMaxWidth(ParseAttributeInt(v)); }},
        {L"maxheight", +[](C& c, const wchar_t* v) { c.SetMaxHeight(ParseAttributeInt(v)); }},
        {L"name", +[](C& c, const wchar_t* v) { c.SetName(v); }},
        {L"drag", +[](C& c, const wchar_t* v) { c.SetDragEnabled(ParseAttributeBool(v)); }},
        {L"drop", +[](C& c, const wchar_t* v) { c.SetDropEnabled(ParseAttributeBool(v)); }},
        {L"resourcetext", +[](C& c, const wchar_t* v) { c.SetResourceText(ParseAttributeBool(v)); }},
        {L"text", +[](C& c, const wchar_t* v) { c.SetText(v); }},
        {L"tooltip", +[](C& c, const wchar_t* v) { c.SetToolTip(v); }},
        {L"userdata", +[](C& c, const wchar_t* v) { c.SetUserData(v); }},
        {L"enabled", +[](C& c, const wchar_t* v) { c.SetEnabled(ParseAttributeBool(v)); }},
        {L"mouse", +[](C& c, const wchar_t* v) { c.SetMouseEnabled(ParseAttributeBool(v)); }},
        {L"keyboard", +[](C& c, const wchar_t* v) { c.SetKeyboardEnabled(ParseAttributeBool(v)); }},
        {L"visible", +[](C& c, const wchar_t* v) { c.SetVisible(ParseAttributeBool(v)); }},
        {L"shortcut", +[](C& c, const wchar_t* v) { c.SetShortcut(v[0]); }},
        {L"menu", +[](C& c, const wchar_t* v) { c.SetContextMenuEnabled(ParseAttributeBool(v)); }},
        {L"cursor", +[](C& c, const wchar_t* v) {
             // An unknown keyword leaves the cursor as it was.
             for (const TCursorKeyword& keyword : kCursorKeywords) {
                 if (IsName(v, keyword.name)) {
                     c.SetCursor(keyword.id);
                     return;
                 }
             }
         }},
        {L"virtualwnd", +[](C& c, const wchar_t* v) { c.SetVirtualWnd(v); }},
        {L"attributelist", +[](C& c, const wchar_t* v) {
             // The value is the name of a list kept by the manager. Applying it nests
             // ApplyAttributeList, so the depth guard covers cycles.
             const wchar_t* list = c.manager_ != nullptr ? c.manager_->GetAttributeList(v) : nullptr;
             if (list != nullptr)
                 c.ApplyAttributeList(list);
         }, TAttribute::kExactCase},
    });
    return table;
}

const CAttributeTable& CControlUI::GetAttributeTable() const {
    // Subclasses override this to return their own table, whose base chain ends at Attributes().
    return Attributes();
}

void CControlUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    // The subclasses' own rows come first, most derived first.
    const CAttributeTable& base = Attributes();
    const unsigned hash = CAttributeTable::Hash(name);
    // The walk stops at the base table, because base rows come after the Style check below.
    for (const CAttributeTable* table = &GetAttributeTable(); table != nullptr && table != &base;
         table = table->GetBase()) {
        const TAttribute* row = table->FindOwn(name, hash);
        if (row == nullptr)
            continue;
        row->Apply(*this, value);
        // A row flagged kAlsoBase lets the next table, and finally the base table, also handle the
        // name.
        if ((row->flags & TAttribute::kAlsoBase) == 0)
            return;
    }
    // A value that names a Style applies the Style, whatever the attribute.
    if (manager_ != nullptr) {
        // For example, text="Title" applies the Style "Title" instead of setting the text whenever
        // the manager has a Style with that name.
        const wchar_t* style = manager_->GetStyle(value);
        if (style != nullptr) {
            ApplyAttributeList(style);
            return;
        }
    }
    const TAttribute* row = base.FindOwn(name, hash);
    if (row != nullptr)
        row->Apply(*this, value);
    else
        AddCustomAttribute(name, value);
}

// Fill colours skip leading blanks and border colours do not, so bordercolor=" #FF000000" is
// ignored. Text that does not parse leaves the field unchanged.
void CControlUI::SetParsedColor(DWORD& field, const wchar_t* value, bool skipBlanks) {
    DWORD color;
    if (ParseAttributeColor(value, skipBlanks, color))
        SetColorField(field, color);
}

void CControlUI::SetBorderSide(LONG& side, const wchar_t* value) {
    side = ParseAttributeInt(value);
    Invalidate();
}

void CControlUI::SetColorField(DWORD& field, DWORD color) {
    if (field == color)
        return;
    field = color;
    Invalidate();
}

void CControlUI::SetImageField(CWideString& field, const wchar_t* image) {
    if (field == image)
        return;
    field = image;
    Invalidate();
}

void CControlUI::ApplyAttributeList(const wchar_t* list) {
    if (list == nullptr)
        return;
    TStyleDepth depth;
    // Leaving through return still decrements the counter, because depth is destroyed.
    if (depth.TooDeep()) {
        LOG_INFO(L"Attribute lists nest too deeply; a Style refers to itself");
        return;
    }
    if (manager_ != nullptr) {
        // A whole list may be just a Style name.
        const wchar_t* style = manager_->GetStyle(list);
        if (style != nullptr) {
            ApplyAttributeList(style);
            return;
        }
    }
    CWideString text(list);
    // &quot; is decoded before scanning, so the scan below sees plain quotes.
    text.Replace(L"&quot;", L"\"");
    const wchar_t* p = text.GetData();
    // Expects name="value" pairs joined by one space or comma. Pairs before a malformed spot are
    // already applied, and the rest is dropped. For example, width="10" height="20" makes two
    // SetAttribute calls.
    while (*p != L'\0') {
        const wchar_t* equals = std::wcschr(p, L'=');
        if (equals == nullptr || equals[1] != L'"')
            return;
        CWideString name(p, static_cast<int>(equals - p));
        const wchar_t* valueStart = equals + 2;
        const wchar_t* close = std::wcschr(valueStart, L'"');
        if (close == nullptr)
            return;
        CWideString value(valueStart, static_cast<int>(close - valueStart));
        SetAttribute(name.GetData(), value.GetData());
        p = close + 1;
        if (*p == L'\0')
            return;
        if (*p != L' ' && *p != L',')
            return;
        ++p;
    }
}

void CControlUI::AddCustomAttribute(const wchar_t* name, const wchar_t* value) {
    // Empty names or values are not stored.
    if (name == nullptr || value == nullptr || *name == L'\0' || *value == L'\0')
        return;
    // The first value given for a name is kept.
    if (customAttributes_.Find(name, false) != nullptr)
        return;
    CWideString* copy = new CWideString(value);
    // If Insert fails, the control does not own the copy, so it is freed here.
    if (!customAttributes_.Insert(name, copy))
        delete copy;
}

const CWideString* CControlUI::GetCustomAttribute(const wchar_t* name) {
    return static_cast<const CWideString*>(customAttributes_.Find(name, false));
}

CWideString CControlUI::GetVirtualWnd() const {
    if (!virtualWnd_.IsEmpty())
        return virtualWnd_;
    // Without a value of its own, the control takes the nearest ancestor's.
    return parent_ != nullptr ? parent_->GetVirtualWnd() : CWideString();
}

void CControlUI::SetVirtualWnd(const wchar_t* name) {
    virtualWnd_ = name;
    if (manager_ != nullptr)
        manager_->SetUseVirtualWindows(true);
}

void CControlUI::RequestLayout() {
    // A hidden control is not marked for layout.
    if (!IsVisible())
        return;
    layoutDirty_ = true;
    Invalidate();
    CPaintManagerUI* manager = GetManager();
    if (manager != nullptr)
        manager->NeedUpdate();
}

void CControlUI::RequestParentLayout() {
    // A control without a parent marks itself. Geometry changes affect the parent's arrangement.
    CControlUI* target = parent_ != nullptr ? parent_ : this;
    if (target->IsVisible()) {
        target->layoutDirty_ = true;
        target->Invalidate();
        if (target->manager_ != nullptr)
            target->manager_->NeedUpdate();
    }
    // Invalidate checks visibility itself, so a hidden parent stays unpainted.
    if (parent_ != nullptr)
        parent_->Invalidate();
    if (manager_ != nullptr)
        manager_->NeedUpdate();
}

void CControlUI::SetBkColor(DWORD color) {
    SetColorField(bkColor_, color);
}

void CControlUI::SetBkImage(const wchar_t* image) {
    SetImageField(bkImage_, image);
}

void CControlUI::SetBorderColor(DWORD color) {
    SetColorField(borderColor_, color);
}

void CControlUI::SetFocusBorderColor(DWORD color) {
    SetColorField(focusBorderColor_, color);
}

int CControlUI::GetBorderSize() const {
    return Scaled(borderSize_);
}

void CControlUI::SetBorderSize(int size) {
    // Stored unscaled; GetBorderSize and PaintBorder scale it.
    if (borderSize_ == size)
        return;
    borderSize_ = size;
    Invalidate();
}

bool CControlUI::DrawImage(HDC dc, const wchar_t* image, const wchar_t* modifier) {
    // Uses paintRect_, so this is meaningful only during Paint, after paintRect_ has been set.
    return CDrawEngine::DrawImageString(dc, manager_, pos_, paintRect_, image, modifier);
}

DWORD CControlUI::AdjustColor(DWORD color) const {
    if (!colorHsl_)
        return color;
    short hue = 180;
    short saturation = 100;
    short lightness = 100;
    // With colorHsl_ set, every colour drawn is shifted by CPaintManagerUI's HSL values, read
    // again on each call.
    CPaintManagerUI::GetHSL(&hue, &saturation, &lightness);
    return CDrawEngine::AdjustColorHsl(color, hue, saturation, lightness);
}

void CControlUI::SendNotify(const wchar_t* type, WPARAM wParam, LPARAM lParam) {
    // Without a manager, the notification is dropped.
    if (manager_ != nullptr)
        manager_->SendNotify(this, type, wParam, lParam, false);
}

} // namespace SkinUI
