#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

// Keeps the one process-wide object of a class: built on the first Get under
// the class's own lock and kept until exit. A class offers it through its
// static GetInstance:
//
//     CToolbarMgr* CToolbarMgr::GetInstance() { return g_toolbarMgrHolder.Get(); }
//
// The holder is constant-initialised, so it is usable before any dynamic
// static initialisation and needs only a declaration of the class until Get
// is instantiated.
template <typename T> class SingletonHolder {
public:
    constexpr SingletonHolder() noexcept = default;
    SingletonHolder(const SingletonHolder&) = delete;
    SingletonHolder& operator=(const SingletonHolder&) = delete;

    // Builds the object with its default constructor on the first call.
    T* Get() {
        return Get([] { return std::make_unique<T>(); });
    }

    // Builds the object with make (returning std::unique_ptr<T>) on the first
    // call, for classes that need a step after construction. An exception from
    // make leaves the holder empty and the lock free; the next call tries again.
    template <typename Make> T* Get(Make make) {
        CRITICAL_SECTION* lock = Lock();
        EnterCriticalSection(lock);
        struct Leave {
            CRITICAL_SECTION* lock;
            ~Leave() { LeaveCriticalSection(lock); }
        } leave{lock};

        if (!instance_)
            instance_ = std::shared_ptr<T>(make());
        return instance_.get();
    }

private:
    // Two first callers must not each make a lock of their own and then both
    // build the object, so the lock is made exactly once.
    CRITICAL_SECTION* Lock() {
        std::call_once(lockOnce_, [this] {
            std::shared_ptr<CRITICAL_SECTION> lock(new CRITICAL_SECTION, [](CRITICAL_SECTION* section) {
                DeleteCriticalSection(section);
                delete section;
            });
            InitializeCriticalSection(lock.get());
            lock_ = std::move(lock);
        });
        return lock_.get();
    }

    std::once_flag lockOnce_;
    // Declared before the lock so that at exit the lock goes first.
    std::shared_ptr<T> instance_;
    std::shared_ptr<CRITICAL_SECTION> lock_;
};
