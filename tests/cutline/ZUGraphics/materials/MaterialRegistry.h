// Every material class of the engine with each of its variants, so one test compiles and links them all with
// the mesh renderer. Each material added to the engine adds its variants here.
#pragma once

#include "ZUGraphics/materials/BlurMaterial.h"
#include "ZUGraphics/materials/ClipMaterial.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/FilterMaterial.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/materials/ToneMaterial.h"
#include "ZUGraphics/materials/TransitionMaterial.h"
#include "ZUGraphics/materials/WaveMaterial.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scenetest {

// A material to build later. The list is made when the tests are registered, before a GL context
// exists, so it holds a function that each test calls with its own context. The label ends up in
// the test name and must be unique, with letters, digits and underscores only.
struct MaterialVariant {
    std::string label;
    std::function<std::shared_ptr<ZUGraphics::Material>(const std::weak_ptr<ZUGraphics::Context>&)> make;
};

// Returns a new list of 25 variants on each call: 3 texture, 1 colour, 3 tone, 9 filter and 9
// single ones.
inline std::vector<MaterialVariant> allMaterialVariants() {
    using namespace ZUGraphics;
    std::vector<MaterialVariant> variants;
    // The lambda copies p, because it runs long after the loop variable is gone. The enumerator
    // prints as its number, so the high precision is labelled Texture2.
    for (Precision p : {PRECISION_LOW, PRECISION_MEDIUM, PRECISION_HIGH}) {
        variants.push_back({"Texture" + std::to_string(p), [p](const auto& c) { return TextureMaterial::create(c, p); }});
    }
    variants.push_back({"Color", [](const auto& c) { return ColorMaterial::create(c); }});
    for (DisplayColorType t : {DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG}) {
        variants.push_back({"Tone" + std::to_string(t), [t](const auto& c) { return ToneMaterial::create(c, t); }});
    }
    for (FilterType f : {FILTER_TYPE_LUT, FILTER_TYPE_NOISE, FILTER_TYPE_MY}) {
        // Every filter is paired with every colour type, 3 × 3 = 9 variants. The underscore keeps
        // the two numbers of the label apart.
        for (DisplayColorType t : {DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG}) {
            variants.push_back({"Filter" + std::to_string(f) + "_" + std::to_string(t),
                                [f, t](const auto& c) { return FilterMaterial::create(c, f, t); }});
        }
    }
    // These materials take no option besides the context, so one entry covers each. An entry with
    // an option needs a loop like those above, or its other shader texts go unbuilt.
    variants.push_back({"GaussianBlur", [](const auto& c) { return GaussianBlurMaterial::create(c); }});
    variants.push_back({"HorizontalBlur", [](const auto& c) { return HorizontalBlurMaterial::create(c); }});
    variants.push_back({"VerticalBlur", [](const auto& c) { return VerticalBlurMaterial::create(c); }});
    variants.push_back({"Clip", [](const auto& c) { return ClipMaterial::create(c); }});
    variants.push_back({"Wave", [](const auto& c) { return WaveMaterial::create(c); }});
    variants.push_back({"Fade", [](const auto& c) { return FadeMaterial::create(c); }});
    variants.push_back({"Dissolve", [](const auto& c) { return DissolveMaterial::create(c); }});
    variants.push_back({"Slide", [](const auto& c) { return SlideMaterial::create(c); }});
    variants.push_back({"Wipe", [](const auto& c) { return WipeMaterial::create(c); }});
    return variants;
}

}  // namespace scenetest
