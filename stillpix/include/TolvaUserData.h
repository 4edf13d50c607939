// TolvaUserData: the caller's camera information, a byte block that becomes APP segments of a JPEG (or the camera
// information of a HEIF cover), to which the gain-map engine's debugging block can be appended.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>

namespace android {

class TolvaUserData : public RefBase {
public:
    TolvaUserData();

    // Copies the bytes; null or a length <= 0 leaves it empty.
    void setCameraInfo(const void* data, int length);
    uint8_t* getCameraInfo(int& length) const;
    void release();

    // Appends the debugging block: to raw bytes as a chunk, into a leading APP4 segment when it fits 16 bits.
    void appendLumeqInfo(const void* data, int length);
    void appendLumeqInfoInChunk(const void* data, int length);
    void appendLumeqInfoInApp4(const void* data, int length);

protected:
    ~TolvaUserData() override;

private:
    TolvaUserData(const TolvaUserData&) = delete;
    TolvaUserData& operator=(const TolvaUserData&) = delete;

    void replace(uint8_t* block, int length);

    uint8_t* mCameraInfo;
    int32_t mLength;
};

}  // namespace android
