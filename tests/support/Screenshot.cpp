/*
 * Turns a window's pixels, or a given 32-bit DIB section, into a PNG file in the screenshot
 * folder. SaveWindow copies the window into a top-down DIB section with BitBlt and hands it to
 * SaveDib. SaveDib reads the rows out top row first, converts BGRA to RGBA for the given Alpha
 * mode, and passes them to WritePng. WritePng encodes in memory with stb_image_write, writes a
 * .tmp file and renames it to a name built from the current gtest test and the label. Each failure
 * prints a "[screenshot] ... not saved" line and returns an empty path.
 */
#include "Screenshot.h"

#include <gtest/gtest.h>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace screenshot {
namespace {

std::string ToUtf8(const std::wstring& text) {
    // WideCharToMultiByte fails on a zero-length input, so empty text returns early. Otherwise the
    // first call sizes the buffer and the second fills it.
    if (text.empty())
        return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

std::wstring ExeDir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        // A truncated name comes back with length equal to the buffer size, so the buffer doubles
        // (260, 520, ...) until the name fits.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps the trailing backslash. With no backslash at all, npos + 1 wraps to 0 and the result
    // is empty.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// "Suite.Test-label.png", with anything but letters, digits, '.', '_' and
// '-' made '_' so that parameterised names stay one file name.
std::wstring FileName(const std::string& label) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test, the name is "screenshot".
    std::string name =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "screenshot";
    if (!label.empty())
        name += "-" + label;
    std::wstring file;
    // Each byte is checked on its own, so a multi-byte UTF-8 character becomes several
    // underscores. For example, suite "Launcher", test "Opens/1" and label "main view" give
    // "Launcher.Opens_1-main_view.png".
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        file += plain ? static_cast<wchar_t>(c) : L'_';
    }
    return file + L".png";
}

std::wstring Failed(const std::string& label, const std::string& why) {
    std::printf("[screenshot] %s not saved: %s\n", label.c_str(), why.c_str());
    std::fflush(stdout);
    // Always empty, so callers can return the result directly as their failure path.
    return std::wstring();
}

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    auto* bytes = static_cast<unsigned char*>(data);
    // The encoder may call this several times, and each chunk is appended in order.
    out->insert(out->end(), bytes, bytes + size);
}

// Writes RGBA rows, top row first, as a PNG through a temporary file, so that
// a reader never sees half a picture.
std::wstring WritePng(const std::vector<unsigned char>& rgba, int width, int height,
                      const std::string& label) {
    std::vector<unsigned char> png;
    // Four components per pixel and a stride of width * 4 bytes, with no row padding.
    if (!stbi_write_png_to_func(AppendBytes, &png, width, height, 4, rgba.data(), width * 4))
        return Failed(label, "PNG encoding failed");

    std::wstring folder = Folder();
    std::error_code error;
    // The error_code overload does not throw, and a folder that already exists is not an error.
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (error)
        return Failed(label, "cannot make " + ToUtf8(folder) + ": " + error.message());
    std::wstring path = folder + FileName(label);
    std::wstring draft = path + L".tmp";

    HANDLE file =
        CreateFileW(draft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(label, "cannot create " + ToUtf8(draft) + ": error " + std::to_string(GetLastError()));
    DWORD written = 0;
    BOOL wrote = WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    // Read before CloseHandle, which could overwrite the last error.
    DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!wrote || written != png.size()) {
        DeleteFileW(draft.c_str());
        return Failed(label, "cannot write " + ToUtf8(draft) + ": error " + std::to_string(writeError));
    }
    // MOVEFILE_REPLACE_EXISTING lets a rerun of the same test replace its earlier picture.
    if (!MoveFileExW(draft.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DWORD moveError = GetLastError();
        DeleteFileW(draft.c_str());
        return Failed(label, "cannot rename " + ToUtf8(draft) + ": error " + std::to_string(moveError));
    }
    std::printf("[screenshot] %s\n", ToUtf8(path).c_str());
    std::fflush(stdout);
    return path;
}

// BGRA pixels, top row first, to RGBA. A premultiplied colour is divided by
// its alpha so that the picture shows as the window would.
std::vector<unsigned char> ToRgba(const std::vector<unsigned char>& bgra, Alpha alpha) {
    std::vector<unsigned char> rgba(bgra.size());
    // A trailing partial pixel is skipped. c = 0, 1, 2 reads bytes 2, 1, 0 of the pixel, which are
    // red, green and blue.
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        unsigned a = alpha == Alpha::Opaque ? 255 : bgra[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            unsigned value = bgra[i + 2 - c];
            if (alpha == Alpha::Premultiplied)
                value = a == 0 ? 0 : (value * 255 + a / 2) / a;
            rgba[i + c] = static_cast<unsigned char>(value > 255 ? 255 : value);
        }
        rgba[i + 3] = static_cast<unsigned char>(a);
    }
    return rgba;
}

} // namespace

std::wstring Folder() {
    std::wstring folder;
    // A non-empty VELTHARION_SCREENSHOTS overrides the default, a screenshots folder beside the
    // executable's folder.
    if (const wchar_t* named = _wgetenv(L"VELTHARION_SCREENSHOTS"); named != nullptr && *named != L'\0')
        folder = named;
    else
        folder = ExeDir() + L"..\\screenshots";
    // The result always ends in a backslash, so FileName can be appended directly.
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::wstring SaveDib(HBITMAP dib, const std::string& label, Alpha alpha) {
    DIBSECTION section = {};
    // GetObjectW returns the full DIBSECTION size only for a DIB section; a device-dependent
    // bitmap reports less.
    if (GetObjectW(dib, sizeof(section), &section) != sizeof(section) || section.dsBm.bmBits == nullptr)
        return Failed(label, "not a DIB section");
    if (section.dsBm.bmBitsPixel != 32)
        return Failed(label, std::to_string(section.dsBm.bmBitsPixel) + " bits per pixel, not 32");
    int width = section.dsBm.bmWidth;
    int height = section.dsBm.bmHeight;

    // GetObject does not tell a top-down DIB from a bottom-up one, so GDI
    // copies the rows out in the order asked for.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
    GdiFlush();
    HDC screen = GetDC(nullptr);
    // GetDIBits returns the number of rows copied, and any shortfall is treated as failure.
    int rows = GetDIBits(screen, dib, 0, static_cast<UINT>(height), bgra.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != height)
        return Failed(label, "cannot read the DIB's pixels");
    return WritePng(ToRgba(bgra, alpha), width, height, label);
}

std::wstring SaveWindow(HWND window, const std::string& label) {
    RECT frame = {};
    if (!IsWindow(window) || !GetWindowRect(window, &frame))
        return Failed(label, "no such window");
    // The window rectangle includes the frame, so the picture covers the non-client area too.
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0)
        return Failed(label, "the window is empty");

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bits pointer is not used, because SaveDib reads the pixels back through GetDIBits.
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (picture == nullptr)
        return Failed(label, "cannot make a DIB section: error " + std::to_string(GetLastError()));

    // A layered window is copied from the screen at its frame's position, with CAPTUREBLT so that
    // layered windows are included. Any other window is copied from its own window DC, whose
    // origin is the frame's corner.
    bool layered = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    // ReleaseDC must get the same window that was passed to GetDC or GetWindowDC.
    HWND source = layered ? nullptr : window;
    HDC from = layered ? GetDC(nullptr) : GetWindowDC(window);
    HDC memory = CreateCompatibleDC(from);
    HGDIOBJ old = SelectObject(memory, picture);
    BOOL copied = BitBlt(memory, 0, 0, width, height, from, layered ? frame.left : 0, layered ? frame.top : 0,
                         SRCCOPY | CAPTUREBLT);
    // Captured before the clean-up calls below can overwrite it.
    DWORD copyError = GetLastError();
    // The bitmap is deselected first, because a bitmap still selected into a DC cannot be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(source, from);

    // Opaque sets every pixel's alpha to 255, ignoring whatever alpha bytes the copy left.
    std::wstring path = copied ? SaveDib(picture, label, Alpha::Opaque)
                               : Failed(label, "BitBlt failed: error " + std::to_string(copyError));
    DeleteObject(picture);
    return path;
}

} // namespace screenshot
