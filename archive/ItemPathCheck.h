#pragma once

#include <string>

// True when an archive item's path, appended to the output folder, stays
// inside it: no root or drive, no ":" (drive or stream name), no component
// made only of dots and spaces (such as ".."), and no reserved device name.
bool IsSafeItemPath(const std::wstring& itemPath);
