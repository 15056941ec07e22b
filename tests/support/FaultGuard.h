#pragma once

// Every test program ends at the first hardware fault (FaultGuard.cpp). A
// test that faults on purpose, such as a probe of a guard page that the
// system catches, holds one of these while it does.
class ExpectedFaults {
public:
    ExpectedFaults();
    ~ExpectedFaults();
    ExpectedFaults(const ExpectedFaults&) = delete;
    ExpectedFaults& operator=(const ExpectedFaults&) = delete;
};
