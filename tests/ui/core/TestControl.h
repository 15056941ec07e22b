/*
 * A control whose overrides return plain fields, so tests set flags, dragEnabled, enabled,
 * shortcut and toolTip directly. The calls vector records, in order, SetManager, SetPos, SetFocus,
 * DispatchEvent, SetAttribute, Paint and PaintOverlay, so tests can check what the core did.
 */
#pragma once

#include "CControlUI.h"
#include "CWideString.h"

#include <string>
#include <vector>

// A control for exercising the core: plain state behind every operation the
// core calls, and a log of the calls that change something.
class TestControl : public SkinUI::CControlUI {
public:
    explicit TestControl(const wchar_t* name = L"") : name_(name) {}

    SkinUI::CWideString GetName() const override { return name_; }
    const wchar_t* GetClass() const override { return L"TestControlUI"; }
    void* GetInterface(const wchar_t* name) override {
        // Answers only to the interface name Control, in any case; every other name gives null.
        return SkinUI::CWideString(name).CompareNoCase(L"Control") == 0 ? this : nullptr;
    }
    UINT GetControlFlags() const override { return flags; }
    // Activation succeeds exactly when the control is visible and enabled.
    bool Activate() override { return IsVisible() && IsEnabled(); }
    SkinUI::CPaintManagerUI* GetManager() const override { return manager_; }
    void SetManager(SkinUI::CPaintManagerUI* manager, SkinUI::CControlUI* parent, bool init) override {
        manager_ = manager;
        parent_ = parent;
        // The init flag goes into the log entry, so tests can tell the two kinds of attach apart.
        calls.push_back(init ? L"SetManager init" : L"SetManager");
    }
    SkinUI::CControlUI* GetParent() const override { return parent_; }
    SkinUI::CWideString GetText() const override { return text_; }
    void SetText(const wchar_t* text) override { text_ = text; }
    bool IsDragEnabled() const override { return dragEnabled; }
    // Relative and absolute position are the same rectangle here.
    RECT GetRelativePos() const override { return pos_; }
    const RECT& GetPos() const override { return pos_; }
    // The second argument is ignored; only the rectangle is kept and the call logged.
    void SetPos(RECT rc, bool) override {
        pos_ = rc;
        calls.push_back(L"SetPos");
    }
    SkinUI::CWideString GetToolTip() const override { return toolTip; }
    int GetToolTipWidth() const override { return 300; }
    SkinUI::CWideString GetUserToolTip() const override { return SkinUI::CWideString(); }
    int GetToolTipParam() const override { return 0; }
    wchar_t GetShortcut() const override { return shortcut; }
    bool IsVisible() const override { return visible_; }
    void SetVisible(bool show) override { visible_ = show; }
    bool IsEnabled() const override { return enabled; }
    void SetFocus() override { calls.push_back(L"SetFocus"); }
    bool IsFloat() const override { return false; }
    // With no children, the control only offers itself to proc and returns its answer, ignoring
    // the flags.
    SkinUI::CControlUI* FindControl(SkinUI::FindControlProc proc, void* data, UINT) override {
        return proc(this, data);
    }
    void DispatchEvent(SkinUI::TUIEvent&) override { calls.push_back(L"DispatchEvent"); }
    void SetAttribute(const wchar_t* name, const wchar_t* value) override {
        calls.push_back(std::wstring(L"SetAttribute ") + name + L"=" + value);
    }
    // Returns false only when painting reached the stop control; every other call returns true.
    bool Paint(HDC, const RECT&, SkinUI::CControlUI* stop) override {
        calls.push_back(L"Paint");
        return stop != this;
    }
    void PaintOverlay(HDC, const RECT&) override { calls.push_back(L"PaintOverlay"); }

    UINT flags = 0;
    bool dragEnabled = false;
    bool enabled = true;
    wchar_t shortcut = 0;
    SkinUI::CWideString toolTip;
    // State-changing calls in order; SetAttribute entries read as name=value.
    std::vector<std::wstring> calls;

private:
    SkinUI::CWideString name_;
    SkinUI::CWideString text_;
    SkinUI::CPaintManagerUI* manager_ = nullptr;
    SkinUI::CControlUI* parent_ = nullptr;
    RECT pos_ = {0, 0, 0, 0};
    bool visible_ = true;
};
