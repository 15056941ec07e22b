#include "Log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace DOWNLOADER;

TEST(LogTest, WriteLog_FormatsIntoTheSinkWithoutAdding) {
    std::vector<std::string> lines;
    auto sink = [&lines](const std::string& text) { lines.push_back(text); };

    writeLog(sink, "[downloader] Slice[%d] flush to disk failed: %lld/%lld", 3, 12345678901LL, -1LL);
    writeLog(sink, "[downloader] URL: %s.", "https://cdn/\xE4\xB8\xAD.7z");
    writeLog(sink, "[downloader] entry handler curl code = %d, %s\n", 28, "Timeout was reached");

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[downloader] Slice[3] flush to disk failed: 12345678901/-1");
    EXPECT_EQ(lines[1], "[downloader] URL: https://cdn/\xE4\xB8\xAD.7z.");
    EXPECT_EQ(lines[2], "[downloader] entry handler curl code = 28, Timeout was reached\n");
}

TEST(LogTest, WriteLog_LongTextsArriveWhole) {
    // 1023 characters fit the first buffer; 1024 need the next size.
    for (size_t length : {size_t(1), size_t(1022), size_t(1023), size_t(1024), size_t(1025), size_t(2047),
                          size_t(2048), size_t(5000)}) {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; i += 7)
            text[i] = static_cast<char>('a' + i % 26);
        std::string received;
        int calls = 0;
        writeLog(
            [&](const std::string& line) {
                received = line;
                ++calls;
            },
            "%s", text.c_str());
        EXPECT_EQ(calls, 1) << length;
        EXPECT_EQ(received, text) << length;
    }
}

TEST(LogTest, WriteLog_WithoutFormatWritesNothing) {
    int calls = 0;
    writeLog([&calls](const std::string&) { ++calls; }, nullptr);
    EXPECT_EQ(calls, 0);
    // An empty sink is allowed: the line goes only to the debugger output.
    writeLog(nullptr, "[downloader] %s", "no sink");
}

TEST(LogTest, WriteLog_AnEmptyTextStillReachesTheSink) {
    std::vector<std::string> lines;
    writeLog([&lines](const std::string& line) { lines.push_back(line); }, "%s", "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "");
}

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

// The buffer a debug-output monitor shares: the writer's process id, then the text.
struct MonitorBuffer {
    DWORD processId;
    char text[4096 - sizeof(DWORD)];
};

// Writers of every process open the monitor's buffer, then queue for it and
// wait up to 10 s each for its ready event. A monitor that just closed would
// leave the queued ones (and all that join them) waiting that long per line,
// so it lets go of the buffer and answers until no writer holds it any more.
void DrainMonitor(HANDLE bufferReady, HANDLE dataReady) {
    auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < ceiling) {
        ScopedHandle stillOpen(OpenFileMappingW(FILE_MAP_READ, FALSE, L"DBWIN_BUFFER"));
        if (!stillOpen)
            return;
        SetEvent(bufferReady);
        WaitForSingleObject(dataReady, 20);
    }
}

} // namespace

// Without a debugger the lines still reach a debug-output monitor (such as
// DebugView) that opens its buffer while the program runs. The monitor
// answers on a thread of its own, as a real one does: the writer waits for
// it, and other programs of the session write to the same buffer meanwhile.
TEST(LogTest, WriteLog_ReachesADebugOutputMonitor) {
    ScopedHandle bufferReady(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"));
    ScopedHandle dataReady(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"));
    ASSERT_TRUE(bufferReady && dataReady);
    ScopedHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(MonitorBuffer), L"DBWIN_BUFFER"));
    ASSERT_TRUE(mapping) << GetLastError();
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(MonitorBuffer));
    ASSERT_NE(view, nullptr) << GetLastError();

    const std::string line = "[downloader] seen by a monitor";
    // Set by the monitor once it has read the line from this process.
    ScopedHandle seen(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(seen);
    std::atomic<bool> done{false};
    std::thread monitor([&] {
        const MonitorBuffer* buffer = static_cast<const MonitorBuffer*>(view);
        SetEvent(bufferReady.get());
        while (!done) {
            if (WaitForSingleObject(dataReady.get(), 50) != WAIT_OBJECT_0)
                continue;
            if (buffer->processId == GetCurrentProcessId() &&
                std::string(buffer->text, strnlen(buffer->text, sizeof(buffer->text))) == line)
                SetEvent(seen.get());
            SetEvent(bufferReady.get());
        }
        UnmapViewOfFile(view);
        mapping.reset();
        DrainMonitor(bufferReady.get(), dataReady.get());
    });

    // A writer gives up on a buffer it waited 10 s for, so a line can be
    // lost while other programs keep the monitor busy: it is written again.
    bool arrived = false;
    auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!arrived && std::chrono::steady_clock::now() < ceiling) {
        writeLog(nullptr, "%s", line.c_str());
        arrived = WaitForSingleObject(seen.get(), 1000) == WAIT_OBJECT_0;
    }
    done = true;
    monitor.join();
    EXPECT_TRUE(arrived);
}
