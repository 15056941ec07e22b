#pragma once

#include "DownloaderExport.h"

#include <memory>

namespace DOWNLOADER {

// A flag that threads can wait on. set() wakes every waiter at once.
class DOWNLOADER_API Event {
public:
    explicit Event(bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void unset();
    bool isSetted() const;
    // True at once when set; otherwise waits up to ms milliseconds for a set
    // and returns the flag.
    bool wait(int ms);

private:
    struct Record;
    std::unique_ptr<Record> record_;
};

} // namespace DOWNLOADER
