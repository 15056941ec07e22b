/*
 * Tests the Progress tree. A root is built with a base count, children are added with
 * addChild(size) and the root's total grows by each size. Each child update sets that child's done
 * value, and the root reports the sum of done values to its observer. The observer records every
 * onProgress together with the last percent received, so the expected reports show that onPercent
 * arrives before onProgress for the same update. Other cases cover a root with no total, a root or
 * observer released early, and a Progress not owned by a shared_ptr.
 */
#include "Progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

struct Report {
    int32_t percent;
    int64_t done;
    int64_t total;
    bool operator==(const Report& other) const {
        return percent == other.percent && done == other.done && total == other.total;
    }
};

std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << "{" << report.percent << "%, " << report.done << "/" << report.total << "}";
}

// Pairs each onProgress with the percent last set by onPercent; -1 in a report would mean no
// percent had arrived yet.
class RecordingObserver : public ProgressObs {
public:
    void onProgress(int64_t done, int64_t total) override { reports.push_back({percent_, done, total}); }
    void onPercent(int32_t percent) override { percent_ = percent; }

    std::vector<Report> reports;

private:
    int32_t percent_ = -1;
};

} // namespace

TEST(ProgressTest, ChildUpdatesAddUpInTheRoot) {
    struct Update {
        int child;
        int64_t value;
    };
    struct Row {
        const char* name;
        int64_t base;
        std::vector<int64_t> sizes;
        std::vector<Update> updates;
        std::vector<Report> reports;
        std::vector<int64_t> childDone;
    };
    // Percent is truncated: 50 of 400 gives 12, and with a base of 1000 on 2000, an update of 500
    // makes 1500 and 75. An update replaces the child's value instead of adding to it, so 80 then
    // 30 leaves 30. Zero and negative updates produce no report, and the root's done never passes
    // its total.
    const Row rows[] = {
        {"two files", 0, {100, 300}, {{0, 50}, {1, 150}}, {{12, 50, 400}, {50, 200, 400}}, {50, 150}},
        {"zero and negative values", 0, {100}, {{0, 0}, {0, -5}}, {}, {0}},
        {"a file reports more than its size",
         0,
         {100, 300},
         {{0, 120}, {0, 120}},
         {{30, 120, 400}, {35, 140, 400}},
         {100, 0}},
        {"the root never passes its total", 0, {100}, {{0, 120}}, {{100, 100, 100}}, {100}},
        {"a base count", 1000, {1000}, {{0, 500}}, {{75, 1500, 2000}}, {500}},
        {"a file begun again", 0, {100}, {{0, 80}, {0, 30}}, {{80, 80, 100}, {30, 30, 100}}, {30}},
    };
    for (const Row& row : rows) {
        auto observer = std::make_shared<RecordingObserver>();
        // The root's total starts at row.base, and each addChild adds its size, as the check below
        // shows.
        auto root = std::make_shared<Progress>(row.base, row.base);
        root->setObserver(observer);
        std::vector<std::shared_ptr<Progress>> children;
        for (int64_t size : row.sizes)
            children.push_back(root->addChild(size));
        int64_t total = row.base;
        for (int64_t size : row.sizes)
            total += size;
        EXPECT_EQ(root->total(), total) << row.name;
        for (const Update& update : row.updates)
            children[update.child]->update(update.value);
        EXPECT_EQ(observer->reports, row.reports) << row.name;
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i]->done(), row.childDone[i]) << row.name << ", child " << i;
    }
}

// A root whose total is 0 still reports once, with percent 0.
TEST(ProgressTest, RootWithoutTotalReportsNoPercent) {
    auto observer = std::make_shared<RecordingObserver>();
    auto root = std::make_shared<Progress>(0, 0);
    root->setObserver(observer);
    root->update(0);
    ASSERT_EQ(observer->reports.size(), 1u);
    EXPECT_EQ(observer->reports[0], (Report{0, 0, 0}));
}

// Once the root is gone, a child's update changes only its own count and reaches no observer.
TEST(ProgressTest, ChildOutlivingItsRootCountsOnlyItself) {
    auto observer = std::make_shared<RecordingObserver>();
    auto root = std::make_shared<Progress>(0, 0);
    root->setObserver(observer);
    std::shared_ptr<Progress> child = root->addChild(100);
    root.reset();
    child->update(40);
    EXPECT_EQ(child->done(), 40);
    EXPECT_TRUE(observer->reports.empty());
}

// With the observer released, updates still add up in the root.
TEST(ProgressTest, ObserverGoneUpdatesStillCount) {
    auto observer = std::make_shared<RecordingObserver>();
    auto root = std::make_shared<Progress>(0, 0);
    root->setObserver(observer);
    std::shared_ptr<Progress> child = root->addChild(100);
    observer.reset();
    child->update(60);
    EXPECT_EQ(root->done(), 60);
}

// addChild needs the Progress to be owned by a shared_ptr; a stack object makes it throw
// std::bad_weak_ptr.
TEST(ProgressTest, AddChildNeedsASharedRoot) {
    Progress unowned(0, 0);
    EXPECT_THROW(unowned.addChild(10), std::bad_weak_ptr);
}
