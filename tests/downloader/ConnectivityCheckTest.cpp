/*
 * Checks that ConnectivityCheck, given a system query and a clock, keeps a connected answer for
 * under 1000 ms but asks again on every call while offline.
 */
#include "ConnectivityCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CheckClock = ConnectivityCheck::Clock;
using std::chrono::milliseconds;

TEST(ConnectivityCheckTest, ConnectedIsKeptForASecondOfflineNever) {
    struct Step {
        const char* name;
        int atMs;
        bool systemSays;
        bool expected;
        int asked; // by the end of the step
    };
    // At 1000 ms the cached answer has expired; at 2001 the answer from 1002 is 999 ms old and is
    // kept.
    const Step steps[] = {
        {"first call asks", 0, true, true, 1},           {"kept within the second", 999, false, true, 1},
        {"asked again after it", 1000, false, false, 2}, {"offline is asked at once", 1001, false, false, 3},
        {"connected again", 1002, true, true, 4},        {"kept from the new answer", 2001, false, true, 4},
    };
    const CheckClock::time_point start = CheckClock::now();
    int atMs = 0;
    bool systemSays = false;
    int asked = 0;
    // The query counts its calls and the clock returns start plus atMs, so each step sets both.
    ConnectivityCheck check(
        [&] {
            ++asked;
            return systemSays;
        },
        [&] { return start + milliseconds(atMs); });
    for (const Step& step : steps) {
        atMs = step.atMs;
        systemSays = step.systemSays;
        EXPECT_EQ(check.isConnected(), step.expected) << step.name;
        EXPECT_EQ(asked, step.asked) << step.name;
    }
}

} // namespace
