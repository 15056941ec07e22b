#pragma once

#include "CButtonUI.h"

namespace SkinUI {

// A button with a selected state. Options of one window that share a group
// name behave as radio buttons; an option without a group toggles.
class COptionUI : public CButtonUI {
public:
    COptionUI();
    ~COptionUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    bool Activate() override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintBkColor(HDC dc) override;
    void PaintStatusImage(HDC dc) override;
    void PaintForeImage(HDC dc) override;
    void PaintText(HDC dc) override;
    void PaintBorder(HDC dc) override;

    virtual CWideString GetSelectedStateImage() const;
    virtual void SetSelectedStateImage(const wchar_t* image);
    virtual void Select(bool selected, bool notify = true);

    bool IsSelected() const { return selected_; }
    CWideString GetGroup() const { return group_; }
    void SetGroup(const wchar_t* group);

protected:
    // The wParam of "selectchanged".
    virtual WPARAM SelectChangedParam() const;

    bool selected_ = false;
    CWideString group_;
    int selectedFont_ = -1;
    DWORD selectedBkColor_ = 0;
    DWORD selectedTextColor_ = 0;
    DWORD selectedBorderColor_ = 0;
    CWideString selectedImage_;
    CWideString selectedHotImage_;
    CWideString selectedPushedImage_;
    CWideString selectedForeImage_;
    int selectedStateCount_ = 0;
    CWideString selectedStateImage_;
};

// An option that reports its new state and, with auto check, toggles on the
// button press instead of the release.
class CCheckBoxUI : public COptionUI {
public:
    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void Select(bool selected, bool notify = true) override;

    void SetCheck(bool check) { Select(check, true); }
    bool IsAutoCheck() const { return autoCheck_; }

protected:
    WPARAM SelectChangedParam() const override;

private:
    bool autoCheck_ = false;
};

} // namespace SkinUI
