/*
 * Creates pose estimators on four threads at once, eight on each, and checks that every one is
 * registered under an id of its own. Each thread asks for an estimator's id right after creating
 * it and returns its list through a future, which the test then collects.
 */
#include "kp/pose/PoseEstimator.h"

#include "FakeModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <vector>

namespace pose_registry_threads_test {

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 8;
constexpr auto kDeadline = std::chrono::seconds(30);

// Hosts set up their models on several threads at once; every estimator gets its own entry.
TEST(PoseRegistryThreads, ConcurrentCreationRegistersEveryEstimator) {
    std::vector<std::future<std::vector<int>>> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.push_back(std::async(std::launch::async, [] {
            std::vector<int> ids;
            for (int i = 0; i < kPerThread; ++i) {
                auto model = std::make_shared<testmodel::FakeModel>(256, 192);
                kp::pose::PoseEstimator* e = kp::pose::PoseEstimator::create(testmodel::make_operations(model));
                ids.push_back(kp::pose::PoseEstimator::get_estimator_id(e));
            }
            return ids;
        }));
    }
    // A set drops repeats, so two estimators sharing one id would leave fewer than the 4 * 8 = 32
    // entries expected at the end.
    std::set<int> all;
    for (auto& h : hosts) {
        ASSERT_EQ(h.wait_for(kDeadline), std::future_status::ready);
        for (int id : h.get()) {
            EXPECT_GE(id, 0);
            all.insert(id);
        }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace

}  // namespace pose_registry_threads_test
