#pragma once

// The game this launcher serves: its code names folders, files and registry
// keys; its platform id names registry values and shared memory.
constexpr const wchar_t* kGameCode = L"QMTR";
constexpr const wchar_t* kGameId = L"47203";
// The game's title: the main window's caption, the tray tooltip, and what a
// second start searches for.
constexpr const wchar_t* kGameTitle = L"Veltharion";
// The launcher's own version as reported in its events.
constexpr const char* kLauncherVersion = "3.0.16";
