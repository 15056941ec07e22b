// The repair's scan over an installed tree: reads the repair list the way
// the repair does (its own folder as the install folder) and hashes every
// listed file through the launcher's own scan, printing the seconds spent
// (Wine's start-up left out), the files listed and the files found
// differing. Used by tools/bench/repair-bench.sh.
#include <winsock2.h>

#include "CGameLauncherWnd.h"
#include "CGameVerOperator.h"
#include "TextUtils.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: repair_scan_bench INSTALL_FOLDER\\ LIST_FILE\n");
        return 2;
    }
    CGameVerOperator reader;
    reader.SetPaths(WideToUtf8(argv[1]), "https://127.0.0.1/files", "");
    std::list<VersionFileEntry> entries;
    int64_t size = 0;
    std::string version;
    if (!reader.ParseVersionFiles(argv[2], entries, size, version)) {
        std::fprintf(stderr, "repair_scan_bench: cannot read the list\n");
        return 1;
    }
    const size_t listed = entries.size();
    CMD5 md5;
    // No window: the scan's progress posts go nowhere.
    CLauncherWorker::Context context(nullptr, 1, nullptr);
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CGameLauncherWnd::RepairScanResult> result =
        CGameLauncherWnd::DiffGameFiles(entries, md5, context);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result)
        return 1;
    std::printf("%.3f %zu %zu\n", seconds, listed, result->files.size());
    return 0;
}
