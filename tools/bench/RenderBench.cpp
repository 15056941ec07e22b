// Paint and decode times of the render engine, for tools/bench/render-bench.sh.
//   render_bench make JPEG PNG        writes a 1920x1080 picture in both forms
//   render_bench decode FILE COUNT    decodes FILE COUNT times: "seconds ms_per_decode"
//   render_bench paint layered|plain FRAMES
//                                     paints a 1280x730 window full of images,
//                                     text and gradients FRAMES times:
//                                     "ms_per_frame floor_ms", the floor being
//                                     one BitBlt (plain) or UpdateLayeredWindow
//                                     (layered) of the frame alone
//   render_bench profile layered|plain FRAMES
//                                     the time of each step of the frame, then
//                                     the same two figures
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CSystemEntryPoints.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using SkinUI::CDrawEngine;
using SkinUI::CPaintManagerUI;
using SkinUI::TImageEntry;

namespace {

// The size of the paint window and of its off-screen frame. The decode pictures are a separate
// 1920x1080.
constexpr int kWidth = 1280;
constexpr int kHeight = 730;

// Reads the performance counter in seconds from an arbitrary origin. The frequency is queried
// once, on the first call, through the static initialiser. Only the difference between two calls
// has meaning.
double Seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Smooth colour fields with some detail, so neither codec gets an easy
// picture.
std::vector<unsigned char> Picture(int width, int height, int channels) {
    // Rows are tightly packed with channels bytes per pixel and no row padding.
    std::vector<unsigned char> pixels(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * width + x) * channels];
            // 128 + 127 * sin stays between 1 and 255, so the cast never wraps. The XOR in the
            // third channel adds sharp, high-frequency detail on top of the smooth fields.
            p[0] = static_cast<unsigned char>(128 + 127 * std::sin(x * 0.013 + y * 0.007));
            p[1] = static_cast<unsigned char>(128 + 127 * std::sin(x * 0.005 - y * 0.011 + 1));
            p[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
            // For RGBA images, the outer 12 pixels get alpha 128 and the inside stays opaque, so
            // every drawn image has a translucent edge to blend.
            if (channels == 4)
                p[3] = static_cast<unsigned char>(
                    x < 12 || y < 12 || x >= width - 12 || y >= height - 12 ? 128 : 255);
        }
    }
    return pixels;
}

int Make(const char* jpeg, const char* png) {
    // The same RGB picture is written twice: as JPEG at quality 90, and as PNG with stride 0,
    // which in stb's convention means tightly packed rows.
    const std::vector<unsigned char> rgb = Picture(1920, 1080, 3);
    if (!stbi_write_jpg(jpeg, 1920, 1080, 3, rgb.data(), 90) ||
        !stbi_write_png(png, 1920, 1080, 3, rgb.data(), 0)) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    return 0;
}

int Decode(const char* file, int count) {
    // Widening copies each byte into one wchar_t, so only ASCII paths come through intact.
    const std::wstring path(file, file + std::strlen(file));
    const double start = Seconds();
    for (int i = 0; i < count; ++i) {
        // Each pass loads and then frees the image, so the time covers decoding together with
        // allocation and release. One failure ends the run with exit 1 and no timing line.
        TImageEntry* entry = CDrawEngine::LoadImage(path.c_str(), nullptr, 0, nullptr);
        if (entry == nullptr) {
            std::fprintf(stderr, "cannot decode %s\n", file);
            return 1;
        }
        CDrawEngine::FreeImage(entry);
    }
    const double seconds = Seconds() - start;
    // Example: 50 decodes in 1.5 seconds print "1.500 30.00".
    std::printf("%.3f %.2f\n", seconds, seconds * 1000 / count);
    return 0;
}

std::wstring WriteImage(const std::wstring& folder, const wchar_t* name, int width, int height) {
    const std::vector<unsigned char> rgba = Picture(width, height, 4);
    const std::wstring path = folder + name;
    // The path is narrowed byte by byte for stb, the same ASCII-only conversion as in Decode.
    const std::string narrow(path.begin(), path.end());
    stbi_write_png(narrow.c_str(), width, height, 4, rgba.data(), 0);
    return path;
}

// One frame: a gradient, a stretched background, translucent nine-grid
// buttons, tiled strips, and lines of plain and tagged text; each step on its
// own so the profile can time them apart.
struct TFrame {
    // The memory DC that every step draws into.
    HDC dc;
    // Held by reference, so a frame must not outlive the manager created in Paint.
    CPaintManagerUI& manager;
    // Image strings in the engine's attribute form ("file='...'" plus options), built in Paint.
    std::wstring back;
    std::wstring nine;
    std::wstring tiled;
};

const RECT kAll = {0, 0, kWidth, kHeight};

RECT ButtonRect(int i) {
    // Lays buttons out six per row, each 180x60, with a 200-pixel horizontal and 80-pixel vertical
    // pitch, so 24 buttons make four rows. Example: i=7 is column 1, row 1, giving
    // {240,140,420,200}.
    return {40 + (i % 6) * 200, 60 + (i / 6) * 80, 220 + (i % 6) * 200, 120 + (i / 6) * 80};
}

// A named step of the frame. paint is a plain function pointer, so every entry in the table must
// be a captureless lambda.
struct TStep {
    const char* name;
    void (*paint)(const TFrame&);
};

// Table order is painting order: later steps cover earlier ones. The profile times the steps in
// this same order.
const TStep kSteps[] = {
    {"full-window gradient",
     [](const TFrame& f) { CDrawEngine::FillGradient(f.dc, kAll, 0xFF203040, 0xFF406080, true, 64); }},
    {"stretched background image",
     [](const TFrame& f) { CDrawEngine::DrawImageString(f.dc, &f.manager, kAll, kAll, f.back.c_str()); }},
    {"24 nine-grid buttons",
     [](const TFrame& f) {
         for (int i = 0; i < 24; ++i)
             CDrawEngine::DrawImageString(f.dc, &f.manager, ButtonRect(i), kAll, f.nine.c_str());
     }},
    {"24 translucent gradient strips",
     [](const TFrame& f) {
         for (int i = 0; i < 24; ++i) {
             const RECT b = ButtonRect(i);
             // A 6-pixel strip drawn directly below each button's rectangle.
             CDrawEngine::FillGradient(f.dc, {b.left, b.bottom, b.right, b.bottom + 6}, 0x80FFFFFF,
                                       0x00FFFFFF, false, 16);
         }
     }},
    {"tiled strip",
     [](const TFrame& f) {
         CDrawEngine::DrawImageString(f.dc, &f.manager, {0, 400, kWidth, 432}, kAll, f.tiled.c_str());
     }},
    {"12 lines of tagged text",
     [](const TFrame& f) {
         for (int line = 0; line < 12; ++line) {
             // Rows are 22 pixels apart starting at y=440. The twelfth row ends at 704, inside the
             // 730-pixel frame.
             RECT rc = {40, 440 + line * 22, 640, 462 + line * 22};
             int links = 0;
             CDrawEngine::DrawTaggedText(
                 f.dc, &f.manager, rc,
                 L"<b>公告</b> {c #FFD000}新版本{/c} 已经发布, <a notes>查看更新说明</a> "
                 L"and <i>read</i> the notes",
                 0xFFFFFFFF, nullptr, nullptr, links, 1, DT_SINGLELINE);
         }
     }},
    {"12 lines of plain text",
     [](const TFrame& f) {
         for (int line = 0; line < 12; ++line) {
             RECT plain = {680, 440 + line * 22, 1240, 462 + line * 22};
             CDrawEngine::DrawPlainText(f.dc, &f.manager, plain, L"下载速度 12.5 MB/s, 剩余时间 00:03:12",
                                        0xFFFFFFFF, 1, DT_SINGLELINE | DT_VCENTER);
         }
     }},
    {"round frame",
     [](const TFrame& f) {
         CDrawEngine::DrawRoundRectFrame(f.dc, {20, 20, kWidth - 20, kHeight - 20}, 2, 12, 12, 0xC0FFFFFF);
     }},
};

// Runs every step once, in table order, onto the same DC.
void PaintFrame(const TFrame& frame) {
    for (const TStep& step : kSteps)
        step.paint(frame);
}

int Paint(bool layered, int frames, bool profile) {
    // The registration result is not checked. Creation below uses the same class name.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"RenderBench";
    RegisterClassExW(&windowClass);
    HWND window =
        CreateWindowExW(layered ? WS_EX_LAYERED : 0, L"RenderBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0,
                        kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    CPaintManagerUI manager;
    // The manager is bound to the window and told the mode before any image or text is drawn.
    manager.Init(window);
    manager.SetLayered(layered);
    // Font id 1 is the one both text steps pass.
    manager.AddFont(1, L"微软雅黑", 14, false, false, false);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The temporary folder carries the process id, so concurrent runs never share image files.
    const std::wstring folder =
        std::wstring(temp) + L"render-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    // The background matches the window size, and the stretched step draws it over the whole
    // window.
    const std::wstring background = WriteImage(folder, L"background.png", 1280, 730);
    const std::wstring button = WriteImage(folder, L"button.png", 48, 48);
    const std::wstring icon = WriteImage(folder, L"strip.png", 40, 32);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    // A negative height makes the DIB top-down, so row 0 is the top line, matching window
    // coordinates.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    // 32 bits per pixel give the alpha byte that the per-pixel blend of UpdateLayeredWindow reads.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HDC windowDc = GetDC(window);

    // Puts the memory bitmap on screen. In layered mode it uses per-pixel alpha (AC_SRC_ALPHA)
    // with constant alpha 255; in plain mode it does a SRCCOPY BitBlt. GdiFlush forces queued GDI
    // work to finish, so the timing includes it.
    auto present = [&] {
        if (layered) {
            POINT origin = {0, 0};
            SIZE size = {kWidth, kHeight};
            POINT zero = {0, 0};
            BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            // The function is first obtained through CSystemEntryPoints and then called.
            SkinUI::CSystemEntryPoints::UpdateLayeredWindow()(window, nullptr, &origin, &size, memory, &zero,
                                                              0, &blend, ULW_ALPHA);
        } else {
            BitBlt(windowDc, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);
        }
        GdiFlush();
    };
    // The background is drawn plain, the button as a nine-grid with 12-pixel corners, and the
    // strip tiled horizontally.
    const TFrame frame = {memory, manager, L"file='" + background + L"'",
                          L"file='" + button + L"' corner='12,12,12,12'",
                          L"file='" + icon + L"' xtiled='true'"};
    // Warm-up: images load and fonts are made on the first frame.
    PaintFrame(frame);
    // This warm-up frame is outside every timing.
    present();
    // Each step runs alone frames times over the same bitmap, with a GdiFlush after each call so
    // queued GDI work is charged to that step. The figure printed is milliseconds per call: 100
    // calls in 0.25 seconds print 2.500.
    if (profile) {
        for (const TStep& step : kSteps) {
            const double start = Seconds();
            for (int i = 0; i < frames; ++i) {
                step.paint(frame);
                GdiFlush();
            }
            std::printf("%-40s %9.3f\n", step.name, (Seconds() - start) * 1000 / frames);
        }
        const double start = Seconds();
        for (int i = 0; i < frames; ++i)
            present();
        std::printf("%-40s %9.3f\n", layered ? "UpdateLayeredWindow" : "BitBlt",
                    (Seconds() - start) * 1000 / frames);
    }
    // The main figure includes one present per frame, so it is paint plus presentation.
    double start = Seconds();
    for (int i = 0; i < frames; ++i) {
        PaintFrame(frame);
        present();
    }
    const double perFrame = (Seconds() - start) * 1000 / frames;
    // The floor: the frame put on the screen alone, as each paint ends.
    start = Seconds();
    for (int i = 0; i < frames; ++i)
        present();
    // Example: 8.40 per frame against a 1.200 floor means painting takes about 7.2 ms of each
    // frame.
    const double floor = (Seconds() - start) * 1000 / frames;
    std::printf("%.2f %.3f\n", perFrame, floor);

    // Teardown reverses setup. The bitmap is deselected before it is deleted, and the folder is
    // removed only after its three files are deleted, since only an empty directory can be
    // removed.
    ReleaseDC(window, windowDc);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    manager.RemoveAllImages();
    for (const std::wstring& file : {background, button, icon})
        DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    DestroyWindow(window);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Any second argument other than "layered" selects plain mode. A wrong argument count falls
    // through to the usage text and exit code 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4)
        return Make(argv[2], argv[3]);
    if (mode == "decode" && argc == 4)
        return Decode(argv[2], std::atoi(argv[3]));
    if ((mode == "paint" || mode == "profile") && argc == 4)
        return Paint(std::string(argv[2]) == "layered", std::atoi(argv[3]), mode == "profile");
    std::fprintf(stderr,
                 "usage: render_bench make JPEG PNG | decode FILE COUNT | paint layered|plain FRAMES\n");
    return 2;
}
