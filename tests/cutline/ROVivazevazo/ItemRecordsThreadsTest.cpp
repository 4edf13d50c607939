/*
 * Lets one thread update a video item over and over while several readers fetch its region list
 * and audio segment map, directly and through clones. The data made for update n encodes n both in
 * its values and in its size, so a reader can tell from a list alone whether it belongs to one
 * single update. Readers count mixed or null results in an atomic counter, which must still be
 * zero once all threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"

namespace item_records_threads_test {

namespace {

using namespace ROVivazevazo;

// Updates run from 0 to 1999, so the last region list ends at 1999.
constexpr int kUpdates = 2000;
constexpr int kReaders = 3;

// Every region of a list made for update n ends at n, and the list holds n % 5 + 1 regions.
std::shared_ptr<RegionList> regionsFor(int n) {
    auto list = std::make_shared<RegionList>();
    for (int i = 0; i <= n % 5; i++) list->push_back(std::make_shared<Region>(i, n, 1.0f));
    return list;
}

// A map made for update n holds n % 3 + 1 segments, each with one region of volume n.
std::shared_ptr<AudioSegmentMap> mapFor(int n) {
    auto map = std::make_shared<AudioSegmentMap>();
    for (int i = 0; i <= n % 3; i++) {
        auto segment = std::make_shared<AudioSegment>();
        segment->setKey(std::to_string(i));
        auto region = std::make_shared<AudioRegion>();
        region->setVolume(static_cast<float>(n));
        segment->setRegionList(std::make_shared<AudioRegionList>(AudioRegionList{region}));
        (*map)[segment->getKey()] = segment;
    }
    return map;
}

// True when the list is one whole list of a single update.
bool wholeRegions(const std::shared_ptr<RegionList>& list) {
    // An empty list is accepted, since a reader may come before the first update; a null one is
    // not.
    if (!list || list->empty()) return list != nullptr;
    const int64_t n = list->front()->getEndTime();
    // The end time gives n and the size must agree with it: a list ending at 7 needs 7 % 5 + 1 = 3
    // regions.
    if (static_cast<int64_t>(list->size()) != n % 5 + 1) return false;
    for (const auto& r : *list) {
        if (r->getEndTime() != n) return false;
    }
    return true;
}

// The same check for maps: volume 7 calls for 7 % 3 + 1 = 2 segments, both with volume 7.
bool wholeMap(const std::shared_ptr<AudioSegmentMap>& map) {
    if (!map || map->empty()) return map != nullptr;
    const float n = map->begin()->second->getRegionList()->front()->getVolume();
    if (static_cast<float>(map->size()) != static_cast<float>(static_cast<int>(n) % 3 + 1)) return false;
    for (const auto& entry : *map) {
        if (entry.second->getRegionList()->front()->getVolume() != n) return false;
    }
    return true;
}

TEST(ItemRecordsThreads, ReadersSeeWholeListsWhileTheEngineUpdates) {
    auto item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    item->setContent(std::make_shared<Video>());
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; r++) {
        readers.emplace_back([&] {
            while (!done.load()) {
                std::shared_ptr<RegionList> regions;
                std::shared_ptr<AudioSegmentMap> map;
                {
                    // Only the pointers are taken under the lock and the contents are checked
                    // after it is released, so an update must not alter a list it has already
                    // handed out.
                    std::lock_guard<std::mutex> l(item->getLock());
                    regions = item->getRegionList();
                    map = item->getAudioSegmentMap();
                }
                if (!wholeRegions(regions) || !wholeMap(map)) broken++;
                (void)item->isDirty();
                (void)item->isDirtyOnSpecialShot();
                // Called without the item's lock, so clone itself has to keep an update from
                // slipping in between the fields it copies.
                auto frozen = item->clone();
                std::lock_guard<std::mutex> l(frozen->getLock());
                if (!wholeRegions(frozen->getRegionList()) || !wholeMap(frozen->getAudioSegmentMap())) broken++;
            }
        });
    }

    std::thread engine([&] {
        for (int n = 0; n < kUpdates; n++) {
            MediaItemDirtyParam param;
            param.audioSegmentMap = mapFor(n);
            param.media.deflicker = n % 2 == 0;
            item->updateDirty(param);
            // Alternates the two ways of replacing the list; the last update, 1999, is odd and
            // goes through copyRegionList.
            if (n % 2 == 0) {
                item->setRegionList(regionsFor(n));
            } else {
                item->copyRegionList(regionsFor(n));
            }
            item->setAudioSegmentMap(param.audioSegmentMap);
            item->setDirty(false);
            item->setDirtyOnSpecialShot(false);
        }
        // Set after the last update, so the readers keep checking during the whole run.
        done.store(true);
    });

    engine.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(broken.load(), 0);
    std::lock_guard<std::mutex> l(item->getLock());
    EXPECT_TRUE(wholeRegions(item->getRegionList()));
    EXPECT_EQ(item->getRegionList()->front()->getEndTime(), kUpdates - 1);
}

}  // namespace

}  // namespace item_records_threads_test
