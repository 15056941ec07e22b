#pragma once

#include <windows.h>

#include <map>

#include "CWideString.h"

namespace SkinUI {

class CPaintManagerUI;

// The drop shadow of a borderless window: a layered, click-through pop-up of
// class "DovanShadowWnd" just behind its owner, showing either a nine-grid
// skin image around the owner or a shadow computed from the owner's region.
// It follows the owner by taking over the owner's window procedure.
class CShadowUI {
public:
    static constexpr BYTE kStatusCreated = 0x1;
    static constexpr BYTE kStatusShown = 0x2;
    static constexpr BYTE kStatusParentVisible = 0x4;
    static constexpr int kMaxExtent = 35;

    CShadowUI() = default;
    virtual ~CShadowUI();
    CShadowUI(const CShadowUI&) = delete;
    CShadowUI& operator=(const CShadowUI&) = delete;

    // Counts only before Create.
    void ShowShadow(bool show) { show_ = show; }
    bool IsShowShadow() const { return show_; }
    bool SetSize(int size);
    bool SetSharpness(unsigned sharpness);
    bool SetDarkness(unsigned darkness);
    bool SetPosition(int x, int y);
    bool SetColor(DWORD color);
    bool SetImage(const wchar_t* image);
    bool SetShadowCorner(int left, int top, int right, int bottom);
    bool CopyShadow(CShadowUI* other);

    void Create(CPaintManagerUI* manager);
    void Update(HWND owner);

    static bool RegisterShadowClass(HINSTANCE instance);
    static std::map<HWND, CShadowUI*>& GetShadowMap();

private:
    static LRESULT CALLBACK ParentProc(HWND owner, UINT message, WPARAM wParam, LPARAM lParam);
    void OnParentMessage(HWND owner, UINT message, WPARAM wParam, LPARAM lParam);
    // Computed mode: the shadow of the owner's region into a bottom-up
    // bitmap of the shadow's size.
    void MakeShadow(UINT32* bitmap, HWND owner, const RECT& ownerRect);
    POINT ShadowOrigin(const RECT& ownerRect) const;
    void UpdateIfShown();

    CPaintManagerUI* manager_ = nullptr;
    HWND window_ = nullptr;
    WNDPROC previousProc_ = nullptr;
    BYTE status_ = 0;
    bool imageMode_ = false;
    bool show_ = false;
    BYTE darkness_ = 150;
    BYTE sharpness_ = 5;
    signed char size_ = 0;
    signed char offsetX_ = 0;
    signed char offsetY_ = 0;
    LPARAM lastOwnerSize_ = 0;
    bool updatePending_ = false;
    DWORD color_ = 0;
    CWideString image_;
    RECT corners_{0, 0, 0, 0};
};

} // namespace SkinUI
