/*
 * Holds a window's painting resources and the bookkeeping for its control tree. Fonts, images,
 * styles and attribute lists live in the manager's own tables or in process-wide shared ones, and
 * lookups try the manager's tables first. Init binds the manager to a window, that window's DC and
 * an OLE drop target. AttachRoot installs a control tree and indexes its named controls.
 * AddDelayedCleanup and ForgetControl keep input, timers, names and queued notifications from
 * pointing at controls that left the tree. Static members hold the instance, resource module, skin
 * path and zip for every manager, and Shutdown frees the shared tables.
 */
#include "CPaintManagerUI.h"

#include "CControlFactory.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include <olectl.h>
#include <shlobj.h>
#include <windowsx.h>

#include "CControlUI.h"
#include "CCustomToolTipWnd.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CLogger.h"
#include "CNotifyPump.h"
#include "CClipGuard.h"
#include "CIDataObject.h"
#include "CIDropSource.h"
#include "CShadowUI.h"
#include "CSkinFileData.h"
#include "CSystemEntryPoints.h"
#include "CZipReader.h"
#include "DropData.h"
#include "GdiplusHeaders.h"
#include "TextUtils.h"
#include "PaintManagerShared.h"

namespace SkinUI {

namespace {

// Skin font files may be large CJK fonts; still, nothing unbounded is read.
constexpr DWORD kMaxFontFileBytes = 64 * 1024 * 1024;

// The zip name that marks a skin zip held in memory.
constexpr const wchar_t* kMemoryZipName = L"membuffer";

// Process-wide state, shared by every manager of the UI thread.
int g_resourceType = 1;
// The HSL adjustment GetHSL reports; g_useHsl starts off.
short g_hue = 180;
short g_saturation = 100;
short g_lightness = 100;
bool g_useHsl = false;
// The shared tables, used when a resource is added with shared set or while forceShared_ is on.
TResourceTables g_shared;
// Creators that MakeControl of the layout builder tries for tags the factory does not know.
CPointerArray g_plugins;

// Font ids are stored under their decimal text, so id 3 is key "3".
CWideString FontKey(int id) {
    CWideString key;
    key.FormatFixed(L"%d", id);
    return key;
}

// Frees every value of a table with free, then empties it. Lookups do not
// reorder the chains here, so the walk by index stays valid.
template <typename T, typename Free> void FreeAll(CStringPtrTable& table, Free free) {
    // Each value is freed before RemoveAll, which only drops the keys.
    for (int i = 0; i < table.GetCount(); ++i) {
        const wchar_t* key = table.GetKeyAt(i);
        if (key != nullptr)
            free(static_cast<T*>(table.Find(key, false)));
    }
    table.RemoveAll();
}

// Deletes the GDI font as well as the entry; null is ignored.
void FreeFontEntry(TFontEntry* entry) {
    if (entry == nullptr)
        return;
    if (entry->font != nullptr)
        DeleteObject(entry->font);
    delete entry;
}

void FreeText(CWideString* text) {
    delete text;
}

void FreeImageEntry(TImageEntry* entry) {
    CDrawEngine::FreeImage(entry, true);
}

// Replaces the value of key, freeing the older one: the last definition wins.
void ReplaceText(CStringPtrTable& table, const wchar_t* key, const wchar_t* text) {
    CWideString* value = new CWideString(text);
    CWideString* old = static_cast<CWideString*>(table.Set(key, value));
    if (old != value)
        delete old;
}

// Null when the key is absent. The text stays valid until that entry is replaced or removed.
const wchar_t* TextIn(const CStringPtrTable& table, const wchar_t* key) {
    const CWideString* value = static_cast<const CWideString*>(const_cast<CStringPtrTable&>(table).Find(key));
    return value != nullptr ? value->GetData() : nullptr;
}

// Empty text has no digit and gives false.
bool StartsWithDigit(const wchar_t* text) {
    return text[0] >= L'0' && text[0] <= L'9';
}

// btn@150.png falls back to btn.png: the text from the last at sign up to the
// last dot is cut out. Empty when the name has no such part.
CWideString UnscaledName(const CWideString& name) {
    // "icon.v2@150" has its at sign after the last dot and gives empty text; "a@b" has no dot and
    // gives empty text too.
    int at = name.ReverseFind(L'@');
    int dot = name.ReverseFind(L'.');
    if (at < 0 || dot < 0 || at > dot)
        return CWideString();
    return name.Left(at) + name.Mid(dot).GetData();
}

// Bitmap of a packed DIB whose parts all lie inside its memory.
HBITMAP BitmapFromDroppedDib(HGLOBAL memory) {
    // The header and the bits are both read from inside the locked block, and the block is
    // unlocked before returning on each path after a successful lock.
    const BYTE* data = static_cast<const BYTE*>(GlobalLock(memory));
    if (data == nullptr)
        return nullptr;
    HBITMAP bitmap = nullptr;
    SIZE_T bitsOffset = 0;
    if (FindDibBits(data, GlobalSize(memory), &bitsOffset)) {
        HDC screen = GetDC(nullptr);
        bitmap = CreateDIBitmap(screen, reinterpret_cast<const BITMAPINFOHEADER*>(data), CBM_INIT,
                                data + bitsOffset, reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
    }
    GlobalUnlock(memory);
    return bitmap;
}

// The first dropped file, when its name fits the path buffer uncut.
std::wstring DroppedFile(HGLOBAL memory) {
    const void* data = GlobalLock(memory);
    if (data == nullptr)
        return std::wstring();
    // Names that would not fit in MAX_PATH - 1 characters give empty text.
    std::wstring path = FirstDroppedFile(data, GlobalSize(memory), MAX_PATH - 1);
    GlobalUnlock(memory);
    return path;
}

// The bitmap's size comes from the right and bottom of the metafile's bounds. A non-positive size,
// or one past the draw engine's side or pixel limits, gives null.
HBITMAP BitmapFromMetafile(HWND window, HENHMETAFILE metafile) {
    ENHMETAHEADER header{};
    if (GetEnhMetaFileHeader(metafile, sizeof(header), &header) == 0)
        return nullptr;
    long long width = header.rclBounds.right;
    long long height = header.rclBounds.bottom;
    if (width <= 0 || height <= 0 || width > CDrawEngine::kMaxImageSide ||
        height > CDrawEngine::kMaxImageSide || width * height > CDrawEngine::kMaxImagePixels)
        return nullptr;
    HDC windowDC = GetDC(window);
    int horizontalMm = GetDeviceCaps(windowDC, HORZSIZE);
    int verticalMm = GetDeviceCaps(windowDC, VERTSIZE);
    RECT frame = {header.rclFrame.left, header.rclFrame.top, header.rclFrame.right, header.rclFrame.bottom};
    // The frame becomes pixels: a right of 21000 on a screen of 1920 pixels across 480 mm gives
    // 21000 * 1920 / 48000 = 840. A device that reports no size in millimetres leaves the frame as
    // it is.
    if (horizontalMm > 0 && verticalMm > 0) {
        // The frame is in hundredths of a millimetre.
        int pixelsX = GetDeviceCaps(windowDC, HORZRES);
        int pixelsY = GetDeviceCaps(windowDC, VERTRES);
        frame.left = static_cast<LONG>(frame.left * 1LL * pixelsX / (horizontalMm * 100LL));
        frame.right = static_cast<LONG>(frame.right * 1LL * pixelsX / (horizontalMm * 100LL));
        frame.top = static_cast<LONG>(frame.top * 1LL * pixelsY / (verticalMm * 100LL));
        frame.bottom = static_cast<LONG>(frame.bottom * 1LL * pixelsY / (verticalMm * 100LL));
    }
    HBITMAP bitmap = CreateCompatibleBitmap(windowDC, static_cast<int>(width), static_cast<int>(height));
    if (bitmap != nullptr) {
        HDC memoryDC = CreateCompatibleDC(windowDC);
        HGDIOBJ old = SelectObject(memoryDC, bitmap);
        // The metafile is played stretched to the converted frame inside the new bitmap.
        PlayEnhMetaFile(memoryDC, metafile, &frame);
        SelectObject(memoryDC, old);
        DeleteDC(memoryDC);
    }
    ReleaseDC(window, windowDC);
    return bitmap;
}

} // namespace

// Managers bound to a window by Init; each one takes itself off this list in its destructor.
CPointerArray g_managers;
// One pen for the process, created by the first manager.
HPEN g_updateRectPen = nullptr;

// Construction and binding.

// The manager is a member of its window: OLE's references never free it.
CPaintManagerUI::CPaintManagerUI() : CIDropTarget(nullptr, TOwnership::kHolder) {
    // The first manager, or the first after Shutdown clears the face name, builds the shared
    // defaults: colours as ARGB, and a default font taken from the stock GUI font with the default
    // charset.
    if (g_shared.defaultFont.faceName.IsEmpty()) {
        g_shared.disabledColor = 0xFFA7A6AA;
        g_shared.fontColor = 0xFF000000;
        g_shared.linkFontColor = 0xFF0000FF;
        g_shared.linkHoverFontColor = 0xFFD3215F;
        g_shared.selectedBkColor = 0xFFBAE4FF;
        LOGFONTW logFont{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(logFont), &logFont);
        logFont.lfCharSet = DEFAULT_CHARSET;
        g_shared.defaultFont.font = CreateFontIndirectW(&logFont);
        g_shared.defaultFont.faceName = logFont.lfFaceName;
        // A stock height of -12 is kept as size 12.
        g_shared.defaultFont.size = -logFont.lfHeight;
        g_shared.defaultFont.bold = logFont.lfWeight >= FW_BOLD;
        g_shared.defaultFont.underline = logFont.lfUnderline != FALSE;
        g_shared.defaultFont.italic = logFont.lfItalic != FALSE;
        g_shared.defaultFont.metrics = {};
    }
    // Each manager starts with its own copy of the shared colours; SetDefaultColor keeps copies
    // that were never changed in step.
    resources_.disabledColor = g_shared.disabledColor;
    resources_.fontColor = g_shared.fontColor;
    resources_.linkFontColor = g_shared.linkFontColor;
    resources_.linkHoverFontColor = g_shared.linkHoverFontColor;
    resources_.selectedBkColor = g_shared.selectedBkColor;

    // One-time setup for the process, keyed on the pen having been created.
    if (g_updateRectPen == nullptr) {
        g_updateRectPen = CreatePen(PS_SOLID, 1, RGB(220, 0, 0));
        InitCommonControls();
        // Kept for the life of the process: the render engine blends with it.
        LoadLibraryExW(L"msimg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        CShadowUI::RegisterShadowClass(GetInstance());
    }
    shadow_ = new CShadowUI;

    // GDI+ is started once per manager and shut down in its destructor.
    gdiplusStartupInput_ = new Gdiplus::GdiplusStartupInput(nullptr, FALSE, FALSE);
    Gdiplus::GdiplusStartup(&gdiplusToken_, gdiplusStartupInput_, nullptr);
}

CPaintManagerUI::~CPaintManagerUI() {
    // A handler of a running dispatch freed the window: tell every caller on
    // the stack not to touch this object again.
    for (TWatch* watch = watches_; watch != nullptr; watch = watch->previous)
        watch->managerGone = true;
    watches_ = nullptr;
    // Controls waiting for delayed cleanup are freed before the root.
    for (int i = 0; i < delayedCleanup_.GetSize(); ++i)
        delete static_cast<CControlUI*>(delayedCleanup_[i]);
    delayedCleanup_.Clear();
    for (int i = 0; i < queuedNotifications_.GetSize(); ++i)
        delete static_cast<tagTNotifyUI*>(queuedNotifications_[i]);
    queuedNotifications_.Clear();
    names_.RemoveAll();
    delete root_;
    root_ = nullptr;

    if (resources_.defaultFont.font != nullptr)
        DeleteObject(resources_.defaultFont.font);
    resources_.defaultFont.font = nullptr;
    // Only this manager's tables are emptied; the shared ones stay until Shutdown.
    RemoveAllFonts(false);
    RemoveAllImages(false);
    RemoveAllStyles(false);
    RemoveAllDefaultAttributeLists(false);
    RemoveAllAttributeLists(false);
    RemoveAllOptionGroups();
    RemoveAllTimers();
    RemoveAllImageStyles();

    if (toolTipWindow_ != nullptr)
        DestroyWindow(toolTipWindow_);
    delete customToolTip_;
    for (int i = 0; i < memoryFonts_.GetSize(); ++i) {
        if (memoryFonts_[i] != nullptr)
            RemoveFontMemResourceEx(static_cast<HANDLE>(memoryFonts_[i]));
    }

    DeleteOffscreen();
    if (paintDC_ != nullptr)
        ReleaseDC(paintWindow_, paintDC_);
    // OLE holds the window's drop target until it is revoked: a manager gone
    // before its window must not stay reachable through a drag.
    RevokeDropTarget();

    // Unlisting is needed because the list holds raw pointers.
    int index = g_managers.Find(this);
    if (index >= 0)
        g_managers.Remove(index);
    if (dragImage_ != nullptr)
        DeleteObject(dragImage_);

    for (int i = 0; i < taggedTextFonts_.GetSize(); ++i)
        FreeFontEntry(static_cast<TFontEntry*>(taggedTextFonts_[i]));
    taggedTextFonts_.Clear();

    Gdiplus::GdiplusShutdown(gdiplusToken_);
    delete gdiplusStartupInput_;
    delete dpiScaler_;
    delete shadow_;
}

// Empties the manager's own tables, so a skin loaded afterwards starts clean. The shared tables
// and cached image styles are untouched.
void CPaintManagerUI::Init(HWND window, const wchar_t* name) {
    names_.Resize(TResourceTables::kBuckets);
    RemoveAllFonts(false);
    RemoveAllImages(false);
    RemoveAllStyles(false);
    RemoveAllDefaultAttributeLists(false);
    RemoveAllAttributeLists(false);
    RemoveAllOptionGroups();
    RemoveAllTimers();

    name_ = name;
    if (window != paintWindow_) {
        // A manager moved to another window gives the old window's DC and
        // drop target back and stays listed once.
        if (paintDC_ != nullptr)
            ReleaseDC(paintWindow_, paintDC_);
        RevokeDropTarget();
        paintWindow_ = window;
        paintDC_ = GetDC(window);
        if (g_managers.Find(this) < 0)
            g_managers.Add(this);
    }

    SetTargetWindow(window);
    // When registration fails, no formats are added and dropTargetRegistered_ stays false, so
    // RevokeDropTarget does nothing later.
    if (FAILED(RegisterDragDrop(window, this)))
        return;
    dropTargetRegistered_ = true;
    // The formats OnDrop knows how to turn into a bitmap.
    AddSupportedFormat(FORMATETC{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI});
    AddSupportedFormat(FORMATETC{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    AddSupportedFormat(FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    AddSupportedFormat(FORMATETC{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF});
}

void CPaintManagerUI::RevokeDropTarget() {
    // Revoking is skipped when the window has already been destroyed, but the flag is still
    // cleared.
    if (dropTargetRegistered_ && IsWindow(paintWindow_))
        RevokeDragDrop(paintWindow_);
    dropTargetRegistered_ = false;
}

bool CPaintManagerUI::OnDrop(FORMATETC* format, STGMEDIUM* medium, DWORD* /*effect*/) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // A left-button-up at the cursor position reaches the window before the data is read.
    SendMessageW(paintWindow_, WM_LBUTTONUP, 0, MAKELPARAM(cursor.x, cursor.y));

    bool result = true;
    HBITMAP bitmap = nullptr;
    if (format->cfFormat == CF_DIB && medium->tymed == TYMED_HGLOBAL) {
        bitmap = BitmapFromDroppedDib(medium->hGlobal);
    } else if (format->cfFormat == CF_BITMAP && medium->tymed == TYMED_GDI) {
        // The window takes the dropped bitmap itself; the medium is kept.
        bitmap = medium->hBitmap;
        result = false;
    } else if (format->cfFormat == CF_ENHMETAFILE && medium->tymed == TYMED_ENHMF) {
        bitmap = BitmapFromMetafile(paintWindow_, medium->hEnhMetaFile);
    } else if (format->cfFormat == CF_HDROP && medium->tymed == TYMED_HGLOBAL) {
        std::wstring path = DroppedFile(medium->hGlobal);
        if (!path.empty())
            bitmap = static_cast<HBITMAP>(
                LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    }
    // A converted bitmap becomes the window's static image. An image the window hands back is
    // deleted, since the window no longer uses it.
    if (bitmap != nullptr) {
        HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
            SendMessageW(paintWindow_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
        if (old != nullptr)
            DeleteObject(old);
    }
    return result;
}

CDpiScaler* CPaintManagerUI::GetDpiScaler() {
    // Made on first use and freed in the destructor.
    if (dpiScaler_ == nullptr)
        dpiScaler_ = new CDpiScaler;
    return dpiScaler_;
}

// Window settings.

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    initSize_ = {cx, cy};
    // The window is resized only while no root is attached.
    if (root_ == nullptr && paintWindow_ != nullptr)
        SetWindowPos(paintWindow_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPaintManagerUI::SetOpacity(BYTE opacity) {
    opacity_ = opacity;
    if (paintWindow_ == nullptr)
        return;
    // SetLayeredWindowAttributes is looked up at run time. Without it only the stored value
    // changes.
    CSystemEntryPoints::SetLayeredWindowAttributesFn setAttributes =
        CSystemEntryPoints::SetLayeredWindowAttributes();
    if (setAttributes == nullptr)
        return;
    LONG_PTR style = GetWindowLongPtrW(paintWindow_, GWL_EXSTYLE);
    if ((style & WS_EX_LAYERED) == 0)
        SetWindowLongPtrW(paintWindow_, GWL_EXSTYLE, style | WS_EX_LAYERED);
    setAttributes(paintWindow_, 0, opacity, LWA_ALPHA);
}

void CPaintManagerUI::SetLayered(bool layered) {
    // Nothing happens for a child window, for an unchanged flag, or when UpdateLayeredWindow
    // cannot be found. A change resets the presented size and asks for a new layout and a full
    // repaint.
    if (paintWindow_ == nullptr || layered == layered_)
        return;
    if ((GetWindowLongPtrW(paintWindow_, GWL_STYLE) & WS_CHILD) != 0)
        return;
    if (CSystemEntryPoints::UpdateLayeredWindow() == nullptr)
        return;
    layered_ = layered;
    layeredPresentedSize_ = {};
    if (root_ != nullptr)
        root_->RequestLayout();
    InvalidateAll();
}

void CPaintManagerUI::SetLayeredOpacity(BYTE opacity) {
    opacity_ = opacity;
    // Shares opacity_ with SetOpacity, but only marks the layered paint as changed.
    InvalidateLayered();
}

void CPaintManagerUI::SetLayeredImage(const wchar_t* imageText) {
    // Only the text: the layered paint reads it through the window's cache.
    layeredImage_.drawText = imageText;
    InvalidateLayered();
}

void CPaintManagerUI::InvalidateLayered() {
    layeredChanged_ = true;
    InvalidateAll();
}

void CPaintManagerUI::InvalidateAll() {
    if (paintWindow_ == nullptr)
        return;
    RECT client{};
    GetClientRect(paintWindow_, &client);
    // Grows the pending layered update area to the whole client area, as well as invalidating the
    // window.
    UnionRect(&layeredUpdateArea_, &layeredUpdateArea_, &client);
    InvalidateRect(paintWindow_, nullptr, FALSE);
}

// Fonts.

TResourceTables& CPaintManagerUI::TablesFor(bool shared) {
    // While forceShared_ is on, every add goes to the shared tables.
    return shared || forceShared_ ? g_shared : resources_;
}

HFONT CPaintManagerUI::CreateFontFromLayout(const wchar_t* faceName, int size, bool bold, bool underline,
                                            bool italic, LOGFONTW& logFont) {
    logFont = {};
    // Starting from the stock GUI font keeps its other fields. Bold only raises the weight; a
    // non-bold font keeps the stock weight.
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(logFont), &logFont);
    // The face field holds LF_FACESIZE units with the terminator: longer
    // names are cut.
    if (faceName != nullptr && faceName[0] != L'\0')
        lstrcpynW(logFont.lfFaceName, faceName, LF_FACESIZE);
    logFont.lfCharSet = DEFAULT_CHARSET;
    // A negative height asks GDI for character height. Size 12 with a scaler giving 15 becomes
    // lfHeight -15.
    logFont.lfHeight = -GetDpiScaler()->Scale(size);
    if (bold)
        logFont.lfWeight = FW_BOLD;
    logFont.lfUnderline = underline ? TRUE : FALSE;
    logFont.lfItalic = italic ? TRUE : FALSE;
    return CreateFontIndirectW(&logFont);
}

void CPaintManagerUI::MeasureFont(TFontEntry* entry) {
    // Before Init there is no DC, so metrics stay zero and Measured tries again later.
    if (paintDC_ == nullptr || entry->font == nullptr)
        return;
    HGDIOBJ old = SelectObject(paintDC_, entry->font);
    GetTextMetricsW(paintDC_, &entry->metrics);
    SelectObject(paintDC_, old);
}

TFontEntry* CPaintManagerUI::Measured(TFontEntry* entry) {
    // A zero tmHeight marks a font not yet measured.
    if (entry != nullptr && entry->metrics.tmHeight == 0)
        MeasureFont(entry);
    return entry;
}

HFONT CPaintManagerUI::AddFont(int id, const wchar_t* faceName, int size, bool bold, bool underline,
                               bool italic, bool shared) {
    LOGFONTW logFont;
    // The entry stores the face as GDI kept it in logFont, together with the unscaled size.
    HFONT font = CreateFontFromLayout(faceName, size, bold, underline, italic, logFont);
    if (font == nullptr)
        return nullptr;
    TFontEntry* entry = new TFontEntry;
    entry->font = font;
    entry->faceName = logFont.lfFaceName;
    entry->size = size;
    entry->bold = bold;
    entry->underline = underline;
    entry->italic = italic;
    MeasureFont(entry);

    CWideString key = FontKey(id);
    CStringPtrTable& fonts = TablesFor(shared).fonts;
    // A font already under this id in the chosen table is freed and replaced, so the last
    // definition wins.
    TFontEntry* old = static_cast<TFontEntry*>(fonts.Find(key.GetData()));
    if (old != nullptr) {
        fonts.Remove(key.GetData());
        FreeFontEntry(old);
    }
    // If the insert fails, the new font is freed as well and null is returned.
    if (!fonts.Insert(key.GetData(), entry)) {
        FreeFontEntry(entry);
        return nullptr;
    }
    return font;
}

void CPaintManagerUI::SetDefaultFont(const wchar_t* faceName, int size, bool bold, bool underline,
                                     bool italic, bool shared) {
    LOGFONTW logFont;
    HFONT font = CreateFontFromLayout(faceName, size, bold, underline, italic, logFont);
    if (font == nullptr)
        return;
    // The chosen table's default font is replaced in place, so pointers to the entry stay valid.
    TFontEntry& entry = TablesFor(shared).defaultFont;
    if (entry.font != nullptr)
        DeleteObject(entry.font);
    entry.font = font;
    entry.faceName = logFont.lfFaceName;
    entry.size = size;
    entry.bold = bold;
    entry.underline = underline;
    entry.italic = italic;
    entry.metrics = {};
    MeasureFont(&entry);
}

void CPaintManagerUI::AddFontFile(const wchar_t* fileName) {
    TSkinBytes bytes;
    // The file is read from the skin first and from disk second, with at most kMaxFontFileBytes
    // read.
    if (fileName != nullptr && !CSkinFileData::ReadFromSkin(fileName, kMaxFontFileBytes, bytes))
        CSkinFileData::ReadFile(fileName, kMaxFontFileBytes, bytes);
    HANDLE font = nullptr;
    if (bytes.data) {
        DWORD installed = 0;
        font = AddFontMemResourceEx(bytes.data.get(), bytes.size, nullptr, &installed);
    }
    // The handle is kept even when null, and the destructor removes the installed fonts.
    memoryFonts_.Add(font);
}

// An id in this manager's table hides the same id in the shared one.
TFontEntry* CPaintManagerUI::FindFontEntry(int id) {
    if (id < 0)
        return nullptr;
    CWideString key = FontKey(id);
    TFontEntry* entry = static_cast<TFontEntry*>(resources_.fonts.Find(key.GetData()));
    if (entry == nullptr)
        entry = static_cast<TFontEntry*>(g_shared.fonts.Find(key.GetData()));
    return entry;
}

HFONT CPaintManagerUI::GetFont(int id) {
    TFontEntry* entry = FindFontEntry(id);
    // An unknown id falls back to the default font.
    return entry != nullptr ? entry->font : GetDefaultFontInfo()->font;
}

TFontEntry* CPaintManagerUI::GetFontInfo(int id) {
    TFontEntry* entry = FindFontEntry(id);
    return entry != nullptr ? Measured(entry) : GetDefaultFontInfo();
}

// Matches face, unscaled size and styles, searching this manager's fonts and then the shared ones;
// null when none matches.
HFONT CPaintManagerUI::FindFont(const wchar_t* faceName, int size, bool bold, bool underline, bool italic) {
    for (CStringPtrTable* fonts : {&resources_.fonts, &g_shared.fonts}) {
        for (int i = 0; i < fonts->GetCount(); ++i) {
            const wchar_t* key = fonts->GetKeyAt(i);
            TFontEntry* entry = key != nullptr ? static_cast<TFontEntry*>(fonts->Find(key, false)) : nullptr;
            if (entry != nullptr && entry->faceName == faceName && entry->size == size &&
                entry->bold == bold && entry->underline == underline && entry->italic == italic)
                return entry->font;
        }
    }
    return nullptr;
}

// A null handle, or one not found in either table, gives the default font.
TFontEntry* CPaintManagerUI::GetFontInfoByHandle(HFONT font) {
    if (font == nullptr)
        return GetDefaultFontInfo();
    for (CStringPtrTable* fonts : {&resources_.fonts, &g_shared.fonts}) {
        for (int i = 0; i < fonts->GetCount(); ++i) {
            const wchar_t* key = fonts->GetKeyAt(i);
            TFontEntry* entry = key != nullptr ? static_cast<TFontEntry*>(fonts->Find(key, false)) : nullptr;
            if (entry != nullptr && entry->font == font)
                return Measured(entry);
        }
    }
    return GetDefaultFontInfo();
}

// Reuses a registered font with the same settings, then one this method made earlier. Otherwise it
// makes a new font kept in taggedTextFonts_ until the manager is destroyed.
TFontEntry* CPaintManagerUI::GetTaggedTextFont(const wchar_t* faceName, int size, bool bold, bool underline,
                                               bool italic) {
    if (HFONT font = FindFont(faceName, size, bold, underline, italic))
        return GetFontInfoByHandle(font);
    for (int i = 0; i < taggedTextFonts_.GetSize(); ++i) {
        TFontEntry* entry = static_cast<TFontEntry*>(taggedTextFonts_[i]);
        if (entry->faceName == faceName && entry->size == size && entry->bold == bold &&
            entry->underline == underline && entry->italic == italic)
            return Measured(entry);
    }
    LOGFONTW logFont;
    HFONT font = CreateFontFromLayout(faceName, size, bold, underline, italic, logFont);
    if (font == nullptr)
        return nullptr;
    TFontEntry* entry = new TFontEntry;
    entry->font = font;
    // The requested face is stored rather than GDI's copy, so the next identical request finds
    // this entry.
    entry->faceName = faceName;
    entry->size = size;
    entry->bold = bold;
    entry->underline = underline;
    entry->italic = italic;
    taggedTextFonts_.Add(entry);
    return Measured(entry);
}

TFontEntry* CPaintManagerUI::GetDefaultFontInfo() {
    // The manager's default font is used once a layout has given it a face.
    TFontEntry* entry =
        resources_.defaultFont.faceName.IsEmpty() ? &g_shared.defaultFont : &resources_.defaultFont;
    return Measured(entry);
}

// Images and image styles.

TImageEntry* CPaintManagerUI::AddImage(const wchar_t* name, const wchar_t* resourceType, DWORD mask,
                                       bool useHsl, bool useGdiplus, bool shared, HINSTANCE module) {
    // With a resource type, the name must be a decimal id kept to 16 bits, so "70000" loads id
    // 4464. Without one, the name is a file, and a missing file is tried again without its scale
    // part.
    if (name == nullptr || name[0] == L'\0')
        return nullptr;
    const bool hasType = resourceType != nullptr && resourceType[0] != L'\0';
    TImageEntry* entry = nullptr;
    if (hasType) {
        if (!StartsWithDigit(name))
            return nullptr;
        UINT id = static_cast<UINT>(std::wcstoul(name, nullptr, 10)) & 0xFFFF;
        entry = useGdiplus
                    ? CDrawEngine::LoadImageWithGdiplus(MAKEINTRESOURCEW(id), resourceType, mask, module)
                    : CDrawEngine::LoadImageFromResource(id, resourceType, mask, module);
    } else {
        auto load = [&](const wchar_t* file) {
            return useGdiplus ? CDrawEngine::LoadImageWithGdiplus(file, nullptr, mask, module)
                              : CDrawEngine::LoadImageByName(file, nullptr, mask, module);
        };
        entry = load(name);
        if (entry == nullptr) {
            CWideString unscaled = UnscaledName(name);
            if (!unscaled.IsEmpty())
                entry = load(unscaled.GetData());
        }
    }
    if (entry == nullptr)
        return nullptr;

    entry->useHsl = useHsl;
    if (hasType)
        entry->resourceType = resourceType;
    entry->mask = mask;
    // The loaders hand out no pixel pointer; a copy is kept only of pixels the
    // entry really holds.
    if (useHsl && entry->pixels != nullptr) {
        // Four bytes per pixel: a 100 by 50 image keeps a 20000-byte copy for HSL changes.
        size_t bytes = size_t(entry->width) * size_t(entry->height) * 4;
        entry->loadedPixels = static_cast<BYTE*>(std::malloc(bytes));
        if (entry->loadedPixels != nullptr)
            std::memcpy(entry->loadedPixels, entry->pixels, bytes);
    }

    CStringPtrTable& images = TablesFor(shared).images;
    // The new image is already loaded before an older one under the same name is freed.
    TImageEntry* old = static_cast<TImageEntry*>(images.Find(name));
    if (old != nullptr) {
        images.Remove(name);
        FreeImageEntry(old);
    }
    if (!images.Insert(name, entry)) {
        FreeImageEntry(entry);
        return nullptr;
    }
    return entry;
}

TImageEntry* CPaintManagerUI::GetImageEx(const wchar_t* name, const wchar_t* resourceType, DWORD mask,
                                         bool useHsl, bool useGdiplus, HINSTANCE module) {
    // Returns a cached image when either table has one. On a miss it loads the image into the
    // tables TablesFor(false) picks, which are the shared ones while forceShared_ is on.
    if (name == nullptr || name[0] == L'\0')
        return nullptr;
    TImageEntry* entry = static_cast<TImageEntry*>(resources_.images.Find(name));
    if (entry == nullptr)
        entry = static_cast<TImageEntry*>(g_shared.images.Find(name));
    if (entry != nullptr)
        return entry;
    if (AddImage(name, resourceType, mask, useHsl, useGdiplus, false, module) == nullptr)
        return nullptr;
    return static_cast<TImageEntry*>(TablesFor(false).images.Find(name));
}

// Only this manager's table is searched; shared images stay.
void CPaintManagerUI::RemoveImage(const wchar_t* name) {
    if (name == nullptr || name[0] == L'\0')
        return;
    TImageEntry* entry = static_cast<TImageEntry*>(resources_.images.Find(name));
    if (entry == nullptr)
        return;
    resources_.images.Remove(name);
    FreeImageEntry(entry);
}

TImageStyle* CPaintManagerUI::GetDrawInfo(const wchar_t* imageText, const wchar_t* modifierText) {
    // The cache key is the image text with the modifier appended. A style stays cached until
    // RemoveAllImageStyles, which only the destructor calls.
    CWideString key(imageText);
    key += modifierText;
    if (key.IsEmpty())
        return nullptr;
    TImageStyle* style = static_cast<TImageStyle*>(resources_.imageStyles.Find(key.GetData()));
    if (style != nullptr)
        return style;
    style = new TImageStyle;
    style->Parse(imageText, modifierText, this);
    if (!resources_.imageStyles.Insert(key.GetData(), style)) {
        delete style;
        return nullptr;
    }
    return style;
}

// Styles and attribute lists.

void CPaintManagerUI::AddStyle(const wchar_t* name, const wchar_t* attributeList, bool shared) {
    // The first style registered under a name is kept and later ones are ignored, unlike attribute
    // lists, where the last one wins.
    CStringPtrTable& styles = TablesFor(shared).styles;
    if (styles.Find(name) != nullptr)
        return;
    CWideString* value = new CWideString(attributeList);
    if (!styles.Insert(name, value))
        delete value;
}

const wchar_t* CPaintManagerUI::GetStyle(const wchar_t* name) const {
    const wchar_t* text = TextIn(resources_.styles, name);
    return text != nullptr ? text : TextIn(g_shared.styles, name);
}

void CPaintManagerUI::AddDefaultAttributeList(const wchar_t* className, const wchar_t* attributeList,
                                              bool shared) {
    ReplaceText(TablesFor(shared).defaultAttributeLists, className, attributeList);
}

// The layout builder looks these up by element tag.
const wchar_t* CPaintManagerUI::GetDefaultAttributeList(const wchar_t* className) const {
    const wchar_t* text = TextIn(resources_.defaultAttributeLists, className);
    return text != nullptr ? text : TextIn(g_shared.defaultAttributeLists, className);
}

void CPaintManagerUI::AddAttributeList(const wchar_t* name, const wchar_t* attributeList, bool shared) {
    ReplaceText(TablesFor(shared).attributeLists, name, attributeList);
}

const wchar_t* CPaintManagerUI::GetAttributeList(const wchar_t* name) const {
    const wchar_t* text = TextIn(resources_.attributeLists, name);
    return text != nullptr ? text : TextIn(g_shared.attributeLists, name);
}

// Default colours.

void CPaintManagerUI::SetDefaultColor(DWORD TResourceTables::*field, DWORD color, bool shared) {
    // A shared change also updates this manager's copy while it still holds the old shared value.
    // With shared 0xFF000000 changed to 0xFF333333, a manager still at 0xFF000000 follows, but one
    // set to 0xFFFF0000 does not. Other managers keep their copies.
    if (shared) {
        DWORD old = g_shared.*field;
        g_shared.*field = color;
        if (resources_.*field == old)
            resources_.*field = color;
    } else {
        resources_.*field = color;
    }
}

void CPaintManagerUI::SetDefaultDisabledColor(DWORD color, bool shared) {
    SetDefaultColor(&TResourceTables::disabledColor, color, shared);
}

void CPaintManagerUI::SetDefaultFontColor(DWORD color, bool shared) {
    SetDefaultColor(&TResourceTables::fontColor, color, shared);
}

void CPaintManagerUI::SetDefaultLinkFontColor(DWORD color, bool shared) {
    SetDefaultColor(&TResourceTables::linkFontColor, color, shared);
}

void CPaintManagerUI::SetDefaultLinkHoverFontColor(DWORD color, bool shared) {
    SetDefaultColor(&TResourceTables::linkHoverFontColor, color, shared);
}

void CPaintManagerUI::SetDefaultSelectedBkColor(DWORD color, bool shared) {
    SetDefaultColor(&TResourceTables::selectedBkColor, color, shared);
}

// Removal.

void CPaintManagerUI::RemoveAllFonts(bool shared) {
    FreeAll<TFontEntry>(shared ? g_shared.fonts : resources_.fonts, FreeFontEntry);
}

void CPaintManagerUI::RemoveAllImages(bool shared) {
    FreeAll<TImageEntry>(shared ? g_shared.images : resources_.images, FreeImageEntry);
}

void CPaintManagerUI::RemoveAllStyles(bool shared) {
    FreeAll<CWideString>(shared ? g_shared.styles : resources_.styles, FreeText);
}

void CPaintManagerUI::RemoveAllDefaultAttributeLists(bool shared) {
    FreeAll<CWideString>(shared ? g_shared.defaultAttributeLists : resources_.defaultAttributeLists,
                         FreeText);
}

void CPaintManagerUI::RemoveAllAttributeLists(bool shared) {
    FreeAll<CWideString>(shared ? g_shared.attributeLists : resources_.attributeLists, FreeText);
}

// Image styles exist only in this manager's table.
void CPaintManagerUI::RemoveAllImageStyles() {
    FreeAll<TImageStyle>(resources_.imageStyles, [](TImageStyle* style) { delete style; });
}

void CPaintManagerUI::RemoveAllOptionGroups() {
    FreeAll<CPointerArray>(optionGroups_, [](CPointerArray* group) { delete group; });
}

// Process-wide settings.

HINSTANCE CPaintManagerUI::instance_ = nullptr;
HINSTANCE CPaintManagerUI::resourceModule_ = nullptr;
CWideString CPaintManagerUI::resourcePath_;
CWideString CPaintManagerUI::resourceZip_;
CWideString CPaintManagerUI::resourceZipPassword_;
HZIP CPaintManagerUI::resourceZipHandle_ = nullptr;
// true means resourceZipHandle_ is opened and closed here rather than per use.
bool CPaintManagerUI::cachedResourceZip_ = true;

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
    instance_ = instance;
}

HINSTANCE CPaintManagerUI::GetInstance() {
    return instance_;
}

HINSTANCE CPaintManagerUI::GetResourceDll() {
    // Resources come from the instance when no separate module was set.
    return resourceModule_ != nullptr ? resourceModule_ : instance_;
}

CWideString CPaintManagerUI::GetInstancePath() {
    // Gives the module's directory with its trailing backslash, or empty text without an instance.
    if (instance_ == nullptr)
        return CWideString();
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameW(instance_, path, MAX_PATH);
    CWideString text(path);
    int slash = text.ReverseFind(L'\\');
    return slash >= 0 ? text.Left(slash + 1) : text;
}

void CPaintManagerUI::SetResourcePath(const wchar_t* path) {
    resourcePath_ = path;
    if (resourcePath_.IsEmpty())
        return;
    // "skin" becomes "skin\", so file names can be appended directly; an empty path stays empty.
    wchar_t last = resourcePath_.GetAt(resourcePath_.GetLength() - 1);
    if (last != L'\\' && last != L'/')
        resourcePath_ += L'\\';
}

const wchar_t* CPaintManagerUI::GetResourcePath() {
    return resourcePath_.GetData();
}

void CPaintManagerUI::SetResourceType(int type) {
    g_resourceType = type;
}

int CPaintManagerUI::GetResourceType() {
    return g_resourceType;
}

void CPaintManagerUI::SetResourceZip(const void* buffer, unsigned int size, const wchar_t* password) {
    // The skin zip in memory is set once per process.
    if (resourceZip_ == kMemoryZipName)
        return;
    // A zip opened earlier from a path is closed before the memory zip replaces it.
    if (cachedResourceZip_ && resourceZipHandle_ != nullptr) {
        ZipClose(resourceZipHandle_);
        resourceZipHandle_ = nullptr;
    }
    resourceZip_ = kMemoryZipName;
    cachedResourceZip_ = true;
    resourceZipPassword_ = password;

    std::string ansiPassword;
    // The zip reader takes the password as ANSI; an empty password is passed as null.
    if (password != nullptr && password[0] != L'\0')
        ansiPassword = WideToAnsi(password);
    resourceZipHandle_ = ZipOpenMemory(buffer, size, ansiPassword.empty() ? nullptr : ansiPassword.c_str());
    if (resourceZipHandle_ == nullptr)
        LOG_INFO(L"The skin zip in memory cannot be read; skin files will not be found");
}

const wchar_t* CPaintManagerUI::GetResourceZip() {
    return resourceZip_.GetData();
}

const wchar_t* CPaintManagerUI::GetResourceZipPassword() {
    return resourceZipPassword_.GetData();
}

HZIP CPaintManagerUI::GetResourceZipHandle() {
    return resourceZipHandle_;
}

bool CPaintManagerUI::IsCachedResourceZip() {
    return cachedResourceZip_;
}

// All three outputs are written whether HSL is on or not.
bool CPaintManagerUI::GetHSL(short* hue, short* saturation, short* lightness) {
    *hue = g_hue;
    *saturation = g_saturation;
    *lightness = g_lightness;
    return g_useHsl;
}

CPointerArray* CPaintManagerUI::GetPlugins() {
    return &g_plugins;
}

// The control tree.

bool CPaintManagerUI::AttachRoot(CControlUI* control) {
    // The shadow creates its window once per owner.
    shadow_->Create(this);
    // Focus and input pointers are cleared before the old tree goes away.
    SetFocus(nullptr);
    keyControl_ = nullptr;
    hover_ = nullptr;
    click_ = nullptr;
    // The old root is queued for delayed cleanup rather than freed here, and its overlays are
    // dropped.
    if (root_ != nullptr) {
        postPaintControls_.Clear();
        AddDelayedCleanup(root_);
    }
    root_ = control;
    // Marks the new tree for a first layout, update and focus pass.
    firstLayout_ = true;
    updateNeeded_ = true;
    focusNeeded_ = true;
    // A null root detaches the tree and returns false.
    if (control == nullptr)
        return false;
    return InitControls(control);
}

bool CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
    if (control == nullptr)
        return false;
    // With no parent given, the control keeps its own parent.
    control->SetManager(this, parent != nullptr ? parent : control->GetParent(), true);
    // The callback records every named control in names_ and never returns a control.
    control->FindControl(FindControlFromNameHash, this, 0);
    return true;
}

void CPaintManagerUI::ForgetControl(CControlUI* control) {
    if (control == nullptr)
        return;
    if (control == keyControl_)
        keyControl_ = nullptr;
    if (control == hover_)
        hover_ = nullptr;
    if (control == click_)
        click_ = nullptr;
    if (control == focus_)
        focus_ = nullptr;
    // Walks backwards so Remove does not skip the entry after a removed one.
    for (int i = timers_.GetSize() - 1; i >= 0; --i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->sender != control)
            continue;
        // The native timer is killed only while it runs and its window still exists.
        if (!timer->stopped && IsWindow(timer->window))
            ::KillTimer(timer->window, timer->nativeId);
        delete timer;
        timers_.Remove(i);
    }
    CWideString name = control->GetName();
    // The name is removed only while it maps to this control, so another control that took the
    // name keeps its entry.
    if (!name.IsEmpty() && names_.Find(name.GetData()) == control)
        names_.Remove(name.GetData());
    for (int i = 0; i < queuedNotifications_.GetSize(); ++i) {
        tagTNotifyUI* msg = static_cast<tagTNotifyUI*>(queuedNotifications_[i]);
        if (msg->sender == control)
            msg->sender = nullptr;
    }
    // The overlay of a freed control must not be painted.
    for (int index = postPaintControls_.Find(control); index >= 0; index = postPaintControls_.Find(control))
        postPaintControls_.Remove(index);
    for (TWatch* watch = watches_; watch != nullptr; watch = watch->previous) {
        if (watch->control == control)
            watch->control = nullptr;
    }
    // The custom tooltip places itself below its owner on every move or
    // hide: it goes with the control.
    if (customToolTip_ != nullptr && customToolTip_->GetOwner() == control) {
        customToolTip_->Disown();
        DropCustomToolTip();
    }
}

void CPaintManagerUI::ForgetSubtree(CControlUI* subtree) {
    if (subtree == nullptr)
        return;
    // The callback never returns a control, so each control it reaches is forgotten.
    subtree->FindControl(
        [](CControlUI* control, void* manager) -> CControlUI* {
            static_cast<CPaintManagerUI*>(manager)->ForgetControl(control);
            return nullptr;
        },
        this, 0);
}

namespace {

bool IsWithin(const CControlUI* control, const CControlUI* subtree) {
    // A null control is within nothing.
    for (const CControlUI* ancestor = control; ancestor != nullptr; ancestor = ancestor->GetParent()) {
        if (ancestor == subtree)
            return true;
    }
    return false;
}

} // namespace

void CPaintManagerUI::AddDelayedCleanup(CControlUI* control) {
    if (control == nullptr)
        return;
    // The control has left the tree: no input reaches it (or one of its
    // children) while it waits to be freed, and the focus must not come back
    // to it.
    for (CControlUI** input : {&keyControl_, &hover_, &click_})
        if (IsWithin(*input, control))
            *input = nullptr;
    if (IsWithin(focus_, control)) {
        focus_ = nullptr;
        // A native window it edits in keeps the keyboard otherwise, and
        // goes on typing into a control that is no longer shown.
        HWND keyboard = ::GetFocus();
        // The paint window takes the keyboard only when it sits in one of its child or native
        // windows.
        if (keyboard != nullptr && keyboard != paintWindow_ &&
            (IsChild(paintWindow_, keyboard) || nativeWindows_.Find(keyboard) >= 0))
            ::SetFocus(paintWindow_);
    }
    // The control leaves its parent but keeps the manager until it is freed.
    control->SetManager(this, nullptr, false);
    delayedCleanup_.Add(control);
    // One posted message serves every control queued until it is handled; a failed post is tried
    // again on the next call.
    if (!asyncPosted_)
        asyncPosted_ = PostMessageW(paintWindow_, kAsyncNotifyMessage, 0, 0) != FALSE;
}

bool CPaintManagerUI::IsWaitingForCleanup(const CControlUI* control) const {
    if (control == nullptr || delayedCleanup_.IsEmpty())
        return false;
    // Only the topmost ancestor can be in the cleanup list, so the control's root is looked for.
    const CControlUI* top = control;
    while (top->GetParent() != nullptr)
        top = top->GetParent();
    return delayedCleanup_.Find(const_cast<CControlUI*>(top)) >= 0;
}

CControlUI* CPaintManagerUI::FindControl(const wchar_t* name) const {
    if (name == nullptr)
        return nullptr;
    // Only controls indexed by InitControls are found.
    return static_cast<CControlUI*>(const_cast<CStringPtrTable&>(names_).Find(name));
}

CControlUI* CPaintManagerUI::FindControlAt(POINT point) const {
    if (root_ == nullptr)
        return nullptr;
    return root_->FindControl(FindControlFromPoint, &point, kFindPoint);
}

// A null parent searches from the root. Names compare without case, and unnamed controls never
// match.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const wchar_t* name) const {
    if (parent == nullptr)
        parent = root_;
    if (parent == nullptr || name == nullptr)
        return nullptr;
    return parent->FindControl(FindControlFromName, const_cast<wchar_t*>(name), 0);
}

// Adding a control already in the group gives false. A new group starts with room for 6.
bool CPaintManagerUI::AddOptionGroup(const wchar_t* groupName, CControlUI* control) {
    CPointerArray* group = static_cast<CPointerArray*>(optionGroups_.Find(groupName));
    if (group != nullptr) {
        if (group->Find(control) >= 0)
            return false;
        return group->Add(control);
    }
    group = new CPointerArray(6);
    group->Add(control);
    if (!optionGroups_.Insert(groupName, group)) {
        delete group;
        return false;
    }
    return true;
}

void CPaintManagerUI::RemoveOptionGroup(const wchar_t* groupName, CControlUI* control) {
    CPointerArray* group = static_cast<CPointerArray*>(optionGroups_.Find(groupName));
    if (group == nullptr)
        return;
    int index = group->Find(control);
    if (index >= 0)
        group->Remove(index);
    // A group left empty is deleted and its name removed.
    if (group->IsEmpty()) {
        delete group;
        optionGroups_.Remove(groupName);
    }
}

CPointerArray* CPaintManagerUI::GetOptionGroup(const wchar_t* groupName) {
    return static_cast<CPointerArray*>(optionGroups_.Find(groupName));
}

bool CPaintManagerUI::RemoveNativeWindow(HWND window) {
    int index = nativeWindows_.Find(window);
    if (index < 0)
        return false;
    // The two arrays are kept parallel, so one index removes the window and its control.
    nativeWindows_.Remove(index);
    nativeWindowControls_.Remove(index);
    return true;
}

// FindControl callbacks.

CControlUI* CPaintManagerUI::FindControlFromNameHash(CControlUI* control, void* data) {
    CPaintManagerUI* manager = static_cast<CPaintManagerUI*>(data);
    CWideString name = control->GetName();
    // Set replaces, so of two controls with one name, the one visited last is found.
    if (!name.IsEmpty())
        manager->names_.Set(name.GetData(), control);
    return nullptr;
}

CControlUI* CPaintManagerUI::FindControlFromPoint(CControlUI* control, void* data) {
    const POINT* point = static_cast<const POINT*>(data);
    return PtInRect(&control->GetPos(), *point) ? control : nullptr;
}

// Forward, it returns the tab stop after the focus, or the first tab stop when nothing has focus.
// Backward, reaching the focus returns the last tab stop seen before it, which is null when the
// focus comes first.
CControlUI* CPaintManagerUI::FindControlFromTab(CControlUI* control, void* data) {
    TFindTabInfo* info = static_cast<TFindTabInfo*>(data);
    if (info->focus == control) {
        if (info->forward)
            info->nextIsIt = true;
        return info->forward ? nullptr : info->last;
    }
    if ((control->GetControlFlags() & CControlUI::kFlagTabStop) == 0)
        return nullptr;
    info->last = control;
    if (info->forward && (info->nextIsIt || info->focus == nullptr))
        return control;
    return nullptr;
}

// After a visible control with the shortcut character matches, pickNext is set. A matched label
// returns null, so the walk goes on and the next control it visits is returned.
CControlUI* CPaintManagerUI::FindControlFromShortcut(CControlUI* control, void* data) {
    TFindShortcut* info = static_cast<TFindShortcut*>(data);
    if (!info->pickNext) {
        if (!control->IsVisible() || UpperChar(control->GetShortcut()) != info->character)
            return nullptr;
        info->pickNext = true;
    }
    // A label's shortcut focuses the control after it.
    return ClassContains(control, L"LabelUI") ? nullptr : control;
}

CControlUI* CPaintManagerUI::FindControlFromName(CControlUI* control, void* data) {
    const wchar_t* name = static_cast<const wchar_t*>(data);
    CWideString controlName = control->GetName();
    if (controlName.IsEmpty())
        return nullptr;
    return controlName.CompareNoCase(name) == 0 ? control : nullptr;
}

// Collects each control with a dirty layout into its manager's foundControls_.
CControlUI* CPaintManagerUI::FindControlsFromUpdate(CControlUI* control, void* /*data*/) {
    if (!control->IsLayoutDirty())
        return nullptr;
    CPaintManagerUI* manager = control->GetManager();
    if (manager != nullptr)
        manager->foundControls_.Add(control);
    return control;
}

// Frees the shared images, fonts, styles and default attribute lists, the control factory and a
// cached zip. A manager made afterwards builds the default font again.
void CPaintManagerUI::Shutdown() {
    CControlFactory::ReleaseInstance();
    FreeAll<TImageEntry>(g_shared.images, FreeImageEntry);
    FreeAll<TFontEntry>(g_shared.fonts, FreeFontEntry);
    if (g_shared.defaultFont.font != nullptr)
        DeleteObject(g_shared.defaultFont.font);
    g_shared.defaultFont.font = nullptr;
    // A manager made after this builds the default font again.
    g_shared.defaultFont.faceName = L"";
    FreeAll<CWideString>(g_shared.styles, FreeText);
    FreeAll<CWideString>(g_shared.defaultAttributeLists, FreeText);
    if (cachedResourceZip_ && resourceZipHandle_ != nullptr) {
        ZipClose(resourceZipHandle_);
        resourceZipHandle_ = nullptr;
    }
}

} // namespace SkinUI
