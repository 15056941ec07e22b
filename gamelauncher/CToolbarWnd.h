#pragma once

#include "CContainerUI.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace SkinUI {
class CControlUI;
class CMenuUI;
class CMenuWnd;
class WindowImplBase;
struct tagTNotifyUI;
} // namespace SkinUI

struct ToolbarMenuItem;

// The side toolbar of the home page: one icon button per entry of the news
// answer, each opening its page, and a hover menu of links and a picture
// beside a button whose entry has one. A control in the main window's
// layout; the main window hands it its notifications, messages and mouse
// moves.
class CToolbarWnd : public SkinUI::CContainerUI {
public:
    explicit CToolbarWnd(SkinUI::WindowImplBase* mainWnd);
    ~CToolbarWnd() override;

    void Notify(SkinUI::tagTNotifyUI& msg);
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // Opens and closes the hover menu.
    virtual LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    // (Re)builds the buttons from the holder; false without the "toolbar"
    // layout.
    bool InitWindow();
    void CloseHoverMenu();

    // The menu window while one exists, for tests.
    HWND MenuWindow() const;
    SkinUI::CControlUI* HoverButton() const { return m_pHoverBtn; }

private:
    void OpenHoverMenu(SkinUI::CControlUI* button, size_t entry);
    void AddImageRow(const ToolbarMenuItem& item, SkinUI::CMenuUI* root);
    void AddLinkRow(const ToolbarMenuItem& item, SkinUI::CMenuUI* root, int textWidth, int position);
    int64_t Cost() const;

    SkinUI::CContainerUI* m_pToolbar = nullptr;
    SkinUI::WindowImplBase* m_pMainWnd = nullptr;
    std::shared_ptr<SkinUI::CMenuWnd> m_pMenuWnd;
    SkinUI::CControlUI* m_pHoverBtn = nullptr;
    int64_t m_llStartTime = 0;
};
