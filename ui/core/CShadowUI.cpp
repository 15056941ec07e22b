/*
 * Draws a soft drop shadow for an owner window in a separate layered pop-up and keeps it in step
 * with the owner. Create registers the window class, creates the pop-up, records the object in a
 * map keyed by the owner's handle and then subclasses the owner with ParentProc. ParentProc
 * forwards each owner message to OnParentMessage, which moves, hides, shows or redraws the pop-up
 * through Update, and then to the replaced procedure. Update fills a 32-bit ARGB bitmap either
 * from a nine-grid image or from MakeShadow and hands it to UpdateLayeredWindow. The setters
 * redraw at once only while the shadow is shown.
 */
#include "CShadowUI.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <vector>

#include "CDrawEngine.h"
#include "CLogger.h"
#include "CPaintManagerUI.h"
#include "CSystemEntryPoints.h"
#include "TextUtils.h"

namespace SkinUI {

namespace {

const wchar_t kShadowClass[] = L"DovanShadowWnd";

// A null instance means the executable's own module handle.
HINSTANCE ModuleOrProcess(HINSTANCE instance) {
    return instance != nullptr ? instance : GetModuleHandleW(nullptr);
}

// Owners whose shadow object went before the window: their messages still
// have to reach the procedure the shadow replaced.
std::map<HWND, WNDPROC>& OrphanedProcs() {
    static std::map<HWND, WNDPROC> procs;
    return procs;
}

// One row of the shadow: [left, right). An empty row has left >= right; its
// ends are far out so that it erodes its neighbours away.
struct TSpan {
    // Half of the int range, so the +1/-1 of erosion and the +s shift can never overflow an empty
    // row's ends.
    int left = INT_MAX / 2;
    int right = INT_MIN / 2;
    bool Empty() const { return left >= right; }
};

} // namespace

// Only the object registered for this owner unhooks it, so a second shadow that never subclassed
// anything leaves the owner alone.
CShadowUI::~CShadowUI() {
    if (manager_ == nullptr)
        return;
    HWND owner = manager_->GetPaintWindow();
    auto& shadows = GetShadowMap();
    auto found = shadows.find(owner);
    if (found == shadows.end() || found->second != this)
        return;
    shadows.erase(found);
    if (!IsWindow(owner))
        return;
    // If another procedure was installed on top of ParentProc it cannot be unlinked; the replaced
    // procedure is parked in OrphanedProcs so ParentProc still forwards to it until WM_NCDESTROY.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(owner, GWLP_WNDPROC)) == ParentProc)
        SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    else
        OrphanedProcs()[owner] = previousProc_;
}

std::map<HWND, CShadowUI*>& CShadowUI::GetShadowMap() {
    static std::map<HWND, CShadowUI*> shadows;
    return shadows;
}

bool CShadowUI::RegisterShadowClass(HINSTANCE instance) {
    // The class is registered once per process; a class that already exists counts as success.
    static bool registered = false;
    if (registered)
        return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    // The pop-up handles no messages itself; all its work is driven from the owner's messages.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = ModuleOrProcess(instance);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kShadowClass;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        LOG_INFO(FormatWide(L"shadow window class not registered, error %lu", GetLastError()));
        return false;
    }
    registered = true;
    return true;
}

void CShadowUI::UpdateIfShown() {
    // GetParent of an owned pop-up returns its owner, which is the window Update measures.
    if (window_ != nullptr && (status_ & kStatusShown) != 0)
        Update(GetParent(window_));
}

bool CShadowUI::SetSize(int size) {
    // Sizes and offsets are limited to ±35 so they fit the signed char fields and keep the kernel
    // and pass counts small.
    if (size < -kMaxExtent || size > kMaxExtent)
        return false;
    size_ = static_cast<signed char>(size);
    UpdateIfShown();
    return true;
}

bool CShadowUI::SetSharpness(unsigned sharpness) {
    if (sharpness > kMaxExtent)
        return false;
    sharpness_ = static_cast<BYTE>(sharpness);
    UpdateIfShown();
    return true;
}

bool CShadowUI::SetDarkness(unsigned darkness) {
    if (darkness > 255)
        return false;
    darkness_ = static_cast<BYTE>(darkness);
    UpdateIfShown();
    return true;
}

bool CShadowUI::SetPosition(int x, int y) {
    if (x < -kMaxExtent || x > kMaxExtent || y < -kMaxExtent || y > kMaxExtent)
        return false;
    offsetX_ = static_cast<signed char>(x);
    offsetY_ = static_cast<signed char>(y);
    UpdateIfShown();
    return true;
}

bool CShadowUI::SetColor(DWORD color) {
    // Read as 0x00RRGGBB by MakeShadow; the top byte is ignored.
    color_ = color;
    UpdateIfShown();
    return true;
}

bool CShadowUI::SetImage(const wchar_t* image) {
    if (image == nullptr)
        return false;
    // No setter turns image mode off again.
    imageMode_ = true;
    image_ = image;
    UpdateIfShown();
    return true;
}

bool CShadowUI::SetShadowCorner(int left, int top, int right, int bottom) {
    if (left < 0 || top < 0 || right < 0 || bottom < 0)
        return false;
    corners_ = {left, top, right, bottom};
    UpdateIfShown();
    return true;
}

bool CShadowUI::CopyShadow(CShadowUI* other) {
    if (other == nullptr)
        return false;
    // Only the settings of the active mode are copied.
    if (imageMode_) {
        other->SetImage(image_.GetData());
        other->SetShadowCorner(corners_.left, corners_.top, corners_.right, corners_.bottom);
        other->SetSize(size_);
    } else {
        other->SetSize(size_);
        other->SetSharpness(sharpness_);
        other->SetDarkness(darkness_);
        other->SetColor(color_);
        other->SetPosition(offsetX_, offsetY_);
    }
    // Visibility is copied last; it only has an effect if other has not been created yet.
    other->ShowShadow(show_);
    return true;
}

void CShadowUI::Create(CPaintManagerUI* manager) {
    // A second call would take the owner's procedure over from itself.
    if (!show_ || manager == nullptr || window_ != nullptr)
        return;
    // A root attached again must not take over the owner's procedure twice:
    // the second previous procedure would be ParentProc itself.
    if (window_ != nullptr && IsWindow(window_))
        return;
    HWND owner = manager->GetPaintWindow();
    if (owner == nullptr || !RegisterShadowClass(CPaintManagerUI::GetInstance()))
        return;
    const LONG_PTR style = GetWindowLongPtrW(owner, GWL_STYLE);
    // Layered for per-pixel alpha and transparent so mouse input passes through to whatever lies
    // below.
    window_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClass, nullptr,
                              static_cast<DWORD>(style & WS_DLGFRAME) | WS_POPUP | WS_BORDER | WS_SYSMENU,
                              CW_USEDEFAULT, 0, 0, 0, owner, nullptr,
                              ModuleOrProcess(CPaintManagerUI::GetInstance()), nullptr);
    if (window_ == nullptr) {
        LOG_INFO(FormatWide(L"shadow window not created, error %lu", GetLastError()));
        return;
    }
    manager_ = manager;
    GetShadowMap()[owner] = this;
    // A hidden owner gets a hidden shadow, a minimized or maximized one a shadow that waits for a
    // restore, any other owner a shadow shown and drawn at once.
    if ((style & WS_VISIBLE) == 0) {
        status_ = kStatusCreated;
    } else if ((style & (WS_MAXIMIZE | WS_MINIMIZE)) != 0) {
        status_ = kStatusCreated | kStatusParentVisible;
    } else {
        status_ = kStatusCreated | kStatusShown | kStatusParentVisible;
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        Update(owner);
    }
    // The owner is subclassed only after the map entry exists, so the first message ParentProc
    // sees already finds this object.
    previousProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ParentProc)));
}

LRESULT CALLBACK CShadowUI::ParentProc(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = nullptr;
    auto& shadows = GetShadowMap();
    auto found = shadows.find(owner);
    // Owners with a live shadow go through OnParentMessage; owners whose shadow was destroyed only
    // forward to the parked procedure.
    if (found != shadows.end()) {
        CShadowUI* shadow = found->second;
        // Read before the owner's own procedure can delete the shadow.
        previous = shadow->previousProc_;
        shadow->OnParentMessage(owner, message, wParam, lParam);
        // WM_NCDESTROY is the owner's last message, so its entry can go before the owner's handle
        // is reused.
        if (message == WM_NCDESTROY)
            shadows.erase(owner);
    } else {
        auto& orphans = OrphanedProcs();
        auto orphan = orphans.find(owner);
        if (orphan == orphans.end())
            return DefWindowProcW(owner, message, wParam, lParam);
        previous = orphan->second;
        if (message == WM_NCDESTROY)
            orphans.erase(orphan);
    }
    // With no procedure to forward to, the default handling keeps the owner working.
    if (previous == nullptr)
        return DefWindowProcW(owner, message, wParam, lParam);
    return CallWindowProcW(previous, owner, message, wParam, lParam);
}

void CShadowUI::OnParentMessage(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // The pop-up is owned by this window and must not outlive it; status 0 keeps later
        // messages from touching it.
        if (window_ != nullptr)
            DestroyWindow(window_);
        window_ = nullptr;
        status_ = 0;
        break;
    case WM_MOVE:
        if ((status_ & kStatusShown) != 0) {
            RECT rect{};
            GetWindowRect(owner, &rect);
            POINT origin = ShadowOrigin(rect);
            // A move keeps the bitmap as it is: only the position changes, offset by ShadowOrigin.
            SetWindowPos(window_, owner, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        }
        break;
    case WM_SIZE:
        if ((status_ & kStatusCreated) == 0)
            break;
        // A minimized or maximized owner has no visible edges to shade, so the shadow is hidden
        // but stays created.
        if (wParam == SIZE_MINIMIZED || wParam == SIZE_MAXIMIZED) {
            ShowWindow(window_, SW_HIDE);
            status_ &= ~kStatusShown;
        } else if ((status_ & kStatusParentVisible) != 0) {
            // Shown before it is drawn: an update of a hidden shadow draws
            // nothing, and a restored owner would get a stale one.
            if ((status_ & kStatusShown) == 0) {
                ShowWindow(window_, SW_SHOWNOACTIVATE);
                status_ |= kStatusShown;
            }
            // A growing owner paints its new area first; the shadow follows
            // on that paint so it never shows around an unpainted window.
            if (LOWORD(lParam) > LOWORD(lastOwnerSize_) || HIWORD(lParam) > HIWORD(lastOwnerSize_))
                updatePending_ = true;
            else
                Update(owner);
        }
        // LOWORD is the new client width and HIWORD the height; for example 400x300 growing to
        // 500x300 defers the update to the next paint.
        lastOwnerSize_ = lParam;
        break;
    case WM_PAINT:
        // Carries out an update that WM_SIZE or WM_SHOWWINDOW deferred.
        if (updatePending_) {
            updatePending_ = false;
            Update(owner);
        }
        break;
    case WM_SHOWWINDOW:
        if ((status_ & kStatusCreated) == 0)
            break;
        // A newly shown owner has not painted yet, so drawing waits for its first WM_PAINT.
        if (wParam != 0 && (status_ & kStatusParentVisible) == 0) {
            updatePending_ = true;
            ShowWindow(window_, SW_SHOWNOACTIVATE);
            status_ |= kStatusShown | kStatusParentVisible;
        } else if (wParam == 0) {
            ShowWindow(window_, SW_HIDE);
            status_ &= ~(kStatusShown | kStatusParentVisible);
        }
        break;
    case WM_EXITSIZEMOVE:
        // Redraws once when a drag or resize loop ends.
        if ((status_ & kStatusShown) != 0)
            Update(owner);
        break;
    default:
        break;
    }
}

// Example: owner at (100,100), size 8, offset (2,3) gives a shadow at (94,95); in image mode the
// corner widths are subtracted instead.
POINT CShadowUI::ShadowOrigin(const RECT& ownerRect) const {
    if (imageMode_)
        return {ownerRect.left - corners_.left, ownerRect.top - corners_.top};
    return {ownerRect.left + offsetX_ - size_, ownerRect.top + offsetY_ - size_};
}

void CShadowUI::Update(HWND owner) {
    // Nothing is drawn unless the shadow is shown and has something to draw: an image name, or a
    // nonzero size.
    if (!show_ || (status_ & kStatusShown) == 0 || window_ == nullptr)
        return;
    if (imageMode_ ? image_.IsEmpty() : size_ == 0)
        return;
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    const int ownerWidth = ownerRect.right - ownerRect.left;
    const int ownerHeight = ownerRect.bottom - ownerRect.top;
    // Example: a 400x300 owner with size 8 needs a 416x316 shadow; with image corners 10,5,10,15
    // it needs 420x320.
    const int width = imageMode_ ? ownerWidth + corners_.left + corners_.right : ownerWidth + 2 * size_;
    const int height = imageMode_ ? ownerHeight + corners_.top + corners_.bottom : ownerHeight + 2 * size_;
    if (width <= 0 || height <= 0)
        return;

    HDC memory = CreateCompatibleDC(nullptr);
    BYTE* bits = nullptr;
    HBITMAP bitmap = CDrawEngine::CreateARGB32Bitmap(memory, width, height, &bits);
    // Any partial allocation is released before giving up.
    if (memory == nullptr || bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        if (memory != nullptr)
            DeleteDC(memory);
        return;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    bool drawn = true;
    if (imageMode_) {
        // A missing image leaves the window as it was.
        TImageEntry* image =
            manager_ != nullptr ? manager_->GetImageEx(image_.GetData(), nullptr, 0) : nullptr;
        if (image == nullptr) {
            drawn = false;
        } else {
            const RECT whole = {0, 0, width, height};
            const RECT source = {0, 0, image->width, image->height};
            // Always blended: the bitmap's alpha is what the layered window
            // shows, and a stretched copy of an opaque image leaves it at 0.
            CDrawEngine::DrawImage(memory, image->bitmap, whole, whole, source, corners_, true, 255, true);
        }
    } else {
        // A zeroed bitmap is fully transparent, so MakeShadow only writes where shadow appears.
        std::memset(bits, 0, size_t(width) * size_t(height) * 4);
        MakeShadow(reinterpret_cast<UINT32*>(bits), owner, ownerRect);
    }
    if (drawn) {
        POINT origin = ShadowOrigin(ownerRect);
        MoveWindow(window_, origin.x, origin.y, width, height, FALSE);
        SIZE size = {width, height};
        POINT zero = {0, 0};
        // AC_SRC_ALPHA makes the window use each pixel's alpha, which is why every colour written
        // here is premultiplied.
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // If the entry point is unavailable the window is still moved but keeps its old content.
        if (auto updateLayered = CSystemEntryPoints::UpdateLayeredWindow())
            updateLayered(window_, nullptr, &origin, &size, memory, &zero, 0, &blend, ULW_ALPHA);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Traces the owner's outline row by row, erodes it, stamps a radial falloff along its edges, fills
// the interior solid and clears the part the owner covers.
void CShadowUI::MakeShadow(UINT32* bitmap, HWND owner, const RECT& ownerRect) {
    const int w = ownerRect.right - ownerRect.left;
    const int h = ownerRect.bottom - ownerRect.top;
    const int s = size_;
    const int sharp = sharpness_;
    const int dark = darkness_;
    const int shadowWidth = w + 2 * s;
    const int shadowHeight = h + 2 * s;
    if (w <= 0 || h <= 0 || shadowWidth <= 0 || shadowHeight <= 0)
        return;

    // The owner's outline, row by row. A window without a region of its own
    // is its whole rectangle.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn gives the region in coordinates relative to the window's top-left, matching the
    // x and y tested below.
    const bool hasRegion = region != nullptr && GetWindowRgn(owner, region) != ERROR;
    std::vector<TSpan> ownerSpans(h);
    for (int y = 0; y < h; ++y) {
        if (!hasRegion) {
            ownerSpans[y] = {0, w};
            continue;
        }
        // Only the outermost covered columns are kept; a gap inside a row is shaded as if filled.
        int left = 0;
        while (left < w && !PtInRegion(region, left, y))
            ++left;
        if (left == w)
            continue;
        int right = w - 1;
        while (right > left && !PtInRegion(region, right, y))
            --right;
        ownerSpans[y] = {left, right + 1};
    }
    if (region != nullptr)
        DeleteObject(region);

    // The shadow bitmap is the owner grown by s on each side, so owner column c becomes column c +
    // s.
    std::vector<TSpan> spans(shadowHeight);
    for (int y = 0; y < h; ++y) {
        if (!ownerSpans[y].Empty() && y + s >= 0 && y + s < shadowHeight)
            spans[y + s] = {ownerSpans[y].left + s, ownerSpans[y].right + s};
    }
    auto at = [&](const std::vector<TSpan>& rows, int y) {
        return y >= 0 && y < shadowHeight ? rows[y] : TSpan();
    };
    // Runs sharp - s passes, each pulling spans in by one pixel on every side. Example: s=3,
    // sharp=5 runs 2 passes, an edge at x=3 moves to x=5, and the stamp of radius 5 reaches x=0,
    // the bitmap's edge.
    for (int pass = 0; pass < sharp - s; ++pass) {
        std::vector<TSpan> eroded(shadowHeight);
        for (int y = 0; y < shadowHeight; ++y) {
            TSpan up = at(spans, y - 1);
            TSpan down = at(spans, y + 1);
            eroded[y] = {std::max(spans[y].left, std::max(up.left, down.left)) + 1,
                         std::min(spans[y].right, std::min(up.right, down.right)) - 1};
            // An emptied row is reset so its ends stay at the defaults instead of drifting by one
            // each pass.
            if (eroded[y].Empty())
                eroded[y] = TSpan();
        }
        spans.swap(eroded);
    }

    const BYTE red = (color_ >> 16) & 0xFF;
    const BYTE green = (color_ >> 8) & 0xFF;
    const BYTE blue = color_ & 0xFF;
    // Example: alpha 150 and red 200 give a red byte of 200*150/255 = 117.
    auto premultiplied = [&](int alpha) -> UINT32 {
        return (UINT32(alpha) << 24) | (UINT32(red * alpha / 255) << 16) |
               (UINT32(green * alpha / 255) << 8) | UINT32(blue * alpha / 255);
    };

    // Full darkness up to inner, then a linear falloff over sharp+1 pixels. Example: s=8, sharp=5,
    // dark=150 gives radius 8 and inner 3, alpha 150 at distance 3, 75 at 6, 0 past 8.
    const int radius = std::max(s, sharp);
    const int inner = std::max(s - sharp, 0);
    const int side = 2 * radius + 1;
    std::vector<UINT32> kernel(size_t(side) * side);
    for (int ky = 0; ky < side; ++ky) {
        for (int kx = 0; kx < side; ++kx) {
            const double d = std::sqrt(double((kx - radius) * (kx - radius) + (ky - radius) * (ky - radius)));
            int alpha = 0;
            if (d < inner)
                alpha = dark;
            else if (d <= radius)
                alpha = static_cast<int>((1 - (d - inner) / (sharp + 1)) * dark);
            kernel[size_t(ky) * side + kx] = premultiplied(std::max(alpha, 0));
        }
    }

    // Shadow row y is bitmap row height - 1 - y: the bitmap is bottom-up.
    auto pixel = [&](int x, int y) -> UINT32& {
        return bitmap[size_t(shadowHeight - 1 - y) * shadowWidth + x];
    };
    // Overlapping stamps keep the larger value; with one colour every premultiplied channel grows
    // with alpha, so the larger word is the darker pixel.
    auto stamp = [&](int cx, int cy) {
        for (int ky = -radius; ky <= radius; ++ky) {
            const int y = cy + ky;
            if (y < 0 || y >= shadowHeight)
                continue;
            for (int kx = -radius; kx <= radius; ++kx) {
                const int x = cx + kx;
                if (x < 0 || x >= shadowWidth)
                    continue;
                UINT32& target = pixel(x, y);
                target = std::max(target, kernel[size_t(ky + radius) * side + kx + radius]);
            }
        }
    };
    // Only the edge pixels of each span, those not inside both neighbour rows, are stamped, since
    // the interior is overwritten with solid colour below.
    for (int y = radius; y < shadowHeight - radius; ++y) {
        const TSpan span = spans[y];
        if (span.Empty())
            continue;
        const TSpan up = at(spans, y - 1);
        const TSpan down = at(spans, y + 1);
        // Capped at span.right so the left and right runs do not cross in a narrow row.
        const int leftEnd = std::min(std::max(up.left, down.left) + 1, span.right);
        for (int x = span.left; x < leftEnd; ++x)
            stamp(x, y);
        for (int x = std::max(std::min(up.right, down.right) - 1, leftEnd); x < span.right; ++x)
            stamp(x, y);
    }

    // Every span interior gets the kernel's centre value, so it joins the stamped edges without a
    // seam.
    const UINT32 solid = premultiplied(dark);
    const int ox = offsetX_;
    const int oy = offsetY_;
    // Covers at least the rows the stamp loop used, widened to every row the owner covers after
    // the offset, so those rows are cleared too.
    const int first = std::min(radius, std::max(s - oy, 0));
    const int last = std::max(std::min(h + s - oy, shadowHeight), shadowHeight - radius);
    for (int y = first; y < last && y < shadowHeight; ++y) {
        const TSpan span = spans[y];
        if (span.Empty())
            continue;
        const int left = std::max(span.left, 0);
        const int right = std::min(span.right, shadowWidth);
        // The shadow sits at owner + offset - s, so shadow row y lies under owner row y + oy - s;
        // columns map the same way with ox.
        const int ownerRow = y + oy - s;
        if (ownerRow < 0 || ownerRow >= h || ownerSpans[ownerRow].Empty()) {
            for (int x = left; x < right; ++x)
                pixel(x, y) = solid;
            continue;
        }
        const int coverLeft = ownerSpans[ownerRow].left + s - ox;
        const int coverRight = ownerSpans[ownerRow].right + s - ox;
        for (int x = left; x < std::min(right, coverLeft); ++x)
            pixel(x, y) = solid;
        for (int x = std::max(left, coverRight); x < right; ++x)
            pixel(x, y) = solid;
        // Pixels under the owner are left transparent, so no shadow shows through a translucent or
        // shaped owner.
        for (int x = std::max(coverLeft, 0); x < std::min(coverRight, shadowWidth); ++x)
            pixel(x, y) = 0;
    }
}

} // namespace SkinUI
