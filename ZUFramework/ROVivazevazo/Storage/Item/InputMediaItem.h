// A media item of the multimedia timeline (base of the audio and video items). Identity only, for now:
// the media data buffer compares items by id. Built on the multimedia converter's thread, then read-only.
#pragma once

#include <cstdint>

namespace ROVivazevazo {

class InputMediaItem {
public:
    InputMediaItem();
    virtual ~InputMediaItem();

    void setID(int32_t id) { mID = id; }
    int32_t getID() const { return mID; }

    // Both ids set (not -1) and equal.
    bool operator==(const InputMediaItem& other) const;
    bool operator!=(const InputMediaItem& other) const { return !(*this == other); }

private:
    int32_t mID;
};

}  // namespace ROVivazevazo
