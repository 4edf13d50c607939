// The audio decoder of fragment background music: flushes its codec at each fragment boundary once the consumer has
// given back the decoded audio of the fragment before, and cuts the output at the item's end. Threads as in
// MediaDecoder.h.
#pragma once

#include "ROVivazevazo/Media/Track/AudioDecoder.h"

namespace ROVivazevazo {

class BgmAudioDecoder : public AudioDecoder {
public:
    // Input callbacks seen while a flush waits, after which it may run without a release.
    static constexpr int32_t kFlushWaitInputCount = 3;

    BgmAudioDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                    const std::shared_ptr<InputMediaItem>& item);

protected:
    ~BgmAudioDecoder() override;
    void onMessageReceived(const android::sp<android::AMessage>& msg) override;
    void onFlush() override;
    bool handleAnOutputBuffer(size_t index, size_t offset, size_t size, int64_t timeUs, int32_t flags) override;

private:
    void flushAndRestart();

    int32_t mFlushWaitCount = 0;
};

}  // namespace ROVivazevazo
