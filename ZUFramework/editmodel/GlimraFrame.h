// Result records of the HDR still capture: the SDR main picture and its gain map with the gain-map
// parameters. Created by the controller, filled by ZUUtils::FrameCaptureUtil::processGlimra, read by
// the Java bridge; each record owns its pixel arrays.
#pragma once

#include <cstdint>

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

// Colour formats of a captured HDR buffer (the enum is the edit model's), numbered as the still-image
// library's frame formats.
constexpr GlimraColorFormat GLIMRA_COLOR_FORMAT_NONE = static_cast<GlimraColorFormat>(0);
constexpr GlimraColorFormat GLIMRA_COLOR_FORMAT_NO_BUFFER = static_cast<GlimraColorFormat>(5);  // no buffer made
constexpr GlimraColorFormat GLIMRA_COLOR_FORMAT_P010 = static_cast<GlimraColorFormat>(6);
constexpr GlimraColorFormat GLIMRA_COLOR_FORMAT_RGBA1010102 = static_cast<GlimraColorFormat>(7);  // full screen

constexpr int kGainmapChannelCount = 3;

struct Gainmap {
    Gainmap() = default;
    ~Gainmap() { delete[] pixels; }
    Gainmap(const Gainmap&) = delete;
    Gainmap& operator=(const Gainmap&) = delete;

    uint8_t* pixels = nullptr;  // the gain-map picture (RGBA8888), owned
    int32_t size = 0;           // bytes
    int32_t width = 0;
    int32_t height = 0;
    float ratioMax[kGainmapChannelCount] = {1.0f, 1.0f, 1.0f};
    float ratioMin[kGainmapChannelCount] = {2.0f, 2.0f, 2.0f};
    float gamma[kGainmapChannelCount] = {1.0f, 1.0f, 1.0f};
    float epsilonHdr[kGainmapChannelCount] = {0.0f, 0.0f, 0.0f};
    float epsilonSdr[kGainmapChannelCount] = {0.0f, 0.0f, 0.0f};
    float displayRatioForFullHdr = 1.0f;
    float minDisplayRatioForHdrTransition = 2.0f;
};

struct MainFrame {
    MainFrame() = default;
    ~MainFrame() { delete[] pixels; }
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    uint8_t* pixels = nullptr;  // the SDR picture (RGBA8888), owned
    int32_t size = 0;           // bytes
};

struct GlimraFrame {
    Gainmap gainmap;
    MainFrame mainFrame;
};

}  // namespace ZUCore
