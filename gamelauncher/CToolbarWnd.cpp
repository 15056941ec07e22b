/*
 * Builds the home page's side toolbar from the entries CToolbarMgr holds and reacts to clicks and
 * hovers on it. Each shown entry whose icon file exists becomes a 42x42 button named with a prefix
 * plus its entry index, and its user data carries JSON click info. A click on such a button or on
 * a menu link opens the stored URL and posts a count event that includes the elapsed "cost".
 * Hovering a button whose entry has a menu opens a menu window to its left. Leaving the button
 * beyond a slack strip, or leaving the menu outside the main window, hides that menu.
 * WM_LAUNCHER_TOOLBAR_READY rebuilds the buttons.
 */
#include "CToolbarWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CDpiScaler.h"
#include "CLabelUI.h"
#include "CMenuUI.h"
#include "CResourceRegistry.h"
#include "CToolbarMgr.h"
#include "CVerticalLayoutUI.h"
#include "HomePageNews.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "WindowImplBase.h"

#include <json/value.h>

#include <windowsx.h>

#include <cwchar>

using SkinUI::CControlUI;

namespace {

// Log tag for the InitWindow messages.
const char* const kFunction = "CToolbarWnd::InitWindow";
// OnMouseMove parses the entry index back from the digits after this prefix, and Notify recognises
// toolbar buttons by it.
const wchar_t kButtonPrefix[] = L"toolbarbtn_";
// Width of every menu row and link; link text measured wider than this gets a tooltip.
constexpr int kMenuWidth = 152;
// The menu opens this far left of its button, and the strip between them
// keeps it open.
constexpr int kMenuOffset = 169;
// Scaled by DPI, this is how far left of the hovered button the cursor may stray, toward the menu,
// without closing it.
constexpr int kHoverSlack = 20;
// A menu that would reach below the window is moved up to end this far
// above the window's bottom.
constexpr int kMenuBottomMargin = 75;

// Parses the JSON that ClickInfoToJson stored; false for a null control or data the parser
// rejects.
bool ReadClickInfo(CControlUI* control, std::string& url, std::string& id, int& index, int& titleIndex) {
    return control != nullptr &&
           ClickInfoFromJson(WideToUtf8(control->GetUserData().GetData()), url, id, index, titleIndex);
}

// An icon path is usable only when it is non-empty and the file exists after UTF-8 conversion.
bool Opens(const std::string& path) {
    return !path.empty() && FileExists(Utf8ToWide(path));
}

} // namespace

// The main window is not owned; with a null one, InitWindow and OnMouseMove do nothing.
CToolbarWnd::CToolbarWnd(SkinUI::WindowImplBase* mainWnd) : m_pMainWnd(mainWnd) {}

CToolbarWnd::~CToolbarWnd() {
    // The menu window must not outlive its object.
    if (m_pMenuWnd && ::IsWindow(m_pMenuWnd->GetHWND()))
        ::DestroyWindow(m_pMenuWnd->GetHWND());
    // Drops this object's reference to the menu object after its window is gone.
    m_pMenuWnd.reset();
}

// Milliseconds since the start time copied from the holder; for example, a start of 1000 with now
// at 4500 gives 3500.
int64_t CToolbarWnd::Cost() const {
    return LauncherNowMs() - m_llStartTime;
}

// Null when no menu object exists or its window has been destroyed.
HWND CToolbarWnd::MenuWindow() const {
    return m_pMenuWnd && ::IsWindow(m_pMenuWnd->GetHWND()) ? m_pMenuWnd->GetHWND() : nullptr;
}

bool CToolbarWnd::InitWindow() {
    // Read on every build, so a rebuild picks up a newer start time.
    m_llStartTime = CToolbarMgr::GetInstance()->GetStartTime();
    if (m_pMainWnd == nullptr)
        return false;
    // Assumes the control named "toolbar" is a container.
    m_pToolbar = static_cast<SkinUI::CContainerUI*>(m_pMainWnd->GetPaintManager()->FindControl(L"toolbar"));
    if (m_pToolbar == nullptr) {
        LAUNCHER_LOG(kFunction, L"未找到toolbar:退出 ");
        return false;
    }
    // Copied, so the loop works on a snapshot of the list.
    std::vector<ToolbarItemInfo> items = CToolbarMgr::GetInstance()->GetToolbarList();
    LAUNCHER_LOG(kFunction, FormatWide(L"开始初始化toolbar: %d", static_cast<int>(items.size())));
    // Hides any open menu and clears the hovered button before the old buttons are removed, so
    // m_pHoverBtn does not point at a removed control.
    CloseHoverMenu();
    m_pToolbar->RemoveAll();
    m_pToolbar->SetChildPadding(16);
    m_pHoverBtn = nullptr;

    // Hidden and skipped entries also count toward kMaxShownToolbarItems, and n stays the holder
    // index, so a button named toolbarbtn_3 maps to items[3].
    for (size_t n = 0; n < items.size() && n < kMaxShownToolbarItems; ++n) {
        const ToolbarItemInfo& item = items[n];
        LAUNCHER_LOG(kFunction, FormatWide(L"开始初始化toolbar: %d", static_cast<int>(n)));
        if (!item.show)
            continue;
        // An entry without an icon file gets no button; the miss is only logged.
        if (!Opens(item.local_icon_path)) {
            LAUNCHER_LOG(kFunction, L"初始化toolbar文件不存在: " + Utf8ToWide(item.local_icon_path));
            continue;
        }
        SkinUI::CButtonUI* button = new SkinUI::CButtonUI();
        // The hover image serves both the hot and pushed states; without the file the button keeps
        // only its normal image.
        if (Opens(item.local_hover_icon_path)) {
            std::wstring hover = FormatWide(L"file='%s'", Utf8ToWide(item.local_hover_icon_path).c_str());
            button->SetHotImage(hover.c_str());
            button->SetPushedImage(hover.c_str());
        } else {
            LAUNCHER_LOG(kFunction, L"初始化toolbar文件不存在: " + Utf8ToWide(item.local_hover_icon_path));
        }
        button->SetFixedHeight(42);
        button->SetFixedWidth(42);
        button->SetNormalImage(FormatWide(L"file='%s'", Utf8ToWide(item.local_icon_path).c_str()).c_str());
        button->SetName(FormatWide(L"%s%d", kButtonPrefix, static_cast<int>(n)).c_str());
        button->SetAttribute(L"cursor", L"hand");
        std::wstring tips = Utf8ToWide(item.tips);
        // The tips text is a resource key, resolved through the registry into the shown tooltip.
        button->SetToolTip(SkinUI::CResourceRegistry::GetInstance().GetText(tips.c_str()).GetData());
        // Stores the entry index, title index 0, href and id, which ReadClickInfo reads back in
        // Notify.
        button->SetUserData(
            Utf8ToWide(ClickInfoToJson(static_cast<int>(n), 0, item.href, item.toolbar_id)).c_str());
        m_pToolbar->Add(button);
    }

    int count = m_pToolbar->GetCount();
    LAUNCHER_LOG(kFunction, FormatWide(L"初始化toolbar个数: %d", count));
    // The toolbar and this control are made visible only when at least one button was added; with
    // none, their visibility is left as it was.
    if (count > 0) {
        m_pToolbar->SetVisible(true);
        SetVisible(true);
    }
    // Returns true even when no button was added.
    return true;
}

void CToolbarWnd::Notify(SkinUI::tagTNotifyUI& msg) {
    // Only click notifications with a sender are handled.
    if (msg.type != L"click" || msg.sender == nullptr)
        return;
    CControlUI* sender = msg.sender;
    std::string url;
    std::string id;
    int index = 0;
    int titleIndex = 0;
    Json::Value extensions(Json::objectValue);
    // Matches the prefix anywhere in the name.
    if (sender->GetName().Find(kButtonPrefix) >= 0) {
        // When the user data cannot be read, no link is opened and no event is posted.
        if (!ReadClickInfo(sender, url, id, index, titleIndex))
            return;
        OpenNewsLink(url);
        LAUNCHER_LOG("CToolbarWnd::Notify",
                     std::wstring(L"点击工具栏按钮: ") + sender->GetUserData().GetData());
        extensions["id"] = id;
        // Rank is one-based, taken from the stored index.
        extensions["rank"] = index + 1;
        // The tool name is the resolved tooltip text.
        extensions["tool_name"] = WideToUtf8(sender->GetToolTip().GetData());
        extensions["jump_address"] = url;
        extensions["cost"] = static_cast<Json::Int64>(Cost());
        CCountData::GetInstance()->PostLogData_New(true, L"launcher_resourceNew.toolbar_icon.click",
                                                   L"launcher_resourceNew", WriteJsonCompact(extensions));
    } else if (sender->GetName().CompareNoCase(L"tool_bar_menu") == 0) {
        if (!ReadClickInfo(sender, url, id, index, titleIndex))
            return;
        OpenNewsLink(url);
        // The menu is hidden once its link has opened.
        CloseHoverMenu();
        LAUNCHER_LOG("CToolbarWnd::Notify",
                     std::wstring(L"点击工具栏菜单: ") + sender->GetUserData().GetData());
        extensions["id"] = id;
        extensions["rank"] = index + 1;
        extensions["tool_name"] = WideToUtf8(sender->GetToolTip().GetData());
        extensions["jump_address"] = url;
        extensions["tool_index"] = titleIndex;
        extensions["cost"] = static_cast<Json::Int64>(Cost());
        CCountData::GetInstance()->PostLogData_New(true, L"launcher_resourceNew.toolbar_menu.click",
                                                   L"launcher_resourceNew", WriteJsonCompact(extensions));
    }
}

// Hides the menu rather than destroying it; the object stays in m_pMenuWnd until it is replaced or
// the destructor runs.
void CToolbarWnd::CloseHoverMenu() {
    if (HWND menu = MenuWindow())
        ::ShowWindow(menu, SW_HIDE);
    m_pHoverBtn = nullptr;
}

LRESULT CToolbarWnd::HandleCustomMessage(UINT message, WPARAM, LPARAM, bool& handled) {
    switch (message) {
    // Sent when the mouse leaves the menu. The menu is kept while the cursor is over the main
    // window or one of its children, so moving back to the toolbar doesn't close it.
    case SkinUI::WM_MENU_MOUSELEAVE:
        if (m_pMainWnd != nullptr) {
            POINT cursor = {};
            ::GetCursorPos(&cursor);
            HWND under = ::WindowFromPoint(cursor);
            HWND main = m_pMainWnd->GetHWND();
            if (under != main && !::IsChild(main, under))
                CloseHoverMenu();
        }
        handled = true;
        break;
    // Rebuilds the buttons once the news thread has stored the entries.
    case WM_LAUNCHER_TOOLBAR_READY:
        InitWindow();
        handled = true;
        break;
    default:
        break;
    }
    // Always returns 0; handled is set only for these two messages.
    return 0;
}

LRESULT CToolbarWnd::OnMouseMove(UINT, WPARAM, LPARAM lParam, bool&) {
    if (m_pMainWnd == nullptr)
        return 0;
    // While the cursor is over a control of the menu window, main-window moves change nothing.
    if (HWND menu = MenuWindow()) {
        POINT cursor = {};
        ::GetCursorPos(&cursor);
        ::ScreenToClient(menu, &cursor);
        if (m_pMenuWnd->GetManager().FindControlAt(cursor) != nullptr)
            return 0;
    }
    // lParam holds main-window client coordinates.
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    CControlUI* control = m_pMainWnd->GetPaintManager()->FindControlAt(point);
    // With no control under the cursor, the menu is closed.
    if (control == nullptr) {
        CloseHoverMenu();
        return 0;
    }
    // On a control other than the hovered button, the menu survives only inside the button's
    // rectangle widened leftwards by the scaled slack.
    if (m_pHoverBtn != nullptr && control != m_pHoverBtn) {
        RECT widened = m_pHoverBtn->GetClientPos();
        widened.left -= m_pMainWnd->GetPaintManager()->GetDpiScaler()->Scale(kHoverSlack);
        if (!::PtInRect(&widened, point)) {
            CloseHoverMenu();
            return 0;
        }
    }
    // Non-toolbar controls inside the slack strip leave the menu as it is.
    int prefix = control->GetName().Find(kButtonPrefix);
    if (prefix < 0)
        return 0;
    // Moving straight onto another toolbar button closes the old menu first.
    if (m_pHoverBtn != nullptr && m_pHoverBtn != control)
        CloseHoverMenu();
    // wcstoul gives 0 when no digits follow the prefix.
    size_t entry = static_cast<size_t>(
        std::wcstoul(control->GetName().GetData() + prefix + std::wcslen(kButtonPrefix), nullptr, 10));
    const std::vector<ToolbarItemInfo>& items = CToolbarMgr::GetInstance()->GetToolbarList();
    // No menu opens for an index out of range, an entry without menu_flag 1 or without menus, or
    // while a menu window still exists.
    if (entry >= items.size() || items[entry].menu_flag != 1 || items[entry].menus.empty() ||
        MenuWindow() != nullptr)
        return 0;
    OpenHoverMenu(control, entry);
    return 0;
}

void CToolbarWnd::OpenHoverMenu(CControlUI* button, size_t entry) {
    // The entry index was already range-checked by OnMouseMove.
    const ToolbarItemInfo& item = CToolbarMgr::GetInstance()->GetToolbarList()[entry];
    SkinUI::CPaintManagerUI* manager = m_pMainWnd->GetPaintManager();
    SkinUI::CDpiScaler* dpi = manager->GetDpiScaler();
    m_pHoverBtn = button;
    // Replaces any earlier menu object, whose shared pointer is released.
    m_pMenuWnd = std::make_shared<SkinUI::CMenuWnd>();

    RECT rect = button->GetClientPos();
    // The anchor sits the scaled kMenuOffset left of the button's left edge, level with its top,
    // and is then turned into screen coordinates.
    POINT anchor = {rect.left - dpi->Scale(kMenuOffset), rect.top};
    ::ClientToScreen(m_pMainWnd->GetHWND(), &anchor);
    m_pMenuWnd->Init(nullptr, L"XML_MENU_TOOLBAR", anchor.x, anchor.y, manager, nullptr,
                     SkinUI::kMenuAlignLeft | SkinUI::kMenuAlignTop);
    SkinUI::CMenuUI* root = m_pMenuWnd->GetMenuRoot();
    // Without a menu root, the hovered button stays set but no rows are added and no show event is
    // posted.
    if (root == nullptr)
        return;

    // Text widths are measured with font 16 of the menu's paint DC, restoring the previous font
    // each time, to decide on tooltips.
    HDC dc = m_pMenuWnd->GetManager().GetPaintDC();
    HFONT font = m_pMenuWnd->GetManager().GetFont(16);
    for (size_t i = 0; i < item.menus.size(); ++i) {
        const ToolbarMenuItem& menu = item.menus[i];
        // Image items become a picture-and-caption row; every other kind becomes a link row.
        if (menu.kind == ToolbarMenuItem::kKindImage) {
            AddImageRow(menu, root);
            continue;
        }
        std::wstring text = Utf8ToWide(menu.text);
        SIZE size = {0, 0};
        HGDIOBJ old = ::SelectObject(dc, font);
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        ::SelectObject(dc, old);
        // The position i counts all menu items, image rows included.
        AddLinkRow(menu, root, size.cx, static_cast<int>(i));
    }

    m_pMenuWnd->PlaceMenu();
    int height = m_pMenuWnd->GetManager().GetInitSize().cy;
    RECT window = {};
    ::GetWindowRect(m_pMainWnd->GetHWND(), &window);
    // When the menu's bottom-left point falls outside the main window's screen rectangle, the menu
    // is moved to the same x at the scaled margin above the window's bottom and placed again.
    POINT bottom = {anchor.x, anchor.y + height};
    if (!::PtInRect(&window, bottom)) {
        int y = window.bottom - dpi->Scale(kMenuBottomMargin);
        m_pMenuWnd->MoveToPoint(anchor.x, y);
        m_pMenuWnd->PlaceMenu();
    }

    Json::Value extensions(Json::objectValue);
    // The show event reports the holder entry; tool_name here is the raw tips key, not the
    // resolved tooltip used by click events.
    extensions["id"] = item.toolbar_id;
    extensions["rank"] = static_cast<int>(entry) + 1;
    extensions["tool_name"] = item.tips;
    extensions["jump_address"] = item.href;
    extensions["cost"] = static_cast<Json::Int64>(Cost());
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_resourceNew.toolbar_menu.show",
                                               L"launcher_resourceNew", WriteJsonCompact(extensions));
}

// A disabled, unclickable row 176 high holds a 128x128 picture at 12,12 and a 30-high caption at y
// 145.
void CToolbarWnd::AddImageRow(const ToolbarMenuItem& item, SkinUI::CMenuUI* root) {
    SkinUI::CMenuElementUI* row = new SkinUI::CMenuElementUI();
    root->Add(row);
    row->SetFixedHeight(176);
    row->SetFixedWidth(kMenuWidth);
    row->SetEnabled(false);
    row->SetAttribute(L"style", L"Menu_ToolBar_Menu_QR");

    SkinUI::CLabelUI* picture = new SkinUI::CLabelUI();
    row->Add(picture);
    picture->SetFloat(true);
    picture->SetFixedXY(SIZE{12, 12});
    picture->SetFixedWidth(128);
    picture->SetFixedHeight(128);
    picture->SetAttribute(L"bordersize", L"1");
    picture->SetAttribute(L"style", L"Menu_ToolBar_Menu_Icon");
    // The image is drawn inside 10..118 of the 128-pixel label.
    picture->SetAttribute(
        L"bkimage",
        FormatWide(L"file='%s' dest='10,10,118,118'", Utf8ToWide(item.local_path).c_str()).c_str());

    SkinUI::CLabelUI* caption = new SkinUI::CLabelUI();
    row->Add(caption);
    caption->SetFloat(true);
    caption->SetText(Utf8ToWide(item.text).c_str());
    caption->SetAttribute(L"style", L"Menu_ToolBar_Menu_Label");
    caption->SetAttribute(L"align", L"center");
    caption->SetFixedXY(SIZE{0, 145});
    caption->SetFixedWidth(kMenuWidth);
    caption->SetFixedHeight(30);
    caption->SetAttribute(L"font", L"14");
}

// Builds a 40-high row holding a vertically centred link button named tool_bar_menu.
void CToolbarWnd::AddLinkRow(const ToolbarMenuItem& item, SkinUI::CMenuUI* root, int textWidth,
                             int position) {
    SkinUI::CMenuElementUI* row = new SkinUI::CMenuElementUI();
    root->Add(row);
    row->SetFixedWidth(kMenuWidth);
    row->SetFixedHeight(40);
    SkinUI::CVerticalLayoutUI* layout = new SkinUI::CVerticalLayoutUI();
    row->Add(layout);
    layout->SetAttribute(L"childvalign", L"vcenter");
    SkinUI::CButtonUI* link = new SkinUI::CButtonUI();
    layout->Add(link);
    link->SetName(L"tool_bar_menu");
    std::wstring text = Utf8ToWide(item.text);
    link->SetText(text.c_str());
    link->SetAttribute(L"endellipsis", L"true");
    link->SetAttribute(L"align", L"left");
    link->SetAttribute(L"textpadding", L"13,0,26,0");
    link->SetAttribute(L"style", L"Menu_ToolBar_Menu_Link");
    link->SetAttribute(L"font", L"14");
    link->SetAttribute(L"cursor", L"hand");
    // End ellipsis may cut long text, so a tooltip shows the full text.
    if (textWidth > kMenuWidth)
        link->SetToolTip(text.c_str());
    // The position becomes the index Notify reports as rank.
    link->SetUserData(Utf8ToWide(ClickInfoToJson(position, 0, item.url, item.menu_id)).c_str());
    link->SetFixedHeight(40);
    link->SetFixedWidth(kMenuWidth);
}
