#pragma once

#include "CLabelUI.h"

namespace SkinUI {

// A multi-line label whose formatted links can be clicked; it sends "link"
// with the link's index.
class CTextUI : public CLabelUI {
public:
    static constexpr int kMaxLinks = 8;

    CTextUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    void HandleEvent(TUIEvent& event) override;
    SIZE MeasureSize(SIZE available) override;
    void PaintText(HDC dc) override;

    int GetLinkCount() const { return linkCount_; }
    const RECT& GetLinkRect(int index) const { return linkRects_[index]; }
    const CWideString& GetLinkText(int index) const { return linkTexts_[index]; }
    int GetHoveredLink() const { return hoveredLink_; }

private:
    // The index of the link under the point, or -1.
    int LinkAt(POINT point) const;

    int linkCount_ = 0;
    RECT linkRects_[kMaxLinks] = {};
    CWideString linkTexts_[kMaxLinks];
    int hoveredLink_ = -1;
};

} // namespace SkinUI
