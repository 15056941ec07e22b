#pragma once

// The game this launcher serves: its code names folders, files and registry
// keys; its platform id names registry values and shared memory.
constexpr const wchar_t* kGameCode = L"QMTR";
constexpr const wchar_t* kGameId = L"47203";
