// The engine benchmarks' timeline: two clips on a media layer joined by a fade laid over the cut, or one clip alone
// (each clip with the same speed regions), built through the framework controller with the calls the Java bridge
// makes; the clips it is made of; the controller's start and release around it, and its preview into a preview
// surface.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <platform/PreviewSurface.h>

#include "BenchMedia.h"
#include "Jni/MorpaParser.h"
#include "VUVurevoruvo/Task.h"
#include "ZuFrameworkController.h"
#include "ZuFrameworkListener.h"
#include "editmodel/Content.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/Item.h"
#include "editmodel/KeyFrame.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Region.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace benchtimeline {

constexpr int kEditorFramework = 0, kPlayerFramework = 1;
constexpr int64_t kFadeMs = 1000;

// A listener of the controller's events alone.
class ControllerListener : public ZUFramework::ZuFrameworkListener {
public:
    void notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    void notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
    void notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>&) override {}
};

// The clips (two, or one alone), the output size, the clips' length and their speed regions (content times).
struct Timeline {
    std::vector<std::string> clips;
    int width = 0, height = 0;
    int64_t clipMs = 0;
    std::vector<ZUCore::Region> regions;
    // A clip's length on the timeline: each region takes (end - start) / speed.
    int64_t itemMs() const {
        double ms = static_cast<double>(clipMs);
        for (const ZUCore::Region& g : regions) {
            const double length = static_cast<double>(g.getEndTime() - g.getStartTime());
            ms += length / g.getSpeed() - length;
        }
        return static_cast<int64_t>(ms + 0.5);
    }
    int64_t totalMs() const { return static_cast<int64_t>(clips.size()) * itemMs(); }
};

template <typename T>
std::shared_ptr<T> element(int id, const std::string& name) {
    auto e = std::make_shared<T>();
    e->setId(id);
    e->setName(name);
    return e;
}

// Posts the element's identity, then all of it, as the bridge's create and update do.
inline void createAndUpdate(ZUFramework::ZuFrameworkController& controller,
                            const std::shared_ptr<ZUCore::Element>& identity,
                            const std::shared_ptr<ZUCore::Element>& full) {
    controller.create(identity, false);
    controller.update(full, false);
}

inline void addClip(ZUFramework::ZuFrameworkController& controller, const Timeline& t, int contentId, int itemId,
                    const std::string& path) {
    const std::string contentName = "clip" + std::to_string(contentId);
    auto video = element<ZUCore::Video>(contentId, contentName);
    video->setFilePath(path);
    video->setWidth(t.width);
    video->setHeight(t.height);
    video->setDuration(t.clipMs);
    createAndUpdate(controller, element<ZUCore::Video>(contentId, contentName), video);

    const std::string itemName = "item" + std::to_string(itemId);
    auto item = element<ZUCore::VideoItem>(itemId, itemName);
    item->setContent(contentId);
    item->setDurationMS(t.itemMs());
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(t.clipMs);
    item->setVolume(100);
    item->setWidth(static_cast<float>(t.width));
    item->setHeight(static_cast<float>(t.height));
    auto regions = std::make_shared<ZUCore::RegionList>();
    for (const ZUCore::Region& g : t.regions) regions->push_back(std::make_shared<ZUCore::Region>(g));
    item->setRegionList(regions);
    createAndUpdate(controller, element<ZUCore::VideoItem>(itemId, itemName), item);
}

// A fade of the layer's two items over their cut.
inline void addFade(ZUFramework::ZuFrameworkController& controller, const Timeline& t, int layer) {
    constexpr int kTransition = 20;
    auto fade = element<ZUCore::FadeAnimation>(kTransition, "fade");
    fade->setFirstTarget(2);
    fade->setFirstTargetType(ZUCore::ELEMENT_ITEM);
    fade->setSecondTarget(4);
    fade->setAnimationType(ZUCore::ANIMATION_TRANSITION);
    fade->setTransitionType(ZUCore::TRANSITION_FADE);
    fade->setStartTime(t.itemMs() - kFadeMs);
    fade->setDuration(kFadeMs);
    auto keyFrames = std::make_shared<ZUCore::KeyFrameList<float>>();
    for (const auto& [value, time] : {std::pair<float, int64_t>{0.0f, 0}, {1.0f, kFadeMs}}) {
        auto k = std::make_shared<ZUCore::KeyFrame<float>>();
        k->value = value;
        k->time = time;
        k->interpolationType = 1;  // linear
        keyFrames->push_back(k);
    }
    fade->setKeyFrameList(keyFrames);
    createAndUpdate(controller, element<ZUCore::FadeAnimation>(kTransition, "fade"), fade);
    controller.attachAnimation(layer, kTransition, ZUCore::ELEMENT_LAYER, false);
}

// The clips on a media layer, a fade over the cut of two, the layer group.
inline void build(ZUFramework::ZuFrameworkController& controller, const Timeline& t) {
    constexpr int kLayer = 10, kGroup = 0;
    const bool two = t.clips.size() > 1;
    addClip(controller, t, 1, 2, t.clips[0]);
    if (two) addClip(controller, t, 3, 4, t.clips[1]);

    auto layer = element<ZUCore::MediaLayer>(kLayer, "media");
    layer->setVolume(100);
    layer->setWidth(static_cast<float>(t.width));
    layer->setHeight(static_cast<float>(t.height));
    createAndUpdate(controller, element<ZUCore::MediaLayer>(kLayer, "media"), layer);
    controller.attach(ZUCore::ELEMENT_LAYER, kLayer, std::make_shared<std::vector<int>>(1, 2), -1, false);
    if (two) {
        controller.attach(ZUCore::ELEMENT_LAYER, kLayer, std::make_shared<std::vector<int>>(1, 4), -1, false);
        addFade(controller, t, kLayer);
    }

    auto group = element<ZUCore::LayerGroup>(kGroup, "");
    createAndUpdate(controller, element<ZUCore::LayerGroup>(kGroup, ""), group);
    controller.attach(ZUCore::ELEMENT_LAYERGROUP, kGroup, std::make_shared<std::vector<int>>(std::vector<int>{kLayer}),
                      -1, false);
}

// The controller with its listener, initialised on `surface` (0 for none) in the view mode and framework, with
// the export settings when given, the timeline built.
inline std::shared_ptr<ZUFramework::ZuFrameworkController> startController(
    const std::shared_ptr<ZUFramework::ZuFrameworkListener>& listener, const Timeline& t, int64_t surface,
    ZUCore::ViewMode viewMode, int framework, const std::shared_ptr<ZUCore::ExportInfo>& exportInfo = nullptr) {
    ZUFramework::ZuFrameworkController::createInstance(listener);
    auto controller = ZUFramework::ZuFrameworkController::getInstance();
    if (exportInfo) controller->updateExportInfo(exportInfo);
    controller->initialize(surface, t.width, t.height, t.width, t.height, viewMode, framework);
    build(*controller, t);
    return controller;
}

// Releases the controller as the bridge's releaseFramework does: the edit model goes after the controller thread.
inline void releaseController(std::shared_ptr<ZUFramework::ZuFrameworkController> controller) {
    ZUFramework::ZuFrameworkController::release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (controller.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (controller.use_count() > 1) return;
    controller.reset();
    std::unique_lock<std::mutex> root = ZUFramework::lockEditModelRoot();
    ZUCore::ZuCoreContext::release();
}

// One clip of a timeline, made with ffmpeg once per name: `source` (an ffmpeg test source, "testsrc2",
// "mandelbrot") at `size` ("WxH") and 30 fps with a sine tone, AAC 48 kHz stereo, `seconds` long, H.264 with
// `videoOptions` after its codec; empty when ffmpeg fails.
inline std::string clip(const std::string& name, const std::string& source, const std::string& size, int toneHz,
                        const std::string& seconds, const std::string& videoOptions) {
    return benchClip(name, ".mp4",
                     "-f lavfi -i " + source + "=size=" + size + ":rate=30 -f lavfi -i sine=frequency=" +
                         std::to_string(toneHz) + ":sample_rate=48000 -t " + seconds + " -c:v libx264 " +
                         videoOptions + " -pix_fmt yuv420p -c:a aac -ar 48000 -ac 2");
}

// The timeline in the player's (or the editor's) preview, into a preview surface of its output size; finalised and
// released with the surface when it goes.
class Preview {
public:
    Preview(const std::shared_ptr<ZUFramework::ZuFrameworkListener>& listener, const Timeline& t,
            int framework = kPlayerFramework)
        : surface(new platform::PreviewSurface(t.width, t.height)),
          controller(startController(listener, t, surface->handle(), ZUCore::VIEW_MODE_PREVIEW, framework)) {}
    ~Preview() {
        controller->finalize();
        releaseController(std::move(controller));
        surface->abandon();
    }
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    android::sp<platform::PreviewSurface> surface;
    std::shared_ptr<ZUFramework::ZuFrameworkController> controller;
};

}  // namespace benchtimeline
