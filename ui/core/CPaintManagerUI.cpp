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

namespace SkinUI {

namespace {

// Skin font files may be large CJK fonts; still, nothing unbounded is read.
constexpr DWORD kMaxFontFileBytes = 64 * 1024 * 1024;

// The zip name that marks a skin zip held in memory.
constexpr const wchar_t* kMemoryZipName = L"membuffer";

// Process-wide state, shared by every manager of the UI thread.
CPointerArray g_managers;
int g_resourceType = 1;
short g_hue = 180;
short g_saturation = 100;
short g_lightness = 100;
bool g_useHsl = false;
TResourceTables g_shared;
HPEN g_updateRectPen = nullptr;
CPointerArray g_plugins;

CWideString FontKey(int id) {
    CWideString key;
    key.FormatFixed(L"%d", id);
    return key;
}

// Frees every value of a table with free, then empties it. Lookups do not
// reorder the chains here, so the walk by index stays valid.
template <typename T, typename Free> void FreeAll(CStringPtrTable& table, Free free) {
    for (int i = 0; i < table.GetCount(); ++i) {
        const wchar_t* key = table.GetKeyAt(i);
        if (key != nullptr)
            free(static_cast<T*>(table.Find(key, false)));
    }
    table.RemoveAll();
}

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

const wchar_t* TextIn(const CStringPtrTable& table, const wchar_t* key) {
    const CWideString* value = static_cast<const CWideString*>(const_cast<CStringPtrTable&>(table).Find(key));
    return value != nullptr ? value->GetData() : nullptr;
}

bool StartsWithDigit(const wchar_t* text) {
    return text[0] >= L'0' && text[0] <= L'9';
}

// btn@150.png falls back to btn.png: the text from the last at sign up to the
// last dot is cut out. Empty when the name has no such part.
CWideString UnscaledName(const CWideString& name) {
    int at = name.ReverseFind(L'@');
    int dot = name.ReverseFind(L'.');
    if (at < 0 || dot < 0 || at > dot)
        return CWideString();
    return name.Left(at) + name.Mid(dot).GetData();
}

// Bitmap of a packed DIB whose parts all lie inside its memory.
HBITMAP BitmapFromDroppedDib(HGLOBAL memory) {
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
    std::wstring path = FirstDroppedFile(data, GlobalSize(memory), MAX_PATH - 1);
    GlobalUnlock(memory);
    return path;
}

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
        PlayEnhMetaFile(memoryDC, metafile, &frame);
        SelectObject(memoryDC, old);
        DeleteDC(memoryDC);
    }
    ReleaseDC(window, windowDC);
    return bitmap;
}

} // namespace

// Lives on the stack of every call that runs control or notifier code.
// Handlers may free a control (ForgetControl clears the watched pointer) or
// the window together with its manager (the destructor sets managerGone);
// after a handler the caller looks here before touching either.
class CPaintManagerUI::TWatch {
public:
// The watch unlinks itself on leaving scope; GCC cannot see that it does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    explicit TWatch(CPaintManagerUI* manager, CControlUI* watched = nullptr)
        : control(watched), previous(manager->watches_), manager_(manager) {
        manager->watches_ = this;
    }
#pragma GCC diagnostic pop
    ~TWatch() {
        if (!managerGone)
            manager_->watches_ = previous;
    }
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;

    CControlUI* control;
    bool managerGone = false;
    TWatch* previous;

private:
    CPaintManagerUI* manager_;
};

// Construction and binding.

// The manager is a member of its window: OLE's references never free it.
CPaintManagerUI::CPaintManagerUI() : CIDropTarget(nullptr, TOwnership::kHolder) {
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
        g_shared.defaultFont.size = -logFont.lfHeight;
        g_shared.defaultFont.bold = logFont.lfWeight >= FW_BOLD;
        g_shared.defaultFont.underline = logFont.lfUnderline != FALSE;
        g_shared.defaultFont.italic = logFont.lfItalic != FALSE;
        g_shared.defaultFont.metrics = {};
    }
    resources_.disabledColor = g_shared.disabledColor;
    resources_.fontColor = g_shared.fontColor;
    resources_.linkFontColor = g_shared.linkFontColor;
    resources_.linkHoverFontColor = g_shared.linkHoverFontColor;
    resources_.selectedBkColor = g_shared.selectedBkColor;

    if (g_updateRectPen == nullptr) {
        g_updateRectPen = CreatePen(PS_SOLID, 1, RGB(220, 0, 0));
        InitCommonControls();
        // Kept for the life of the process: the render engine blends with it.
        LoadLibraryExW(L"msimg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        CShadowUI::RegisterShadowClass(GetInstance());
    }
    shadow_ = new CShadowUI;

    gdiplusStartupInput_ = new Gdiplus::GdiplusStartupInput(nullptr, FALSE, FALSE);
    Gdiplus::GdiplusStartup(&gdiplusToken_, gdiplusStartupInput_, nullptr);
}

CPaintManagerUI::~CPaintManagerUI() {
    // A handler of a running dispatch freed the window: tell every caller on
    // the stack not to touch this object again.
    for (TWatch* watch = watches_; watch != nullptr; watch = watch->previous)
        watch->managerGone = true;
    watches_ = nullptr;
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

    if (offscreenDC_ != nullptr)
        DeleteDC(offscreenDC_);
    if (backgroundDC_ != nullptr)
        DeleteDC(backgroundDC_);
    if (offscreenBitmap_ != nullptr)
        DeleteObject(offscreenBitmap_);
    if (backgroundBitmap_ != nullptr)
        DeleteObject(backgroundBitmap_);
    if (paintDC_ != nullptr)
        ReleaseDC(paintWindow_, paintDC_);
    // OLE holds the window's drop target until it is revoked: a manager gone
    // before its window must not stay reachable through a drag.
    RevokeDropTarget();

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
    if (FAILED(RegisterDragDrop(window, this)))
        return;
    dropTargetRegistered_ = true;
    AddSupportedFormat(FORMATETC{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI});
    AddSupportedFormat(FORMATETC{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    AddSupportedFormat(FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    AddSupportedFormat(FORMATETC{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF});
}

void CPaintManagerUI::RevokeDropTarget() {
    if (dropTargetRegistered_ && IsWindow(paintWindow_))
        RevokeDragDrop(paintWindow_);
    dropTargetRegistered_ = false;
}

bool CPaintManagerUI::OnDrop(FORMATETC* format, STGMEDIUM* medium, DWORD* /*effect*/) {
    POINT cursor{};
    GetCursorPos(&cursor);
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
    if (bitmap != nullptr) {
        HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
            SendMessageW(paintWindow_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
        if (old != nullptr)
            DeleteObject(old);
    }
    return result;
}

CDpiScaler* CPaintManagerUI::GetDpiScaler() {
    if (dpiScaler_ == nullptr)
        dpiScaler_ = new CDpiScaler;
    return dpiScaler_;
}

// Window settings.

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    initSize_ = {cx, cy};
    if (root_ == nullptr && paintWindow_ != nullptr)
        SetWindowPos(paintWindow_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPaintManagerUI::SetOpacity(BYTE opacity) {
    opacity_ = opacity;
    if (paintWindow_ == nullptr)
        return;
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
    if (paintWindow_ == nullptr || layered == layered_)
        return;
    if ((GetWindowLongPtrW(paintWindow_, GWL_STYLE) & WS_CHILD) != 0)
        return;
    if (CSystemEntryPoints::UpdateLayeredWindow() == nullptr)
        return;
    layered_ = layered;
    if (root_ != nullptr)
        root_->RequestLayout();
    InvalidateAll();
}

void CPaintManagerUI::SetLayeredOpacity(BYTE opacity) {
    opacity_ = opacity;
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
    UnionRect(&layeredUpdateArea_, &layeredUpdateArea_, &client);
    InvalidateRect(paintWindow_, nullptr, FALSE);
}

// Fonts.

TResourceTables& CPaintManagerUI::TablesFor(bool shared) {
    return shared || forceShared_ ? g_shared : resources_;
}

HFONT CPaintManagerUI::CreateFontFromLayout(const wchar_t* faceName, int size, bool bold, bool underline,
                                            bool italic, LOGFONTW& logFont) {
    logFont = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(logFont), &logFont);
    // The face field holds LF_FACESIZE units with the terminator: longer
    // names are cut.
    if (faceName != nullptr && faceName[0] != L'\0')
        lstrcpynW(logFont.lfFaceName, faceName, LF_FACESIZE);
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfHeight = -GetDpiScaler()->Scale(size);
    if (bold)
        logFont.lfWeight = FW_BOLD;
    logFont.lfUnderline = underline ? TRUE : FALSE;
    logFont.lfItalic = italic ? TRUE : FALSE;
    return CreateFontIndirectW(&logFont);
}

void CPaintManagerUI::MeasureFont(TFontEntry* entry) {
    if (paintDC_ == nullptr || entry->font == nullptr)
        return;
    HGDIOBJ old = SelectObject(paintDC_, entry->font);
    GetTextMetricsW(paintDC_, &entry->metrics);
    SelectObject(paintDC_, old);
}

TFontEntry* CPaintManagerUI::Measured(TFontEntry* entry) {
    if (entry != nullptr && entry->metrics.tmHeight == 0)
        MeasureFont(entry);
    return entry;
}

HFONT CPaintManagerUI::AddFont(int id, const wchar_t* faceName, int size, bool bold, bool underline,
                               bool italic, bool shared) {
    LOGFONTW logFont;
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
    TFontEntry* old = static_cast<TFontEntry*>(fonts.Find(key.GetData()));
    if (old != nullptr) {
        fonts.Remove(key.GetData());
        FreeFontEntry(old);
    }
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
    if (fileName != nullptr && !CSkinFileData::ReadFromSkin(fileName, kMaxFontFileBytes, bytes))
        CSkinFileData::ReadFile(fileName, kMaxFontFileBytes, bytes);
    HANDLE font = nullptr;
    if (bytes.data) {
        DWORD installed = 0;
        font = AddFontMemResourceEx(bytes.data.get(), bytes.size, nullptr, &installed);
    }
    memoryFonts_.Add(font);
}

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
    return entry != nullptr ? entry->font : GetDefaultFontInfo()->font;
}

TFontEntry* CPaintManagerUI::GetFontInfo(int id) {
    TFontEntry* entry = FindFontEntry(id);
    return entry != nullptr ? Measured(entry) : GetDefaultFontInfo();
}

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
    entry->faceName = faceName;
    entry->size = size;
    entry->bold = bold;
    entry->underline = underline;
    entry->italic = italic;
    taggedTextFonts_.Add(entry);
    return Measured(entry);
}

TFontEntry* CPaintManagerUI::GetDefaultFontInfo() {
    TFontEntry* entry =
        resources_.defaultFont.faceName.IsEmpty() ? &g_shared.defaultFont : &resources_.defaultFont;
    return Measured(entry);
}

// Images and image styles.

TImageEntry* CPaintManagerUI::AddImage(const wchar_t* name, const wchar_t* resourceType, DWORD mask,
                                       bool useHsl, bool useGdiplus, bool shared, HINSTANCE module) {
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
        size_t bytes = size_t(entry->width) * size_t(entry->height) * 4;
        entry->loadedPixels = static_cast<BYTE*>(std::malloc(bytes));
        if (entry->loadedPixels != nullptr)
            std::memcpy(entry->loadedPixels, entry->pixels, bytes);
    }

    CStringPtrTable& images = TablesFor(shared).images;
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

TImageStyle* CPaintManagerUI::GetDrawInfo(const wchar_t* imageText, const wchar_t* modifierText) {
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

void CPaintManagerUI::RemoveAllImageStyles() {
    FreeAll<TImageStyle>(resources_.imageStyles, [](TImageStyle* style) { delete style; });
}

void CPaintManagerUI::RemoveAllOptionGroups() {
    FreeAll<CPointerArray>(optionGroups_, [](CPointerArray* group) { delete group; });
}

void CPaintManagerUI::RemoveAllTimers() {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->window == paintWindow_ && !timer->stopped && IsWindow(paintWindow_))
            ::KillTimer(timer->window, timer->nativeId);
        delete timer;
    }
    timers_.Clear();
}

// Process-wide settings.

HINSTANCE CPaintManagerUI::instance_ = nullptr;
HINSTANCE CPaintManagerUI::resourceModule_ = nullptr;
CWideString CPaintManagerUI::resourcePath_;
CWideString CPaintManagerUI::resourceZip_;
CWideString CPaintManagerUI::resourceZipPassword_;
HZIP CPaintManagerUI::resourceZipHandle_ = nullptr;
bool CPaintManagerUI::cachedResourceZip_ = true;

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
    instance_ = instance;
}

HINSTANCE CPaintManagerUI::GetInstance() {
    return instance_;
}

HINSTANCE CPaintManagerUI::GetResourceDll() {
    return resourceModule_ != nullptr ? resourceModule_ : instance_;
}

CWideString CPaintManagerUI::GetInstancePath() {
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
    if (cachedResourceZip_ && resourceZipHandle_ != nullptr) {
        ZipClose(resourceZipHandle_);
        resourceZipHandle_ = nullptr;
    }
    resourceZip_ = kMemoryZipName;
    cachedResourceZip_ = true;
    resourceZipPassword_ = password;

    std::string ansiPassword;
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

namespace {

constexpr UINT kAsyncNotifyMessage = WM_APP + 1;

// Control timers use native ids of their own range, apart from the small ids
// the windows give their own timers; the first one handed out is 4097.
constexpr UINT kFirstControlTimerId = 0x1001;
constexpr UINT kLastControlTimerId = 0xFFFF;

constexpr UINT kFindPoint = CControlUI::kFindVisible | CControlUI::kFindHitTest | CControlUI::kFindTopFirst;
constexpr UINT kFindUpdate =
    CControlUI::kFindVisible | CControlUI::kFindUpdateTest | CControlUI::kFindMeFirst;
constexpr UINT kFindTab = CControlUI::kFindVisible | CControlUI::kFindEnabled | CControlUI::kFindMeFirst;
constexpr UINT kFindShortcut =
    CControlUI::kFindEnabled | CControlUI::kFindTopFirst | CControlUI::kFindMeFirst;

struct TFindTabInfo {
    CControlUI* focus;
    CControlUI* last;
    bool forward;
    bool nextIsIt;
};

struct TFindShortcut {
    wchar_t character;
    bool pickNext;
};

wchar_t UpperChar(wchar_t character) {
    return static_cast<wchar_t>(
        reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(character)))));
}

bool ClassContains(CControlUI* control, const wchar_t* part) {
    const wchar_t* name = control->GetClass();
    return name != nullptr && std::wcsstr(name, part) != nullptr;
}

POINT PointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

} // namespace

bool CPaintManagerUI::AttachRoot(CControlUI* control) {
    // The shadow creates its window once per owner.
    shadow_->Create(this);
    SetFocus(nullptr);
    keyControl_ = nullptr;
    hover_ = nullptr;
    click_ = nullptr;
    if (root_ != nullptr) {
        postPaintControls_.Clear();
        AddDelayedCleanup(root_);
    }
    root_ = control;
    firstLayout_ = true;
    updateNeeded_ = true;
    focusNeeded_ = true;
    if (control == nullptr)
        return false;
    return InitControls(control);
}

bool CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
    if (control == nullptr)
        return false;
    control->SetManager(this, parent != nullptr ? parent : control->GetParent(), true);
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
    for (int i = timers_.GetSize() - 1; i >= 0; --i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->sender != control)
            continue;
        if (!timer->stopped && IsWindow(timer->window))
            ::KillTimer(timer->window, timer->nativeId);
        delete timer;
        timers_.Remove(i);
    }
    CWideString name = control->GetName();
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

namespace {

bool IsWithin(const CControlUI* control, const CControlUI* subtree) {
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
        if (keyboard != nullptr && keyboard != paintWindow_ &&
            (IsChild(paintWindow_, keyboard) || nativeWindows_.Find(keyboard) >= 0))
            ::SetFocus(paintWindow_);
    }
    control->SetManager(this, nullptr, false);
    delayedCleanup_.Add(control);
    if (!asyncPosted_)
        asyncPosted_ = PostMessageW(paintWindow_, kAsyncNotifyMessage, 0, 0) != FALSE;
}

bool CPaintManagerUI::IsWaitingForCleanup(const CControlUI* control) const {
    if (control == nullptr || delayedCleanup_.IsEmpty())
        return false;
    const CControlUI* top = control;
    while (top->GetParent() != nullptr)
        top = top->GetParent();
    return delayedCleanup_.Find(const_cast<CControlUI*>(top)) >= 0;
}

CControlUI* CPaintManagerUI::FindControl(const wchar_t* name) const {
    if (name == nullptr)
        return nullptr;
    return static_cast<CControlUI*>(const_cast<CStringPtrTable&>(names_).Find(name));
}

CControlUI* CPaintManagerUI::FindControlAt(POINT point) const {
    if (root_ == nullptr)
        return nullptr;
    return root_->FindControl(FindControlFromPoint, &point, kFindPoint);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const wchar_t* name) const {
    if (parent == nullptr)
        parent = root_;
    if (parent == nullptr || name == nullptr)
        return nullptr;
    return parent->FindControl(FindControlFromName, const_cast<wchar_t*>(name), 0);
}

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
    nativeWindows_.Remove(index);
    nativeWindowControls_.Remove(index);
    return true;
}

// FindControl callbacks.

CControlUI* CPaintManagerUI::FindControlFromNameHash(CControlUI* control, void* data) {
    CPaintManagerUI* manager = static_cast<CPaintManagerUI*>(data);
    CWideString name = control->GetName();
    if (!name.IsEmpty())
        manager->names_.Set(name.GetData(), control);
    return nullptr;
}

CControlUI* CPaintManagerUI::FindControlFromPoint(CControlUI* control, void* data) {
    const POINT* point = static_cast<const POINT*>(data);
    return PtInRect(&control->GetPos(), *point) ? control : nullptr;
}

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

CControlUI* CPaintManagerUI::FindControlsFromUpdate(CControlUI* control, void* /*data*/) {
    if (!control->IsLayoutDirty())
        return nullptr;
    CPaintManagerUI* manager = control->GetManager();
    if (manager != nullptr)
        manager->foundControls_.Add(control);
    return control;
}

// Notifications.

void CPaintManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam, LPARAM lParam,
                                 bool async) {
    tagTNotifyUI msg;
    msg.sender = sender;
    msg.type = type;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

void CPaintManagerUI::SendNotify(tagTNotifyUI& msg, bool async) {
    // A control removed from the window speaks no more.
    if (IsWaitingForCleanup(msg.sender))
        return;
    msg.mouse = lastMousePos_;
    msg.timestamp = GetTickCount();
    if (useVirtualWindows_)
        msg.virtualWnd = msg.sender != nullptr ? msg.sender->GetVirtualWnd() : CWideString();
    if (!async) {
        DeliverNotify(msg);
        return;
    }
    tagTNotifyUI* copy = new tagTNotifyUI(msg);
    if (!queuedNotifications_.Add(copy)) {
        delete copy;
        return;
    }
    if (!asyncPosted_)
        asyncPosted_ = PostMessageW(paintWindow_, kAsyncNotifyMessage, 0, 0) != FALSE;
}

void CPaintManagerUI::DeliverNotify(tagTNotifyUI& msg) {
    TWatch watch(this, msg.sender);
    if (msg.sender != nullptr && msg.sender->OnNotify) {
        msg.sender->OnNotify(&msg);
        if (watch.managerGone)
            return;
        msg.sender = watch.control;
    }
    for (int i = 0; i < notifiers_.GetSize(); ++i) {
        static_cast<INotifyUI*>(notifiers_[i])->Notify(msg);
        if (watch.managerGone)
            return;
        // A handler that freed the sender leaves the others a record
        // without one.
        msg.sender = watch.control;
    }
}

void CPaintManagerUI::OnAsyncNotify() {
    TWatch alive(this);
    CPointerArray doomed(delayedCleanup_);
    delayedCleanup_.Clear();
    for (int i = 0; i < doomed.GetSize(); ++i) {
        delete static_cast<CControlUI*>(doomed[i]);
        if (alive.managerGone)
            return;
    }
    asyncPosted_ = false;
    while (!queuedNotifications_.IsEmpty()) {
        std::unique_ptr<tagTNotifyUI> msg(static_cast<tagTNotifyUI*>(queuedNotifications_[0]));
        queuedNotifications_.Remove(0);
        DeliverNotify(*msg);
        if (alive.managerGone)
            return;
    }
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    return notifiers_.Find(notifier) < 0 && notifiers_.Add(notifier);
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    int index = notifiers_.Find(notifier);
    return index >= 0 && notifiers_.Remove(index);
}

// Control timers.

bool CPaintManagerUI::NativeTimerIdInUse(UINT nativeId) const {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        const TTimerEntry* timer = static_cast<const TTimerEntry*>(timers_[i]);
        if (timer->window == paintWindow_ && timer->nativeId == nativeId)
            return true;
    }
    return false;
}

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapse) {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->sender != control || timer->window != paintWindow_ || timer->id != id)
            continue;
        if (!timer->stopped)
            return false;
        if (::SetTimer(paintWindow_, timer->nativeId, elapse, nullptr) == 0)
            return false;
        timer->stopped = false;
        return true;
    }

    // A killed timer keeps its id for its restart, so every record's id is
    // taken.
    UINT nativeId = lastTimerId_;
    bool free = false;
    for (UINT tries = 0; tries <= kLastControlTimerId - kFirstControlTimerId && !free; ++tries) {
        nativeId = nativeId < kFirstControlTimerId || nativeId >= kLastControlTimerId ? kFirstControlTimerId
                                                                                      : nativeId + 1;
        free = !NativeTimerIdInUse(nativeId);
    }
    if (!free) {
        LOG_INFO(L"No native timer id is free for a control timer");
        return false;
    }
    lastTimerId_ = nativeId;
    if (::SetTimer(paintWindow_, nativeId, elapse, nullptr) == 0)
        return false;
    TTimerEntry* timer = new TTimerEntry;
    timer->sender = control;
    timer->id = id;
    timer->window = paintWindow_;
    timer->nativeId = nativeId;
    timer->stopped = false;
    if (!timers_.Add(timer)) {
        ::KillTimer(paintWindow_, nativeId);
        delete timer;
        return false;
    }
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->sender != control || timer->window != paintWindow_ || timer->id != id || timer->stopped)
            continue;
        if (IsWindow(paintWindow_))
            ::KillTimer(timer->window, timer->nativeId);
        timer->stopped = true;
        return true;
    }
    return false;
}

void CPaintManagerUI::OnTimer(WPARAM wParam, LPARAM lParam) {
    for (int i = 0; i < timers_.GetSize(); ++i) {
        TTimerEntry* timer = static_cast<TTimerEntry*>(timers_[i]);
        if (timer->window != paintWindow_ || timer->nativeId != LOWORD(wParam) || timer->stopped)
            continue;
        TUIEvent event = MakeEvent(kEventTimer, timer->sender);
        event.wParam = timer->id;
        event.lParam = lParam;
        SendEvent(timer->sender, event);
        return;
    }
}

// Focus.

void CPaintManagerUI::SetFocus(CControlUI* control) {
    ChangeFocus(control, true);
}

void CPaintManagerUI::ChangeFocus(CControlUI* control, bool takeKeyboardFocus) {
    TWatch watch(this, control);
    if (takeKeyboardFocus && ::GetFocus() != paintWindow_ && control != focus_) {
        ::SetFocus(paintWindow_);
        if (watch.managerGone)
            return;
        control = watch.control;
    }
    if (control == focus_)
        return;
    if (focus_ != nullptr) {
        CControlUI* old = focus_;
        TUIEvent event = {};
        event.type = kEventKillFocus;
        event.sender = control;
        event.timestamp = GetTickCount();
        if (SendEvent(old, event))
            SendNotify(old, L"killfocus");
        if (watch.managerGone)
            return;
        if (focus_ == old)
            focus_ = nullptr;
        control = watch.control;
    }
    if (control == nullptr || control->GetManager() != this || !control->IsVisible() ||
        !control->IsEnabled() || IsWaitingForCleanup(control))
        return;
    focus_ = control;
    TUIEvent event = {};
    event.type = kEventSetFocus;
    event.sender = control;
    event.timestamp = GetTickCount();
    if (SendEvent(control, event))
        SendNotify(control, L"setfocus");
}

void CPaintManagerUI::SetFocusNeeded(CControlUI* control) {
    TWatch watch(this, control);
    ::SetFocus(paintWindow_);
    if (watch.managerGone || watch.control == nullptr)
        return;
    if (focus_ != nullptr) {
        CControlUI* old = focus_;
        TUIEvent event = {};
        event.type = kEventKillFocus;
        event.sender = watch.control;
        event.timestamp = GetTickCount();
        if (SendEvent(old, event))
            SendNotify(old, L"killfocus");
        if (watch.managerGone)
            return;
        if (focus_ == old)
            focus_ = nullptr;
        if (watch.control == nullptr)
            return;
    }
    // The next layout's forward tab move lands on the control itself.
    TFindTabInfo info = {watch.control, nullptr, false, false};
    focus_ = root_ != nullptr ? root_->FindControl(FindControlFromTab, &info, kFindTab) : nullptr;
    focusNeeded_ = true;
    if (root_ != nullptr)
        root_->RequestLayout();
}

bool CPaintManagerUI::SetNextTabControl(bool forward) {
    if (updateNeeded_ && forward) {
        focusNeeded_ = true;
        InvalidateAll();
        return true;
    }
    CControlUI* found = nullptr;
    if (root_ != nullptr) {
        TFindTabInfo info = {focus_, nullptr, forward, false};
        found = root_->FindControl(FindControlFromTab, &info, kFindTab);
        if (found == nullptr) {
            if (forward) {
                TFindTabInfo wrap = {nullptr, nullptr, true, false};
                found = root_->FindControl(FindControlFromTab, &wrap, kFindTab);
            } else {
                found = info.last;
            }
        }
    }
    TWatch alive(this);
    if (found != nullptr)
        SetFocus(found);
    if (!alive.managerGone)
        focusNeeded_ = false;
    return true;
}

// Pre-translation and the loops.

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
    return preMessageFilters_.Find(filter) < 0 && preMessageFilters_.Add(filter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
    int index = preMessageFilters_.Find(filter);
    return index >= 0 && preMessageFilters_.Remove(index);
}

bool CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* accelerator) {
    return accelerators_.Find(accelerator) < 0 && accelerators_.Add(accelerator);
}

bool CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* accelerator) {
    int index = accelerators_.Find(accelerator);
    return index >= 0 && accelerators_.Remove(index);
}

bool CPaintManagerUI::TranslateAccelerator(MSG* msg) {
    for (int i = 0; i < accelerators_.GetSize(); ++i) {
        if (static_cast<ITranslateAccelerator*>(accelerators_[i])->TranslateAccelerator(msg) == 0)
            return true;
    }
    return false;
}

bool CPaintManagerUI::PreMessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    TWatch alive(this);
    for (int i = 0; i < preMessageFilters_.GetSize(); ++i) {
        bool handled = false;
        LRESULT answer = static_cast<IMessageFilterUI*>(preMessageFilters_[i])
                             ->MessageHandler(message, wParam, lParam, handled);
        if (handled) {
            result = answer;
            return true;
        }
        if (alive.managerGone)
            return false;
    }
    switch (message) {
    case WM_KEYDOWN:
        if (wParam != VK_TAB)
            return false;
        // A web view keeps Tab for its page.
        if (focus_ != nullptr && focus_->IsVisible() && focus_->IsEnabled() &&
            ClassContains(focus_, L"WebViewUI"))
            return false;
        SetNextTabControl(GetKeyState(VK_SHIFT) >= 0);
        return true;
    case WM_SYSKEYDOWN:
        if (focus_ != nullptr) {
            TUIEvent event = MakeEvent(kEventSysKey, nullptr);
            event.key = LOWORD(wParam);
            SendEvent(focus_, event);
        }
        return false;
    case WM_SYSCHAR: {
        if (root_ == nullptr)
            return false;
        TFindShortcut info = {UpperChar(static_cast<wchar_t>(wParam)), false};
        TWatch found(this, root_->FindControl(FindControlFromShortcut, &info, kFindShortcut));
        if (found.control == nullptr)
            return false;
        found.control->SetFocus();
        if (!found.managerGone && found.control != nullptr)
            found.control->Activate();
        return true;
    }
    default:
        return false;
    }
}

bool CPaintManagerUI::TranslateMessage(const MSG* msg) {
    MSG copy = *msg;
    if ((GetWindowLongPtrW(msg->hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        for (int i = 0; i < g_managers.GetSize(); ++i) {
            CPaintManagerUI* manager = static_cast<CPaintManagerUI*>(g_managers[i]);
            for (HWND ancestor = GetParent(msg->hwnd); ancestor != nullptr; ancestor = GetParent(ancestor)) {
                if (manager->paintWindow_ != msg->hwnd && manager->paintWindow_ != ancestor)
                    continue;
                if (manager->TranslateAccelerator(&copy))
                    return true;
                LRESULT result = 0;
                manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result);
                break;
            }
        }
        return false;
    }
    for (int i = 0; i < g_managers.GetSize(); ++i) {
        CPaintManagerUI* manager = static_cast<CPaintManagerUI*>(g_managers[i]);
        if (manager->paintWindow_ != msg->hwnd)
            continue;
        if (manager->TranslateAccelerator(&copy))
            return true;
        LRESULT result = 0;
        return manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result);
    }
    return false;
}

void CPaintManagerUI::MessageLoop() {
    MSG msg = {};
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            return;
        if (got == -1) {
            LOG_INFO(FormatWide(L"GetMessage failed, error %lu; the message loop ends", GetLastError()));
            return;
        }
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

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

// Message handling and input routing.

WORD CPaintManagerUI::MapKeyState() {
    WORD state = 0;
    if (GetKeyState(VK_LBUTTON) < 0)
        state |= kKeyStateLButton;
    if (GetKeyState(VK_RBUTTON) < 0)
        state |= kKeyStateRButton;
    if (GetKeyState(VK_SHIFT) < 0)
        state |= kKeyStateShift;
    if (GetKeyState(VK_CONTROL) < 0)
        state |= kKeyStateControl;
    if (GetKeyState(VK_MENU) < 0)
        state |= kKeyStateAlt;
    return state;
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (messageFilters_.Find(filter) < 0)
        messageFilters_.Add(filter);
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    int index = messageFilters_.Find(filter);
    if (index >= 0)
        messageFilters_.Remove(index);
}

void CPaintManagerUI::SetCapture() {
    ::SetCapture(paintWindow_);
    mouseCaptured_ = true;
}

void CPaintManagerUI::ReleaseCapture() {
    mouseCaptured_ = false;
    dragMode_ = false;
    ::ReleaseCapture();
}

TUIEvent CPaintManagerUI::MakeEvent(int type, CControlUI* sender) const {
    TUIEvent event = {};
    event.type = type;
    event.sender = sender;
    event.timestamp = GetTickCount();
    event.mouse = lastMousePos_;
    event.keyState = MapKeyState();
    return event;
}

bool CPaintManagerUI::SendEvent(CControlUI* control, TUIEvent& event) {
    if (IsWaitingForCleanup(control))
        return false;
    TWatch watch(this, control);
    control->DispatchEvent(event);
    return !watch.managerGone && watch.control != nullptr;
}

bool CPaintManagerUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (paintWindow_ == nullptr)
        return false;
    TWatch alive(this);
    for (int i = 0; i < messageFilters_.GetSize(); ++i) {
        bool handled = false;
        LRESULT answer = static_cast<IMessageFilterUI*>(messageFilters_[i])
                             ->MessageHandler(message, wParam, lParam, handled);
        if (alive.managerGone) {
            if (handled)
                result = answer;
            return handled;
        }
        if (!handled)
            continue;
        result = answer;
        switch (message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            lastMousePos_ = PointOf(lParam);
            break;
        case WM_CONTEXTMENU:
        case WM_MOUSEWHEEL: {
            POINT point = PointOf(lParam);
            ScreenToClient(paintWindow_, &point);
            lastMousePos_ = point;
            break;
        }
        default:
            break;
        }
        return true;
    }

    if (layered_) {
        switch (message) {
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            result = 0;
            return true;
        case WM_NCACTIVATE:
            if (!IsIconic(paintWindow_)) {
                result = wParam == 0 ? 1 : 0;
                return true;
            }
            break;
        default:
            break;
        }
    }

    switch (message) {
    case WM_PAINT:
        OnPaint();
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_PRINTCLIENT:
        OnPrintClient(reinterpret_cast<HDC>(wParam), lParam);
        return false;
    case WM_SIZE:
        if (focus_ != nullptr) {
            TUIEvent event = {};
            event.type = kEventWindowSize;
            event.timestamp = GetTickCount();
            if (!SendEvent(focus_, event) && alive.managerGone)
                return true;
        }
        if (root_ != nullptr)
            root_->RequestLayout();
        return true;
    case WM_GETMINMAXINFO: {
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (minInfo_.cx > 0)
            info->ptMinTrackSize.x = minInfo_.cx;
        if (minInfo_.cy > 0)
            info->ptMinTrackSize.y = minInfo_.cy;
        if (maxInfo_.cx > 0) {
            info->ptMaxTrackSize.x = maxInfo_.cx;
            info->ptMaxSize.x = maxInfo_.cx;
        }
        if (maxInfo_.cy > 0) {
            info->ptMaxTrackSize.y = maxInfo_.cy;
            info->ptMaxSize.y = maxInfo_.cy;
        }
        return false;
    }
    case WM_CLOSE:
        OnClose();
        return false;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, lParam);
        return false;
    case WM_MOUSEHOVER:
        return OnMouseHover(wParam, lParam);
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        OnButton(message, wParam, lParam);
        return false;
    case WM_SETCURSOR:
        return OnSetCursor(wParam, lParam);
    case WM_KEYDOWN:
        if (root_ != nullptr && focus_ != nullptr) {
            CControlUI* control = focus_;
            TUIEvent event = MakeEvent(kEventKeyDown, control);
            event.key = LOWORD(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            if (SendEvent(control, event))
                keyControl_ = control;
        }
        return false;
    case WM_KEYUP:
        if (root_ != nullptr && keyControl_ != nullptr) {
            CControlUI* control = keyControl_;
            keyControl_ = nullptr;
            TUIEvent event = MakeEvent(kEventKeyUp, control);
            event.key = LOWORD(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            SendEvent(control, event);
        }
        return false;
    case WM_CHAR:
        if (root_ != nullptr && focus_ != nullptr) {
            TUIEvent event = MakeEvent(kEventChar, focus_);
            event.key = LOWORD(wParam);
            event.wParam = wParam;
            event.lParam = lParam;
            SendEvent(focus_, event);
        }
        return false;
    case WM_SETFOCUS:
        if (focus_ != nullptr) {
            TUIEvent event = {};
            event.type = kEventSetFocus;
            event.wParam = wParam;
            event.lParam = lParam;
            event.timestamp = GetTickCount();
            SendEvent(focus_, event);
        }
        return false;
    case WM_KILLFOCUS:
        if (mouseCaptured_)
            ReleaseCapture();
        return false;
    case WM_TIMER:
        OnTimer(wParam, lParam);
        return false;
    case kAsyncNotifyMessage:
        OnAsyncNotify();
        return false;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr)
            return false;
        result = SendMessageW(header->hwndFrom, OCM__BASE + message, wParam, lParam);
        return true;
    }
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        if (lParam == 0)
            return false;
        result = SendMessageW(reinterpret_cast<HWND>(lParam), OCM__BASE + message, wParam, lParam);
        return result != 0;
    }
    default:
        return false;
    }
}

void CPaintManagerUI::OnClose() {
    TWatch alive(this);
    TUIEvent event = MakeEvent(0, nullptr);
    if (hover_ != nullptr) {
        event.type = kEventMouseLeave;
        event.sender = hover_;
        SendEvent(hover_, event);
        if (alive.managerGone)
            return;
    }
    if (click_ != nullptr) {
        event.type = kEventButtonUp;
        event.sender = click_;
        SendEvent(click_, event);
        if (alive.managerGone)
            return;
    }
    // A window closing in the background drops its control focus without
    // taking the keyboard focus back from the window that has it now.
    ChangeFocus(nullptr, GetActiveWindow() == paintWindow_);
    if (alive.managerGone)
        return;
    if (GetActiveWindow() == paintWindow_) {
        HWND owner = GetWindow(paintWindow_, GW_OWNER);
        if (owner != nullptr)
            ::SetFocus(owner);
        if (alive.managerGone)
            return;
    }
    if (toolTipWindow_ != nullptr) {
        DestroyWindow(toolTipWindow_);
        toolTipWindow_ = nullptr;
    }
}

void CPaintManagerUI::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    if (!mouseTracking_) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_HOVER | TME_LEAVE;
        track.hwndTrack = paintWindow_;
        track.dwHoverTime =
            toolTipWindow_ != nullptr
                ? static_cast<DWORD>(SendMessageW(toolTipWindow_, TTM_GETDELAYTIME, TTDT_INITIAL, 0))
                : static_cast<DWORD>(hoverTime_);
        TrackMouseEvent(&track);
        mouseTracking_ = true;
    }
    POINT point = PointOf(lParam);
    const bool moved = point.x != lastMousePos_.x || point.y != lastMousePos_.y;
    lastMousePos_ = point;
    CControlUI* control = FindControlAt(point);
    if (control != nullptr && control->GetManager() != this)
        return;
    if (moved && dragMode_ && wParam == MK_LBUTTON) {
        DoDragDrop();
        return;
    }
    TUIEvent event = MakeEvent(kEventMouseMove, nullptr);
    event.mouse = point;
    event.wParam = wParam;
    event.lParam = lParam;

    TWatch target(this, control);
    if (!mouseCaptured_) {
        target.control = FindControlAt(point);
        if (target.control != nullptr && target.control->GetManager() != this)
            return;
        if (target.control != hover_ && hover_ != nullptr) {
            CControlUI* old = hover_;
            TUIEvent leave = event;
            leave.type = kEventMouseLeave;
            leave.sender = old;
            SendEvent(old, leave);
            if (target.managerGone)
                return;
            if (hover_ == old)
                hover_ = nullptr;
            if (toolTipWindow_ != nullptr)
                SendMessageW(toolTipWindow_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&toolTip_));
        }
        if (target.control != hover_ && target.control != nullptr) {
            CControlUI* entered = target.control;
            TUIEvent enter = event;
            enter.type = kEventMouseEnter;
            enter.sender = entered;
            if (SendEvent(entered, enter))
                hover_ = entered;
            if (target.managerGone)
                return;
        }
    }
    CControlUI* receiver = click_ != nullptr ? click_ : target.control;
    if (receiver == nullptr)
        return;
    event.sender = receiver;
    SendEvent(receiver, event);
}

bool CPaintManagerUI::OnMouseHover(WPARAM wParam, LPARAM lParam) {
    mouseTracking_ = false;
    POINT point = PointOf(lParam);
    if (root_ == nullptr)
        return false;
    TWatch found(this, root_->FindControl(FindControlFromPoint, &point, kFindPoint));
    if (found.control == nullptr)
        return false;
    if (hover_ != nullptr) {
        TUIEvent event = MakeEvent(kEventMouseHover, hover_);
        event.mouse = point;
        event.wParam = wParam;
        event.lParam = lParam;
        SendEvent(hover_, event);
        if (found.managerGone || found.control == nullptr)
            return true;
    }
    CWideString text = found.control->GetToolTip();
    if (text.IsEmpty())
        return true;

    toolTip_ = {};
    toolTip_.cbSize = TTTOOLINFOW_V2_SIZE;
    toolTip_.uFlags = TTF_IDISHWND;
    toolTip_.hwnd = paintWindow_;
    toolTip_.uId = reinterpret_cast<UINT_PTR>(paintWindow_);
    toolTip_.hinst = GetInstance();
    toolTip_.lpszText = const_cast<wchar_t*>(text.GetData());
    toolTip_.rect = found.control->GetPos();
    if (toolTipWindow_ == nullptr) {
        toolTipWindow_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                         paintWindow_, nullptr, GetInstance(), nullptr);
        SendMessageW(toolTipWindow_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&toolTip_));
    }
    if (customToolTip_ != nullptr && IsWindow(customToolTip_->GetHWND()))
        customToolTip_->Unsubclass();
    CWideString layout = found.control->GetUserToolTip();
    if (!layout.IsEmpty() && customToolTip_ == nullptr) {
        auto* custom = new (std::nothrow) CCustomToolTipWnd(found.control);
        if (custom == nullptr)
            return false;
        if (custom->Subclass(toolTipWindow_) == nullptr) {
            delete custom;
            return false;
        }
        customToolTip_ = custom;
        custom->Init(layout.GetData(), found.control->GetToolTipParam());
    }
    SendMessageW(toolTipWindow_, TTM_SETMAXTIPWIDTH, 0, found.control->GetToolTipWidth());
    SendMessageW(toolTipWindow_, TTM_SETTIPBKCOLOR, 0xFFFFFF, 0);
    if (!IsWindowVisible(toolTipWindow_)) {
        SendMessageW(toolTipWindow_, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&toolTip_));
        SendMessageW(toolTipWindow_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&toolTip_));
    }
    // The tooltip control keeps its own copy of the text.
    toolTip_.lpszText = nullptr;
    return true;
}

void CPaintManagerUI::OnMouseLeave() {
    if (toolTipWindow_ != nullptr)
        SendMessageW(toolTipWindow_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&toolTip_));
    if (mouseTracking_) {
        POINT point = {};
        GetCursorPos(&point);
        RECT window = {};
        GetWindowRect(paintWindow_, &window);
        if (!IsIconic(paintWindow_) && GetActiveWindow() == paintWindow_ && PtInRect(&window, point) &&
            SendMessageW(paintWindow_, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) == HTCLIENT) {
            ScreenToClient(paintWindow_, &point);
        } else {
            point = POINT{-1, -1};
        }
        TWatch alive(this);
        SendMessageW(paintWindow_, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
        if (alive.managerGone)
            return;
        if (toolTipWindow_ != nullptr && customToolTip_ != nullptr)
            DropCustomToolTip();
    }
    mouseTracking_ = false;
}

void CPaintManagerUI::DropCustomToolTip() {
    // Destroying the window ends the subclassing before the object goes.
    if (toolTipWindow_ != nullptr)
        DestroyWindow(toolTipWindow_);
    toolTipWindow_ = nullptr;
    delete customToolTip_;
    customToolTip_ = nullptr;
}

bool CPaintManagerUI::OnButton(UINT message, WPARAM wParam, LPARAM lParam) {
    TWatch alive(this);
    if (message == WM_CONTEXTMENU || message == WM_MOUSEWHEEL) {
        if (root_ == nullptr)
            return false;
        POINT point = PointOf(lParam);
        ScreenToClient(paintWindow_, &point);
        lastMousePos_ = point;
        if (message == WM_CONTEXTMENU) {
            if (click_ == nullptr)
                return false;
            ReleaseCapture();
            CControlUI* control = click_;
            click_ = nullptr;
            TUIEvent event = {};
            event.type = kEventContextMenu;
            event.sender = control;
            event.mouse = point;
            event.wParam = wParam;
            event.keyState = LOWORD(wParam);
            event.lParam = reinterpret_cast<LPARAM>(control);
            event.timestamp = GetTickCount();
            SendEvent(control, event);
            return false;
        }
        CControlUI* control = FindControlAt(point);
        if (control == nullptr || control->GetManager() != this)
            return false;
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        TUIEvent event = MakeEvent(kEventScrollWheel, control);
        event.mouse = point;
        event.lParam = lParam;
        event.wParam = MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, delta);
        SendEvent(control, event);
        if (alive.managerGone)
            return false;
        // Hover states follow the scrolled content.
        SendMessageW(paintWindow_, WM_MOUSEMOVE, 0, MAKELPARAM(lastMousePos_.x, lastMousePos_.y));
        return false;
    }

    POINT point = PointOf(lParam);
    lastMousePos_ = point;
    TUIEvent event = {};
    event.mouse = point;
    event.wParam = wParam;
    event.lParam = lParam;
    event.keyState = LOWORD(wParam);
    event.timestamp = GetTickCount();
    auto controlOfThis = [&]() -> CControlUI* {
        CControlUI* control = FindControlAt(point);
        return control != nullptr && control->GetManager() == this ? control : nullptr;
    };
    auto focusWindow = [&]() {
        if (!noActivate_)
            ::SetFocus(paintWindow_);
        return !alive.managerGone;
    };

    switch (message) {
    case WM_LBUTTONDOWN: {
        if (!focusWindow() || root_ == nullptr)
            return false;
        TWatch target(this, controlOfThis());
        if (target.control == nullptr)
            return false;
        if (target.control->IsDragEnabled()) {
            dragMode_ = true;
            if (dragImage_ != nullptr)
                DeleteObject(dragImage_);
            dragImage_ = CDrawEngine::RenderControlToBitmap(this, target.control, target.control->GetPos());
        }
        SetCapture();
        click_ = target.control;
        target.control->SetFocus();
        if (target.managerGone || target.control == nullptr)
            return false;
        event.type = kEventButtonDown;
        event.sender = target.control;
        SendEvent(target.control, event);
        return false;
    }
    case WM_LBUTTONDBLCLK: {
        if (!focusWindow())
            return false;
        CControlUI* control = controlOfThis();
        if (control == nullptr)
            return false;
        SetCapture();
        event.type = kEventDblClick;
        event.sender = control;
        if (SendEvent(control, event))
            click_ = control;
        return false;
    }
    case WM_LBUTTONUP: {
        if (click_ == nullptr)
            return false;
        ReleaseCapture();
        CControlUI* control = click_;
        click_ = nullptr;
        event.type = kEventButtonUp;
        event.sender = control;
        SendEvent(control, event);
        return false;
    }
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        if (!focusWindow())
            return false;
        TWatch target(this, controlOfThis());
        if (target.control == nullptr)
            return false;
        target.control->SetFocus();
        if (target.managerGone || target.control == nullptr)
            return false;
        SetCapture();
        event.type = message == WM_RBUTTONDOWN ? kEventRButtonDown : kEventMButtonDown;
        event.sender = target.control;
        if (SendEvent(target.control, event))
            click_ = target.control;
        return false;
    }
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        click_ = FindControlAt(point);
        if (click_ == nullptr)
            return false;
        ReleaseCapture();
        event.type = message == WM_RBUTTONUP ? kEventRButtonUp : kEventMButtonUp;
        event.sender = click_;
        SendEvent(click_, event);
        return false;
    }
    default:
        return false;
    }
}

bool CPaintManagerUI::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    if (root_ == nullptr || LOWORD(lParam) != HTCLIENT)
        return false;
    if (mouseCaptured_)
        return true;
    POINT point = {};
    GetCursorPos(&point);
    ScreenToClient(paintWindow_, &point);
    CControlUI* control = FindControlAt(point);
    if (control == nullptr || control->GetManager() != this ||
        (control->GetControlFlags() & CControlUI::kFlagSetCursor) == 0)
        return false;
    TUIEvent event = MakeEvent(kEventSetCursor, control);
    event.mouse = point;
    event.wParam = wParam;
    event.lParam = lParam;
    SendEvent(control, event);
    return true;
}

// The creator holds one reference to the drop source and the data object and
// releases it whatever the drag's outcome; OLE holds its own meanwhile.
void CPaintManagerUI::DoDragDrop() {
    ReleaseCapture();
    CIDropSource* source = new CIDropSource;
    source->AddRef();
    CIDataObject* data = new CIDataObject(source);
    data->AddRef();

    BITMAP bitmap = {};
    if (dragImage_ != nullptr && GetObjectW(dragImage_, sizeof(bitmap), &bitmap) != 0) {
        FORMATETC format = {CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
        STGMEDIUM medium = {};
        medium.tymed = TYMED_GDI;
        medium.hBitmap = static_cast<HBITMAP>(OleDuplicateData(dragImage_, CF_BITMAP, 0));
        if (medium.hBitmap != nullptr && FAILED(data->SetData(&format, &medium, TRUE)))
            DeleteObject(medium.hBitmap);

        HDC metafileDC = CreateEnhMetaFileW(paintDC_, nullptr, nullptr, nullptr);
        if (metafileDC != nullptr) {
            HDC imageDC = CreateCompatibleDC(paintDC_);
            HGDIOBJ old = SelectObject(imageDC, dragImage_);
            BitBlt(metafileDC, 0, 0, bitmap.bmWidth, bitmap.bmHeight, imageDC, 0, 0, SRCCOPY);
            SelectObject(imageDC, old);
            DeleteDC(imageDC);
            format.cfFormat = CF_ENHMETAFILE;
            format.tymed = TYMED_ENHMF;
            medium.tymed = TYMED_ENHMF;
            medium.hEnhMetaFile = CloseEnhMetaFile(metafileDC);
            if (medium.hEnhMetaFile != nullptr && FAILED(data->SetData(&format, &medium, TRUE)))
                DeleteEnhMetaFile(medium.hEnhMetaFile);
        }
    }

    IDragSourceHelper* helper = nullptr;
    if (dragImage_ != nullptr &&
        SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                                   reinterpret_cast<void**>(&helper)))) {
        // The helper owns the bitmap it is given.
        SHDRAGIMAGE image = {};
        image.sizeDragImage = SIZE{bitmap.bmWidth, bitmap.bmHeight};
        image.ptOffset = POINT{bitmap.bmWidth / 2, bitmap.bmHeight / 2};
        image.hbmpDragImage = static_cast<HBITMAP>(OleDuplicateData(dragImage_, CF_BITMAP, 0));
        image.crColorKey = GetSysColor(COLOR_WINDOW);
        if (image.hbmpDragImage != nullptr && FAILED(helper->InitializeFromBitmap(&image, data)))
            DeleteObject(image.hbmpDragImage);
    }

    TWatch alive(this);
    DWORD effect = DROPEFFECT_NONE;
    ::DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    data->Release();
    source->Release();
    if (helper != nullptr)
        helper->Release();
    if (!alive.managerGone)
        dragMode_ = false;
}

// Painting.

void CPaintManagerUI::Invalidate(RECT& rect) {
    if (rect.left < 0)
        rect.left = 0;
    if (rect.top < 0)
        rect.top = 0;
    if (rect.right < rect.left)
        rect.right = rect.left;
    if (rect.bottom < rect.top)
        rect.bottom = rect.top;
    UnionRect(&layeredUpdateArea_, &layeredUpdateArea_, &rect);
    if (paintWindow_ != nullptr)
        InvalidateRect(paintWindow_, &rect, FALSE);
}

bool CPaintManagerUI::AddPostPaint(CControlUI* control) {
    return postPaintControls_.Add(control);
}

bool CPaintManagerUI::RemovePostPaint(CControlUI* control) {
    int index = postPaintControls_.Find(control);
    return index >= 0 && postPaintControls_.Remove(index);
}

RECT CPaintManagerUI::GetChildWindowRect(HWND child) const {
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, paintWindow_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void CPaintManagerUI::DeleteOffscreen() {
    if (offscreenDC_ != nullptr)
        DeleteDC(offscreenDC_);
    if (backgroundDC_ != nullptr)
        DeleteDC(backgroundDC_);
    if (offscreenBitmap_ != nullptr)
        DeleteObject(offscreenBitmap_);
    if (backgroundBitmap_ != nullptr)
        DeleteObject(backgroundBitmap_);
    offscreenDC_ = nullptr;
    backgroundDC_ = nullptr;
    offscreenBitmap_ = nullptr;
    backgroundBitmap_ = nullptr;
    offscreenPixels_ = nullptr;
    backgroundPixels_ = nullptr;
}

void CPaintManagerUI::OnPaint() {
    if (root_ == nullptr) {
        PAINTSTRUCT paint = {};
        BeginPaint(paintWindow_, &paint);
        CDrawEngine::FillColor(paintDC_, paint.rcPaint, 0xFF000000);
        EndPaint(paintWindow_, &paint);
        return;
    }
    RECT client = {};
    GetClientRect(paintWindow_, &client);
    RECT update = {};
    if (!GetUpdateRect(paintWindow_, &update, FALSE))
        return;

    TWatch alive(this);
    // With a layout pending the move waits for it below: deferred now, its
    // invalidation would be validated by this very paint and the focus would
    // never move.
    if (focusNeeded_ && !updateNeeded_) {
        SetNextTabControl(true);
        if (alive.managerGone)
            return;
    }

    bool sizeDue = false;
    if (updateNeeded_) {
        updateNeeded_ = false;
        if (!IsRectEmpty(&client) && !IsIconic(paintWindow_)) {
            if (root_->IsLayoutDirty()) {
                DeleteOffscreen();
                root_->SetPos(client, true);
            } else {
                foundControls_.Clear();
                root_->FindControl(FindControlsFromUpdate, nullptr, kFindUpdate);
                for (int i = 0; i < foundControls_.GetSize(); ++i) {
                    CControlUI* control = static_cast<CControlUI*>(foundControls_[i]);
                    control->SetPos(control->IsFloat() ? control->GetRelativePos() : control->GetPos(), true);
                }
            }
            sizeDue = true;
            if (firstLayout_) {
                firstLayout_ = false;
                SendNotify(root_, L"windowinit", 0, 0, false);
                if (alive.managerGone || root_ == nullptr)
                    return;
                if (layered_ && layeredChanged_) {
                    InvalidateAll();
                    return;
                }
                shadow_->Update(paintWindow_);
            }
            if (focusNeeded_) {
                SetNextTabControl(true);
                if (alive.managerGone || root_ == nullptr)
                    return;
            }
        }
    } else if (layered_ && layeredChanged_) {
        if (offscreenPixels_ != nullptr) {
            std::memset(offscreenPixels_, 0,
                        static_cast<size_t>(client.right - client.left) * (client.bottom - client.top) * 4);
        }
        root_->SetPos(client, true);
    }

    if (layered_) {
        LONG_PTR exStyle = GetWindowLongPtrW(paintWindow_, GWL_EXSTYLE);
        if ((exStyle & WS_EX_LAYERED) == 0)
            SetWindowLongPtrW(paintWindow_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        UnionRect(&update, &update, &layeredUpdateArea_);
        SetRectEmpty(&layeredUpdateArea_);
        update.right = std::min(update.right, client.right);
        update.bottom = std::min(update.bottom, client.bottom);
    }

    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (offscreenBitmap_ == nullptr) {
        if (offscreenDC_ == nullptr)
            offscreenDC_ = CreateCompatibleDC(paintDC_);
        BYTE* pixels = nullptr;
        offscreenBitmap_ = CDrawEngine::CreateARGB32Bitmap(paintDC_, width, height, &pixels);
        offscreenPixels_ = pixels;
    }

    PAINTSTRUCT paint = {};
    BeginPaint(paintWindow_, &paint);
    // An empty client area has no image to paint into.
    if (offscreenBitmap_ == nullptr || offscreenPixels_ == nullptr) {
        EndPaint(paintWindow_, &paint);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(offscreenDC_, offscreenBitmap_);
    int saved = SaveDC(offscreenDC_);
    DWORD* pixels = static_cast<DWORD*>(offscreenPixels_);
    if (layered_) {
        for (int y = update.top; y < update.bottom; ++y) {
            for (int x = update.left; x < update.right; ++x)
                pixels[(height - 1 - y) * width + x] = 0;
        }
    }
    root_->Paint(offscreenDC_, update, nullptr);
    if (alive.managerGone)
        return;
    for (int i = 0; i < postPaintControls_.GetSize(); ++i)
        static_cast<CControlUI*>(postPaintControls_[i])->PaintOverlay(offscreenDC_, update);
    RestoreDC(offscreenDC_, saved);

    if (!layered_) {
        BitBlt(paintDC_, update.left, update.top, update.right - update.left, update.bottom - update.top,
               offscreenDC_, update.left, update.top, SRCCOPY);
    } else {
        ComposeLayered(update, client);
        RECT window = {};
        GetWindowRect(paintWindow_, &window);
        POINT destination = {window.left, window.top};
        SIZE size = {width, height};
        POINT source = {0, 0};
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, opacity_, AC_SRC_ALPHA};
        CSystemEntryPoints::UpdateLayeredWindowFn updateLayered = CSystemEntryPoints::UpdateLayeredWindow();
        if (updateLayered != nullptr)
            updateLayered(paintWindow_, paintDC_, &destination, &size, offscreenDC_, &source, 0, &blend,
                          ULW_ALPHA);
    }
    SelectObject(offscreenDC_, oldBitmap);
    if (showUpdateRect_ && !layered_) {
        HGDIOBJ oldPen = SelectObject(paintDC_, g_updateRectPen);
        HGDIOBJ oldBrush = SelectObject(paintDC_, GetStockObject(HOLLOW_BRUSH));
        Rectangle(paintDC_, update.left, update.top, update.right, update.bottom);
        SelectObject(paintDC_, oldBrush);
        SelectObject(paintDC_, oldPen);
    }
    EndPaint(paintWindow_, &paint);
    layeredChanged_ = false;
    // A control asked for a layout while the tree painted.
    if (updateNeeded_)
        InvalidateAll();
    if (sizeDue)
        SendNotify(root_, L"windowsize", 0, 0, true);
}

void CPaintManagerUI::ComposeLayered(const RECT& update, const RECT& client) {
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    DWORD* pixels = static_cast<DWORD*>(offscreenPixels_);
    if (layeredImage_.drawText.IsEmpty()) {
        // GDI leaves alpha at 0 where it draws.
        for (int y = update.top; y < update.bottom; ++y) {
            for (int x = update.left; x < update.right; ++x) {
                DWORD& pixel = pixels[(height - 1 - y) * width + x];
                if ((pixel & 0xFF000000) == 0 && (pixel & 0x00FFFFFF) != 0)
                    pixel |= 0xFF000000;
            }
        }
        return;
    }

    bool draw = false;
    if (backgroundBitmap_ == nullptr) {
        backgroundDC_ = CreateCompatibleDC(paintDC_);
        BYTE* background = nullptr;
        backgroundBitmap_ = CDrawEngine::CreateARGB32Bitmap(paintDC_, width, height, &background);
        backgroundPixels_ = background;
        if (backgroundBitmap_ == nullptr || backgroundPixels_ == nullptr)
            return;
        SelectObject(backgroundDC_, backgroundBitmap_);
        draw = true;
    } else if (layeredChanged_) {
        draw = true;
    }
    if (draw) {
        std::memset(backgroundPixels_, 0, static_cast<size_t>(width) * height * 4);
        CClipGuard clip;
        CClipGuard::ClipToRect(backgroundDC_, client, clip);
        CDrawEngine::DrawImageInfo(backgroundDC_, this, client, client,
                                   GetDrawInfo(layeredImage_.drawText.GetData(), nullptr));
    }
    const DWORD* background = static_cast<const DWORD*>(backgroundPixels_);
    for (int y = update.top; y < update.bottom; ++y) {
        for (int x = update.left; x < update.right; ++x) {
            const int index = (height - 1 - y) * width + x;
            const DWORD alpha = background[index] >> 24;
            DWORD& pixel = pixels[index];
            const DWORD blue = (pixel & 0xFF) * alpha / 255;
            const DWORD green = ((pixel >> 8) & 0xFF) * alpha / 255;
            const DWORD red = ((pixel >> 16) & 0xFF) * alpha / 255;
            pixel = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
}

void CPaintManagerUI::OnPrintClient(HDC dc, LPARAM flags) {
    if (root_ == nullptr)
        return;
    int saved = SaveDC(dc);
    RECT client = {};
    GetClientRect(paintWindow_, &client);
    root_->Paint(dc, client, nullptr);
    if ((flags & PRF_CHILDREN) != 0) {
        for (HWND child = GetWindow(paintWindow_, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            RECT position = GetChildWindowRect(child);
            SetWindowOrgEx(dc, -position.left, -position.top, nullptr);
            SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags | PRF_NONCLIENT);
        }
    }
    RestoreDC(dc, saved);
}

} // namespace SkinUI
