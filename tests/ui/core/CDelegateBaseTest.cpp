/*
 * Tests CDelegateList with CallRecorder. Its Handle appends its name and the character its
 * argument points to onto a shared log, then returns a fixed answer. The tests expect an empty
 * list to test false and its call to return true. A delegate with the same object and function is
 * kept only once, and calls run in the order the delegates were added until one returns false. The
 * list calls copies of the delegates it was given. A delegate that frees the list's holder must
 * end every running call of that list without reaching any later delegate.
 */
#include "CDelegateBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using SkinUI::CDelegate;
using SkinUI::CDelegateList;

namespace {

class CallRecorder {
public:
    // Several recorders share one log, so the order of their calls shows in a single string.
    CallRecorder(std::string* log, const char* name, bool answer) : log_(log), name_(name), answer_(answer) {}
    // The argument must point to a char, which is appended after the recorder's name.
    bool Handle(void* argument) {
        *log_ += name_;
        *log_ += *static_cast<const char*>(argument);
        return answer_;
    }
    // A second member function of the same object, so delegates differ by function as well as by
    // object.
    bool Other(void*) {
        *log_ += "other";
        return true;
    }

private:
    std::string* log_;
    const char* name_;
    bool answer_;
};

using RecorderDelegate = CDelegate<CallRecorder, CallRecorder>;

TEST(CDelegateListTest, EmptyListIsFalseAndItsCallSucceeds) {
    CDelegateList list;
    EXPECT_FALSE(static_cast<bool>(list));
    EXPECT_TRUE(list(nullptr));
}

TEST(CDelegateListTest, SameObjectAndFunctionIsKeptOnce) {
    std::string log;
    CallRecorder one(&log, "one", true);
    CallRecorder two(&log, "two", true);
    CDelegateList list;
    list += RecorderDelegate(&one, &CallRecorder::Handle);
    list += RecorderDelegate(&one, &CallRecorder::Handle);
    // Another function of the same object, and the same function of another
    // object, are other delegates.
    list += RecorderDelegate(&one, &CallRecorder::Other);
    list += RecorderDelegate(&two, &CallRecorder::Handle);
    EXPECT_TRUE(static_cast<bool>(list));
    char argument = '!';
    EXPECT_TRUE(list(&argument));
    // The second add of one's Handle left no trace. The log shows one Handle call, then Other,
    // then two, in the order they were added.
    EXPECT_EQ(log, "one!othertwo!");
}

TEST(CDelegateListTest, FalseStopsTheChain) {
    std::string log;
    CallRecorder first(&log, "a", true);
    CallRecorder refusing(&log, "b", false);
    CallRecorder never(&log, "c", true);
    CDelegateList list;
    list += RecorderDelegate(&first, &CallRecorder::Handle);
    list += RecorderDelegate(&refusing, &CallRecorder::Handle);
    list += RecorderDelegate(&never, &CallRecorder::Handle);
    char argument = '.';
    EXPECT_FALSE(list(&argument));
    // b returns false, so c never runs and the whole call returns false.
    EXPECT_EQ(log, "a.b.");
}

TEST(CDelegateListTest, ListOwnsCopiesNotTheDelegateItWasGiven) {
    std::string log;
    CallRecorder target(&log, "x", true);
    CDelegateList list;
    {
        RecorderDelegate temporary(&target, &CallRecorder::Handle);
        // The delegate is destroyed at the closing brace, before the list is called, so the call
        // can only work through the list's own copy.
        list += temporary;
    }
    char argument = '1';
    EXPECT_TRUE(list(&argument));
    EXPECT_EQ(log, "x1");
}

// A delegate may free the object that holds the list, directly or from a
// call of the same list made inside it. The freed memory is filled so that
// any later read of the list would follow a wild pointer.
TEST(CDelegateListTest, ADelegateThatFreesItsListEndsEveryCallOfIt) {
    struct Holder {
        CDelegateList list;
    };
    struct Freer {
        bool Free(void*) {
            // Post-decrement: with reenter 1, the first call sees 1, leaves 0 and calls the list
            // again. That inner call sees 0 and frees the holder.
            if (reenter-- > 0)
                return holder->list(nullptr);
            // The holder lives in raw storage, so its destructor is run by hand rather than
            // through delete.
            holder->~Holder();
            std::memset(static_cast<void*>(holder), 0x01, sizeof(Holder));
            return true;
        }
        Holder* holder;
        int reenter;
    };
    for (int reenter : {0, 1}) {
        SCOPED_TRACE(reenter);
        // Raw storage with the holder's alignment. Placement new builds the holder here, and
        // nothing destroys it again after Free.
        alignas(Holder) unsigned char storage[sizeof(Holder)];
        Freer freer{new (storage) Holder, reenter};
        std::string log;
        CallRecorder never(&log, "never", true);
        freer.holder->list += CDelegate<Freer, Freer>(&freer, &Freer::Free);
        freer.holder->list += RecorderDelegate(&never, &CallRecorder::Handle);
        char argument = '!';
        // Free itself returns true, yet the test expects false from a list that was destroyed
        // during its own call.
        EXPECT_FALSE(freer.holder->list(&argument));
        EXPECT_EQ(log, "") << "no delegate runs after the list is gone";
    }
}

} // namespace
