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
// Appended to the encoded fields before the MD5 of a signed web API request.
constexpr const char* kRequestSigningSalt = "4e9a0c7b21d5f8e3a6b09c1d7e2f54a8";
