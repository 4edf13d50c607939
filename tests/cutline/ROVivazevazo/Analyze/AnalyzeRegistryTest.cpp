/*
 * Checks the two registries that hold analysis solutions and analyzer controllers, along with the
 * state changes of the base module, the defaults of a request and the index computed from one.
 * Solutions are keyed by string and controllers by integer, and the tests pin down what happens on
 * a duplicate key, an absent key and destruction. CountingSolution reports its finalize calls
 * through an int that the test owns, so the count can still be read once the registry has gone.
 * Log captures are opened before the calls they watch, because some refusals show up in the log as
 * well as in the result.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <memory>
#include <string>
#include <vector>

#include "ROVivazevazo/Analyze/AnalyzeSolutionFactory.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Player/Analyzer.h"
#include "ROVivazevazo/Analyze/AnalyzerController.h"
#include "ROVivazevazo/Analyze/AnalyzerControllerManager.h"
#include "ROVivazevazo/Analyze/Module/VideoAnalyzeModule.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace analyze_registry_test {

namespace {

using namespace ROVivazevazo;

// Counts the calls to finalize.
class CountingSolution : public VideoAnalyzeModule {
public:
    explicit CountingSolution(int* finalized) : mFinalized(finalized) {}
    int finalize() override {
        ++*mFinalized;
        return VideoAnalyzeModule::finalize();
    }
    void flush() override {}

private:
    // Borrowed from the test. The int has to outlive the registry, since the registry's destructor
    // still finalizes what it holds; declaring the int first ensures that, as locals are destroyed
    // in reverse order.
    int* mFinalized;
};

// Replaces nothing but flush, so the state test below runs the base class's own version of the
// other operations.
class PlainModule : public VideoAnalyzeModule {
public:
    void flush() override {}
};

TEST(AnalyzeInfoRecord, NewRecordHasTheDefaults) {
    AnalyzeInfo info;
    EXPECT_EQ(info.getType(), 0);
    EXPECT_TRUE(info.getAnalyzedDataPath().empty());
    EXPECT_TRUE(info.getExtension().empty());
    EXPECT_EQ(info.getItem(), nullptr);
    EXPECT_EQ(info.getIntervalMs(), 90);
}

TEST(VideoAnalyzeModuleBase, OperationsOnlyMoveTheState) {
    PlainModule module;
    EXPECT_EQ(module.getState(), VideoAnalyzeModule::kStateCreated);
    EXPECT_EQ(module.getInputType(), VideoAnalyzeModule::kInputNone);
    EXPECT_EQ(module.getCurrentPosition(), -1);
    EXPECT_EQ(module.initialize(nullptr, nullptr), 0);
    EXPECT_EQ(module.getState(), VideoAnalyzeModule::kStateInitialized);
    EXPECT_EQ(module.start(nullptr), 0);
    EXPECT_EQ(module.getState(), VideoAnalyzeModule::kStateStarted);
    // Starts at a nonzero value, so the check for 0 proves that pause writes its output argument.
    int64_t paused = 77;
    EXPECT_EQ(module.pause(paused), 0);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(module.getState(), VideoAnalyzeModule::kStatePaused);
    // Resuming goes back to the started state; there is no separate resumed state to handle.
    EXPECT_EQ(module.resume(10), 0);
    EXPECT_EQ(module.getState(), VideoAnalyzeModule::kStateStarted);
    EXPECT_EQ(module.process(nullptr, nullptr), 0);
    EXPECT_EQ(module.getAnalysisReport(nullptr), 0);
    EXPECT_EQ(module.stop(), 0);
    EXPECT_EQ(module.getState(), VideoAnalyzeModule::kStateStopped);
    EXPECT_EQ(module.finalize(), 0);
    EXPECT_EQ(module.getState(), VideoAnalyzeModule::kStateFinalized);
}

TEST(AnalyzeSolutionFactoryTypes, InvalidTypeMakesNothing) {
    platform::ScopedLogCapture log;
    // The cast forces a value that the factory has no solution for. It answers with a null pointer
    // and a log line, so callers have to test the result.
    EXPECT_EQ(AnalyzeSolutionFactory::Create(static_cast<ZUCore::AnalyzeType>(2)), nullptr);
    EXPECT_TRUE(log.containsSubstring(nullptr, "invalid analyzeType 2"));
}

TEST(AnalyzeSolutionRegistry, CreateReturnsTheRegisteredSolutionWhateverTheType) {
    platform::ScopedLogCapture log;
    int finalized = 0;
    AnalyzeSolutionManager registry;
    auto first = std::make_shared<CountingSolution>(&finalized);
    ASSERT_TRUE(registry.add("clip.mp4_7", first));
    // The key is looked up before the type matters: asking for an audio scanner still returns the
    // CountingSolution stored under this key.
    auto created = registry.create("clip.mp4_7", ZUCore::ANALYZE_AUDIO_SCANNER);
    EXPECT_EQ(created, first);
    EXPECT_TRUE(log.containsSubstring(nullptr, "solution[0] exists with key clip.mp4_7"));
}

TEST(AnalyzeSolutionRegistry, SecondAddKeepsTheFirst) {
    int finalized = 0;
    AnalyzeSolutionManager registry;
    auto first = std::make_shared<CountingSolution>(&finalized);
    auto second = std::make_shared<CountingSolution>(&finalized);
    EXPECT_TRUE(registry.add("k", first));
    // A duplicate is reported by the false result alone; the stored entry is not replaced.
    EXPECT_FALSE(registry.add("k", second));
    EXPECT_EQ(registry.get("k"), first);
}

TEST(AnalyzeSolutionRegistry, RemoveDoesNotFinalize) {
    platform::ScopedLogCapture log;
    int finalized = 0;
    AnalyzeSolutionManager registry;
    registry.remove("absent");
    EXPECT_TRUE(log.containsSubstring(nullptr, "key with absent doesn't exists. unregistered solution is failed"));
    registry.add("k", std::make_shared<CountingSolution>(&finalized));
    registry.remove("k");
    // Removing drops the entry without finalizing it, even though the registry held the last
    // reference. Code that needs finalize to run has to call it itself.
    EXPECT_EQ(finalized, 0);
    EXPECT_EQ(registry.get("k"), nullptr);
}

TEST(AnalyzeSolutionRegistry, DestructionFinalizesEachSolutionOnce) {
    int finalized = 0;
    {
        AnalyzeSolutionManager registry;
        registry.add("a", std::make_shared<CountingSolution>(&finalized));
        registry.add("b", std::make_shared<CountingSolution>(&finalized));
        // A null solution can be stored, so the destructor has to skip it: three entries give a
        // count of 2.
        registry.add("empty", nullptr);
    }
    EXPECT_EQ(finalized, 2);
}

TEST(AnalyzeSolutionRegistry, UnknownTypeCreatesNothing) {
    AnalyzeSolutionManager registry;
    EXPECT_EQ(registry.create("k", static_cast<ZUCore::AnalyzeType>(5)), nullptr);
}

struct IndexCase {
    int32_t itemId;
    int32_t type;
    int32_t index;
};
class AnalyzerIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(AnalyzerIndex, IsItemIdTimesThousandPlusType) {
    auto request = std::make_shared<AnalyzeInfo>();
    auto item = std::make_shared<InputMediaItem>();
    item->setID(GetParam().itemId);
    request->setItem(item);
    request->setType(GetParam().type);
    EXPECT_EQ(Analyzer::createIndex(request), GetParam().index);
}

// For item 12 and type 1 the index is 12 * 1000 + 1 = 12001. Item 0 leaves just the type, and a
// negative id stays negative. 2147483 is the largest id whose product still fits in int32_t, whose
// maximum is 2147483647.
INSTANTIATE_TEST_SUITE_P(Cases, AnalyzerIndex,
                         ::testing::Values(IndexCase{12, 1, 12001}, IndexCase{3, 0, 3000}, IndexCase{0, 1, 1},
                                           IndexCase{-4, 0, -4000}, IndexCase{2147483, 1, 2147483001}));

TEST(AnalyzerControllerRegistry, ListsControllersInAscendingIndexOrder) {
    AnalyzerControllerManager registry({});
    // Created out of order, so the ascending list cannot come from insertion order.
    registry.create(4000, nullptr);
    registry.create(3001, nullptr);
    registry.create(3000, nullptr);
    std::vector<int32_t> order;
    for (const auto& controller : registry.getControllerList())
        order.push_back(controller->getIndex());
    EXPECT_EQ(order, (std::vector<int32_t>{3000, 3001, 4000}));
}

TEST(AnalyzerControllerRegistry, ExistingIndexKeepsItsController) {
    platform::ScopedLogCapture log;
    AnalyzerControllerManager registry({});
    auto first = registry.create(12001, nullptr);
    // The second create still returns a controller, but a different one that is not registered;
    // get keeps returning the first.
    auto second = registry.create(12001, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(registry.get(12001), first);
    EXPECT_TRUE(log.containsSubstring(nullptr, "index already exists in controllerMap, index = 12001"));
}

TEST(AnalyzerControllerRegistry, AbsentIndexIsLoggedAndIgnored) {
    platform::ScopedLogCapture log;
    AnalyzerControllerManager registry({});
    EXPECT_EQ(registry.get(5), nullptr);
    registry.erase(5);
    EXPECT_EQ(registry.getControllerList().size(), 0u);
    EXPECT_TRUE(log.containsSubstring(nullptr, "index not found in controllerMap, index = 5"));
    registry.create(5, nullptr);
    registry.erase(5);
    EXPECT_EQ(registry.get(5), nullptr);
}

}  // namespace

}  // namespace analyze_registry_test
