// The whole engine behind the controller singleton: the real multimedia and graphics engines, decoders, encoder
// and GL. A fixture builds timelines the way the kit's Java layer does (create, update, attach), previews on a
// platform preview surface or exports into a file, and reads exported files back with libavformat/libavcodec.
#pragma once

#include <gtest/gtest.h>
#include <platform/PreviewSurface.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZuFrameworkController.h"
#include "ZuFrameworkListener.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/Layer.h"

namespace systemtest {

struct ControllerNote {
    int type = 0, detail = 0, extension = 0;
    int64_t extension2 = 0;
    int elementType = 0, elementId = 0;
};

struct AnimationNote {
    int status = 0, id = 0, type = 0;
    float value = 0.0f;
};

class NoteListener : public ZUFramework::ZuFrameworkListener {
public:
    void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    void notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>&) override {}

    std::vector<ControllerNote> controllerNotes() const;
    std::vector<AnimationNote> animationNotes() const;
    // The first controller note of that type, waiting for it up to the timeout.
    bool waitForType(int type, std::chrono::milliseconds timeout, ControllerNote* note = nullptr) const;
    bool waitForAnimationNotes(size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::vector<ControllerNote> mController;
    std::vector<AnimationNote> mAnimation;
};

// One decoded video frame of an exported file, converted to RGB (8 bits a channel, rows top first).
struct RgbFrame {
    int64_t ptsUs = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct ExportedFile {
    bool opened = false;
    std::string videoCodec, audioCodec;
    int audioSampleRate = 0, audioChannels = 0;
    int64_t videoDurationUs = 0, audioDurationUs = 0;
    std::vector<int64_t> videoPtsUs;  // presentation order
    std::vector<std::vector<uint8_t>> videoSamples;  // file order
    std::vector<int64_t> videoSamplePtsUs;           // file order
    std::vector<uint8_t> videoCodecConfig;           // the sample entry's decoder configuration
    std::vector<RgbFrame> frames;     // when decoded
    float audioPeak = 0.0f;           // largest |sample| of the decoded audio
};

// Reads the tracks of an MP4; with decodeVideo every video frame is decoded too.
ExportedFile readExport(const std::string& path, bool decodeVideo);

// Makes a clip with the ffmpeg tool into the test's temporary folder (kept across tests of the process).
std::string makeClip(const std::string& name, const std::string& ffmpegArguments);

class EngineSystem : public ::testing::Test {
protected:
    static constexpr int kRootId = 0;
    static constexpr int kLayerId = 10;

    void SetUp() override;
    void TearDown() override;

    // Returns once the controller thread has handled everything posted before.
    void sync();

    // Preview on a fresh preview surface of that size (graphic buffers and viewport of the same size).
    void startPreview(int width, int height);
    // Export settings for an AVC SDR export into the file (opened here).
    std::shared_ptr<ZUCore::ExportInfo> exportSettings(const std::string& path, int width, int height);
    // Those settings, then the export view.
    void startExport(const std::string& path, int width, int height);

    void post(const std::shared_ptr<ZUCore::Element>& element);  // create, then update
    // A clip item playing durationMs of the clip from startContentMs.
    void addVideoClip(int contentId, int itemId, const std::string& path, int64_t durationMs, int width, int height,
                      int64_t startContentMs = 0);
    // A picture of imageWidth x imageHeight shown on a panel of width x height.
    void addImage(int contentId, int itemId, const std::string& path, int imageWidth, int imageHeight,
                  int64_t durationMs, int width, int height);
    void addColor(int itemId, float r, float g, float b, float a, int64_t durationMs, int width, int height);
    // A media layer holding the items in order, under the root layer group.
    void addMediaLayer(const std::vector<int>& itemIds, int width, int height);
    // The layer (given its kind) with id kLayerId holding the items in order, under the root layer group.
    void addLayer(const std::shared_ptr<ZUCore::Layer>& layer, const std::vector<int>& itemIds, int width,
                  int height);

    // show(), then waits for the shown event (type 3); false on timeout (longer than the engine's bounds).
    bool showAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // play(), then waits for the export-written event (type 2); false on an error event (100) noted from here on, or
    // on timeout.
    bool runExport(std::chrono::milliseconds timeout = std::chrono::seconds(120));

    std::shared_ptr<NoteListener> listener;
    std::shared_ptr<ZUFramework::ZuFrameworkController> controller;
    android::sp<platform::PreviewSurface> preview;
    int exportFd = -1;
};

}  // namespace systemtest
