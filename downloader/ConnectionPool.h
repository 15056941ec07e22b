#pragma once

#include "CurlHandle.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace DOWNLOADER {

// Kept-alive connections, TLS sessions and name lookups shared by the
// transfers that join the pool, so that a file-information request and the
// download after it, and the files of a list one after another, go over one
// connection instead of a new TLS handshake each. libcurl does not let
// concurrent threads share connections: a pool serves one job at a time, and
// a job gives back its handles before it ends.
class ConnectionPool {
public:
    ConnectionPool();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Makes handle use the pool; without a share (libcurl could not make
    // one) it keeps its own connections.
    void join(CURL* handle) const;
    // The multi handle the pool's last job left empty, for the next job;
    // none when there is none. Under Wine each new one costs a kernel event.
    UniqueCurlMulti takeMultiHandle();
    // Keeps multi, which holds no transfer any more, for the next job.
    void keepMultiHandle(UniqueCurlMulti multi);

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* pool);
    static void unlock(CURL*, curl_lock_data data, void* pool);

    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
    // A pool has one job at a time; the lock only keeps the hand-over plain.
    std::mutex multiMutex_;
    UniqueCurlMulti idleMulti_;
    // Declared last: cleaned up first, while the mutexes still exist.
    UniqueCurlShare share_;
};

// The pools of a multi-file list: a task borrows one for its file and gives
// it back when its job has ended, so each pool has one user at a time and
// the next file reuses what the last one left open.
class ConnectionPoolShelf {
public:
    // A pool nobody uses now; a new one when all are lent.
    std::shared_ptr<ConnectionPool> borrow();
    void giveBack(std::shared_ptr<ConnectionPool> pool);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ConnectionPool>> idle_;
};

} // namespace DOWNLOADER
