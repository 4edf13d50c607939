// The track that decodes one item's audio: the first audio track of the item's file (or of its byte range), its
// description for export and the audio pipes, and an audio decoder on "ZU_AudioTrack_Looper". The processor's
// looper prepares, seeks and stops it and pulls its blocks. A second prepare of a prepared track does nothing.
#pragma once

#include <memory>

#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

class AudioTrack : public MediaTrack {
public:
    static constexpr int32_t kDefaultBitrate = 128000;

    AudioTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);

    std::shared_ptr<OutputChunk> getFrameOutput() override;
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    void stop() override;
    std::shared_ptr<MediaTrackInfo> getTrackInfo() override { return mTrackInfo; }
    bool setMediaCodec() override;

    // The codec type of the track's MIME type; 35 when unknown or not decodable here.
    CodecType getAudioCodecTypeFromMetaData() const;
    bool updateTrackInfo() override;

private:
    bool mIsPrepared = false;
    std::shared_ptr<AudioTrackInfo> mTrackInfo;
};

}  // namespace ROVivazevazo
