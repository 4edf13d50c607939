// Holds one malloc'ed copy of the camera's metadata bytes and can append debug bytes to it. The
// bytes are either a plain chunk or start with a JPEG APP marker, and appendLumeqInfo picks the
// way to extend them from that. An append builds a new block and swaps it in through replace, so a
// failure leaves the old data whole.
#define LOG_TAG "TolvaUserData"

#include "TolvaUserData.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>

namespace android {
namespace {

constexpr int kMaxSegmentLength = 65535;
constexpr uint8_t kApp4 = 0xE4;

bool beginsWithAppMarker(const uint8_t* data, int length) {
    return length >= 2 && data[0] == 0xFF && data[1] >= 0xE0 && data[1] <= 0xEF;
}

}  // namespace

TolvaUserData::TolvaUserData() : mCameraInfo(nullptr), mLength(0) {}

TolvaUserData::~TolvaUserData() { release(); }

void TolvaUserData::release() {
    free(mCameraInfo);
    mCameraInfo = nullptr;
    mLength = 0;
}

// Takes ownership of a malloc'ed block and frees the old one, so callers copy what they need from
// mCameraInfo first.
void TolvaUserData::replace(uint8_t* block, int length) {
    free(mCameraInfo);
    mCameraInfo = block;
    mLength = length;
}

void TolvaUserData::setCameraInfo(const void* data, int length) {
    // The old block goes first, so data must not point into it, and null data or a failed
    // allocation leaves the object empty.
    release();
    if (data == nullptr || length <= 0) return;
    auto* block = static_cast<uint8_t*>(malloc(size_t(length)));
    if (block == nullptr) {
        ALOGE("Can not allocate memory for camera info");
        return;
    }
    memcpy(block, data, size_t(length));
    replace(block, length);
}

uint8_t* TolvaUserData::getCameraInfo(int& length) const {
    // The pointer stays owned by this object and is stale after the next set, append or release.
    length = mLength;
    return mCameraInfo;
}

void TolvaUserData::appendLumeqInfo(const void* data, int length) {
    if (data == nullptr || length <= 0 || mCameraInfo == nullptr || mLength <= 0) {
        ALOGW("no user debug information, can not set lumeq info");
        return;
    }
    if (!beginsWithAppMarker(mCameraInfo, mLength)) {
        appendLumeqInfoInChunk(data, length);
    } else if (mCameraInfo[1] == kApp4) {
        appendLumeqInfoInApp4(data, length);
    } else {
        ALOGW("can not append lumeq debugging info because there is no app4 segment");
    }
}

void TolvaUserData::appendLumeqInfoInChunk(const void* data, int length) {
    const int64_t total = int64_t(mLength) + length;
    auto* block = total <= INT32_MAX ? static_cast<uint8_t*>(malloc(size_t(total))) : nullptr;
    if (block == nullptr) {
        ALOGW("Can not allocate memory for appending lumeq");
        return;
    }
    memcpy(block, mCameraInfo, size_t(mLength));
    memcpy(block + mLength, data, size_t(length));
    const int old = mLength;
    replace(block, int(total));
    ALOGI("success to appped debugging information (%d+%d=%d) of lumeq in chunk", old, length, mLength);
}

void TolvaUserData::appendLumeqInfoInApp4(const void* data, int length) {
    if (mLength < 4) return;
    // The declared length counts its own two bytes but not the marker, so the segment takes a + 2
    // bytes.
    const int a = (mCameraInfo[2] << 8) | mCameraInfo[3];
    // The segment must lie inside the block; a declared length past its end is not a segment to extend.
    if (a < 2 || a + 2 > mLength) {
        ALOGW("can not append lumeq debugging info because there is no app4 segment");
        return;
    }
    if (int64_t(a) + length > kMaxSegmentLength) {
        ALOGE("overflow detected (%d, %d)", a, length);
        return;
    }
    const int total = mLength + length;
    auto* block = static_cast<uint8_t*>(malloc(size_t(total)));
    if (block == nullptr) {
        ALOGW("Can not allocate memory for appending lumeq");
        return;
    }
    const int newLength = a + length;
    block[0] = 0xFF;
    block[1] = kApp4;
    block[2] = uint8_t(newLength >> 8);
    block[3] = uint8_t(newLength);
    // Copies payload, new data and whatever follows the segment. With mLength 110, a 100 and
    // length 20: 98 bytes to offset 4, 20 to offset 102, and the last 8 from 102 to 122, in all
    // 130.
    memcpy(block + 4, mCameraInfo + 4, size_t(a - 2));
    memcpy(block + 2 + a, data, size_t(length));
    memcpy(block + 2 + newLength, mCameraInfo + 2 + a, size_t(mLength - 2 - a));
    const int old = mLength;
    replace(block, total);
    ALOGI("success to appped debugging information (%d+%d=%d) of lumeq in app4", old, length, mLength);
}

}  // namespace android
