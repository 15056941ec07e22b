#pragma once

#include "CLayoutBuilder.h"
#include "CListElementUI.h"
#include "CListUI.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "CStringPtrTable.h"
#include "CWindowWnd.h"

#include <vector>

namespace SkinUI {

class CMenuWnd;
class CMenuElementUI;
class MenuReceiverImpl;

// Posted by menus to the window that owns them.
constexpr UINT WM_MENU_CLICK = WM_USER + 3;      // wParam: heap TMenuClickInfo the receiver deletes
constexpr UINT WM_MENU_CLOSED = WM_USER + 4;     // wParam: the CMenuWnd
constexpr UINT WM_MENU_MOUSELEAVE = WM_USER + 5; // lParam: the WM_MOUSELEAVE lParam

// Alignment flags of a top-level menu.
constexpr DWORD kMenuAlignLeft = 2;
constexpr DWORD kMenuAlignTop = 4;
constexpr DWORD kMenuAlignRight = 8;
constexpr DWORD kMenuAlignBottom = 16;

// What a click on a leaf item reports; each text is cut to its field and
// always ends there.
struct TMenuClickInfo {
    wchar_t name[256] = {};
    wchar_t userData[1024] = {};
    wchar_t text[1024] = {};
    int checked = 0;
};

struct TMenuCheckState {
    wchar_t name[256] = {};
    bool checked = false;
};

// Broadcast kinds.
constexpr int kMenuCloseAll = 1;
constexpr int kMenuCloseBelow = 2;

class MenuMenuObserverImplBase {
protected:
    ~MenuMenuObserverImplBase() = default;
};

class MenuMenuReceiverImplBase {
protected:
    ~MenuMenuReceiverImplBase() = default;
};

// The one list of open menus, the window they report to and their check
// states.
class MenuObserverImpl : public MenuMenuObserverImplBase {
public:
    virtual ~MenuObserverImpl() = default;
    virtual void AddReceiver(MenuReceiverImpl* receiver);
    virtual void RemoveReceiver(MenuReceiverImpl* receiver);
    virtual void Broadcast(int kind, HWND window);
    virtual void SetOwnerManager(CPaintManagerUI* manager);
    // Null once the owner's window is gone: the manager may be freed with it.
    virtual CPaintManagerUI* GetOwnerManager();
    virtual void SetCheckStates(CStringPtrTable* table);
    virtual CStringPtrTable* GetCheckStates();

    const std::vector<MenuReceiverImpl*>& GetReceivers() const { return receivers_; }

private:
    std::vector<MenuReceiverImpl*> receivers_;
    CPaintManagerUI* owner_ = nullptr;
    HWND ownerWindow_ = nullptr;
    CStringPtrTable* checks_ = nullptr;
};

class MenuReceiverImpl : public MenuMenuReceiverImplBase {
public:
    virtual ~MenuReceiverImpl() = default;
    virtual void AddObserver(MenuObserverImpl* observer);
    virtual void RemoveObserver();
    virtual bool Receive(int kind, HWND window);

private:
    std::vector<MenuObserverImpl*> observers_;
};

MenuObserverImpl& GetMenuObserver();
// Frees the records of the check-state table the menus were given.
void ClearMenuCheckStates();

// The list a menu window shows: rows of menu items only.
class CMenuUI : public CListUI {
public:
    CMenuUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetListType() override;
    SIZE MeasureSize(SIZE available) override;

    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    bool SetItemIndex(CControlUI* control, int index) override;
    int GetItemIndex(CControlUI* control) const override;

    CMenuWnd* GetMenuWnd() const { return menuWnd_; }
    void SetMenuWnd(CMenuWnd* window) { menuWnd_ = window; }

private:
    CMenuWnd* menuWnd_ = nullptr;
};

// One row of a menu: text, icon, check state, a separator line, or
// sub-items that open in a submenu.
class CMenuElementUI : public CListContainerElementUI {
public:
    CMenuElementUI();
    ~CMenuElementUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    SIZE MeasureSize(SIZE available) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    // A sub-item shown in the open submenu leaves it first.
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;

    bool GetChecked() const;
    void SetChecked(bool checked);
    void ShowSubMenu();
    CMenuWnd* GetSubMenu() const { return subMenu_; }
    bool IsLine() const { return line_; }
    bool IsCheckItem() const { return checkItem_; }
    bool HasExpandArrow() const { return expandArrow_; }
    DWORD GetLineColor() const { return lineColor_; }
    SIZE GetIconSize() const { return iconSize_; }
    const CWideString& GetIcon() const { return icon_; }
    // The children that are menu items of their own.
    std::vector<CMenuElementUI*> SubItems() const;

private:
    friend class CMenuWnd;

    void ShowSubItems();
    void OpenOrSelect();
    void ClickLeaf();
    CMenuWnd* ShowingWindow() const;

    CMenuWnd* subMenu_ = nullptr;
    bool line_ = false;
    DWORD lineColor_ = 0xFFBCBFC4;
    RECT linePadding_ = {29, 0, 7, 0};
    SIZE iconSize_ = {16, 16};
    CWideString icon_;
    bool checkItem_ = false;
    bool expandArrow_ = false;
};

// A pop-up window showing one menu list: a top-level menu from a layout, or
// the submenu of an item.
class CMenuWnd : public CWindowWnd, public MenuReceiverImpl, public INotifyUI, public IDialogBuilderCallback {
public:
    CMenuWnd();
    ~CMenuWnd() override;

    const wchar_t* GetWindowClassName() const override;
    UINT GetClassStyle() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;
    bool Receive(int kind, HWND window) override;
    void Notify(tagTNotifyUI& msg) override;
    CControlUI* CreateControl(const wchar_t* tag) override;

    void Init(CMenuElementUI* ownerItem, const wchar_t* layout, int x, int y, CPaintManagerUI* ownerManager,
              CStringPtrTable* checkStates = nullptr, DWORD flags = kMenuAlignLeft | kMenuAlignTop);
    CMenuUI* GetMenuRoot();
    void PlaceMenu();
    void MoveToPoint(int x, int y);
    void Close(UINT code = 1);
    bool IsClosing() const { return closing_; }
    CPaintManagerUI& GetManager() { return manager_; }
    // A sub-item its item lets go of while this submenu is open: it leaves
    // this list and this window before it is freed, and goes back to the
    // item as at closing.
    void ReleaseSubItem(CMenuElementUI* sub);

private:
    LRESULT OnCreate();
    void PlaceSubMenu();
    void FinishCreate(CMenuUI* root, bool shadowOn);

    bool closing_ = false;
    POINT anchor_ = {0, 0};
    CWideString layout_;
    CPaintManagerUI manager_;
    CMenuElementUI* ownerItem_ = nullptr;
    CMenuUI* subRoot_ = nullptr;
    DWORD flags_ = kMenuAlignLeft | kMenuAlignTop;
    CPaintManagerUI* ownerManager_ = nullptr;
};

} // namespace SkinUI
