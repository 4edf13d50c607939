// Stands in for the platform's Parcel: a byte vector written and read in native byte order, with the same
// bounds rules (a short read fails and leaves the position where it was). No binder objects or descriptors.
#include <binder/Parcel.h>

#include <cstring>

namespace android {

status_t Parcel::setData(const uint8_t* buffer, size_t len) {
    if (buffer == nullptr && len != 0) return BAD_VALUE;
    mData.assign(buffer, buffer + len);
    mPosition = 0;
    return OK;
}

status_t Parcel::writeInt32(int32_t value) {
    const size_t at = mPosition;
    if (mData.size() < at + sizeof(value)) mData.resize(at + sizeof(value));
    memcpy(mData.data() + at, &value, sizeof(value));
    mPosition = at + sizeof(value);
    return OK;
}

status_t Parcel::readInt32(int32_t* value) const {
    if (dataAvail() < sizeof(int32_t)) return NOT_ENOUGH_DATA;
    memcpy(value, mData.data() + mPosition, sizeof(int32_t));
    mPosition += sizeof(int32_t);
    return OK;
}

int32_t Parcel::readInt32() const {
    int32_t value = 0;
    return readInt32(&value) == OK ? value : 0;
}

}  // namespace android
