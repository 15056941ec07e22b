#pragma once

#include "CPointerArray.h"

namespace SkinUI {

// One callback of a multicast list: an object and the function called on it.
class CDelegateBase {
public:
    CDelegateBase(void* object, void* function) : object_(object), function_(function) {}
    CDelegateBase(const CDelegateBase& other) = default;
    CDelegateBase& operator=(const CDelegateBase&) = delete;
    virtual ~CDelegateBase();
    virtual CDelegateBase* Copy() const = 0;
    virtual bool Invoke(void* argument) = 0;

    bool Equals(const CDelegateBase& other) const {
        return object_ == other.object_ && function_ == other.function_;
    }
    bool operator()(void* argument) { return Invoke(argument); }

protected:
    void* GetObject() const { return object_; }
    void* GetFunction() const { return function_; }

private:
    void* object_;
    void* function_;
};

// A member function bool (T::*)(void*) called on an object of class O.
template <class O, class T> class CDelegate : public CDelegateBase {
public:
    using Function = bool (T::*)(void*);

    CDelegate(O* object, Function function)
        : CDelegateBase(object, FunctionKey(function)), object_(object), function_(function) {}
    CDelegateBase* Copy() const override { return new CDelegate(*this); }
    bool Invoke(void* argument) override { return (object_->*function_)(argument); }

private:
    // Member pointers may be wider than a pointer: the equality key is the
    // first pointer-sized part, which holds the code address or the virtual
    // slot.
    static void* FunctionKey(Function function) {
        void* key = nullptr;
        static_assert(sizeof(function) >= sizeof(key), "member pointer narrower than a pointer");
        __builtin_memcpy(&key, &function, sizeof(key));
        return key;
    }

    O* object_;
    Function function_;
};

// Owned copies of delegates, called in the order added.
class CDelegateList {
public:
    CDelegateList() = default;
    CDelegateList(const CDelegateList&) = delete;
    CDelegateList& operator=(const CDelegateList&) = delete;
    ~CDelegateList();

    // Adds a copy unless an equal delegate is listed.
    void operator+=(const CDelegateBase& delegate);
    // False as soon as one delegate answers false; the rest are not called.
    // A delegate may free the object that holds this list (its control, or
    // the window with every control): the call then ends with false without
    // touching the list again.
    bool operator()(void* argument);
    explicit operator bool() const { return !delegates_.IsEmpty(); }

private:
    struct TRunning;

    CPointerArray delegates_;
    // Innermost call in progress; the destructor marks every one on the
    // stack as orphaned.
    TRunning* running_ = nullptr;
};

} // namespace SkinUI
