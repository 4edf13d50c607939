// The content of a doodle item: its strokes in drawing order as the doodle model saved them, and the captured
// image, a raw dump of the whole finished doodle (RGBA bytes for an SDR doodle, RGBA half floats otherwise, then
// optionally one mask byte a pixel) that the model blends over the scene instead of redrawing every stroke. The
// image is read into textures when its path is set. "ZuGraphics" thread only.
#pragma once

#include "Content.h"
#include "math/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class DoodleStroke;
class Texture2D;

class Doodle : public Content {
public:
    using StrokeList = std::vector<std::shared_ptr<DoodleStroke>>;

    explicit Doodle(const std::weak_ptr<Context>& context);
    ~Doodle() override;

    // Replaces the static texture with one extracted for the HDR colour type.
    void hdrTextureExtract(DisplayColorType type) override;

    void addStroke(const std::shared_ptr<DoodleStroke>& stroke);
    void clearStrokeList() { mStrokeList.clear(); }
    StrokeList& getStrokeList() { return mStrokeList; }
    size_t getStrokeListSize() const { return mStrokeList.size(); }

    // Reads the captured image (and its mask) of the content's size; the same path again reads nothing.
    void setCapturedImagePath(const std::string& path);
    const std::string& getCapturedImagePath() const { return mCapturedImagePath; }
    void setCapturedStrokeCount(int count) { mCapturedStrokeCount = count; }
    int getCapturedStrokeCount() const { return mCapturedStrokeCount; }
    void setHasCapturedMask(bool has) { mHasCapturedMask = has; }
    bool hasCapturedMask() const { return mHasCapturedMask; }
    void setCapturedImageMatrix(const ZUMath::Matrix& matrix) { mCapturedImageMatrix = matrix; }
    const ZUMath::Matrix& getCapturedImageMatrix() const { return mCapturedImageMatrix; }
    void setStaticDoodleTexture(const std::shared_ptr<Texture2D>& texture) { mStaticDoodleTexture = texture; }
    std::shared_ptr<Texture2D> getStaticDoodleTexture() const { return mStaticDoodleTexture; }
    void setStaticDoodleMaskTexture(const std::shared_ptr<Texture2D>& texture) { mStaticDoodleMaskTexture = texture; }
    std::shared_ptr<Texture2D> getStaticDoodleMaskTexture() const { return mStaticDoodleMaskTexture; }
    float getDiagonal() const;

    // The captured file's layout: bytes of one colour pixel, and where the mask starts, in 64 bits.
    static int capturedPixelBytes(DisplayColorType contentColorType);
    static int64_t capturedMaskOffset(int width, int height, DisplayColorType contentColorType);

private:
    std::string mCapturedImagePath;
    StrokeList mStrokeList;
    int mCapturedStrokeCount = 0;
    ZUMath::Matrix mCapturedImageMatrix = ZUMath::Matrix::IDENTITY;
    std::shared_ptr<Texture2D> mStaticDoodleTexture;
    std::shared_ptr<Texture2D> mStaticDoodleMaskTexture;
    bool mHasCapturedMask = true;
};

}  // namespace ZUGraphics
