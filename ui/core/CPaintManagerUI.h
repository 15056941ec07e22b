#pragma once

#include <windows.h>
#include <commctrl.h>

#include "CIDropTarget.h"
#include "CZipReader.h"
#include "CPointerArray.h"
#include "CStringPtrTable.h"
#include "CWideString.h"
#include "TImageStyle.h"
#include "TUIEvent.h"

namespace Gdiplus {
struct GdiplusStartupInput;
}

namespace SkinUI {

class CControlUI;
class CCustomToolTipWnd;
class CDpiScaler;
class CShadowUI;
class IMessageFilterUI;
class INotifyUI;
class ITranslateAccelerator;
struct TImageEntry;
struct tagTNotifyUI;

// A window's font: the handle and what it was made from.
struct TFontEntry {
    HFONT font = nullptr;
    CWideString faceName;
    // The layout's size, before DPI scaling.
    int size = 0;
    bool bold = false;
    bool underline = false;
    bool italic = false;
    // A zero height means not measured yet.
    TEXTMETRICW metrics{};
};

// One control timer mapped onto a native window timer.
struct TTimerEntry {
    CControlUI* sender = nullptr;
    UINT id = 0;
    HWND window = nullptr;
    UINT nativeId = 0;
    // The native timer is killed but the record kept.
    bool stopped = false;
};

// The resources of one window, or of the whole process.
struct TResourceTables {
    static constexpr int kBuckets = 83;

    DWORD disabledColor = 0;
    DWORD fontColor = 0;
    DWORD linkFontColor = 0;
    DWORD linkHoverFontColor = 0;
    DWORD selectedBkColor = 0;
    TFontEntry defaultFont;
    CStringPtrTable fonts{kBuckets};
    CStringPtrTable images{kBuckets};
    CStringPtrTable defaultAttributeLists{kBuckets};
    CStringPtrTable styles{kBuckets};
    // Parsed image styles; only the windows' tables use it.
    CStringPtrTable imageStyles{kBuckets};
    CStringPtrTable attributeLists{kBuckets};
};

// Every framework window owns one: it holds the window's control tree, its
// resources and its settings, and the settings all windows share.
class CPaintManagerUI : public CIDropTarget {
public:
    CPaintManagerUI();
    ~CPaintManagerUI() override;
    bool OnDrop(FORMATETC* format, STGMEDIUM* medium, DWORD* effect) override;

    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void Init(HWND window, const wchar_t* name = nullptr);
    HWND GetPaintWindow() const { return paintWindow_; }
    HDC GetPaintDC() const { return paintDC_; }
    CDpiScaler* GetDpiScaler();

    // Window settings.
    SIZE GetInitSize() const { return initSize_; }
    void SetInitSize(int cx, int cy);
    RECT GetSizeBox() const { return sizeBox_; }
    void SetSizeBox(const RECT& rect) { sizeBox_ = rect; }
    RECT GetCaptionRect() const { return caption_; }
    void SetCaptionRect(const RECT& rect) { caption_ = rect; }
    SIZE GetRoundCorner() const { return roundCorner_; }
    void SetRoundCorner(int cx, int cy) { roundCorner_ = {cx, cy}; }
    SIZE GetMinInfo() const { return minInfo_; }
    void SetMinInfo(int cx, int cy) { minInfo_ = {cx, cy}; }
    SIZE GetMaxInfo() const { return maxInfo_; }
    void SetMaxInfo(int cx, int cy) { maxInfo_ = {cx, cy}; }
    void SetShowUpdateRect(bool show) { showUpdateRect_ = show; }
    bool IsNoActivate() const { return noActivate_; }
    void SetNoActivate(bool noActivate) { noActivate_ = noActivate; }
    void SetHoverTime(int milliseconds) { hoverTime_ = milliseconds; }
    void SetOpacity(BYTE opacity);
    bool IsLayered() const { return layered_; }
    void SetLayered(bool layered);
    void SetLayeredOpacity(BYTE opacity);
    void SetLayeredImage(const wchar_t* imageText);
    bool IsUseGdiplusText() const { return gdiplusText_; }
    void SetUseGdiplusText(bool use) { gdiplusText_ = use; }
    int GetGdiplusTextRenderingHint() const { return gdiplusTextRenderingHint_; }
    void SetGdiplusTextRenderingHint(int hint) { gdiplusTextRenderingHint_ = hint; }
    void SetForceSharedResources(bool force) { forceShared_ = force; }
    POINT GetMousePos() const { return lastMousePos_; }
    CControlUI* GetRoot() const { return root_; }
    CShadowUI* GetShadow() { return shadow_; }

    // Message handling: true when the message is handled and result is the
    // answer.
    bool MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void AddMessageFilter(IMessageFilterUI* filter);
    void RemoveMessageFilter(IMessageFilterUI* filter);
    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const { return mouseCaptured_; }
    static WORD MapKeyState();

    // Painting requests.
    void Invalidate(RECT& rect);
    void InvalidateAll();
    void NeedUpdate() { updateNeeded_ = true; }
    bool AddPostPaint(CControlUI* control);
    bool RemovePostPaint(CControlUI* control);
    RECT GetChildWindowRect(HWND child) const;

    // The control tree.
    bool AttachRoot(CControlUI* control);
    bool InitControls(CControlUI* control, CControlUI* parent = nullptr);
    // Every reference to a control about to be freed is dropped.
    void ForgetControl(CControlUI* control);
    // ForgetControl for every control of a subtree that leaves this window
    // but lives on (rows a pop-up showed for another window).
    void ForgetSubtree(CControlUI* subtree);
    // Takes a control out of the window: it gets no more input and sends
    // nothing, and is freed on the next pass of the message loop.
    void AddDelayedCleanup(CControlUI* control);
    bool IsWaitingForCleanup(const CControlUI* control) const;
    CControlUI* FindControl(const wchar_t* name) const;
    CControlUI* FindControlAt(POINT point) const;
    CControlUI* FindSubControlByName(CControlUI* parent, const wchar_t* name) const;
    bool AddOptionGroup(const wchar_t* groupName, CControlUI* control);
    void RemoveOptionGroup(const wchar_t* groupName, CControlUI* control);
    CPointerArray* GetOptionGroup(const wchar_t* groupName);
    bool RemoveNativeWindow(HWND window);

    // Notifications.
    void SendNotify(tagTNotifyUI& msg, bool async = false);
    void SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool async = false);
    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    void SetUseVirtualWindows(bool use) { useVirtualWindows_ = use; }

    // Control timers on native window timers.
    bool SetTimer(CControlUI* control, UINT id, UINT elapse);
    bool KillTimer(CControlUI* control, UINT id);

    // Keyboard focus.
    CControlUI* GetFocus() const { return focus_; }
    void SetFocus(CControlUI* control);
    void SetFocusNeeded(CControlUI* control);
    bool SetNextTabControl(bool forward = true);

    // Pre-translation and the loops.
    bool AddPreMessageFilter(IMessageFilterUI* filter);
    bool RemovePreMessageFilter(IMessageFilterUI* filter);
    bool AddTranslateAccelerator(ITranslateAccelerator* accelerator);
    bool RemoveTranslateAccelerator(ITranslateAccelerator* accelerator);
    bool PreMessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool TranslateAccelerator(MSG* msg);
    static void MessageLoop();
    static bool TranslateMessage(const MSG* msg);
    static void Shutdown();

    // FindControl callbacks.
    static CControlUI* FindControlFromNameHash(CControlUI* control, void* data);
    static CControlUI* FindControlFromPoint(CControlUI* control, void* data);
    static CControlUI* FindControlFromTab(CControlUI* control, void* data);
    static CControlUI* FindControlFromShortcut(CControlUI* control, void* data);
    static CControlUI* FindControlFromName(CControlUI* control, void* data);
    static CControlUI* FindControlsFromUpdate(CControlUI* control, void* data);

    // Fonts.
    HFONT AddFont(int id, const wchar_t* faceName, int size, bool bold, bool underline, bool italic,
                  bool shared = false);
    void AddFontFile(const wchar_t* fileName);
    void SetDefaultFont(const wchar_t* faceName, int size, bool bold, bool underline, bool italic,
                        bool shared = false);
    HFONT GetFont(int id);
    TFontEntry* GetFontInfo(int id);
    HFONT FindFont(const wchar_t* faceName, int size, bool bold, bool underline, bool italic);
    TFontEntry* GetFontInfoByHandle(HFONT font);
    TFontEntry* GetDefaultFontInfo();
    // The fonts tagged text switches to: a window font of that look, or one
    // made for the purpose and kept until the manager goes, so a font on a
    // text's font stack is never deleted while that text draws.
    TFontEntry* GetTaggedTextFont(const wchar_t* faceName, int size, bool bold, bool underline, bool italic);

    // Images and image styles.
    TImageEntry* AddImage(const wchar_t* name, const wchar_t* resourceType = nullptr, DWORD mask = 0,
                          bool useHsl = false, bool useGdiplus = false, bool shared = false,
                          HINSTANCE module = nullptr);
    TImageEntry* GetImageEx(const wchar_t* name, const wchar_t* resourceType = nullptr, DWORD mask = 0,
                            bool useHsl = false, bool useGdiplus = false, HINSTANCE module = nullptr);
    // Frees this window's decoded copies of an image no control draws any
    // more (a background that was replaced); a later draw loads it again.
    void RemoveImage(const wchar_t* name);
    TImageStyle* GetDrawInfo(const wchar_t* imageText, const wchar_t* modifierText);

    // Styles and attribute lists.
    void AddStyle(const wchar_t* name, const wchar_t* attributeList, bool shared = false);
    const wchar_t* GetStyle(const wchar_t* name) const;
    void AddDefaultAttributeList(const wchar_t* className, const wchar_t* attributeList, bool shared = false);
    const wchar_t* GetDefaultAttributeList(const wchar_t* className) const;
    void AddAttributeList(const wchar_t* name, const wchar_t* attributeList, bool shared = false);
    const wchar_t* GetAttributeList(const wchar_t* name) const;

    // Default colours: a shared change reaches every window still on the old
    // shared value.
    DWORD GetDefaultDisabledColor() const { return resources_.disabledColor; }
    void SetDefaultDisabledColor(DWORD color, bool shared = false);
    DWORD GetDefaultFontColor() const { return resources_.fontColor; }
    void SetDefaultFontColor(DWORD color, bool shared = false);
    DWORD GetDefaultLinkFontColor() const { return resources_.linkFontColor; }
    void SetDefaultLinkFontColor(DWORD color, bool shared = false);
    DWORD GetDefaultLinkHoverFontColor() const { return resources_.linkHoverFontColor; }
    void SetDefaultLinkHoverFontColor(DWORD color, bool shared = false);
    DWORD GetDefaultSelectedBkColor() const { return resources_.selectedBkColor; }
    void SetDefaultSelectedBkColor(DWORD color, bool shared = false);

    void RemoveAllFonts(bool shared = false);
    void RemoveAllImages(bool shared = false);
    void RemoveAllStyles(bool shared = false);
    void RemoveAllDefaultAttributeLists(bool shared = false);
    void RemoveAllAttributeLists(bool shared = false);
    void RemoveAllImageStyles();
    void RemoveAllOptionGroups();
    void RemoveAllTimers();

    // Process-wide settings.
    static void SetInstance(HINSTANCE instance);
    static HINSTANCE GetInstance();
    static HINSTANCE GetResourceDll();
    static CWideString GetInstancePath();
    static void SetResourcePath(const wchar_t* path);
    static const wchar_t* GetResourcePath();
    static void SetResourceType(int type);
    static int GetResourceType();
    // Opens the skin zip held in memory; the buffer is not copied and must
    // outlive the process's use of it. Only the first call counts.
    static void SetResourceZip(const void* buffer, unsigned int size, const wchar_t* password = nullptr);
    static const wchar_t* GetResourceZip();
    static HZIP GetResourceZipHandle();
    static const wchar_t* GetResourceZipPassword();
    static bool IsCachedResourceZip();
    static bool GetHSL(short* hue, short* saturation, short* lightness);
    static CPointerArray* GetPlugins();

private:
    class TWatch;

    // Sends the event; false when the handler freed the control or the
    // manager (see TWatch).
    bool SendEvent(CControlUI* control, TUIEvent& event);
    TUIEvent MakeEvent(int type, CControlUI* sender) const;
    void OnMouseMove(WPARAM wParam, LPARAM lParam);
    bool OnMouseHover(WPARAM wParam, LPARAM lParam);
    void OnMouseLeave();
    // Closes the tooltip window and the custom tooltip subclassing it.
    void DropCustomToolTip();
    // Message dispatch: one step per message or group of messages.
    // True when a filter took the message; handled is its answer.
    bool RunMessageFilters(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, bool& handled);
    void RememberFilteredMouse(UINT message, LPARAM lParam);
    bool HandleLayeredFrame(UINT message, WPARAM wParam, LRESULT& result);
    void OnSize();
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnKey(UINT message, WPARAM wParam, LPARAM lParam);
    void OnWindowSetFocus(WPARAM wParam, LPARAM lParam);
    bool ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Mouse buttons, the wheel and the context menu, one step each.
    bool OnButton(UINT message, WPARAM wParam, LPARAM lParam);
    void OnContextMenu(WPARAM wParam, LPARAM lParam);
    void OnMouseWheel(WPARAM wParam, LPARAM lParam);
    TUIEvent ButtonEvent(WPARAM wParam, LPARAM lParam);
    CControlUI* OwnControlAt(POINT point) const;
    // Gives the window the keyboard focus unless it never activates; false
    // when that freed the manager.
    bool FocusWindowForButton();
    void OnLeftButtonDown(TUIEvent event);
    void OnDoubleClick(TUIEvent event);
    void OnLeftButtonUp(TUIEvent event);
    void OnOtherButtonDown(int type, TUIEvent event);
    void OnOtherButtonUp(int type, TUIEvent event);
    bool OnSetCursor(WPARAM wParam, LPARAM lParam);
    void OnClose();
    // SetFocus, optionally without moving the keyboard focus to the window.
    void ChangeFocus(CControlUI* control, bool takeKeyboardFocus);
    void OnAsyncNotify();
    void OnTimer(WPARAM wParam, LPARAM lParam);
    void DoDragDrop();
    void DeliverNotify(tagTNotifyUI& msg);
    bool NativeTimerIdInUse(UINT nativeId) const;
    // The paint, in its steps: lay out what is due, paint the tree into the
    // offscreen image, show it.
    void OnPaint();
    void PaintWithoutRoot();
    // False when painting must stop (the manager or its root went, or a
    // layered window asked for a fresh paint).
    bool LayOutBeforePaint(const RECT& client, bool& sizeDue);
    void LayOutDirtyControls(const RECT& client);
    void WidenToLayeredArea(RECT& update, const RECT& client);
    void MakeOffscreen(const RECT& client);
    // False when a control's paint freed the manager.
    bool PaintOffscreen(const RECT& update, const RECT& client);
    void PresentOffscreen(const RECT& update, const RECT& client);
    void OutlineUpdate(const RECT& update);
    void OnPrintClient(HDC dc, LPARAM flags);
    void ComposeLayered(const RECT& update, const RECT& client);
    void DeleteOffscreen();
    void RevokeDropTarget();

    TResourceTables& TablesFor(bool shared);
    HFONT CreateFontFromLayout(const wchar_t* faceName, int size, bool bold, bool underline, bool italic,
                               LOGFONTW& logFont);
    void MeasureFont(TFontEntry* entry);
    TFontEntry* Measured(TFontEntry* entry);
    TFontEntry* FindFontEntry(int id);
    void SetDefaultColor(DWORD TResourceTables::*field, DWORD color, bool shared);
    void InvalidateLayered();

    CWideString name_;
    HWND paintWindow_ = nullptr;
    HDC paintDC_ = nullptr;
    HDC offscreenDC_ = nullptr;
    HDC backgroundDC_ = nullptr;
    HBITMAP offscreenBitmap_ = nullptr;
    void* offscreenPixels_ = nullptr;
    HBITMAP backgroundBitmap_ = nullptr;
    void* backgroundPixels_ = nullptr;
    HWND toolTipWindow_ = nullptr;
    TOOLINFOW toolTip_{};
    int hoverTime_ = 400;
    bool noActivate_ = false;
    bool showUpdateRect_ = false;
    CCustomToolTipWnd* customToolTip_ = nullptr;
    CControlUI* root_ = nullptr;
    CControlUI* focus_ = nullptr;
    CControlUI* hover_ = nullptr;
    CControlUI* click_ = nullptr;
    CControlUI* keyControl_ = nullptr;
    POINT lastMousePos_ = {-1, -1};
    SIZE minInfo_{};
    SIZE maxInfo_{};
    SIZE initSize_{};
    RECT sizeBox_{};
    SIZE roundCorner_{};
    RECT caption_{};
    UINT lastTimerId_ = 4096;
    bool firstLayout_ = true;
    bool updateNeeded_ = false;
    bool focusNeeded_ = false;
    BYTE opacity_ = 255;
    bool layered_ = false;
    bool layeredChanged_ = false;
    RECT layeredUpdateArea_{};
    // The size last handed to the system for a layered window.
    SIZE layeredPresentedSize_{};
    TImageStyle layeredImage_;
    bool mouseTracking_ = false;
    bool mouseCaptured_ = false;
    bool useVirtualWindows_ = false;
    bool asyncPosted_ = false;
    CPointerArray notifiers_;
    CPointerArray timers_;
    CPointerArray accelerators_;
    CPointerArray preMessageFilters_;
    CPointerArray messageFilters_;
    CPointerArray postPaintControls_;
    CPointerArray nativeWindows_;
    CPointerArray nativeWindowControls_;
    CPointerArray delayedCleanup_;
    CPointerArray queuedNotifications_;
    CPointerArray foundControls_;
    CPointerArray memoryFonts_;
    CPointerArray taggedTextFonts_;
    CShadowUI* shadow_ = nullptr;
    CStringPtrTable names_{TResourceTables::kBuckets};
    CStringPtrTable optionGroups_{TResourceTables::kBuckets};
    bool forceShared_ = false;
    TResourceTables resources_;
    CDpiScaler* dpiScaler_ = nullptr;
    bool gdiplusText_ = false;
    int gdiplusTextRenderingHint_ = 0;
    ULONG_PTR gdiplusToken_ = 0;
    Gdiplus::GdiplusStartupInput* gdiplusStartupInput_ = nullptr;
    bool dragMode_ = false;
    HBITMAP dragImage_ = nullptr;
    bool dropTargetRegistered_ = false;
    // Innermost watch of a running dispatch; see TWatch.
    TWatch* watches_ = nullptr;

    static HINSTANCE instance_;
    static HINSTANCE resourceModule_;
    static CWideString resourcePath_;
    static CWideString resourceZip_;
    static CWideString resourceZipPassword_;
    static HZIP resourceZipHandle_;
    static bool cachedResourceZip_;
};

} // namespace SkinUI
