// Shared by the frame-module sources: their log tag, the detection categories they act on, the default drawing
// thickness and the wait on a stage's result.
#pragma once

#include <future>

namespace kp {

constexpr const char* kTag = "video-highlight";
// Detection categories: 2 is a person, 3 and above are faces.
constexpr int kHumanCategory = 2;
constexpr int kFirstFaceCategory = 3;
constexpr int kDefaultThickness = -1;

// Waits for a stage that was started; a future never set is passed over.
inline void wait_if_set(const std::shared_future<void>& f) {
    if (f.valid()) f.wait();
}

}  // namespace kp
