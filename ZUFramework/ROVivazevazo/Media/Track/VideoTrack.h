// The track that decodes the video of one clip: prepare opens the file, describes its video track in a
// VideoTrackInfo and runs a VideoDecoder on "ZU_VideoTrack_Looper"; pulls return the decoder's next chunk stamped
// with the layer id. Threads as MediaTrack; notifyFormatChanged runs on the decoder's looper and sets the colours of
// the new format before its frames are handed out; handleFormatChanged runs on the processor's thread and writes
// the rest of the track description, which the decoder reads on its looper (under the description's picture lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <media/stagefright/foundation/ABuffer.h>

#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

class InputVideoItem;

class VideoTrack : public MediaTrack {
public:
    VideoTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~VideoTrack() override;

    std::shared_ptr<OutputChunk> getFrameOutput() override { return nextFrameOutput(false); }
    uint64_t decodedFrameCount() override;
    // Woken by the decoder once it has a frame queued.
    bool wakeOnNextFrame(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    std::shared_ptr<OutputChunk> getFirstFrameOutput() override;
    std::shared_ptr<OutputChunk> getLastFrameOutput() override;
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    void notifyFormatChanged(const android::sp<android::AMessage>& format) override;
    std::shared_ptr<MediaTrackInfo> getTrackInfo() override { return mTrackInfo; }
    void handleFormatChanged(const android::sp<android::AMessage>& format) override;
    android::sp<android::AMessage> getObserver() override;
    bool setMediaCodec() override;
    // Under the decoder lock, so that a pull in flight on another thread keeps its decoder.
    void release() override;
    virtual void updateCsdFromTrackMeta(const void* /*data*/, size_t /*size*/) {}

    // Nits of an "hdr-static-info" buffer, 0 when it gives none.
    static int32_t getColorNits(const android::sp<android::ABuffer>& hdrStaticInfo);
    bool isHDRVideo(uint32_t bitDepth, int32_t* type);
    int32_t getVideoCodecTypeFromMetaData();
    bool updateTrackInfo() override;
    static int64_t getFileSize(const char* path);
    // The user rotation of the item's three rotation values (x, y, z degrees).
    static int32_t userRotation(const std::vector<float>& rotation);

protected:
    std::shared_ptr<OutputChunk> pullFrameOutput() override;
    android::sp<MediaDecoder> decoder() const;

    // Guards mDecoder between the pulling thread and release on the processor's.
    mutable std::mutex mDecoderLock;
    std::shared_ptr<VideoTrackInfo> mTrackInfo;
    std::shared_ptr<InputVideoItem> mVideoItem;

private:
    // The colours of a decoded format (colour aspect, display colour type, nits) into the description, under its
    // picture lock.
    void applyColorKeys(const android::sp<android::AMessage>& format);
    // Formats told on the decoder's looper so far.
    std::atomic<int32_t> mColorGeneration{0};
};

}  // namespace ROVivazevazo
