#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "DibBlend.h"

namespace SkinUI {

// What GDI+ draws for a given image, path or text at a given size, kept as
// premultiplied pixels and blended onto later paints in memory. GDI+ draws
// into a buffer of its own and blends that over the target, so drawing once
// over transparent pixels and blending the result gives the same pixels at a
// fraction of the cost under Wine. Entries made from an object (an image) go
// when it does; the least recently used go past the size limit.
class CRenderCache {
public:
    static constexpr size_t kLimitBytes = 16 * 1024 * 1024;

    static CRenderCache& Get();

    // Blends the entry for key over area of dc, through the dc's clip; when
    // missing, draw makes it, drawing at its usual coordinates into a dc of
    // transparent pixels. GDI+ works out each pixel from its coordinates in
    // floating point, so a drawing is kept for its place, never moved.
    // False when dc is not a DIB section the blend can reach; then nothing
    // is drawn and the caller draws itself.
    // same, when given, holds pixels that may equal the drawing: at
    // sameOrigin the pixel of the area's top left corner. A drawing found
    // equal to them is not copied; they are blended instead, and must live
    // as long as the owner. knownSame, when given, may tell that without
    // drawing (from the origin in same, width and height of what is kept).
    using TKnownSame = std::function<bool(POINT origin, int width, int height)>;
    bool Blend(HDC dc, const RECT& area, const void* owner, const std::string& key,
               const std::function<void(HDC)>& draw, int times = 1, BYTE constantAlpha = 255,
               const TDibPixels* same = nullptr, POINT sameOrigin = {},
               const TKnownSame& knownSame = nullptr);
    // Drops every entry made from owner.
    void Forget(const void* owner);
    void Clear();
    // Off, every caller draws for itself: the pixels to compare with.
    void SetEnabled(bool enabled);
    bool Enabled() const;
    size_t Bytes() const;
    size_t Entries() const;

private:
    struct TEntry {
        const void* owner;
        std::string key;
        RECT area;
        // Empty when the drawing equals the pixels of same at sameOrigin.
        std::vector<DWORD> pixels;
        TDibPixels same;
        POINT sameOrigin;
    };

    const TEntry* Find(const void* owner, const std::string& key, const RECT& area);
    const TEntry* Make(const void* owner, const std::string& key, const RECT& area,
                       const std::function<void(HDC)>& draw, const TDibPixels* same, POINT sameOrigin,
                       const TKnownSame& knownSame);
    const TEntry* Keep(TEntry entry);

    mutable std::mutex mutex_;
    std::list<TEntry> entries_; // most recently used first
    size_t bytes_ = 0;
    bool enabled_ = true;
};

} // namespace SkinUI
