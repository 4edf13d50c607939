#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"

#include "ROVivazevazo/Storage/PortraitVideoInfo.h"

namespace ROVivazevazo {

// Posts the release message, if the chunk carries one, so the decoder's buffer goes back.
VideoOutputChunk::~VideoOutputChunk() {
    if (mReleaseMessage) {
        mReleaseMessage->post();
        mReleaseMessage.clear();
    }
}

}  // namespace ROVivazevazo
