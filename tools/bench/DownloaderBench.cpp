// Measures the DOWNLOADER library on one large file: a whole download with a
// given number of connections, or one that the process kills itself in once
// a share of the file has arrived (a crash, with nothing flushed), so that the
// next run shows what resuming costs. Driven by downloader-bench.sh; prints
// one "key=value" line per run.
#include "Downloader.h"
#include "SliceManager.h"

#include <nlohmann/json.hpp>
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring Wide(const std::string& text) {
    int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    // The count includes the terminating null. When conversion fails, count is 0, and a single
    // null is left that the resize trims to an empty string.
    std::wstring wide(static_cast<size_t>(count > 0 ? count : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], count);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

double FileTimeSeconds(const FILETIME& time) {
    ULARGE_INTEGER value = {};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // FILETIME counts 100 ns ticks, so 25,000,000 ticks give 2.5 seconds.
    return static_cast<double>(value.QuadPart) / 1e7;
}

// Bytes the resume index of target records as on disk; 0 without an index.
long long IndexedBytes(const std::string& target) {
    FILE* file = _wfopen(Wide(target + ".zerodizo").c_str(), L"rb");
    if (file == nullptr)
        return 0;
    std::string text;
    char block[4096];
    size_t read;
    while ((read = fread(block, 1, sizeof(block), file)) > 0)
        text.append(block, read);
    fclose(file);
    // The index begins with a fixed-length header before its JSON. A file no longer than the
    // header counts as no index.
    if (text.size() <= DOWNLOADER::SliceManager::kIndexHeaderLength)
        return 0;
    try {
        long long total = 0;
        nlohmann::json index =
            nlohmann::json::parse(text.substr(DOWNLOADER::SliceManager::kIndexHeaderLength));
        // The result is the sum of each slice's "capacity". A missing key, a wrong type or
        // unparsable JSON throws, and the catch turns that into 0.
        for (const nlohmann::json& slice : index.at("slices"))
            total += slice.at("capacity").get<long long>();
        return total;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL TARGET CONNECTIONS [KILL_AT_FRACTION]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const std::string target = argv[2];
    const int connections = std::atoi(argv[3]);
    const double killAt = argc == 5 ? std::atof(argv[4]) : 0.0;

    // The index is read before the download starts, so the figure shows what the previous run left
    // behind.
    long long indexed = IndexedBytes(target);
    DOWNLOADER::Downloader::GlobalInit();
    DOWNLOADER::Downloader downloader;
    downloader.setThreadNum(connections);
    std::function<void(int64_t, int64_t)> onProgress;
    if (killAt > 0)
        onProgress = [&](int64_t total, int64_t downloaded) {
            // The download is killed at the first report that reaches the threshold. With killAt
            // 0.5 and total 1,000,000, that is once 500,000 bytes have arrived. A total of 0 makes
            // the threshold 0, so the first report kills.
            if (downloaded < static_cast<int64_t>(killAt * static_cast<double>(total)))
                return;
            std::printf("mode=kill received=%lld total=%lld\n", static_cast<long long>(downloaded),
                        static_cast<long long>(total));
            // stdout is flushed by hand, because TerminateProcess ends the process without
            // flushing anything, and the driver needs this line.
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 9);
        };

    auto start = Clock::now();
    DOWNLOADER::Result result = downloader.start(url, target, nullptr, onProgress, nullptr).get();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    // user and kernel hold the CPU time the process has used up to now.
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // bytes stays -1 when the target cannot be queried, for example when it does not exist.
    long long bytes = -1;
    if (GetFileAttributesExW(Wide(target).c_str(), GetFileExInfoStandard, &data))
        bytes = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    std::printf("mode=full result=%d connections=%d bytes=%lld indexed_before=%lld seconds=%.3f "
                "user=%.2f kernel=%.2f peak_ws_MiB=%.1f\n",
                static_cast<int>(result), connections, bytes, indexed, seconds, FileTimeSeconds(user),
                FileTimeSeconds(kernel), static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0);
    // Only DOWNLOADER::SUCCESSED gives exit code 0; every other result gives 1.
    return result == DOWNLOADER::SUCCESSED ? 0 : 1;
}
