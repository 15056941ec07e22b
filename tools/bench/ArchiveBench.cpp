// Extracts one archive through the archive library and prints the time
// Uncompress took: archive_bench.exe ARCHIVE OUTPUT_FOLDER

#include "ArchiveApi.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

namespace {

bool CountReport(float, void* user) {
    ++*static_cast<unsigned long*>(user);
    return true;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) {
        std::fprintf(stderr, "usage: archive_bench.exe ARCHIVE OUTPUT_FOLDER\n");
        return 2;
    }
    if (!Initialize())
        return 3;

    // The library prints per-item diagnostics on standard output; the
    // figures go to standard error so the caller can keep them apart.
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    unsigned long reports = 0;
    QueryPerformanceCounter(&start);
    int code = Uncompress(argv[1], argv[2], &CountReport, &reports);
    QueryPerformanceCounter(&end);
    double seconds =
        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::fprintf(stderr, "code %d seconds %.3f reports %lu\n", code, seconds, reports);
    LocalFree(argv);
    return code == ARCHIVE_UNCOMPRESS_OK ? 0 : 1;
}
