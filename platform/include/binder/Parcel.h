// The platform's flat data container: values written one after the other and read back from a data position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utils/Errors.h>
#include <vector>

namespace android {

class Parcel {
public:
    Parcel() = default;

    const uint8_t* data() const { return mData.data(); }
    size_t dataSize() const { return mData.size(); }
    // Bytes between the data position and the end.
    size_t dataAvail() const { return mPosition < mData.size() ? mData.size() - mPosition : 0; }
    size_t dataPosition() const { return mPosition; }
    // Positions past the end are clamped to the end.
    void setDataPosition(size_t pos) const { mPosition = pos < mData.size() ? pos : mData.size(); }
    // Replaces the contents with a copy of `len` bytes; the position goes to 0.
    status_t setData(const uint8_t* buffer, size_t len);

    status_t writeInt32(int32_t value);
    // NOT_ENOUGH_DATA (value untouched, position unchanged) when fewer than four bytes are left.
    status_t readInt32(int32_t* value) const;
    // The next value, or 0 when fewer than four bytes are left; never reads past the end.
    int32_t readInt32() const;

private:
    std::vector<uint8_t> mData;
    mutable size_t mPosition = 0;
};

}  // namespace android
