/*
 * Declares the control base class whose virtual getters, setters, paint steps and event hooks
 * subclasses override. The class stores layout values (position, padding, fixed, min and max
 * sizes, float percentages) and looks, meaning colours, images and border, as protected fields,
 * and derived classes read and write them directly. A control finds its paint manager and parent
 * through raw pointers; scaling goes through Scaled and ScaledRect. Attributes no class table
 * knows are kept in a hashed string table. Callbacks hang off public CDelegateList members that
 * outside code extends with +=.
 */
#pragma once

#include <windows.h>

#include "CAttributeTable.h"
#include "CDelegateBase.h"
#include "CStringPtrTable.h"
#include "CWideString.h"
#include "TUIEvent.h"

namespace SkinUI {

// Only pointers to the paint manager appear in this header, so a forward declaration is enough and
// keeps the header from including the manager's definition.
class CPaintManagerUI;
class CControlUI;

// Called for each control of a FindControl walk; the first non-null answer
// ends the walk.
using FindControlProc = CControlUI* (*)(CControlUI* control, void* data);

// The base of every element of a skinned window: name, text, size rules,
// colours, images and border, the painting order, default event handling and
// the hit-test walk. Sizes are stored in layout units and scaled on the way
// out. The order of the virtual operations is fixed: the core and the
// subclasses rely on it.
class CControlUI {
public:
    // GetControlFlags bits.
    static constexpr UINT kFlagTabStop = 0x1;
    // Single-bit values, so GetControlFlags can return any OR of them, such as kFlagTabStop |
    // kFlagSetCursor == 0x3.
    static constexpr UINT kFlagSetCursor = 0x2;

    // FindControl flags.
    static constexpr UINT kFindVisible = 0x1;
    static constexpr UINT kFindEnabled = 0x2;
    // Find flags are also single bits and are combined with | into the flags argument of
    // FindControl.
    static constexpr UINT kFindHitTest = 0x4;
    static constexpr UINT kFindUpdateTest = 0x8;
    static constexpr UINT kFindTopFirst = 0x10;
    // The top bit of the UINT, well away from the low option bits, so it can be OR'ed with any of
    // them without overlap.
    static constexpr UINT kFindMeFirst = 0x80000000;

    // Float alignment flags.
    static constexpr UINT kFloatAlignCenter = 0x1;
    static constexpr UINT kFloatAlignRight = 0x2;
    static constexpr UINT kFloatAlignVCenter = 0x4;
    static constexpr UINT kFloatAlignBottom = 0x8;

    // The bucket count handed to customAttributes_ when each control is constructed; one static
    // constant serves every instance.
    static constexpr int kCustomAttributeBuckets = 83;

    CControlUI();
    // Copying is removed because a control holds CDelegateList members, which cannot be copied,
    // and raw parent and manager pointers that two copies would share.
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    // Virtual, so deleting any subclass through a CControlUI pointer runs the subclass destructor
    // first.
    virtual ~CControlUI();
    virtual CWideString GetName() const;
    virtual void SetName(const wchar_t* name);
    virtual const wchar_t* GetClass() const;
    virtual void* GetInterface(const wchar_t* name);
    virtual UINT GetControlFlags() const;
    virtual bool Activate();
    virtual CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
    virtual CControlUI* GetParent() const;
    virtual CWideString GetText() const;
    virtual void SetText(const wchar_t* text);
    virtual bool IsResourceText() const;
    virtual void SetResourceText(bool resource);
    virtual bool IsDragEnabled() const;
    virtual void SetDragEnabled(bool enable);
    virtual bool IsDropEnabled() const;
    virtual void SetDropEnabled(bool enable);
    virtual RECT GetRelativePos() const;
    virtual RECT GetClientPos() const;
    // Returns a reference rather than a copy, so a caller that keeps it reads whatever the
    // position is at the time of reading.
    virtual const RECT& GetPos() const;
    virtual void SetPos(RECT rc, bool invalidate = true);
    virtual void Move(SIZE offset, bool invalidate = true);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual RECT GetPadding() const;
    virtual void SetPadding(RECT padding);
    virtual SIZE GetFixedXY() const;
    virtual void SetFixedXY(SIZE xy);
    virtual int GetFixedWidth() const;
    virtual void SetFixedWidth(int width);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int height);
    virtual int GetMinWidth() const;
    virtual void SetMinWidth(int width);
    virtual int GetMaxWidth() const;
    virtual void SetMaxWidth(int width);
    virtual int GetMinHeight() const;
    virtual void SetMinHeight(int height);
    virtual int GetMaxHeight() const;
    virtual void SetMaxHeight(int height);
    // Fractions of the parent's width and height, for float controls.
    struct TPercentInfo {
        // All four start at zero, so a default TPercentInfo gives a float control no share of its
        // parent's size.
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
    };
    virtual TPercentInfo GetFloatPercent() const;
    virtual void SetFloatPercent(TPercentInfo percent);
    virtual void SetFloatAlign(UINT align);
    virtual UINT GetFloatAlign() const;
    virtual CWideString GetToolTip() const;
    virtual void SetToolTip(const wchar_t* text);
    virtual void SetToolTipWidth(int width);
    virtual int GetToolTipWidth() const;
    virtual void SetUserToolTip(const wchar_t* layout);
    virtual CWideString GetUserToolTip() const;
    virtual void SetToolTipParam(int param);
    virtual int GetToolTipParam() const;
    virtual WORD GetCursor() const;
    virtual void SetCursor(WORD cursor);
    virtual wchar_t GetShortcut() const;
    virtual void SetShortcut(wchar_t ch);
    virtual bool IsContextMenuEnabled() const;
    virtual void SetContextMenuEnabled(bool enable);
    virtual CWideString GetUserData() const;
    virtual void SetUserData(const wchar_t* text);
    virtual UINT_PTR GetTag() const;
    virtual void SetTag(UINT_PTR tag);
    virtual bool IsVisible() const;
    virtual void SetVisible(bool show = true);
    virtual void SetInheritedVisible(bool show = true);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool enable = true);
    virtual bool IsMouseEnabled() const;
    virtual void SetMouseEnabled(bool enable = true);
    virtual bool IsKeyboardEnabled() const;
    virtual void SetKeyboardEnabled(bool enable = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();
    virtual bool IsFloat() const;
    virtual void SetFloat(bool isFloat = true);
    // The proc is called once per visited control and the walk stops at its first non-null answer;
    // flags narrow which controls are visited.
    virtual CControlUI* FindControl(FindControlProc proc, void* data, UINT flags);
    virtual void Invalidate();
    virtual void Init();
    virtual void OnInit();
    virtual void DispatchEvent(TUIEvent& event);
    virtual void HandleEvent(TUIEvent& event);
    virtual void SetAttribute(const wchar_t* name, const wchar_t* value);
    virtual SIZE MeasureSize(SIZE available);
    virtual bool Paint(HDC dc, const RECT& paint, CControlUI* stopControl);
    virtual bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl);
    virtual void PaintBkColor(HDC dc);
    virtual void PaintBkImage(HDC dc);
    virtual void PaintStatusImage(HDC dc);
    virtual void PaintForeColor(HDC dc);
    virtual void PaintForeImage(HDC dc);
    virtual void PaintText(HDC dc);
    virtual void PaintBorder(HDC dc);
    virtual void PaintOverlay(HDC dc, const RECT& paint);
    // The layout attributes of the object's class. Every class with
    // attributes of its own returns its table here and builds it in a static
    // Attributes() on top of its base class's (see CONTRIBUTING.md).
    virtual const CAttributeTable& GetAttributeTable() const;

    // Static and non-virtual, so a subclass's own Attributes() can name its base class explicitly
    // to build on the base table.
    static const CAttributeTable& Attributes();

    void ApplyAttributeList(const wchar_t* list);
    void AddCustomAttribute(const wchar_t* name, const wchar_t* value);
    // The stored copy of an attribute no class knew, or null.
    const CWideString* GetCustomAttribute(const wchar_t* name);
    CWideString GetVirtualWnd() const;
    void SetVirtualWnd(const wchar_t* name);
    // Starts true because layoutDirty_ is initialised that way, so every new control counts as
    // needing layout before its first pass.
    bool IsLayoutDirty() const { return layoutDirty_; }
    void RequestLayout();
    void RequestParentLayout();
    DWORD GetBkColor() const { return bkColor_; }
    void SetBkColor(DWORD color);
    CWideString GetBkImage() const { return bkImage_; }
    void SetBkImage(const wchar_t* image);
    DWORD GetBorderColor() const { return borderColor_; }
    void SetBorderColor(DWORD color);
    DWORD GetFocusBorderColor() const { return focusBorderColor_; }
    void SetFocusBorderColor(DWORD color);
    int GetBorderSize() const;
    void SetBorderSize(int size);
    // Per-side border widths, as stored.
    RECT GetBorderSides() const { return borderSides_; }
    SIZE GetBorderRound() const { return borderRound_; }
    int GetBorderStyle() const { return borderStyle_; }
    const RECT& GetPaintRect() const { return paintRect_; }
    bool DrawImage(HDC dc, const wchar_t* image, const wchar_t* modifier = nullptr);
    DWORD AdjustColor(DWORD color) const;

    // Event sources, each called with the control (init, destroy, size), the
    // TUIEvent (event) or the tagTNotifyUI (notify).
    CDelegateList OnInitEvent;
    CDelegateList OnDestroy;
    CDelegateList OnSize;
    CDelegateList OnEvent;
    // Called with the tagTNotifyUI before the window's notifiers.
    CDelegateList OnNotify;

protected:
    // The scaler's answer, or the value itself without a manager.
    int Scaled(int value) const;
    RECT ScaledRect(RECT rect) const;
    void SendNotify(const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);

    // Null until a manager is assigned; until then scaling falls back to the raw value.
    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
    CWideString virtualWnd_;
    CWideString name_;
    bool layoutDirty_ = true;
    bool contextMenu_ = false;
    // Read back through GetPos by reference.
    RECT pos_ = {0, 0, 0, 0};
    RECT padding_ = {0, 0, 0, 0};
    SIZE fixedXY_ = {0, 0};
    SIZE fixedSize_ = {0, 0};
    SIZE minSize_ = {0, 0};
    // The default maximum is 9999 in both directions while the minimum is 0, so a control with no
    // limits set is bounded only by these defaults.
    SIZE maxSize_ = {9999, 9999};
    bool visible_ = true;
    bool inheritedVisible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    bool keyboardEnabled_ = true;
    bool focused_ = false;
    bool float_ = false;
    TPercentInfo floatPercent_;
    UINT floatAlign_ = 0;
    bool sizeEventGuard_ = false;
    bool dragEnabled_ = false;
    bool dropEnabled_ = false;
    // Text is treated as resource text unless SetResourceText(false) is called.
    bool resourceText_ = true;
    CWideString text_;
    CWideString toolTip_;
    wchar_t shortcut_ = 0;
    CWideString userData_;
    UINT_PTR tag_ = 0;
    CWideString gradient_;
    DWORD bkColor_ = 0;
    DWORD bkColor2_ = 0;
    DWORD bkColor3_ = 0;
    DWORD foreColor_ = 0;
    CWideString bkImage_;
    CWideString foreImage_;
    DWORD borderColor_ = 0;
    DWORD focusBorderColor_ = 0;
    bool colorHsl_ = false;
    int borderSize_ = 0;
    // A GDI pen style; the border defaults to a solid line.
    int borderStyle_ = PS_SOLID;
    // Default tooltip width, used until SetToolTipWidth changes it.
    int toolTipWidth_ = 300;
    WORD cursor_ = 0;
    SIZE borderRound_ = {0, 0};
    RECT paintRect_ = {0, 0, 0, 0};
    RECT borderSides_ = {0, 0, 0, 0};
    CWideString userToolTip_;
    int toolTipParam_ = 0;
    // Brace-initialised with the class constant, so every control's table starts with the same
    // number of buckets.
    CStringPtrTable customAttributes_{kCustomAttributeBuckets};

private:
    // These helpers take the target field by reference, so one function can serve each colour,
    // border side or image field.
    void SetColorField(DWORD& field, DWORD color);
    void SetParsedColor(DWORD& field, const wchar_t* value, bool skipBlanks);
    void SetBorderSide(LONG& side, const wchar_t* value);
    void SetImageField(CWideString& field, const wchar_t* image);
};

} // namespace SkinUI
