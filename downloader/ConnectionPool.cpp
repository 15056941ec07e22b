/*
 * Wraps a libcurl share handle whose connection cache, TLS sessions and DNS cache are guarded by
 * one mutex per lock kind, and keeps one spare multi handle passed from job to job;
 * ConnectionPoolShelf holds the idle pools and lends them out.
 */
#include "ConnectionPool.h"

namespace DOWNLOADER {

ConnectionPool::ConnectionPool() : share_(curl_share_init()) {
    CURLSH* share = share_.get();
    // Without a share no options are set and join leaves handles alone.
    if (share == nullptr)
        return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ConnectionPool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlock);
    // The lock callbacks get this pointer back, so the pool must stay at this address while the
    // share is used; it cannot be copied.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionPool::~ConnectionPool() = default;

void ConnectionPool::join(CURL* handle) const {
    if (share_ && handle != nullptr)
        curl_easy_setopt(handle, CURLOPT_SHARE, share_.get());
}

UniqueCurlMulti ConnectionPool::takeMultiHandle() {
    std::lock_guard<std::mutex> lock(multiMutex_);
    return std::move(idleMulti_);
}

void ConnectionPool::keepMultiHandle(UniqueCurlMulti multi) {
    std::lock_guard<std::mutex> lock(multiMutex_);
    idleMulti_ = std::move(multi);
}

void ConnectionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
    // Kinds outside mutexes_ are neither locked nor unlocked.
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<ConnectionPool*>(pool)->mutexes_[data].lock();
}

void ConnectionPool::unlock(CURL*, curl_lock_data data, void* pool) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<ConnectionPool*>(pool)->mutexes_[data].unlock();
}

std::shared_ptr<ConnectionPool> ConnectionPoolShelf::borrow() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The pool given back last is lent first.
        if (!idle_.empty()) {
            std::shared_ptr<ConnectionPool> pool = std::move(idle_.back());
            idle_.pop_back();
            return pool;
        }
    }
    return std::make_shared<ConnectionPool>();
}

void ConnectionPoolShelf::giveBack(std::shared_ptr<ConnectionPool> pool) {
    if (!pool)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(pool));
}

} // namespace DOWNLOADER
