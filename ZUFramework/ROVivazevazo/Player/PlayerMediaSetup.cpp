// Builds, drives and tears down the media objects behind one player, for preview and for export. A
// preparation fits one video and one audio processor per layer to the timeline at the session's
// current time, then creates the renderers, and in export the muxer before them. Processors and
// renderers meet through buffer pools that the session holds by layer id. In export, two flags in
// the session record which side has ended, and the file is closed when the second one ends. An
// export pause takes the video side apart but keeps the muxer open, so that a resume can build a
// new video side that writes on into the same file.
#define LOG_TAG "Player"
#include "ROVivazevazo/Player/PlayerMediaSetup.h"

#include <media/stagefright/foundation/ADebug.h>

#include <climits>

#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Analyze/Module/IAnalyzeSolution.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoderProcessor.h"
#include "ROVivazevazo/Media/Processor/MediaProcessor.h"
#include "ROVivazevazo/Media/Processor/VideoProcessor.h"
#include "ROVivazevazo/Media/Renderer/AudioRenderer.h"
#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"
#include "ROVivazevazo/Player/Player.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/DeviceUtil.h"
#include "editmodel/ExportInfo.h"

#include <media/stagefright/foundation/MediaDefs.h>

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {
constexpr int kViewExport = 1;
constexpr int kMuxerError = -32;
// Decoder states in which executeVideoProcessors does not pause a processor but stops and drops
// it. The layer then counts as having no processor, and the next update pass can build a new one.
constexpr int kDecoderInitial = 0;
constexpr int kDecoderError = 6;
constexpr int kSeekModeExact = 3;
// Detail sent when an audio processor fails to seek. Player's own list of error details has no
// entry for it, so a new entry there must not reuse this number.
constexpr int kErrorAudioProcessors = 9;
constexpr int kAnalyzeAudioScanner = 0;
// Edit-model codec value of a source that is neither AVC nor HEVC.
constexpr int kOtherVideoCodec = 3;

// The audio track of an export is declared with these fixed values, whatever the sources contain.
constexpr int kAudioChannels = 2;
constexpr int kAudioSampleRateHz = 48000;
constexpr int kAudioBitrate = 128000;
// These are the values Android's media format keys take, not the ISO code points found in a video
// stream, where the same two transfers are 16 and 18. Do not mix the two sets.
constexpr int kLimitedRange = 2;
constexpr int kStandardBt2020 = 6;
constexpr int kTransferSt2084 = 6;
constexpr int kTransferHlg = 7;
constexpr int kTenBits = 10;
// All bits set, which is what -1 becomes when a signed field is cast to uint32_t.
constexpr uint32_t kUnsetLensValue = 0xFFFFFFFFu;

// Takes the four exact values alone: 360 or -90 is refused, and makeVideoFormat then writes 0.
bool isQuarterTurn(int degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

// Deletes a format once its track is added.
struct FormatDeleter {
    void operator()(AMediaFormat* format) const { AMediaFormat_delete(format); }
};
using FormatPtr = std::unique_ptr<AMediaFormat, FormatDeleter>;

const char* updateWord(bool update) { return update ? "should be updated" : "will NOT be updated"; }
}  // namespace

PlayerMediaSetup::PlayerMediaSetup(PlayerSession* session) : mSession(session) {}

// The test on the encoder processor is needed because releaseEncoderProcessor uses the pointer
// unchecked, and it is null in preview, after an export pause and after stopExport.
PlayerMediaSetup::~PlayerMediaSetup() {
    if (mVideoEncoderProcessor)
        releaseEncoderProcessor(false);
    for (auto& entry : mVideoProcessors)
        entry.second->stop();
    for (auto& entry : mAudioProcessors)
        entry.second->stop();
}

bool PlayerMediaSetup::isExport() const { return mSession->viewMode == kViewExport; }

// Without a state callback the player counts as just created, so the branches for a playing or
// paused player are not taken.
int PlayerMediaSetup::playerState() const { return mSession->state ? mSession->state() : Player::kStateCreated; }

// The session holds the context weakly, so the result is null once the context is gone. Callers
// have to test it.
std::shared_ptr<ExportInfo> PlayerMediaSetup::exportInfo() const {
    auto context = mSession->context.lock();
    return context ? context->getExportInfo() : nullptr;
}

// Returns INT_MIN when a renderer cannot be made or initialised. By then `changed` has already
// been written: it tells whether a processor was added, switched or removed, or a layer was dirty.
int PlayerMediaSetup::onPrepare(bool* changed) {
    const int state = playerState();
    MM_LOGI("[%s] %s PlayerState = %d, ViewMode = %d", state, mSession->viewMode);
    // onResumeExport has already rebuilt the video side at the resume time. Going on would fit the
    // processors a second time, and for a rewrite it would set the session time back to 0 in the
    // middle of the file.
    if (state == Player::kStatePaused && isExport()) {
        MM_LOGI(
            "[%s] %s Skipped. Similar process was already executed in onResumeExport. PlayerState = %d, ViewMode = "
            "%d",
            state, mSession->viewMode);
        *changed = false;
        return 0;
    }
    auto context = mSession->context.lock();
    auto& timeline = mSession->timeline;
    if (timeline) {
        // Has to come before updateMediaProcessor, which looks items up by timestamp.
        // onResumeExport keeps the same order.
        timeline->updateAbsoluteTime();
        if (timeline->isAudioSegmentExist())
            initSolution(Player::kAudioScannerSolutionKey);
    }
    // A start that arrives during playback: the running objects are paused before processors are
    // switched or removed under them. The video pause also drops processors whose decoder is
    // unusable, so that updateMediaProcessor below can replace them.
    if (state == Player::kStatePlaying) {
        executeVideoProcessors(kExecutePause);
        executeAudioProcessors(kExecutePause);
        if (mVideoRenderer)
            mVideoRenderer->pause();
        if (mAudioRenderer)
            mAudioRenderer->pause();
    }
    // Must run before updateMediaProcessor: it changes item start times and durations and sets the
    // session time to 0, and the item lookup has to see the new values.
    if (context && context->isRewritable())
        modifyInputItemsForRewrite();
    if (isExport() && timeline)
        timeline->volumeOptimize();
    *changed = updateMediaProcessor(mSession->currentTimeMs);
    // The dirty marks may be cleared only now. updateMediaProcessor reads them to decide whether
    // an item must be reloaded, so clearing them earlier would lose edits that keep the same item
    // id.
    if (timeline)
        timeline->resetDirty();
    // A flag left over from the last run would let onPreviewEnd report the end of playback as soon
    // as one side had finished.
    mSession->audioEnd = false;
    mSession->videoEnd = false;
    prepareVideoProcessors();
    prepareAudioProcessors();
    if (isExport()) {
        // The list is held weakly, so it is fetched again if onPrepareVideoEncoder has not set it
        // or its owner has let it go.
        if (mExportVideoTracks.expired()) {
            if (auto info = exportInfo())
                mExportVideoTracks = info->getVideoTrackInfoList();
        }
        // The muxer has to exist before the renderers do: they receive it when they are created,
        // and a renderer that already exists is kept, so a muxer made later would not reach it.
        prepareMuxer();
    }
    if (prepareVideoRenderer() != 0 || prepareAudioRenderer() != 0)
        return INT_MIN;
    return 0;
}

// Orders the layers by their own id, the key that the processor maps and the buffer pools use too,
// and leaves out null entries. The timeline is used unchecked, so callers first make sure that
// there is one and take its lock.
std::map<int, std::shared_ptr<InputMediaLayer>> PlayerMediaSetup::layersById() {
    std::map<int, std::shared_ptr<InputMediaLayer>> layers;
    for (const auto& entry : mSession->timeline->getMediaLayerMap())
        if (entry.second)
            layers[entry.second->getID()] = entry.second;
    return layers;
}

bool PlayerMediaSetup::updateMediaProcessor(int64_t seekTimeMs) { return updateProcessors(seekTimeMs, true); }

bool PlayerMediaSetup::updateOnlyVideoProcessor(int64_t seekTimeMs) { return updateProcessors(seekTimeMs, false); }

// A video layer is handled twice, once for its pictures and once for its sound; a layer of another
// type gets the audio pass alone. The results are joined with |=, which does not short-circuit, so
// the layers after the first change are still brought up to date.
bool PlayerMediaSetup::updateProcessors(int64_t seekTimeMs, bool withAudio) {
    if (!mSession->timeline)
        return false;
    // The timeline mutex is held for the whole pass; processors never wait for it.
    std::lock_guard<std::mutex> l(mSession->timeline->getLock());
    bool changed = false;
    for (const auto& entry : layersById()) {
        if (entry.second->getLayerType() == LAYER_VIDEO)
            changed |= updateVideoProcessor(entry.second, seekTimeMs);
        if (withAudio)
            changed |= updateAudioProcessor(entry.second, seekTimeMs);
    }
    return changed;
}

bool PlayerMediaSetup::updateVideoProcessor(const std::shared_ptr<InputMediaLayer>& layer, int64_t seekTimeMs) {
    return updateProcessor(layer, seekTimeMs, true);
}

bool PlayerMediaSetup::updateAudioProcessor(const std::shared_ptr<InputMediaLayer>& layer, int64_t seekTimeMs) {
    return updateProcessor(layer, seekTimeMs, false);
}

// Fits one side of one layer to the seek time. With no processor yet, one is created for the item
// found there. With a processor and an item, the processor keeps or switches its item. With a
// processor but no item, the processor is stopped and removed together with its pool. Call it with
// the timeline lock held, as updateProcessors does.
bool PlayerMediaSetup::updateProcessor(const std::shared_ptr<InputMediaLayer>& layer, int64_t seekTimeMs, bool video) {
    ProcessorMap& processors = video ? mVideoProcessors : mAudioProcessors;
    const ProcessorType side = video ? PROCESSOR_VIDEO : PROCESSOR_AUDIO;
    const int layerId = layer->getID();
    auto found = processors.find(layerId);
    if (found == processors.end()) {
        const int index = mSession->timeline->getTargetItemIndexOnTimestamp(layer, seekTimeMs);
        // There is nothing to build here, but a dirty layer still counts as a change, for example
        // when the edit removed the item that used to be at this time.
        if (index < 0) {
            const bool dirty = layer->isDirty(side);
            if (video) {
                MM_LOGE("[%s] %s no videoItem is existing on videoLayer[%d] dirty? %d", layerId, dirty);
            } else {
                MM_LOGE("[%s] %s no audioItem is existing on audioLayer[%d] dirty? %d", layerId, dirty);
            }
            return dirty;
        }
        // Each processor gets a pool for its own side alone; the other pointer stays null.
        auto videoPool = video ? std::make_shared<VideoBufferPool>() : nullptr;
        auto audioPool = video ? nullptr : std::make_shared<AudioBufferPool>();
        if (!video)
            MM_LOGI("[%s] %s audioProcessor with item index = %d is added.", index);
        auto processor = MediaProcessor::Create(
            video ? MediaProcessor::kProcessorVideo : MediaProcessor::kProcessorAudio, mSession->context, layer,
            index, video ? mSession->graphics() : nullptr, videoPool, audioPool);
        // A processor that could not be created is treated like one that failed to initialise.
        // Neither is stored, so the next update pass finds no entry for the layer and tries again.
        const int err = processor ? processor->initialize() : INT_MIN;
        if (err != 0) {
            MM_LOGE("[%s] %s initialize failed err %d", err);
            return true;
        }
        if (video)
            MM_LOGI("[%s] %s videoProcessor is added with layerId = %d item index = %d.", layerId, index);
        // Stored only after a successful initialisation. The pool then goes into the map the
        // renderer was given, under that map's own lock, with the same layer id as key.
        processors[layerId] = processor;
        if (video) {
            std::lock_guard<std::mutex> l(mSession->videoPools->mLock);
            mSession->videoPools->mPools[layerId] = videoPool;
        } else {
            std::lock_guard<std::mutex> l(mSession->audioPools->mLock);
            mSession->audioPools->mPools[layerId] = audioPool;
        }
        return true;
    }
    std::shared_ptr<MediaProcessor> processor = found->second;
    std::shared_ptr<InputMediaItem> activeMediaItem = processor->getActiveMediaItem();
    // A processor in the map must have an active item and a layer. CHECK ends the process if that
    // rule is broken, rather than letting a null pointer travel on.
    CHECK(activeMediaItem != nullptr);
    std::shared_ptr<InputMediaLayer> processorLayer = processor->getMediaLayer();
    if (video) {
        const auto& videoProcessor = processor;
        CHECK(videoProcessor->getMediaLayer() != nullptr);
    } else {
        const auto& audioProcessor = processor;
        CHECK(audioProcessor->getMediaLayer() != nullptr);
    }
    // The lookup uses the layer the processor holds, so that the index and the list read below
    // belong to the same object.
    const int index = mSession->timeline->getTargetItemIndexOnTimestamp(processorLayer, seekTimeMs);
    size_t count = 0;
    std::shared_ptr<InputMediaItem> target;
    {
        // The target is copied out as a shared pointer, so it stays valid after the layer lock is
        // released. The index was found before this lock was taken and is therefore checked
        // against the current size: with three items, 0 to 2 are accepted, while 3 leads to the
        // removal at the end.
        std::lock_guard<std::mutex> l(processorLayer->getLock());
        count = processorLayer->getMediaItemList().size();
        if (index >= 0 && static_cast<size_t>(index) < count)
            target = processorLayer->getMediaItemList()[index];
    }
    if (index >= 0 && static_cast<size_t>(index) < count) {
        if (!target) {
            MM_LOGE("[%s] %s targetItem is nullptr");
            return video;
        }
        MM_LOGI(
            "[%s] %s target item id %d start %ld end %ld duration %ld, active item id %d start %ld end %ld "
            "duration %ld, seekTimeMs %ld",
            target->getID(), static_cast<long>(target->getStartContentTimeMs()),
            static_cast<long>(target->getAdjustedEndContentTimeMs()), static_cast<long>(target->getDuration()),
            activeMediaItem->getID(), static_cast<long>(activeMediaItem->getStartContentTimeMs()),
            static_cast<long>(activeMediaItem->getAdjustedEndContentTimeMs()),
            static_cast<long>(activeMediaItem->getDuration()), static_cast<long>(seekTimeMs));
        // A switch is needed when the layer was edited or another item lies at the seek time. With
        // item 7 active and item 7 found on a clean layer the result is false; the same item on a
        // dirty layer is reloaded.
        const bool update = processorLayer->isDirty(side) || target->getID() != activeMediaItem->getID();
        if (video) {
            MM_LOGI("[%s] %s videoProcessor[%d]'s active media item %s. old item id = %d => new item id = %d",
                    layerId, updateWord(update), activeMediaItem->getID(), target->getID());
        } else {
            MM_LOGI("[%s] %s audioProcessor[%d]'s active media item %s. old item id = %d => new item id = %d",
                    layerId, updateWord(update), activeMediaItem->getID(), target->getID());
            // The audio processor is stopped before it gets a new item; the video processor is
            // handed the item without a stop here.
            if (update)
                processor->stop();
        }
        // Called without a switch as well: inserting or removing an earlier item can move the same
        // item to another index.
        processor->updateMediaItem(index, update);
        return update;
    }
    if (video) {
        MM_LOGI("[%s] %s no targetItem videoLayer[%d], indexOfItemInList = %d, itemList size = %zu", layerId, index,
                count);
    } else {
        MM_LOGI("[%s] %s no targetItem audioLayer[%d], indexOfItemInList = %d, itemList size = %zu", layerId, index,
                count);
    }
    // Stop comes first, so that the processor has ended its work before its map entry and its pool
    // go. The local shared pointer keeps the object alive past the erase.
    processor->stop();
    processors.erase(layerId);
    if (video) {
        eraseVideoPool(layerId);
    } else {
        eraseAudioPool(layerId);
    }
    return true;
}

void PlayerMediaSetup::eraseVideoPool(int layerId) {
    std::lock_guard<std::mutex> l(mSession->videoPools->mLock);
    mSession->videoPools->mPools.erase(layerId);
}

void PlayerMediaSetup::eraseAudioPool(int layerId) {
    std::lock_guard<std::mutex> l(mSession->audioPools->mLock);
    mSession->audioPools->mPools.erase(layerId);
}

void PlayerMediaSetup::prepareVideoProcessors() {
    MM_LOGI("[%s] %s enter");
    for (auto& entry : mVideoProcessors)
        entry.second->prepare();
}

void PlayerMediaSetup::prepareAudioProcessors() {
    MM_LOGI("[%s] %s enter");
    for (auto& entry : mAudioProcessors)
        entry.second->prepare();
}

// The renderer keeps the graphics interface, clock and muxer it is created with. To give it
// others, it must first be dropped, as stopVideoSide and onPauseExport do.
int PlayerMediaSetup::prepareVideoRenderer() {
    if (mVideoRenderer) {
        MM_LOGI("[%s] %s VideoRenderer already exists.");
        return 0;
    }
    mVideoRenderer = VideoRenderer::Create(mSession->context, mSession->videoPools, mSession->graphics(),
                                           mSession->clock, isExport() ? muxer() : nullptr);
    if (!mVideoRenderer) {
        MM_LOGE("[%s] %s VideoRenderer::Create failed");
        return INT_MIN;
    }
    const int err = mVideoRenderer->init();
    if (err != 0)
        MM_LOGE("[%s] %s VideoRenderer->init failed %d", err);
    return err;
}

// An export pause does not drop this renderer, so after a resume the existing one is used again
// and goes on with the same muxer.
int PlayerMediaSetup::prepareAudioRenderer() {
    if (mAudioRenderer) {
        MM_LOGI("[%s] %s AudioRenderer already exists.");
        return 0;
    }
    mAudioRenderer = AudioRenderer::Create(isExport() ? AudioRenderer::kExport : AudioRenderer::kPreview,
                                           mSession->context, mSession->audioPools, mSession->clock, muxer());
    if (!mAudioRenderer) {
        MM_LOGE("[%s] %s AudioRenderer::Create failed");
        return INT_MIN;
    }
    const int err = mAudioRenderer->init();
    if (err != 0)
        MM_LOGE("[%s] %s AudioRenderer->init failed %d", err);
    return err;
}

// The pointer is read and replaced atomically, so a thread may ask for the muxer while another one
// swaps it. Go through these two functions alone, and keep the returned copy for the whole use: it
// holds the object alive after setMuxer(nullptr).
std::shared_ptr<MediaMuxerWrapper> PlayerMediaSetup::muxer() const { return std::atomic_load(&mMuxer); }

void PlayerMediaSetup::setMuxer(const std::shared_ptr<MediaMuxerWrapper>& muxer) { std::atomic_store(&mMuxer, muxer); }

int64_t PlayerMediaSetup::getLastMediaSampleTimeMs() const {
    auto current = muxer();
    return current ? current->getLastMediaSampleTimeMs() : 0;
}

// Makes the object only; the output file and the tracks follow in executeMuxer. The writer info is
// shared with the encoder processor and outlives a single muxer, and executeMuxer fills in its
// video track index.
void PlayerMediaSetup::prepareMuxer() {
    MM_LOGI("[%s] %s enter.");
    if (muxer()) {
        MM_LOGI("[%s] %s Muxer already exists.");
        return;
    }
    setMuxer(MediaMuxerWrapper::Create());
    if (!mWriterInfo) {
        MM_LOGI("[%s] %s create mWriterInfo");
        mWriterInfo = std::make_shared<MediaMuxerWrapper::writerInfo>();
    }
}

// The caller owns the returned format and must delete it. As a side effect the checked orientation
// is stored in mVideoOrientation, so this has to run before executeMuxer sets the orientation
// hint.
AMediaFormat* PlayerMediaSetup::makeVideoFormat(const ExportInfo& info) {
    auto output = info.getVideoTrackInfo(ExportInfo::OUTPUT);
    CHECK(output != nullptr);
    int orientation = output->mOrientation;
    int width = output->mWidth;
    int height = output->mHeight;
    // A rewrite keeps the orientation of the source instead of the one in the output settings.
    if (info.isRewritable()) {
        orientation = info.getInputVideoOrientation();
        MM_LOGI(
            "[%s] %s setting outputTrackInfo->width %d, and outputTrackInfo->height %d with orientation %d in "
            "RewriteMode",
            width, height, orientation);
    }
    // The orientation comes from the source file: only quarter turns are written.
    if (!isQuarterTurn(orientation)) {
        MM_LOGE("[%s] %s orientation %d is not a quarter turn, 0 is written", orientation);
        orientation = 0;
    }
    mVideoOrientation = orientation;
    // In a rewrite the size is turned to match the orientation hint: 1080x1920 with orientation 90
    // becomes a 1920x1080 track, which a player turns back to 1080x1920. With 0 or 180 the size
    // stays as it is, and outside a rewrite there is no swap.
    if (info.isRewritable() && (orientation == 90 || orientation == 270))
        std::swap(width, height);
    AMediaFormat* format = AMediaFormat_new();
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_WIDTH, width);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_HEIGHT, height);
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_FRAME_RATE, output->mFramerate);
    AMediaFormat_setInt32(format, "param-meta-recording-mode", output->mRecordingMode);
    AMediaFormat_setString(format, AMEDIAFORMAT_KEY_MIME,
                           output->mCodecType == CODEC_TYPE_HEVC ? "video/hevc" : "video/avc");
    AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_BIT_RATE, output->mBitrate);
    AMediaFormat_setInt32(format, "param-meta-author", output->mAuthor);
    auto input = info.getVideoTrackInfo(ExportInfo::INPUT);
    if (info.getFrameworkType() == 0 && input && input->mAuthor >= 0) {
        if (!input->mBrandName.empty()) {
            AMediaFormat_setString(format, "param-meta-brand-model-name", input->mBrandName.c_str());
            MM_LOGI("[%s] %s : set BrandName = %s", input->mBrandName.c_str());
        }
        const uint32_t lens = static_cast<uint32_t>(input->mLensType);
        const uint32_t focal = static_cast<uint32_t>(input->mFocalLength);
        const uint32_t zoomed = static_cast<uint32_t>(input->mZoomedFocalLength);
        // The text is written only if all three values are set, since one missing value would
        // leave the others without their meaning. Lens 1, focal length 24 and zoomed focal length
        // 48 give "1,24,48".
        if (lens != kUnsetLensValue && focal != kUnsetLensValue && zoomed != kUnsetLensValue) {
            const std::string lensInfo =
                std::to_string(lens) + "," + std::to_string(focal) + "," + std::to_string(zoomed);
            AMediaFormat_setString(format, "param-meta-lens-info", lensInfo.c_str());
            MM_LOGI("[%s] %s : set lensInfo = %s", lensInfo.c_str());
        }
    }
    // Colour keys are written for 10-bit HEVC alone; an AVC or 8-bit output gets none even if its
    // display colour type is not 0. Type 1 selects ST 2084, and any other type that is not 0
    // selects HLG.
    if (output->mDisplayColorType != 0 && output->mBitDepth == kTenBits && output->mCodecType == CODEC_TYPE_HEVC) {
        const int transfer = output->mDisplayColorType == 1 ? kTransferSt2084 : kTransferHlg;
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_RANGE, kLimitedRange);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_STANDARD, kStandardBt2020);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_TRANSFER, transfer);
        MM_LOGI("[%s] %s : set colorAspect for 10bit transfer = %d", transfer);
    }
    return format;
}

// Opens the output file and brings the muxer into its writing state. The order is fixed: the
// platform muxer accepts tracks and an orientation hint only before it is started.
int PlayerMediaSetup::executeMuxer() {
    MM_LOGI("[%s] %s");
    // The muxer stays open across an export pause. Initialising it again would start the file anew
    // and lose what has been written.
    if (playerState() == Player::kStatePaused && isExport()) {
        MM_LOGI("[%s] %s Muxer is already executed");
        return 0;
    }
    auto current = muxer();
    auto info = exportInfo();
    if (!current || !info) {
        MM_LOGE("[%s] %s error: muxer is nullptr");
        return kMuxerError;
    }
    const int err = current->initialize(info->getExportFd(), AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    // Both sides start as ended, and each flag is cleared once its track has been added. A side
    // without a track never sends an end of stream: with audio disabled its flag stays true, and
    // the end of the video alone completes the file.
    mSession->audioExportEos = true;
    mSession->videoExportEos = true;
    if (err != 0) {
        current->finalize();
        MM_LOGE("[%s] %s error: muxer constructor accepts read-only file descriptor");
        return kMuxerError;
    }
    FormatPtr video(makeVideoFormat(*info));
    const ssize_t videoIndex = current->addVideoTrack(video.get(), info->isRewritable());
    if (videoIndex < 0) {
        MM_LOGE("[%s] %s error: muxer can't add videotrack");
        return kMuxerError;
    }
    mSession->videoExportEos = false;
    ssize_t audioIndex = -1;
    if (info->getEnableAudioTrack()) {
        MM_LOGI("[%s] %s addAudioTrack");
        FormatPtr audio(AMediaFormat_new());
        AMediaFormat_setString(audio.get(), AMEDIAFORMAT_KEY_MIME, android::MEDIA_MIMETYPE_AUDIO_AAC);
        AMediaFormat_setInt32(audio.get(), AMEDIAFORMAT_KEY_CHANNEL_COUNT, kAudioChannels);
        AMediaFormat_setInt32(audio.get(), AMEDIAFORMAT_KEY_SAMPLE_RATE, kAudioSampleRateHz);
        AMediaFormat_setInt32(audio.get(), AMEDIAFORMAT_KEY_BIT_RATE, kAudioBitrate);
        audioIndex = current->addAudioTrack(audio.get(), false);
        if (audioIndex < 0) {
            __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] error: muxer can't add audio track", kLogModule);
            return kMuxerError;
        }
        mSession->audioExportEos = false;
    }
    current->setOrientationHint(mVideoOrientation);
    if (current->start() != 0) {
        MM_LOGE("[%s] %s fail to start to muxer.");
        return kMuxerError;
    }
    // Set only after a successful start. Until then stopMuxer and onExportError do nothing, as
    // there is no running muxer to close.
    mMuxerStarted = true;
    mMuxerStopStatus = 0;
    if (mWriterInfo)
        mWriterInfo->videoTrackIndex = static_cast<int32_t>(videoIndex);
    MM_LOGI("[%s] %s added audio[%d] & video[%d] to muxer", static_cast<int>(audioIndex),
            static_cast<int>(videoIndex));
    return 0;
}

// A processor that fails does not keep the others from seeking, and each failure sends its own
// error notice with the detail given by the caller.
void PlayerMediaSetup::seekProcessors(ProcessorMap& processors, int errorDetail) {
    for (auto& entry : processors) {
        if (entry.second->seekTo(mSession->currentTimeMs, static_cast<SeekMode>(mSession->currentSeekMode)) != 0)
            mSession->notify(Player::kTypeError, errorDetail, 0, 0);
    }
}

void PlayerMediaSetup::executeVideoProcessors(ExecuteProcessor what) {
    switch (what) {
        case kExecuteStart:
            for (auto& entry : mVideoProcessors)
                entry.second->start();
            return;
        case kExecutePause: {
            // Collected first and removed in a second loop, because erasing an entry inside the
            // range-based loop would invalidate the iterator the loop is about to advance.
            std::vector<int> errorLayers;
            for (auto& entry : mVideoProcessors) {
                // Only a decoder that has got past its initial state and is not in error is
                // paused. An unusable one is noted by its layer id, which is also its key in the
                // processor map and the pool map.
                const int state = entry.second->getDecoderState();
                MM_LOGI("[%s] %s Decoder state = %d", state);
                if (state == kDecoderInitial || state == kDecoderError) {
                    if (auto layer = entry.second->getMediaLayer()) {
                        MM_LOGI("[%s] %s Add layer id to errorList = %d", layer->getID());
                        errorLayers.push_back(layer->getID());
                    }
                    continue;
                }
                entry.second->pause();
            }
            for (int layerId : errorLayers) {
                auto found = mVideoProcessors.find(layerId);
                if (found == mVideoProcessors.end())
                    continue;
                found->second->stop();
                mVideoProcessors.erase(found);
                eraseVideoPool(layerId);
                MM_LOGI("[%s] %s Erase Video Processor of layer id = %d", layerId);
            }
            return;
        }
        case kExecuteSeek:
            seekProcessors(mVideoProcessors, Player::kErrorVideoProcessors);
            return;
    }
    // Reached only with a value outside the enumeration, since each named case returns. TRESPASS
    // ends the process.
    MM_LOGE("[%s] %s, undefined command %d", static_cast<int>(what));
    TRESPASS();
}

void PlayerMediaSetup::executeAudioProcessors(ExecuteProcessor what) {
    switch (what) {
        case kExecuteStart:
            for (auto& entry : mAudioProcessors)
                entry.second->start();
            return;
        case kExecutePause:
            for (auto& entry : mAudioProcessors)
                entry.second->pause();
            return;
        case kExecuteSeek:
            seekProcessors(mAudioProcessors, kErrorAudioProcessors);
            return;
    }
    MM_LOGE("[%s] %s, undefined command %d", static_cast<int>(what));
    TRESPASS();
}

// Leaves the buffer pools alone. A caller that needs them emptied does it itself, as onPauseExport
// does.
void PlayerMediaSetup::clearVideoProcessorMap() {
    MM_LOGI("[%s] %s enter.");
    for (auto& entry : mVideoProcessors)
        entry.second->stop();
    mVideoProcessors.clear();
}

// Tells whether the frame last rendered still covers the current time, so that a preview seek
// would show the same picture. Export is excluded.
bool PlayerMediaSetup::isPossibleVideoSkipSeek() {
    if (isExport() || !mVideoRenderer)
        return false;
    int64_t videoTimeMs = 0, durationUs = 0;
    mVideoRenderer->getRenderedTimeUs(videoTimeMs, durationUs);
    // Values below 1 count as no frame rendered yet. As a result a frame at time 0 does not save a
    // seek either.
    if (videoTimeMs < 1 || durationUs < 1)
        return false;
    MM_LOGI("[%s] %s videoTimeMs %ld, durationMs %ld, mSeekTimeMs %ld", static_cast<long>(videoTimeMs),
            static_cast<long>(durationUs / 1000), static_cast<long>(mSession->currentTimeMs));
    // The range is half open. A frame at 1000 ms lasting 33333 us covers 1000 to 1032 ms, because
    // the division gives 33; at 1033 the seek is needed.
    return videoTimeMs <= mSession->currentTimeMs && mSession->currentTimeMs < videoTimeMs + durationUs / 1000;
}

void PlayerMediaSetup::startAudioRenderer() {
    if (mAudioRenderer)
        mAudioRenderer->start();
}

void PlayerMediaSetup::pauseAudioRenderer() {
    if (mAudioRenderer)
        mAudioRenderer->pause();
}

void PlayerMediaSetup::seekAudioRenderer() {
    if (mAudioRenderer)
        mAudioRenderer->seek();
}

// Starts the renderer, and in export the encoder processor after it. In preview, or when the
// export info is gone, only the renderer is started.
void PlayerMediaSetup::startVideoRenderer() {
    if (!mVideoRenderer)
        return;
    auto info = isExport() ? exportInfo() : nullptr;
    if (!info) {
        mVideoRenderer->start();
        return;
    }
    auto tracks = mExportVideoTracks.lock();
    std::shared_ptr<VideoTrackInfo> out;
    if (tracks) {
        auto found = tracks->find(ExportInfo::OUTPUT);
        if (found != tracks->end())
            out = found->second;
    }
    bool encoderInput = false;
    int colorType = 0;
    // An HDR output that is not a rewrite uses encoder input unless its colour type is set and the
    // device can encode RGB for that type. Other outputs use it only with framework type 0 and
    // more than kEncoderInputPixels pixels; the product is taken in 64 bits so that large sizes
    // cannot overflow. A rewrite does not use it in either case.
    if (out && out->mIsHDRVideo && !info->isRewritable()) {
        MM_LOGI("[%s] %s outputTrackInfo->mDisplayColorType %d", out->mDisplayColorType);
        colorType = out->mDisplayColorType;
        encoderInput = !(colorType != 0 && ZUUtils::DeviceUtil::isSupportRgbEncoding(colorType));
    } else if (info->getFrameworkType() == 0 && out &&
               static_cast<int64_t>(out->mWidth) * out->mHeight > kEncoderInputPixels && !info->isRewritable()) {
        encoderInput = true;
    }
    if (encoderInput) {
        mVideoRenderer->start(colorType);
    } else {
        mVideoRenderer->start();
    }
    // The encoder processor gets the same encoderInput choice as the renderer, because the two
    // have to agree on how frames travel between them. After an export pause this is a new encoder
    // processor, but the muxer is the one already open.
    if (mVideoEncoderProcessor) {
        mVideoEncoderProcessor->prepareExporting(muxer(), mWriterInfo, encoderInput);
        mVideoEncoderProcessor->start();
    }
}

// The encoder processor must exist: the pointer is not tested. `isPause` is true only when the
// export is to go on later, so that the encoder processor can tell a pause from the end.
void PlayerMediaSetup::releaseEncoderProcessor(bool isPause) {
    mVideoEncoderProcessor->stop(isPause);
    mVideoEncoderProcessor->release();
    mVideoEncoderProcessor.reset();
}

// The old encoder processor is released before the new one is made, so that two of them do not
// hold an encoder and a surface at once.
int PlayerMediaSetup::prepareVideoEncodeProcessor() {
    MM_LOGI("[%s] %s enter");
    if (mVideoEncoderProcessor)
        releaseEncoderProcessor(false);
    mVideoEncoderProcessor = std::make_shared<VideoEncoderProcessor>(mSession->graphics(), mSession->context);
    return mVideoEncoderProcessor->initialize();
}

int64_t PlayerMediaSetup::pauseVideoRenderer() { return mVideoRenderer ? mVideoRenderer->pause() : 0; }

void PlayerMediaSetup::seekVideoRenderer(int64_t timeMs) {
    if (!mVideoRenderer)
        return;
    {
        // The weak reference lets another thread find the renderer while this one is inside seek.
        // The lock is not held during the seek itself; otherwise supersedeVideoSeek would have to
        // wait for the very seek it wants to cut short.
        std::lock_guard<std::mutex> l(mSeekingLock);
        mSeekingRenderer = mVideoRenderer;
    }
    const int err = mVideoRenderer->seek(timeMs);
    {
        // From here on supersedeVideoSeek finds nothing, so a late call does not reach a renderer
        // that is no longer seeking.
        std::lock_guard<std::mutex> l(mSeekingLock);
        mSeekingRenderer.reset();
    }
    // A show that never completed released the player: the caller hears of it, and an export cannot go on. A
    // superseded one is answered as done: the newer show draws.
    if (err != 0 && err != VideoRenderer::kSeekSuperseded) {
        mSession->notify(Player::kTypeError, Player::kErrorVideoProcessors, 0, 0);
        if (isExport())
            onExportError();
    }
}

// Takes a strong reference under the lock and makes the call outside it. The renderer cannot be
// destroyed during the call, and when no seek is running nothing happens.
void PlayerMediaSetup::supersedeVideoSeek() {
    std::shared_ptr<VideoRenderer> renderer;
    {
        std::lock_guard<std::mutex> l(mSeekingLock);
        renderer = mSeekingRenderer.lock();
    }
    if (renderer)
        renderer->supersedeSeek();
}

// The processors are stopped before the renderer they feed is paused and dropped.
// prepareVideoRenderer makes a new one at the next preparation.
void PlayerMediaSetup::stopVideoSide() {
    clearVideoProcessorMap();
    if (mVideoRenderer) {
        mVideoRenderer->pause();
        mVideoRenderer.reset();
    }
}

void PlayerMediaSetup::stopAudioSide() {
    MM_LOGI("[%s] %s enter.");
    for (auto& entry : mAudioProcessors)
        entry.second->stop();
    mAudioProcessors.clear();
    if (mAudioRenderer) {
        mAudioRenderer->reset();
        mAudioRenderer.reset();
    }
}

void PlayerMediaSetup::closeExport() {
    // Set first, as it marks the export as closed for stopMuxer, stopExport and onExportError. The
    // renderers and the encoder processor, which supply the samples, are halted before the muxer
    // stops, because a stopped muxer takes no more samples. The muxer object itself stays until
    // stopExport, so its counters and times can still be read.
    mMuxerStopped = true;
    if (mVideoRenderer)
        mVideoRenderer->pause();
    if (mAudioRenderer)
        mAudioRenderer->pause();
    if (mVideoEncoderProcessor)
        mVideoEncoderProcessor->stop(false);
    if (auto current = muxer())
        mMuxerStopStatus = current->stop();
}

// Closes the file once and reports the outcome by notification; the return value is 0 in every
// case. If one side has not ended, the file is closed without a notice from here, and stopExport
// sends kErrorStop for it.
int PlayerMediaSetup::stopMuxer() {
    MM_LOGI("[%s] %s");
    if (mMuxerStopped || !mMuxerStarted)
        return 0;
    closeExport();
    if (!(mSession->audioExportEos && mSession->videoExportEos))
        return 0;
    // Samples the platform muxer refused leave a broken file: that is no success.
    auto current = muxer();
    const int failures = current ? current->getWriteFailureCount() : 0;
    if (failures > 0) {
        MM_LOGE("[%s] %s %d samples could not be written", failures);
        mSession->notify(Player::kTypeError, Player::kErrorPrepareEncoder, 0, 0);
        return 0;
    }
    // A file the muxer could not finish (a track without samples, a failed write of its end) is no success.
    if (mMuxerStopStatus != 0) {
        MM_LOGE("[%s] %s the muxer could not finish the file (%d)", mMuxerStopStatus);
        mSession->notify(Player::kTypeError, Player::kErrorPrepareEncoder, 0, 0);
        return 0;
    }
    // Reached only if both sides ended, no sample was refused and the muxer finished the file.
    // This is the one place that reports a written export.
    mSession->notify(Player::kTypeExportWritten, 0, 0, 0);
    return 0;
}

void PlayerMediaSetup::stopExport() {
    // Has to be worked out before stopMuxer, which sets mMuxerStopped. If the audio has ended and
    // the video has not, this is true: stopMuxer closes the file silently and the error notice
    // follows below.
    const bool unfinished = mMuxerStarted && !mMuxerStopped && !(mSession->audioExportEos && mSession->videoExportEos);
    stopMuxer();
    if (unfinished) {
        MM_LOGI("[%s] %s the export is stopped before its end");
        mSession->notify(Player::kTypeError, Player::kErrorStop, 0, 0);
    }
    // The encoder processor was given the muxer by prepareExporting, so it is released before the
    // muxer is finalised. Clearing the pointer afterwards lets prepareMuxer make a new muxer.
    if (mVideoEncoderProcessor)
        releaseEncoderProcessor(false);
    if (auto current = muxer())
        current->finalize();
    setMuxer(nullptr);
}

bool PlayerMediaSetup::removeVideoProcessor(int layerId) {
    auto found = mVideoProcessors.find(layerId);
    if (found == mVideoProcessors.end())
        return false;
    found->second->stop();
    mVideoProcessors.erase(found);
    return true;
}

bool PlayerMediaSetup::removeAudioProcessor(int layerId) {
    auto found = mAudioProcessors.find(layerId);
    if (found == mAudioProcessors.end())
        return false;
    found->second->stop();
    mAudioProcessors.erase(found);
    return true;
}

// Pauses each side that has not ended yet and puts the time of the last written video sample into
// the reply. The audio objects are kept and only paused. The video side is taken apart, except in
// a rewrite, where the renderer alone is paused and stays in place.
void PlayerMediaSetup::onPauseExport(const std::shared_ptr<Task>& reply) {
    MM_LOGI("[%s] %s enter  mAudioExportEos %d,mVideoExportEos %d", mSession->audioExportEos,
            mSession->videoExportEos);
    // Both sides have ended, so there is nothing left to pause. The request still succeeds and
    // gets the last written video time.
    if (mSession->audioExportEos && mSession->videoExportEos) {
        MM_LOGI("[%s] %s already Export comlete do nothing...");
        reply->setInt("err", 0);
        reply->setLong("pausedTime", lastVideoSampleTimeMs());
        return;
    }
    if (!mSession->audioExportEos) {
        executeAudioProcessors(kExecutePause);
        if (mAudioRenderer)
            mAudioRenderer->pause();
    }
    if (!mSession->videoExportEos) {
        auto context = mSession->context.lock();
        if (context && context->isRewritable()) {
            MM_LOGI("[%s] %s rewrite case - only pause renderer");
            if (mVideoRenderer)
                mVideoRenderer->pause();
        } else {
            // Taken apart from the output back to the input: the renderer stops handing out
            // frames, the encoder processor is stopped as for a pause, and then the processors go.
            // The pools are emptied only after that, so no stopped processor's frames are left for
            // the renderer that a resume creates.
            if (mVideoRenderer)
                mVideoRenderer->pause();
            if (mVideoEncoderProcessor)
                releaseEncoderProcessor(true);
            clearVideoProcessorMap();
            {
                std::lock_guard<std::mutex> l(mSession->videoPools->mLock);
                mSession->videoPools->mPools.clear();
            }
            mVideoRenderer.reset();
        }
    }
    // Read after the video side has been paused, because samples written up to that moment still
    // move this time on.
    const int64_t t = lastVideoSampleTimeMs();
    MM_LOGI("[%s] %s end lastRenderTime : %ld  ", static_cast<long>(t));
    reply->setInt("err", 0);
    reply->setLong("pausedTime", t);
}

int64_t PlayerMediaSetup::lastVideoSampleTimeMs() const {
    auto current = muxer();
    return current ? current->getLastVideoSampleTimeMs() : 0;
}

// Rebuilds the video side that onPauseExport took apart and places it just after the last written
// frame. A new encoder processor is not made here; that is the task of onPrepareVideoEncoder. A
// failed seek shows up as a notification, not in the return value.
int PlayerMediaSetup::onResumeExport(int64_t pausedTimeMs) {
    MM_LOGI("[%s] %s enter  pausedTime = %ld mAudioExportEos %d, mVideoExportEos %d ",
            static_cast<long>(pausedTimeMs), mSession->audioExportEos, mSession->videoExportEos);
    mSession->currentTimeMs = pausedTimeMs;
    auto context = mSession->context.lock();
    const bool rewrite = context && context->isRewritable();
    // There is nothing to rebuild if the video has already ended, or if a rewrite still has its
    // renderer from before the pause. A rewrite without a renderer goes on to build one.
    if ((mVideoRenderer && (rewrite || mSession->videoExportEos)) || (!mVideoRenderer && mSession->videoExportEos)) {
        MM_LOGI("[%s] %s rewrite case or mVideoExportEos is already true - Do nothing ");
        return 0;
    }
    if (mSession->timeline)
        mSession->timeline->updateAbsoluteTime();
    // Only the video is fitted again: the audio processors were merely paused, and updating them
    // could make them lose their place.
    updateOnlyVideoProcessor(mSession->currentTimeMs);
    if (mSession->timeline)
        mSession->timeline->resetDirty();
    prepareVideoProcessors();
    const int err = prepareVideoRenderer();
    if (err != 0) {
        MM_LOGE("[%s] %s prepareVideoRenderer error.");
        mSession->notify(Player::kTypeError, Player::kErrorResume, 0, 0);
        return err;
    }
    // The frame at the paused time is already in the file: the resumed video starts after it, so that its
    // times keep increasing.
    const int64_t resumeMs = lastVideoSampleTimeMs() > 0 ? pausedTimeMs + 1 : pausedTimeMs;
    // Processors and renderer are given the same start. After a pause at 4000 ms with video
    // samples in the file, both begin at 4001; if no video time above 0 has been written, they
    // begin at 4000 itself.
    mSession->currentTimeMs = resumeMs;
    mSession->currentSeekMode = kSeekModeExact;
    executeVideoProcessors(kExecuteSeek);
    seekVideoRenderer(resumeMs);
    mSession->currentSeekMode = kSeekModeExact;
    MM_LOGI("[%s] %s exists ");
    return 0;
}

// The handle is written in both outcomes and is 0 on failure. The track list fetched here is what
// startVideoRenderer later reads the output settings from.
int PlayerMediaSetup::onPrepareVideoEncoder(int64_t* surfaceHandle) {
    if (auto info = exportInfo())
        mExportVideoTracks = info->getVideoTrackInfoList();
    // A failed initialisation is the caller's error, not a null surface reported as success.
    const int err = prepareVideoEncodeProcessor();
    *surfaceHandle = err == 0 ? static_cast<int64_t>(mVideoEncoderProcessor->getSurfaceHandle()) : 0;
    if (err != 0)
        MM_LOGE("[%s] %s the video encoder cannot be made err %d", err);
    return err;
}

// Called at the end of each side; the first call does nothing and the second sends the notice.
// With framework type 1 the player is also stopped, after the notice has gone out.
void PlayerMediaSetup::onPreviewEnd() {
    if (!(mSession->audioEnd && mSession->videoEnd))
        return;
    mSession->notify(Player::kTypePlaybackEnd, 0, 0, 0);
    auto context = mSession->context.lock();
    if (context && context->getFrameworkType() == 1 && mSession->stop)
        mSession->stop();
}

void PlayerMediaSetup::onVideoRendererEos(const std::shared_ptr<Task>& data) {
    if (!isExport()) {
        MM_LOGI("[%s] %s");
        // Back to the beginning, so that the next start plays from 0 and not from the end.
        mSession->currentTimeMs = 0;
        mSession->videoEnd = true;
        onPreviewEnd();
        return;
    }
    int64_t lastRenderedTimeMs = 0;
    // The event must carry the time of the last rendered frame; CHECK ends the process if it does
    // not.
    CHECK(data->findLong("extension2", &lastRenderedTimeMs));
    auto context = mSession->context.lock();
    if (context && context->isRewritable()) {
        // In a rewrite the end of the renderer is the end of the video side, with no encoder to
        // wait for.
        mSession->videoExportEos = true;
        if (mSession->audioExportEos) {
            MM_LOGI("[%s] %s write done for muxer in RewriteMode");
            stopMuxer();
        }
        return;
    }
    // The video side ends when the encoder has written the last frame. The graphics engine may still be drawing
    // frames the renderer has handed it (a picture item needs no decoder, so nothing slows the renderer down), so
    // the encoder input closes only once the last rendered frame has come out, in the editor as in the player.
    if (mVideoEncoderProcessor)
        mVideoEncoderProcessor->sendEOS(lastRenderedTimeMs);
}

void PlayerMediaSetup::onAudioRendererEos(const std::shared_ptr<Task>&) {
    if (!isExport()) {
        MM_LOGI("[%s] %s ");
        mSession->audioEnd = true;
        onPreviewEnd();
        return;
    }
    // Either side may end first. If the video is still being encoded, only the flag is set here,
    // and onEncoderEos closes the file later.
    mSession->audioExportEos = true;
    if (mSession->videoExportEos) {
        MM_LOGI("[%s] %s write done for muxer");
        stopMuxer();
    }
}

void PlayerMediaSetup::onEncoderEos() {
    MM_LOGI("[%s] %s  REACH_END_OF_STREAM");
    mSession->videoExportEos = true;
    if (mSession->audioExportEos) {
        MM_LOGI("[%s] %s write done for muxer");
        stopMuxer();
    }
}

// Closes the file without sending a notice, so the caller has to report the error, as
// seekVideoRenderer does before it calls this. A repeated call returns at the test below, because
// closeExport marks the muxer as stopped.
void PlayerMediaSetup::onExportError() {
    MM_LOGE("[%s] %s the export ends with an error");
    if (mMuxerStopped || !mMuxerStarted)
        return;
    closeExport();
    // Both sides count as ended, so a later start is refused; the file-written notice never comes.
    mSession->audioExportEos = true;
    mSession->videoExportEos = true;
}

// Makes the video items start at the rewrite start time and then fits the audio to the new video
// length. It works on the timeline's own items, so the change remains after the preparation.
void PlayerMediaSetup::modifyInputItemsForRewrite() {
    auto info = exportInfo();
    if (!info || !mSession->timeline)
        return;
    const int64_t rewriteStart = info->getRewriteStartTime();
    // Locks are taken in the order timeline, then layer, as in updateProcessor and
    // onUpdateExportInputTrackInfo. The reverse order elsewhere could deadlock.
    std::lock_guard<std::mutex> l(mSession->timeline->getLock());
    const auto layers = layersById();
    int64_t total = 0;
    for (const auto& entry : layers) {
        const auto& layer = entry.second;
        if (layer->getLayerType() != LAYER_VIDEO)
            continue;
        std::lock_guard<std::mutex> layerLock(layer->getLock());
        for (const auto& item : layer->getMediaItemList()) {
            const int64_t oldStart = item->getStartContentTimeMs();
            const int64_t oldDuration = item->getDuration();
            // The start moves while the end stays put. An item from 5000 ms lasting 3000 ms, with
            // a rewrite start of 4800, becomes 4800 with 3200 ms; both end at 8000.
            const int64_t duration = oldDuration + (oldStart - rewriteStart);
            MM_LOGI(
                "[%s] %s modify source mediaItem[%d]'s content start time from %ld to %ld, and duration from %ld to "
                "%ld",
                item->getID(), static_cast<long>(oldStart), static_cast<long>(rewriteStart),
                static_cast<long>(oldDuration), static_cast<long>(duration));
            item->setStartContentTimeMs(rewriteStart);
            item->setDuration(duration);
            total += duration;
        }
    }
    for (const auto& entry : layers) {
        const auto& layer = entry.second;
        if (layer->getLayerType() != LAYER_AUDIO)
            continue;
        std::lock_guard<std::mutex> layerLock(layer->getLock());
        auto& items = layer->getMediaItemList();
        if (items.empty())
            continue;
        int64_t others = 0;
        for (size_t i = 0; i + 1 < items.size(); ++i)
            others += items[i]->getDuration();
        const auto& last = items.back();
        MM_LOGI(
            "[%s] %s modify source AUDIO LAYER's mediaItem[%d]'s content duration from %ld to "
            "adjustedMediaLayerDurationMs %ld and accumulatedDurationMs %ld",
            last->getID(), static_cast<long>(last->getDuration()), static_cast<long>(total),
            static_cast<long>(others));
        // The last audio item takes up the difference, so that the layer is as long as the video.
        // With 10000 ms of video and audio items of 4000, 3000 and 5000 ms, the others add up to
        // 7000 and the last one becomes 3000.
        last->setDuration(total - others);
    }
    mSession->currentTimeMs = 0;
}

// Finds the solution by its key or creates it, and initialises it in either case. Without a
// context or manager, or if it cannot be created, the method returns quietly and the preparation
// goes on without it.
void PlayerMediaSetup::initSolution(const std::string& key) {
    MM_LOGI("[%s] %s enter");
    auto context = mSession->context.lock();
    auto manager = context ? context->getSolutionManager() : nullptr;
    if (!manager)
        return;
    auto solution = manager->get(key);
    if (!solution) {
        solution = manager->create(key, static_cast<ZUCore::AnalyzeType>(kAnalyzeAudioScanner));
        MM_LOGI("[%s] %s create Solution : %s", key.c_str());
    }
    if (!solution)
        return;
    MM_LOGI("[%s] %s initialize : %s", key.c_str());
    auto param = std::make_shared<Task>();
    param->setString("modelPath", kSolutionModelPath);
    param->setInt("index", 0);
    solution->initialize(param, std::make_shared<Task>());
}

// Finds the video processor whose active item has this id. An item that is on the timeline but not
// active at the moment gives null. The returned shared pointer stays valid after the timeline lock
// is released.
std::shared_ptr<MediaProcessor> PlayerMediaSetup::findActiveMediaProcessor(int itemId) {
    if (!mSession->timeline)
        return nullptr;
    std::lock_guard<std::mutex> l(mSession->timeline->getLock());
    // Every video layer with a processor is asked, in ascending layer id: the item may be active on any of them.
    for (const auto& entry : layersById()) {
        if (entry.second->getLayerType() != LAYER_VIDEO)
            continue;
        auto found = mVideoProcessors.find(entry.first);
        if (found == mVideoProcessors.end())
            continue;
        auto activeMediaItem = found->second->getActiveMediaItem();
        CHECK(activeMediaItem != nullptr);
        CHECK(found->second->getMediaLayer() != nullptr);
        if (activeMediaItem->getID() == itemId)
            return found->second;
        MM_LOGI("[%s] %s item [%d] is not active item [%d] ", itemId, activeMediaItem->getID());
    }
    return nullptr;
}

// One entry for the four portrait requests of the player: it turns the player's message code into
// the processor's and passes the task on unchanged. A request for an item that is not active is
// dropped.
void PlayerMediaSetup::onPortraitVideoRequest(const std::shared_ptr<Task>& task) {
    int32_t itemId = 0;
    CHECK(task->findInt("itemId", &itemId));
    auto processor = std::dynamic_pointer_cast<VideoProcessor>(findActiveMediaProcessor(itemId));
    if (!processor)
        return;
    switch (task->what()) {
        case Player::kWhatChangePortraitFocus:
            MM_LOGI_AS("onChangePortraitVideoFocus", "[%s] %s");
            processor->postPortraitRequest(VideoProcessor::kWhatChangePortraitVideoFocus, task);
            break;
        case Player::kWhatChangePortraitKeyFrame:
            MM_LOGI_AS("onChangePortraitVideoKeyFrame", "[%s] %s");
            processor->postPortraitRequest(VideoProcessor::kWhatChangePortraitVideoFrame, task);
            break;
        case Player::kWhatChangePortraitKeyFrameList:
            MM_LOGI_AS("onChangePortraitVideoKeyFrameList", "[%s] %s");
            processor->postPortraitRequest(VideoProcessor::kWhatChangePortraitVideoFrameList, task);
            break;
        case Player::kWhatDeletePortraitKeyFrame:
            MM_LOGI_AS("onDeletePortraitVideoKeyFrame", "[%s] %s");
            processor->postPortraitRequest(VideoProcessor::kWhatDeletePortraitVideoFrame, task);
            break;
        default:
            break;
    }
}

// The leading :: selects the edit model's global codec values; the case labels are the framework's
// own, so the numbers must not be passed through unconverted.
int PlayerMediaSetup::convertCodecType(int codecType) {
    switch (codecType) {
        case CODEC_TYPE_HEVC:
            return ::VIDEO_CODEC_HEVC;
        case CODEC_TYPE_AVC:
            return ::VIDEO_CODEC_AVC;
        default:
            return kOtherVideoCodec;
    }
}

void PlayerMediaSetup::onUpdateExportInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfoRecord,
                                                    int frameworkType) {
    if (!exportInfoRecord || !mSession->timeline)
        return;
    std::lock_guard<std::mutex> l(mSession->timeline->getLock());
    const auto layers = layersById();
    // For the other framework types only the audio flag is filled in. It becomes true at the first
    // item with a volume above 0 in a video or audio layer that has an audio processor.
    if (frameworkType != 0) {
        bool audioEnabled = false;
        for (const auto& entry : layers) {
            const int type = entry.second->getLayerType();
            if ((type != LAYER_VIDEO && type != LAYER_AUDIO) || !mAudioProcessors.count(entry.first))
                continue;
            std::lock_guard<std::mutex> layerLock(entry.second->getLock());
            for (const auto& item : entry.second->getMediaItemList()) {
                if (item->getVolume() > 0) {
                    audioEnabled = true;
                    break;
                }
            }
            // The break above leaves only the item loop, so the flag is tested again to end the
            // layer loop as well.
            if (audioEnabled)
                break;
        }
        exportInfoRecord->createOriginalInfo();
        exportInfoRecord->getOriginalInfo()->setIsAudioEnabled(audioEnabled);
        MM_LOGI_AS("onUpdateExportInputTrackInfoMulti", "[%s] %s fin enableAudioTrack:%d", audioEnabled);
        return;
    }
    MM_LOGI_AS("onUpdateExportInputTrackInfo", "[%s] %s Enter ");
    auto info = exportInfo();
    // Input track details that are already known are kept; what follows only fills a gap.
    if (info && info->getVideoTrackInfo(ExportInfo::INPUT))
        return;
    MM_LOGI_AS("onUpdateExportInputTrackInfo", "[%s] %s Try to make inputTrackInfo mediaLayerMap size = %lu",
               static_cast<unsigned long>(layers.size()));
    std::shared_ptr<VideoTrackInfo> input;
    int64_t syncStartTime = 0;
    std::string filePath;
    int audioBitrate = 0;
    bool audioEnabled = false;
    auto hearAudio = [&audioEnabled](const std::shared_ptr<InputMediaItem>& item) {
        if (item->getVolume() >= 1)
            audioEnabled = item->checkValidExtraVolume();
    };
    for (const auto& entry : layers) {
        const int type = entry.second->getLayerType();
        if (type == LAYER_VIDEO) {
            // Layers come in ascending id, so with several video layers that have a processor, the
            // one with the highest id supplies the source details.
            auto video = mVideoProcessors.find(entry.first);
            if (video != mVideoProcessors.end()) {
                auto activeMediaItem = video->second->getActiveMediaItem();
                CHECK(activeMediaItem != nullptr);
                CHECK(video->second->getMediaLayer() != nullptr);
                input = std::dynamic_pointer_cast<VideoTrackInfo>(activeMediaItem->getVideoTrackInfo());
                auto videoProcessor = std::dynamic_pointer_cast<VideoProcessor>(video->second);
                syncStartTime = videoProcessor ? videoProcessor->getStartSyncTime() : 0;
                filePath = activeMediaItem->getFilePath();
            }
            auto audio = mAudioProcessors.find(entry.first);
            if (audio != mAudioProcessors.end()) {
                auto activeMediaItem = audio->second->getActiveMediaItem();
                CHECK(activeMediaItem != nullptr);
                CHECK(audio->second->getMediaLayer() != nullptr);
                if (auto track = activeMediaItem->getAudioTrackInfo())
                    audioBitrate = track->mBitrate;
                hearAudio(activeMediaItem);
            }
        } else if (type == LAYER_AUDIO) {
            auto audio = mAudioProcessors.find(entry.first);
            if (audio != mAudioProcessors.end()) {
                auto activeMediaItem = audio->second->getActiveMediaItem();
                CHECK(activeMediaItem != nullptr);
                hearAudio(activeMediaItem);
            }
        }
    }
    // Checked before createOriginalInfo, so that the record is left untouched when no source
    // details were found.
    if (!input) {
        MM_LOGI_AS("onUpdateExportInputTrackInfo", "[%s] %s can't get inputTrackInfo ");
        return;
    }
    exportInfoRecord->createOriginalInfo();
    const auto& original = exportInfoRecord->getOriginalInfo();
    original->setWidth(input->mWidth);
    original->setHeight(input->mHeight);
    original->setVideoCodecType(static_cast<::VideoCodecType>(convertCodecType(input->mCodecType)));
    original->setFrameRate(input->mFramerate);
    original->setIsKvtl(input->mIsKVTL);
    original->setAuthor(input->mAuthor);
    // The colour details are optional; without them the four colour fields keep what
    // createOriginalInfo gave them.
    if (input->mColorAspect) {
        original->setColorPrimaries(input->mColorAspect->mPrimaries);
        original->setColorTransfer(input->mColorAspect->mTransfer);
        original->setColorRange(input->mColorAspect->mRange);
        original->setColorNits(input->mColorAspect->mColorNits);
    }
    original->setBrandName(input->mBrandName);
    original->setMimeType(input->mFileMimeType);
    original->setFilePath(filePath);
    original->setSyncStartTime(syncStartTime);
    original->setIsSlowMotion(input->mIsSlowMotion);
    original->setContentColorType(static_cast<ZUCore::ContentColorType>(input->mDisplayColorType));
    original->setBitDepth(input->mBitDepth);
    original->setLensType(input->mLensType);
    original->setFocalLength(input->mFocalLength);
    original->setZoomedFocalLength(input->mZoomedFocalLength);
    int videoBitrate = 0;
    // The source bit rate is taken as audio and video together: 20128000 with 128000 of audio
    // leaves 20000000 for the video. If the total is below the audio rate, as with 96000 against
    // 128000, it is used as it stands, so the result does not drop below zero. An unknown rate of
    // 0 stays 0.
    if (input->mBitrate != 0) {
        videoBitrate = static_cast<uint32_t>(input->mBitrate) < static_cast<uint32_t>(audioBitrate)
                           ? input->mBitrate
                           : input->mBitrate - audioBitrate;
    }
    original->setVideoBitrate(videoBitrate);
    original->setIsAudioEnabled(audioEnabled);
    if (input->mIsKVTL && input->mAuthor >= 0)
        original->setAudioBitrate(audioBitrate);
    MM_LOGI_AS("onUpdateExportInputTrackInfo", "[%s] %s inputTrackInfo->mBitrate = %d, audioBitrate = %d ",
               input->mBitrate, audioBitrate);
    MM_LOGI_AS("onUpdateExportInputTrackInfo", "[%s] %s lensType = %d, focalLength = %d  zoomedfocalLength = %d",
               input->mLensType, input->mFocalLength, input->mZoomedFocalLength);
    MM_LOGI_AS("onUpdateExportInputTrackInfo", "[%s] %s END ");
}

}  // namespace ROVivazevazo
