/*
 * Exercises the bookkeeping that lets one PcmMap be read while the other is written. swap
 * exchanges the two roles, writeDone lowers a count that starts at two, and calls that would push
 * the count past either end are logged and leave it unchanged. flush brings indices and count back
 * to their starting values.
 */
#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMapManager.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

namespace pcm_map_manager_test {

namespace {

using ROVivazevazo::PcmMapManager;

TEST(PcmMapManager, SwapAlternatesTheTwoMaps) {
    PcmMapManager manager({"Voice", "Music"}, 4096);
    EXPECT_EQ(manager.getReader()->getIndex(), 0);
    EXPECT_EQ(manager.getWriter()->getIndex(), 1);
    manager.swap();
    EXPECT_EQ(manager.getReader()->getIndex(), 1);
    EXPECT_EQ(manager.getWriter()->getIndex(), 0);
    manager.swap();
    EXPECT_EQ(manager.readIndex(), 0);
    EXPECT_EQ(manager.writeIndex(), 1);
}

TEST(PcmMapManager, InvalidCallsOnlyLog) {
    PcmMapManager manager({"Voice"}, 4096);
    platform::ScopedLogCapture logs;
    manager.readDone();
    EXPECT_TRUE(logs.contains("PcmMapManager", "[ZU M/M] readDone INVALID call. Num of reader buffer cannot be larger "
                                               "than reserved room. NumOfAvailable 2"));
    // Two calls take the count from 2 to 0, so only the third is refused.
    manager.writeDone();
    manager.writeDone();
    EXPECT_FALSE(logs.containsSubstring("PcmMapManager", "No available buffer"));
    manager.writeDone();
    EXPECT_TRUE(logs.contains("PcmMapManager", "[ZU M/M] writeDone INVALID call. No available buffer. NumOfAvailable 0"));
    EXPECT_EQ(manager.numOfAvailable(), 0);
    // Moves the reader to 1 first, so the indices below prove that flush resets them.
    manager.swap();
    manager.flush();
    EXPECT_EQ(manager.readIndex(), 0);
    EXPECT_EQ(manager.writeIndex(), 1);
    EXPECT_EQ(manager.numOfAvailable(), 2);
}

}  // namespace

}  // namespace pcm_map_manager_test
