// Measures the multi-file downloader on a list of files: downloads every
// entry of a list file ("URL<TAB>target<TAB>size" per line) through
// CMultiDownloader with a given number of workers and prints one
// "key=value" line. Driven by multi-downloader-bench.sh.
#include "CMultiDownloader.h"
#include "Downloader.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Appends one DownloadItem per line that splits into a URL, a target and a number, and adds each
// kept size to bytes. A line with a missing field or a size that does not parse is skipped without
// complaint. It returns false only when the file cannot be opened, so a readable file with no
// usable lines returns true with an empty list. bytes is only added to, so the caller starts it at
// zero.
bool ReadList(const char* path, std::list<DownloadItem>& items, long long& bytes) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return left by CRLF line endings, so it never reaches the fields.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        DownloadItem item;
        if (!std::getline(fields, item.url, '\t') || !std::getline(fields, item.localPath, '\t') ||
            !(fields >> item.size))
            continue;
        bytes += item.size;
        items.push_back(item);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST_FILE WORKERS\n", argv[0]);
        return 2;
    }
    std::list<DownloadItem> items;
    long long bytes = 0;
    // An unreadable list and a list with no usable line both exit with 2, the same code as a usage
    // error.
    if (!ReadList(argv[1], items, bytes) || items.empty()) {
        std::fprintf(stderr, "no entries in %s\n", argv[1]);
        return 2;
    }
    DOWNLOADER::Downloader::GlobalInit();

    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    int failed = 0;
    int firstFailure = 0;
    bool finished = false;
    auto multi = std::make_shared<CMultiDownloader>();
    // The worker count is taken from the command line as given; atoi yields 0 for text that is not
    // a number.
    multi->workerCount = std::atoi(argv[2]);
    multi->attemptCount = 4;

    auto start = Clock::now();
    // Both progress callbacks are empty. Only the finish callback and the per-item callback touch
    // the shared counters, and both do so under mutex so the waiting thread reads consistent
    // values.
    multi->start(
        items, [](int64_t, int64_t) {}, [](int64_t, int64_t) {},
        [&](int, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            changed.notify_all();
        },
        [&](const DownloadItem&, const tagDownloadItemResult& result) {
            std::lock_guard<std::mutex> lock(mutex);
            if (result.code == 0) {
                ++done;
            } else {
                ++failed;
                firstFailure = result.code;
            }
            changed.notify_all();
        },
        0);
    bool ended;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait ends when the finish callback fires or when any single item fails, so one
        // failure cuts the measurement short. ended is false only when 30 minutes pass with
        // neither, and it is printed as timed_out=1.
        ended = changed.wait_for(lock, std::chrono::minutes(30), [&] { return finished || failed > 0; });
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // shutdown runs after seconds is taken, so stopping the workers is not counted in the timing.
    multi->shutdown();

    // These are whole-process CPU totals, including the worker threads. FILETIME counts
    // 100-nanosecond units, so 25,000,000 units divided by 1e7 gives 2.5 seconds.
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto toSeconds = [](const FILETIME& time) {
        ULARGE_INTEGER value = {};
        value.LowPart = time.dwLowDateTime;
        value.HighPart = time.dwHighDateTime;
        return static_cast<double>(value.QuadPart) / 1e7;
    };
    std::printf("files=%d done=%d failed=%d first_failure=%d bytes=%lld seconds=%.3f user=%.2f kernel=%.2f "
                "timed_out=%d\n",
                static_cast<int>(items.size()), done, failed, firstFailure, bytes, seconds, toSeconds(user),
                toSeconds(kernel), ended ? 0 : 1);
    // The exit code is 0 only when the finish callback fired and no item failed. A timeout or any
    // failure gives 1.
    return finished && failed == 0 ? 0 : 1;
}
