// Test rig of the audio renderers: the player's pool map with one initialised pool per layer, and PCM queued into a
// pool as a layer's processor queues it, followed by its end of stream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Renderer/AudioRenderer.h"
#include "VUVurevoruvo/TaskBuffer.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace audiorig {

constexpr int kSampleRate = 48000;
constexpr size_t kBufferBytes = 4096;

inline std::shared_ptr<AudioPoolMap> poolMap(std::initializer_list<int> layers) {
    auto map = std::make_shared<AudioPoolMap>();
    for (int layer : layers) {
        auto pool = std::make_shared<AudioBufferPool>();
        pool->init();
        map->mPools[layer] = pool;
    }
    return map;
}

// 48 kHz stereo PCM in buffers of 4096 bytes (the first of `firstBytes`), each timed by the frames before it.
inline void produce(AudioBufferPool& pool, const std::vector<int16_t>& pcm, size_t firstBytes = kBufferBytes) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t total = pcm.size() * 2;
    int64_t frame = 0;
    for (size_t at = 0; at < total;) {
        const size_t n = std::min(at == 0 ? firstBytes : kBufferBytes, total - at);
        AudioBufferPool::Buffer buffer;
        ASSERT_TRUE(testsupport::waitUntil([&] { return pool.dequeueBuffer(&buffer) == 0; }));
        buffer->reset();
        std::memcpy(buffer->data(), bytes + at, n);
        buffer->getSegmentInfo(0)->size = static_cast<uint32_t>(n);
        buffer->setRange(0, static_cast<uint32_t>(n));
        buffer->setTimeUs(frame * 1000000 / kSampleRate);
        pool.queueBuffer(buffer);
        at += n;
        frame += static_cast<int64_t>(n / 4);
    }
    AudioBufferPool::Buffer eos;
    ASSERT_TRUE(testsupport::waitUntil([&] { return pool.dequeueBuffer(&eos) == 0; }));
    eos->reset();
    eos->setEOS(true, 0);
    pool.queueBuffer(eos);
}

}  // namespace audiorig
}  // namespace ROVivazevazo
