#pragma once

// The facade is exported from the program as a class interface, so the
// program carries these symbols in its export table.
#define DOWNLOADER_API __declspec(dllexport)
