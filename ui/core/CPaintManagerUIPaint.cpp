/*
 * Paints the control tree through an offscreen 32-bit ARGB bitmap the size of the client area.
 * Invalidate collects dirty rectangles into the window's update region and, for layered windows,
 * into layeredUpdateArea_. OnPaint lays out pending controls, creates the bitmap when there is
 * none, and paints the root and the post-paint overlays into it. It then copies the update
 * rectangle to the window, or for a layered window fixes alpha and hands the whole bitmap to the
 * layered-window update call. The code indexes pixel (x, y) at (height - 1 - y) * width + x,
 * treating rows as stored bottom-up.
 */
#include "CPaintManagerUI.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include <olectl.h>
#include <shlobj.h>
#include <windowsx.h>

#include "CClipGuard.h"
#include "CControlUI.h"
#include "CCustomToolTipWnd.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CNotifyPump.h"
#include "CIDataObject.h"
#include "CLogger.h"
#include "CIDropSource.h"
#include "CShadowUI.h"
#include "CSystemEntryPoints.h"
#include "PaintManagerShared.h"
#include "TextUtils.h"

// Painting: invalidation, the paint of the control tree into the window, layered windows and printing.

namespace SkinUI {

// Clamps the rectangle in place to non-negative, non-inverted coordinates, so {-5, 10, -8, 20}
// becomes {0, 10, 0, 20}. It joins layeredUpdateArea_ even when there is no window yet.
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
    // Unlike the other lists, duplicates are not refused; each entry paints its overlay once, and
    // RemovePostPaint removes a single entry.
    return postPaintControls_.Add(control);
}

bool CPaintManagerUI::RemovePostPaint(CControlUI* control) {
    int index = postPaintControls_.Find(control);
    return index >= 0 && postPaintControls_.Remove(index);
}

RECT CPaintManagerUI::GetChildWindowRect(HWND child) const {
    RECT rect = {};
    GetWindowRect(child, &rect);
    // Converts the child's screen rectangle into this window's client coordinates.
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
    // The pixel pointers belong to the bitmaps and are cleared with them; a null offscreenBitmap_
    // makes the next paint build a new one.
    offscreenPixels_ = nullptr;
    backgroundPixels_ = nullptr;
}

void CPaintManagerUI::OnPaint() {
    if (root_ == nullptr) {
        PaintWithoutRoot();
        return;
    }
    RECT client = {};
    GetClientRect(paintWindow_, &client);
    RECT update = {};
    // An empty update region means there is nothing to paint, so BeginPaint is never reached.
    if (!GetUpdateRect(paintWindow_, &update, FALSE))
        return;
    bool sizeDue = false;
    // False means the manager was destroyed or a fresh repaint was already requested, so this
    // paint is abandoned.
    if (!LayOutBeforePaint(client, sizeDue))
        return;
    if (layered_)
        WidenToLayeredArea(update, client);
    MakeOffscreen(client);

    PAINTSTRUCT paint = {};
    BeginPaint(paintWindow_, &paint);
    // An empty client area has no image to paint into.
    if (offscreenBitmap_ == nullptr || offscreenPixels_ == nullptr) {
        EndPaint(paintWindow_, &paint);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(offscreenDC_, offscreenBitmap_);
    if (!PaintOffscreen(update, client))
        return;
    PresentOffscreen(update, client);
    SelectObject(offscreenDC_, oldBitmap);
    if (showUpdateRect_ && !layered_)
        OutlineUpdate(update);
    EndPaint(paintWindow_, &paint);
    // Cleared after the frame, so the layered background image is redrawn only when layered
    // content changes again.
    layeredChanged_ = false;
    // A control asked for a layout while the tree painted.
    if (updateNeeded_)
        InvalidateAll();
    // The size notification is queued rather than delivered, so handlers run after this paint
    // completes.
    if (sizeDue)
        SendNotify(root_, L"windowsize", 0, 0, true);
}

void CPaintManagerUI::PaintWithoutRoot() {
    PAINTSTRUCT paint = {};
    BeginPaint(paintWindow_, &paint);
    // With no root, the painted area is filled with one solid colour.
    CDrawEngine::FillColor(paintDC_, paint.rcPaint, 0xFF000000);
    EndPaint(paintWindow_, &paint);
}

bool CPaintManagerUI::LayOutBeforePaint(const RECT& client, bool& sizeDue) {
    TWatch alive(this);
    // With a layout pending the move waits for it below: deferred now, its
    // invalidation would be validated by this very paint and the focus would
    // never move.
    if (focusNeeded_ && !updateNeeded_) {
        SetNextTabControl(true);
        if (alive.managerGone)
            return false;
    }
    if (updateNeeded_) {
        updateNeeded_ = false;
        // An empty or minimised client skips the layout, but updateNeeded_ is already cleared, so
        // the layout waits for the next request.
        if (IsRectEmpty(&client) || IsIconic(paintWindow_))
            return true;
        LayOutDirtyControls(client);
        sizeDue = true;
        // The first layout sends windowinit synchronously. If a handler changed the layered
        // content, the paint is abandoned after a full invalidation so the new frame starts clean.
        if (firstLayout_) {
            firstLayout_ = false;
            SendNotify(root_, L"windowinit", 0, 0, false);
            if (alive.managerGone || root_ == nullptr)
                return false;
            if (layered_ && layeredChanged_) {
                InvalidateAll();
                return false;
            }
            shadow_->Update(paintWindow_);
        }
        if (focusNeeded_) {
            SetNextTabControl(true);
            if (alive.managerGone || root_ == nullptr)
                return false;
        }
    } else if (layered_ && layeredChanged_) {
        // Layered content changed without a layout: the whole bitmap (width * height * 4 bytes) is
        // cleared and the root placed again so every control repaints.
        if (offscreenPixels_ != nullptr) {
            std::memset(offscreenPixels_, 0,
                        static_cast<size_t>(client.right - client.left) * (client.bottom - client.top) * 4);
        }
        root_->SetPos(client, true);
    }
    return true;
}

void CPaintManagerUI::LayOutDirtyControls(const RECT& client) {
    // A dirty root lays out everything and drops the offscreen bitmap so it is rebuilt at the
    // current client size. Otherwise only controls found by the update search are placed again,
    // floating ones at their relative position.
    if (root_->IsLayoutDirty()) {
        DeleteOffscreen();
        root_->SetPos(client, true);
        return;
    }
    foundControls_.Clear();
    root_->FindControl(FindControlsFromUpdate, nullptr, kFindUpdate);
    for (int i = 0; i < foundControls_.GetSize(); ++i) {
        CControlUI* control = static_cast<CControlUI*>(foundControls_[i]);
        control->SetPos(control->IsFloat() ? control->GetRelativePos() : control->GetPos(), true);
    }
}

void CPaintManagerUI::WidenToLayeredArea(RECT& update, const RECT& client) {
    LONG_PTR exStyle = GetWindowLongPtrW(paintWindow_, GWL_EXSTYLE);
    // Adds WS_EX_LAYERED on the first layered paint, then merges the collected area and clamps it
    // to the client: update {0,0,50,50} with area {40,40,900,700} in an 800x600 client becomes
    // {0,0,800,600}.
    if ((exStyle & WS_EX_LAYERED) == 0)
        SetWindowLongPtrW(paintWindow_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    UnionRect(&update, &update, &layeredUpdateArea_);
    SetRectEmpty(&layeredUpdateArea_);
    update.right = std::min(update.right, client.right);
    update.bottom = std::min(update.bottom, client.bottom);
}

void CPaintManagerUI::MakeOffscreen(const RECT& client) {
    // The bitmap is reused while it exists; only DeleteOffscreen makes the next paint build one at
    // a new size.
    if (offscreenBitmap_ != nullptr)
        return;
    if (offscreenDC_ == nullptr)
        offscreenDC_ = CreateCompatibleDC(paintDC_);
    BYTE* pixels = nullptr;
    offscreenBitmap_ = CDrawEngine::CreateARGB32Bitmap(paintDC_, client.right - client.left,
                                                       client.bottom - client.top, &pixels);
    offscreenPixels_ = pixels;
}

bool CPaintManagerUI::PaintOffscreen(const RECT& update, const RECT& client) {
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    TWatch alive(this);
    int saved = SaveDC(offscreenDC_);
    DWORD* pixels = static_cast<DWORD*>(offscreenPixels_);
    // Layered pixels in the update area are zeroed to fully transparent before the tree paints, so
    // old content cannot show through partial alpha.
    if (layered_) {
        for (int y = update.top; y < update.bottom; ++y) {
            for (int x = update.left; x < update.right; ++x)
                pixels[(height - 1 - y) * width + x] = 0;
        }
    }
    root_->Paint(offscreenDC_, update, nullptr);
    if (alive.managerGone)
        return false;
    for (int i = 0; i < postPaintControls_.GetSize(); ++i)
        static_cast<CControlUI*>(postPaintControls_[i])->PaintOverlay(offscreenDC_, update);
    RestoreDC(offscreenDC_, saved);
    return true;
}

void CPaintManagerUI::PresentOffscreen(const RECT& update, const RECT& client) {
    if (!layered_) {
        BitBlt(paintDC_, update.left, update.top, update.right - update.left, update.bottom - update.top,
               offscreenDC_, update.left, update.top, SRCCOPY);
        return;
    }
    ComposeLayered(update, client);
    RECT window = {};
    GetWindowRect(paintWindow_, &window);
    POINT destination = {window.left, window.top};
    SIZE size = {client.right - client.left, client.bottom - client.top};
    POINT source = {0, 0};
    // opacity_ scales the whole window's alpha on top of each pixel's own alpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, opacity_, AC_SRC_ALPHA};
    // The system keeps what it was given last; a window of a new size needs
    // all of it.
    RECT dirty = update;
    if (size.cx != layeredPresentedSize_.cx || size.cy != layeredPresentedSize_.cy)
        dirty = client;
    layeredPresentedSize_ = size;
    UPDATELAYEREDWINDOWINFO info = {};
    info.cbSize = sizeof(info);
    info.hdcDst = paintDC_;
    info.pptDst = &destination;
    info.psize = &size;
    info.hdcSrc = offscreenDC_;
    info.pptSrc = &source;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    info.prcDirty = &dirty;
    CSystemEntryPoints::UpdateLayeredWindowIndirectFn updateIndirect =
        CSystemEntryPoints::UpdateLayeredWindowIndirect();
    // Prefers UpdateLayeredWindowIndirect with the dirty rectangle; if it is unavailable or fails,
    // UpdateLayeredWindow sends the whole bitmap.
    if (updateIndirect != nullptr && updateIndirect(paintWindow_, &info))
        return;
    CSystemEntryPoints::UpdateLayeredWindowFn updateLayered = CSystemEntryPoints::UpdateLayeredWindow();
    if (updateLayered != nullptr)
        updateLayered(paintWindow_, paintDC_, &destination, &size, offscreenDC_, &source, 0, &blend,
                      ULW_ALPHA);
}

void CPaintManagerUI::OutlineUpdate(const RECT& update) {
    // Draws an outline of the update rectangle straight onto the window, after the copy, with a
    // hollow brush so the content stays visible.
    HGDIOBJ oldPen = SelectObject(paintDC_, g_updateRectPen);
    HGDIOBJ oldBrush = SelectObject(paintDC_, GetStockObject(HOLLOW_BRUSH));
    Rectangle(paintDC_, update.left, update.top, update.right, update.bottom);
    SelectObject(paintDC_, oldBrush);
    SelectObject(paintDC_, oldPen);
}

// Sets the alpha of each pixel in the update area for layered output. Without a layered image,
// pixels with zero alpha and any nonzero colour become opaque, and fully zero pixels stay
// transparent. With an image, the image's alpha replaces the pixel's alpha and scales its colour:
// image alpha 128 turns 0x00FF8040 into 0x80804020.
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
    // The image is drawn into its own background bitmap once and redrawn only when layered content
    // has changed.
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

// Paints the whole client area into the given DC. With PRF_CHILDREN, each native child window
// prints itself at its own position by moving the DC origin there; restoring the saved DC state
// resets the origin afterwards.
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
