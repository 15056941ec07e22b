// Measures UrlDownloaderCURL on one large file: throughput and CPU of a whole
// download, or the rate held under a speed limit. Driven by
// url-downloader-bench.sh; prints one "key=value" line per run.
#include "UrlDownloaderCURL.h"

#include "TextUtils.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Converts any clock duration to fractional seconds.
double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Returns -1 when the file is absent or its attributes cannot be read. Otherwise it joins the two
// 32-bit halves: high 1 and low 0 give 4294967296.
long long SizeOnDisk(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// FILETIME counts 100-nanosecond units, so the value is divided by 1e7 to give seconds.
double FileTimeSeconds(const FILETIME& time) {
    ULARGE_INTEGER value = {};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e7;
}

// Process totals since the process started, across all threads.
void ProcessCpu(double& user, double& kernel) {
    FILETIME created = {}, exited = {}, kernelTime = {}, userTime = {};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernelTime, &userTime);
    user = FileTimeSeconds(userTime);
    kernel = FileTimeSeconds(kernelTime);
}

int WholeDownload(const std::wstring& url, const std::wstring& target) {
    UrlDownloaderCURL downloader;
    auto start = Clock::now();
    // A limit of 0 is passed for the unlimited run.
    bool ok = downloader.DownloadFileResumable(url, target, 0);
    double seconds = Seconds(Clock::now() - start);
    double user = 0, kernel = 0;
    ProcessCpu(user, kernel);
    long long bytes = SizeOnDisk(target);
    // Throughput comes from the bytes on disk, not from the downloader. If the file is missing,
    // bytes is -1.
    std::printf("mode=full ok=%d bytes=%lld seconds=%.3f MiBps=%.1f user=%.2f kernel=%.2f error=%d\n",
                ok ? 1 : 0, bytes, seconds, bytes / seconds / 1048576.0, user, kernel, downloader.errorCode);
    return ok ? 0 : 1;
}

// Waits for the first bytes to appear on disk, for at most 60 seconds or until the download ends,
// and only then samples the file size across the window. This keeps connection setup out of the
// measured rate.
int LimitedDownload(const std::wstring& url, const std::wstring& target, long long limitKB, double window) {
    UrlDownloaderCURL downloader;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        downloader.DownloadFileResumable(url, target, limitKB);
        finished = true;
    });
    auto ceiling = Clock::now() + std::chrono::seconds(60);
    while (SizeOnDisk(target) <= 0 && !finished && Clock::now() < ceiling)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    long long before = SizeOnDisk(target);
    auto start = Clock::now();
    // A double duration allows fractional windows such as 2.5 seconds.
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    long long after = SizeOnDisk(target);
    double seconds = Seconds(Clock::now() - start);

    // The download is aborted mid-transfer. The time for Abort plus joining the thread is reported
    // as abort_ms.
    auto abortAt = Clock::now();
    downloader.Abort();
    worker.join();
    double abortSeconds = Seconds(Clock::now() - abortAt);
    // Example: 5,120,000 bytes in 10 seconds is 500 KiB/s, and with a limit of 500 the ratio is
    // 1.000.
    double measuredKB = (after - before) / seconds / 1024.0;
    std::printf(
        "mode=limit limit_KiBps=%lld measured_KiBps=%.1f ratio=%.3f window=%.1f abort_ms=%.0f error=%d\n",
        limitKB, measuredKB, measuredKB / limitKB, seconds, abortSeconds * 1000, downloader.errorCode);
    // A limit run always exits with 0, whatever the measured rate or errorCode.
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL TARGET [LIMIT_KIB_PER_S WINDOW_SECONDS]\n", argv[0]);
        return 2;
    }
    std::wstring url = Utf8ToWide(argv[1]);
    std::wstring target = Utf8ToWide(argv[2]);
    // The target is deleted first, so the resumable download starts from zero and the size on disk
    // reflects this run only.
    DeleteFileW(target.c_str());
    if (argc == 3)
        return WholeDownload(url, target);
    return LimitedDownload(url, target, std::atoll(argv[3]), std::atof(argv[4]));
}
