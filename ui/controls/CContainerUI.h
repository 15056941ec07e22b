#pragma once

#include "CControlUI.h"
#include "CPointerArray.h"
#include "IContainerUI.h"

namespace SkinUI {

class CScrollBarUI;

// A control that owns child controls: it gives them its manager, passes
// visibility and enabling down, paints them inside its content area, finds
// controls under the mouse among them and scrolls them with optional bars.
// The plain container stretches every child over its content area.
class CContainerUI : public CControlUI, public IContainerUI {
public:
    // Child alignment values, those of the text-drawing flags.
    static constexpr int kAlignLeft = DT_LEFT;
    static constexpr int kAlignCenter = DT_CENTER;
    static constexpr int kAlignRight = DT_RIGHT;
    static constexpr int kAlignTop = DT_TOP;
    static constexpr int kAlignVCenter = DT_VCENTER;
    static constexpr int kAlignBottom = DT_BOTTOM;

    CContainerUI();
    ~CContainerUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    RECT GetClientPos() const override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void Move(SIZE offset, bool invalidate = true) override;
    void SetVisible(bool show = true) override;
    void SetInheritedVisible(bool show = true) override;
    void SetEnabled(bool enable = true) override;
    void SetMouseEnabled(bool enable = true) override;
    CControlUI* FindControl(FindControlProc proc, void* data, UINT flags) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;

    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const override;
    bool SetItemIndex(CControlUI* control, int index) override;
    int GetCount() const override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;

    virtual RECT GetInset() const;
    virtual void SetInset(RECT inset);
    virtual int GetChildPadding() const;
    virtual void SetChildPadding(int padding);
    virtual int GetChildAlign() const;
    virtual void SetChildAlign(int align);
    virtual int GetChildVAlign() const;
    virtual void SetChildVAlign(int align);
    virtual bool IsAutoDestroy() const;
    virtual void SetAutoDestroy(bool autoDestroy);
    virtual bool IsDelayedDestroy() const;
    virtual void SetDelayedDestroy(bool delayed);
    virtual bool IsMouseChildEnabled() const;
    virtual void SetMouseChildEnabled(bool enable = true);
    virtual int FindSelectable(int index, bool forward = true) const;
    virtual SIZE GetScrollPos() const;
    virtual SIZE GetScrollRange() const;
    virtual void SetScrollPos(SIZE pos, bool notify = true);
    virtual void SetScrollStepSize(int size);
    virtual int GetScrollStepSize() const;
    virtual void LineUp();
    virtual void LineDown();
    virtual void PageUp();
    virtual void PageDown();
    virtual void HomeUp();
    virtual void EndDown();
    virtual void LineLeft();
    virtual void LineRight();
    virtual void PageLeft();
    virtual void PageRight();
    virtual void HomeLeft();
    virtual void EndRight();
    virtual void EnableScrollBar(bool vertical = true, bool horizontal = false);
    virtual CScrollBarUI* GetVerticalScrollBar() const;
    virtual CScrollBarUI* GetHorizontalScrollBar() const;
    virtual void SetFloatPos(int index);
    virtual void ProcessScrollBar(RECT rc, int neededWidth, int neededHeight);
    // The vertical and horizontal layouts' placement (LineLayout.cpp): the
    // children one after another along one axis inside rc, each sized and
    // aligned across it.
    void LayOutInLine(RECT rc, bool vertical);

    CControlUI* FindSubControl(const wchar_t* name);

protected:
    // The container's own child: a subclass's GetItemAt may answer for
    // another list (a list answers for its body's rows).
    CControlUI* ChildAt(int index) const { return static_cast<CControlUI*>(items_[index]); }
    // A mouse event for a control whose mouse is off goes to its parent, or
    // to the container's own handling without one; false for other events.
    bool PassMouseToParent(TUIEvent& event);
    // The position less the scaled inset and the visible bars' thickness.
    RECT ContentRect() const;
    bool VerticalBarShown() const;
    bool HorizontalBarShown() const;
    void DestroyChild(CControlUI* control, bool delayed);
    // The children clipped to the content (float ones to the whole control),
    // then the visible bars; false when a control stops the paint.
    bool PaintChildren(HDC dc, const RECT& paint, CControlUI* stopControl);
    bool PaintScrollBars(HDC dc, const RECT& paint, CControlUI* stopControl);

    CPointerArray items_;
    RECT inset_ = {0, 0, 0, 0};
    int childPadding_ = 0;
    int childAlign_ = kAlignLeft;
    int childVAlign_ = kAlignTop;
    bool autoDestroy_ = true;
    bool delayedDestroy_ = true;
    bool mouseChild_ = true;
    int scrollStepSize_ = 0;
    CScrollBarUI* verticalBar_ = nullptr;
    CScrollBarUI* horizontalBar_ = nullptr;
    CWideString verticalBarStyle_;
    CWideString horizontalBarStyle_;
};

} // namespace SkinUI
