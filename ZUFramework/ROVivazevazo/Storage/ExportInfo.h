// Export settings of the multimedia engine: the output file descriptor, the output and source track
// descriptions and the pass-through decision. Owned by the context; written by the converter on the
// "RoVivazevazo" thread before an export runs, read by the player, encoder, renderers, tracks and decoders.
// The video tracks write the input orientation during an export (atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

class MultimediaContext;

class ExportInfo {
public:
    enum ExportTrackType : uint8_t { OUTPUT = 0, INPUT = 1 };
    using VideoTrackInfoMap = std::map<ExportTrackType, std::shared_ptr<VideoTrackInfo>>;
    using AudioTrackInfoMap = std::map<ExportTrackType, std::shared_ptr<AudioTrackInfo>>;

    explicit ExportInfo(const std::weak_ptr<MultimediaContext>& context);
    ~ExportInfo();

    int getExportFd() const { return mExportFd; }
    void setExportFd(int fd) { mExportFd = fd; }

    // An entry already under the key stays.
    void setVideoTrackInfo(ExportTrackType type, const std::shared_ptr<VideoTrackInfo>& info);
    std::shared_ptr<VideoTrackInfo> getVideoTrackInfo(ExportTrackType type) const;
    void setAudioTrackInfo(ExportTrackType type, const std::shared_ptr<AudioTrackInfo>& info);
    std::shared_ptr<AudioTrackInfo> getAudioTrackInfo(ExportTrackType type) const;
    // The shared map itself.
    const std::shared_ptr<VideoTrackInfoMap>& getVideoTrackInfoList() const { return mVideoTrackInfo; }

    int getFrameworkType() const { return mFrameworkType; }
    void setFrameworkType(int type) { mFrameworkType = type; }
    bool getEnableAudioTrack() const { return mEnableAudioTrack; }
    void setEnableAudioTrack(bool enable) { mEnableAudioTrack = enable; }
    bool isRewritable() const { return mRewritable; }
    bool getRewriteMode() const { return mRewriteMode; }
    void setRewriteMode(bool mode) { mRewriteMode = mode; }
    int64_t getRewriteStartTime() const { return mRewriteStartTime; }
    void setRewriteStartTime(int64_t time) { mRewriteStartTime = time; }
    int getInputVideoOrientation() const { return mInputVideoOrientation.load(); }
    void setInputVideoOrientation(int degrees) { mInputVideoOrientation.store(degrees); }

    // Replaces the output description (used when the export settings change before an export).
    void replaceOutputVideoTrackInfo(const std::shared_ptr<VideoTrackInfo>& info);
    // Decides the pass-through flag for an export of width x height from the source file.
    void setRewritableByTrackInfo(int width, int height, const std::string& filePath);
    bool isRewritableCandidate(const std::shared_ptr<VideoTrackInfo>& input, const std::string& filePath) const;
    // Walks the top-level boxes and those inside moov, trak, mdia, minf and stbl; true when one is named name.
    // Every read is bounded by the file size; a malformed box ends the walk with false.
    static bool findAtom(const char* filePath, const char* name);

private:
    std::weak_ptr<MultimediaContext> mContext;
    int32_t mExportFd = -1;
    mutable std::mutex mTrackLock;
    std::shared_ptr<VideoTrackInfoMap> mVideoTrackInfo;
    std::shared_ptr<AudioTrackInfoMap> mAudioTrackInfo;
    int32_t mFrameworkType = 0;
    bool mEnableAudioTrack = true;
    bool mRewritable = false;
    bool mRewriteMode = false;
    int64_t mRewriteStartTime = 0;
    std::atomic<int32_t> mInputVideoOrientation{0};
};

}  // namespace ROVivazevazo
