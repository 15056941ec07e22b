/*
 * Tests percent computation and the progress reporter's answer to its callback, using a recorder
 * that asks to stop or throws at a chosen call.
 */
#include "ArchiveProgress.h"
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using archive_test::ProgressRecorder;

namespace {

TEST(ArchiveProgressTest, ProgressPercent_Table) {
    struct Row {
        uint64_t completed;
        uint64_t total;
        float expected;
    } rows[] = {
        {0, 200, 0.0f}, {50, 200, 25.0f}, {200, 200, 100.0f}, {1, 3, static_cast<float>(100.0 / 3.0)},
        {0, 0, 0.0f},   {5, 0, 0.0f},     {300, 200, 100.0f}, {UINT64_MAX, UINT64_MAX, 100.0f},
    };
    // A zero total must give 0 rather than a division by zero, which the isfinite check catches.
    // Completion past the total clamps to 100, and UINT64_MAX of UINT64_MAX must give 100 without
    // overflow. Values compare exactly, so 1 of 3 must equal 100.0/3.0 rounded to float.
    for (const Row& row : rows) {
        float percent = ProgressPercent(row.completed, row.total);
        EXPECT_TRUE(std::isfinite(percent)) << row.completed << "/" << row.total;
        EXPECT_EQ(row.expected, percent) << row.completed << "/" << row.total;
    }
}

// A stop request and a failing callback both answer E_ABORT, the code the
// engine treats as a stop.
TEST(ArchiveProgressTest, Report_AnswersAbortToAStopOrAnException) {
    struct Row {
        const char* name;
        size_t stopAt;
        size_t throwAt;
        HRESULT expected;
        bool failed;
    } rows[] = {
        {"go on", 0, 0, S_OK, false},
        {"stop", 1, 0, E_ABORT, false},
        {"throw", 0, 1, E_ABORT, true},
    };
    for (const Row& row : rows) {
        ProgressRecorder recorder;
        recorder.stopAtCall = row.stopAt;
        recorder.throwAtCall = row.throwAt;
        CProgressReporter reporter(&ProgressRecorder::Callback, &recorder);
        // 100 of 400 is the 25 percent each row checks. Each row expects exactly one callback
        // call, so the throwing row still records its percent before the exception.
        reporter.SetTotal(400);
        std::atomic<bool> failed{false};
        const uint64_t completed = 100;
        EXPECT_EQ(row.expected, reporter.Report(&completed, failed)) << row.name;
        EXPECT_EQ(row.failed, failed.load()) << row.name;
        ASSERT_EQ(1u, recorder.percents.size()) << row.name;
        EXPECT_EQ(25.0f, recorder.percents[0]) << row.name;
    }

    std::atomic<bool> failed{false};
    const uint64_t completed = 1;
    // With no callback there is nothing to ask, and Report answers S_OK.
    EXPECT_EQ(S_OK, CProgressReporter(nullptr, nullptr).Report(&completed, failed)) << "no callback";
}

} // namespace
