#pragma once

#include <windows.h>

#include <string>

// Pictures of windows and DIBs for a person to look at after a run; they are
// never compared. Each goes to the run's screenshot folder as PNG, named
// after the running test and a label. The harness names the folder in
// VELTHARION_SCREENSHOTS and prints it at the end of the run, pass or fail;
// without the harness it is "screenshots" in the build folder. A save prints
// the file's path and returns it, or prints why not and returns "".
namespace screenshot {

// How the alpha bytes of a 32-bit DIB are read.
enum class Alpha {
    Opaque,        // plain GDI drawing, whose alpha bytes mean nothing
    Premultiplied, // the format UpdateLayeredWindow takes
};

// The whole window, frame included. A layered window is read from the screen
// (Wine copies nothing from its own DC), so whatever covers it is read too.
std::wstring SaveWindow(HWND window, const std::string& label);

// A 32-bit DIB section, top-down or bottom-up.
std::wstring SaveDib(HBITMAP dib, const std::string& label, Alpha alpha);

// The folder screenshots go to, with a trailing backslash.
std::wstring Folder();

} // namespace screenshot
