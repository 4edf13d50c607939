/*
 * Checks the lifetime rules of Android's sp and wp on objects derived from RefBase: when the
 * object dies, when a weak reference can be promoted, and what a move does to the count. The tests
 * give a Counted object a counter that outlives it and read that counter once the references are
 * gone. The last one has several threads promote while the strong reference is dropped.
 */
#include <utils/RefBase.h>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace ref_base_test {

using android::RefBase;
using android::sp;
using android::wp;

namespace {

// The counter sits outside the object so that it can be read after the destructor, and is atomic
// because any thread may drop the last reference.
struct Counted : public RefBase {
    explicit Counted(std::atomic<int>* d) : destroyed(d) {}
    ~Counted() override { ++*destroyed; }
    void onFirstRef() override { ++firstRefs; }
    std::atomic<int>* destroyed;
    int firstRefs = 0;
};

TEST(RefBase, LastStrongReferenceDestroysAndWeakCannotPromote) {
    std::atomic<int> destroyed{0};
    wp<Counted> weak;
    {
        sp<Counted> a = new Counted(&destroyed);
        EXPECT_EQ(a->firstRefs, 1);
        sp<Counted> b = a;
        weak = a;
        EXPECT_EQ(a->getStrongCount(), 2);
        // The promoted temporary dies with this statement, so it doesn't keep the object alive
        // past the scope.
        EXPECT_NE(weak.promote(), nullptr);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak.promote(), nullptr);
}

TEST(RefBase, SharedPtrOwnedObjectIsDeletedWithoutComplaint) {
    std::atomic<int> destroyed{0};
    {
        auto owned = std::make_shared<Counted>(&destroyed);
        // Declared after owned, so the weak reference goes first and the shared_ptr then deletes
        // an object that never had a strong one.
        wp<Counted> weak(owned.get());
        (void)weak;
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RefBase, MoveKeepsOneReference) {
    std::atomic<int> destroyed{0};
    sp<Counted> a = new Counted(&destroyed);
    sp<Counted> b = std::move(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b->getStrongCount(), 1);
    // A self-move must neither drop the reference nor add one.
    b = std::move(b);
    EXPECT_EQ(b->getStrongCount(), 1);
    b.clear();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefBaseThreads, ConcurrentPromoteAndReleaseDestroyOnce) {
    constexpr int kRounds = 200;
    constexpr int kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> destroyed{0};
        sp<Counted> strong = new Counted(&destroyed);
        wp<Counted> weak = strong;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread holds its own copy of the weak reference.
            threads.emplace_back([weak] {
                for (int i = 0; i < 50; ++i) {
                    sp<Counted> p = weak.promote();
                    (void)p;
                }
            });
        }
        // A thread that promoted in time may be the one that destroys the object, so the counter
        // is read only after the joins.
        strong.clear();
        for (auto& t : threads) t.join();
        EXPECT_EQ(destroyed, 1);
    }
}

}  // namespace

}  // namespace ref_base_test
