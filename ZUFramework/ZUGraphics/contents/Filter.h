// A colour filter of an item: a look-up table, optionally with vignette, film grain, generated ("AI") grain
// patches and noise. Holds the settings the converter sends, loads the filter's textures (the table as its
// picture and, for a 512 × 512 picture, as a 64³ volume), derives the moving grain offset from the scene time and
// takes the shared filter material of the output colour type. The grain and AI grain textures are shared through
// the texture manager under names keyed by their paths. "ZuGraphics" thread only.
#pragma once

#include "FilterOption.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "math/Vector2.h"

#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Context;
class Material;
class Texture2D;
class Texture3D;

enum FilterType : int32_t {
    FILTER_TYPE_LUT = 0,
    FILTER_TYPE_NOISE = 1,
    FILTER_TYPE_MY = 2,
    FILTER_TYPE_AI_MY = 3,
};

// Appends "LUT", "NOISE", "MY" or "AI_MY" (nothing for another type), then "FilterMaterial", then "_SDR",
// "_HDR" or "_HLG" (nothing for another colour type).
void getMaterialKey(FilterType type, DisplayColorType outputType, std::string& key);

class Filter {
public:
    static constexpr const char* kStrongGrainPatch = "grain_patch_strong.png";
    static constexpr const char* kWeakGrainPatch = "grain_patch_weak.png";
    // The platform property naming the folder of preloaded filter assets.
    static constexpr const char* kPreloadedFolderProperty = "ro.cutline.filter.preloaded_dir";

    explicit Filter(const std::weak_ptr<Context>& context);
    ~Filter();

    void setId(int id) { mId = id; }
    int getId() const { return mId; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }
    void setFilterType(FilterType type);
    FilterType getFilterType() const { return mFilterType; }
    void setPath(const std::string& path) { mPath = path; }
    const std::string& getPath() const { return mPath; }
    void setAuxPath(const std::string& path) { mAuxPath = path; }
    const std::string& getAuxPath() const { return mAuxPath; }
    void setGrainPath(const std::string& path) { mGrainPath = path; }
    const std::string& getGrainPath() const { return mGrainPath; }
    void setGrainPower(float power) { mGrainPower = power; }
    float getGrainPower() const { return mGrainPower; }
    void setGrainRadius(float radius) { mGrainRadius = radius; }
    float getGrainRadius() const { return mGrainRadius; }
    void setNoiseIntensity(float intensity) { mNoiseIntensity = intensity; }
    float getNoiseIntensity() const { return mNoiseIntensity; }
    void setNoiseType(int type) { mNoiseType = type; }
    int getNoiseType() const { return mNoiseType; }
    void setEnableVignette(bool on) { mEnableVignette = on; }
    bool isEnableVignette() const { return mEnableVignette; }
    void setEnableGrain(bool on) { mEnableGrain = on; }
    bool isEnableGrain() const { return mEnableGrain; }
    void setEnableAiGrain(bool on) { mEnableAiGrain = on; }
    bool isEnableAiGrain() const { return mEnableAiGrain; }
    void setAiGrainPower(float power) { mAiGrainPower = power; }
    float getAiGrainPower() const { return mAiGrainPower; }
    void setAiGrainRadius(float radius) { mAiGrainRadius = radius; }
    float getAiGrainRadius() const { return mAiGrainRadius; }
    void setAiGrainDefaultIntensity(float intensity) { mAiGrainDefaultIntensity = intensity; }
    float getAiGrainDefaultIntensity() const { return mAiGrainDefaultIntensity; }
    void setAiGrainTextureIndex(int index) { mAiGrainTextureIndex = index; }
    int getAiGrainTextureIndex() const { return mAiGrainTextureIndex; }
    void setAiGrainPathList(const std::shared_ptr<std::vector<std::string>>& paths) { mAiGrainPaths = paths; }
    std::shared_ptr<std::vector<std::string>> getAiGrainPathList() const { return mAiGrainPaths; }

    // Loads the table always, the grain, vignette and AI grain textures when their switches are on; a texture
    // that fails is logged and left empty (an AI grain failure keeps its slot), and the filter is loaded.
    void load();
    void unLoad();
    bool isLoaded() const { return mLoaded; }

    // Seeds the C generator with time / 100, so the offset moves once per 100 time units.
    void setGrainOffset(long time);
    ZUMath::Vector2 getGrainOffset() const { return mGrainOffset; }

    // Takes the shared material of the filter type and colour type, creating and registering it when absent.
    void setMaterial(DisplayColorType outputType);
    std::weak_ptr<Material> getMaterial() const { return mMaterial; }

    std::shared_ptr<Texture2D> getLookUpTexture() const { return mLookUpTexture; }
    // The table's volume; empty without a picture, for a picture of another size or when GL makes none.
    std::shared_ptr<Texture3D> getLookUpVolume() const { return mLookUpVolume; }
    std::shared_ptr<Texture2D> getVignetteTexture() const { return mVignetteTexture; }
    std::shared_ptr<Texture2D> getGrainTexture() const { return mGrainTexture; }
    // Empty for a negative index, one not below the list size, or an image that failed to load.
    std::shared_ptr<Texture2D> getAiGrainTexture(int index) const;

private:
    std::weak_ptr<Context> mContext;
    int mId = 0;
    std::string mName;
    std::string mPath;
    std::string mAuxPath;
    std::string mGrainPath;
    std::shared_ptr<std::vector<std::string>> mAiGrainPaths;
    FilterType mFilterType = FILTER_TYPE_LUT;
    float mGrainPower = 0.0f;
    float mGrainRadius = 0.0f;
    int mNoiseType = 0;
    float mNoiseIntensity = 0.0f;
    bool mEnableVignette = false;
    bool mEnableGrain = false;
    bool mLoaded = false;
    ZUMath::Vector2 mGrainOffset;
    int mAiGrainTextureIndex = 0;
    bool mEnableAiGrain = false;
    float mAiGrainPower = 0.0f;
    float mAiGrainRadius = 0.0f;
    float mAiGrainDefaultIntensity = 0.0f;
    std::shared_ptr<Texture2D> mLookUpTexture;
    std::shared_ptr<Texture3D> mLookUpVolume;
    std::shared_ptr<Texture2D> mVignetteTexture;
    std::shared_ptr<Texture2D> mGrainTexture;
    std::vector<std::shared_ptr<Texture2D>> mAiGrainTextures;
    std::shared_ptr<Material> mMaterial;
    static constexpr int kOtherOutputSlot = 3;
    std::string mMaterialKeys[kOtherOutputSlot + 1];
};

}  // namespace ZUGraphics
