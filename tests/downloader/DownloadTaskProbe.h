#pragma once

#include "CDownloadTask.h"
#include "CMultiDownloader.h"
#include "Downloader.h"
#include "TaskProbe.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace downloader_test {

// TLS handshakes with the stand-in on a loaded machine can outlast the 3 s default.
constexpr int kTestConnectMs = 30000;

// A download task whose connectivity check a test answers (and may hold at a
// gate), counting the attempts it makes.
class ProbeDownloadTask : public CDownloadTask {
public:
    std::atomic<bool> online{true};
    std::atomic<int> attempts{0};
    Gate* connectGate = nullptr;

protected:
    bool isConnected() override {
        ++attempts;
        if (connectGate != nullptr)
            connectGate->wait();
        return online;
    }
    void configure(DOWNLOADER::Downloader& downloader) override {
        CDownloadTask::configure(downloader);
        downloader.setNetworkConnectionTimeout(kTestConnectMs);
    }
};

// A task that downloads nothing: its attempt waits at a gate, then succeeds.
class HeldDownloadTask : public CDownloadTask {
public:
    HeldDownloadTask(Recorder& recorder, Gate& gate) : recorder_(recorder), gate_(gate) {}

    bool run() override {
        recorder_.add(item().localPath + ":run");
        gate_.wait();
        return true;
    }

private:
    Recorder& recorder_;
    Gate& gate_;
};

// Counts what a progress root reports.
class CountingObserver : public ProgressObs {
public:
    void onProgress(int64_t done, int64_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(done);
    }
    void onPercent(int32_t) override {}
    std::vector<int64_t> reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }

private:
    std::mutex mutex_;
    std::vector<int64_t> done_;
};

// A multi-file downloader whose tasks come from a test's factory and whose
// clock a test may set.
class ProbeMultiDownloader : public CMultiDownloader {
public:
    ~ProbeMultiDownloader() override {
        if (onDestroy)
            onDestroy();
    }

    std::function<std::shared_ptr<CDownloadTask>()> factory;
    std::atomic<double> clockMs{-1};
    // Called as the object goes, before the list is stopped.
    std::function<void()> onDestroy;

protected:
    std::shared_ptr<CDownloadTask> makeTask() override {
        return factory ? factory() : std::make_shared<ProbeDownloadTask>();
    }
    double nowMs() const override {
        double set = clockMs;
        return set >= 0 ? set : CMultiDownloader::nowMs();
    }
};

} // namespace downloader_test
