/*
 * Keeps the pixels that a drawing callback produces for one owner, key and area, so that later
 * paints blend the kept pixels instead of drawing again. Blend is the entry point: under the mutex
 * it looks the entry up with Find, which moves a hit to the front of the list. On a miss, Make
 * either draws into a scratch DIB or takes the caller's same pixels, and Keep stores the result at
 * the front, evicting from the back to hold bytes_ under kLimitBytes. Entries that point into same
 * count no bytes. Forget and Clear drop entries and keep bytes_ in step.
 */
#include "CRenderCache.h"

#include <algorithm>
#include <cstring>

namespace SkinUI {

CRenderCache& CRenderCache::Get() {
    // A function-local static, built on the first call and shared by the whole process.
    static CRenderCache cache;
    return cache;
}

const CRenderCache::TEntry* CRenderCache::Find(const void* owner, const std::string& key, const RECT& area) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // The area must match exactly, so the same drawing at a shifted place is a miss; splice
        // moves the hit to the front without copying it, and pointers to entries stay valid.
        if (it->owner == owner && EqualRect(&it->area, &area) && it->key == key) {
            entries_.splice(entries_.begin(), entries_, it);
            return &entries_.front();
        }
    }
    return nullptr;
}

namespace {

// Whether width x height pixels from origin on lie within same.
bool Within(const TDibPixels& same, POINT origin, int width, int height) {
    // A negative origin or a rectangle running past same's edges fails.
    return origin.x >= 0 && origin.y >= 0 && origin.x + width <= same.width &&
           origin.y + height <= same.height;
}

// Whether the rows of the drawing equal those of same from origin on.
bool SameAs(const DWORD* drawn, int drawnStride, int width, int height, const TDibPixels& same,
            POINT origin) {
    if (!Within(same, origin, width, height))
        return false;
    for (int y = 0; y < height; ++y) {
        // Compares row by row because the drawing's rows are drawnStride pixels apart while same
        // has its own stride; each pixel is 4 bytes.
        if (std::memcmp(drawn + size_t(y) * drawnStride, same.Row(origin.y + y) + origin.x,
                        size_t(width) * 4) != 0)
            return false;
    }
    return true;
}

} // namespace

const CRenderCache::TEntry* CRenderCache::Make(const void* owner, const std::string& key, const RECT& area,
                                               const std::function<void(HDC)>& draw, const TDibPixels* same,
                                               POINT sameOrigin, const TKnownSame& knownSame) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // Drawing a window's background only to find its own pixels costs more
    // than the rest of a first paint.
    if (same != nullptr && knownSame && Within(*same, sameOrigin, width, height) &&
        knownSame(sameOrigin, width, height))
        return Keep(TEntry{owner, key, area, {}, *same, sameOrigin});
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // Areas over the limit are not kept; Blend then returns false and the caller draws.
    if (bytes > kLimitBytes)
        return nullptr;
    // Drawn where it is drawn for real, in a scratch image reaching from the
    // origin to the area's far corner.
    void* bits = nullptr;
    // The image spans from (0,0) to the area's far corner so draw uses its usual coordinates: area
    // (100,50)-(140,70) gives a 140x70 image, of which 40x20 pixels are kept.
    HBITMAP bitmap = DibBlend::CreateTopDown(area.right, area.bottom, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    // Releases whatever was created when any part failed.
    if (bitmap == nullptr || bits == nullptr || dc == nullptr) {
        if (dc != nullptr)
            DeleteDC(dc);
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    draw(dc);
    // GDI may batch drawing, so it is flushed before the bits are read directly.
    GdiFlush();
    // The image is top-down and area.right pixels wide; for the area above the first kept pixel
    // sits at offset 50 * 140 + 100 = 7100.
    const DWORD* drawn = static_cast<const DWORD*>(bits) + size_t(area.top) * area.right + area.left;
    // An image drawn at its own size is often its own pixels: those are
    // already kept, so no copy of the window's size is made of a background.
    TEntry entry{owner, key, area, {}, {}, {}};
    if (same != nullptr && SameAs(drawn, area.right, width, height, *same, sameOrigin)) {
        entry.same = *same;
        entry.sameOrigin = sameOrigin;
    } else {
        entry.pixels.resize(size_t(width) * size_t(height));
        // Copies into a compact buffer whose rows are width pixels apart.
        for (int y = 0; y < height; ++y)
            std::memcpy(&entry.pixels[size_t(y) * width], drawn + size_t(y) * area.right, size_t(width) * 4);
    }
    // The bitmap is selected out before deletion, since a bitmap selected into a dc cannot be
    // deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return Keep(std::move(entry));
}

const CRenderCache::TEntry* CRenderCache::Keep(TEntry entry) {
    const size_t kept = entry.pixels.size() * 4;
    // Evicts the least recently used entries from the back until the new entry fits or the list is
    // empty.
    while (!entries_.empty() && bytes_ + kept > kLimitBytes) {
        bytes_ -= entries_.back().pixels.size() * 4;
        entries_.pop_back();
    }
    entries_.push_front(std::move(entry));
    bytes_ += kept;
    return &entries_.front();
}

bool CRenderCache::Blend(HDC dc, const RECT& area, const void* owner, const std::string& key,
                         const std::function<void(HDC)>& draw, int times, BYTE constantAlpha,
                         const TDibPixels* same, POINT sameOrigin, const TKnownSame& knownSame) {
    TDibPixels target;
    if (!DibBlend::PixelsOfDc(dc, target))
        return false;
    // Nothing lands left of or above the target's origin.
    const RECT kept = {std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), area.right, area.bottom};
    if (kept.right <= kept.left || kept.bottom <= kept.top)
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_)
        return false;
    // same's origin moves by the amount clipped: with area.left -10 and sameOrigin.x 0, sameKept.x
    // is 10.
    const POINT sameKept = {sameOrigin.x + kept.left - area.left, sameOrigin.y + kept.top - area.top};
    const TEntry* entry = Find(owner, key, kept);
    if (entry == nullptr)
        entry = Make(owner, key, kept, draw, same, sameKept, knownSame);
    if (entry == nullptr)
        return false;
    const int width = kept.right - kept.left;
    const int height = kept.bottom - kept.top;
    TDibPixels source = entry->same;
    POINT from = entry->sameOrigin;
    // Own pixels replace same's description with that of the compact buffer, read from its top
    // left.
    if (!entry->pixels.empty()) {
        source.bits = reinterpret_cast<BYTE*>(const_cast<DWORD*>(entry->pixels.data()));
        source.width = width;
        source.height = height;
        source.stride = width * 4;
        source.topDown = true;
        from = {0, 0};
    }
    // A times of zero or less blends nothing yet still reports success.
    for (int i = 0; i < times; ++i)
        DibBlend::BlendOver(dc, kept.left, kept.top, width, height, source, from.x, from.y, constantAlpha);
    return true;
}

void CRenderCache::Forget(const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->owner == owner) {
            // Entries that point into same subtract nothing, matching what Keep added.
            bytes_ -= it->pixels.size() * 4;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void CRenderCache::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    bytes_ = 0;
}

void CRenderCache::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = enabled;
}

bool CRenderCache::Enabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

size_t CRenderCache::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

size_t CRenderCache::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

} // namespace SkinUI
