// The content of an animated sticker or picture: one animated GIF, or a sequence of still images shown one after
// the other. Every frame is decoded and uploaded at load time (one texture per frame and colour type); the scene
// time only picks the frame to show. A source that cannot be loaded (a damaged file, one of another kind, more
// frames than the animation budget holds) keeps no frame and is not tried again until a new path list comes.
// "ZuGraphics" thread only.
#pragma once

#include "Content.h"

#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class AnimatedImage : public Content {
public:
    using TextureList = std::vector<std::shared_ptr<Texture2D>>;

    explicit AnimatedImage(const std::weak_ptr<Context>& context);
    ~AnimatedImage() override;

    void load(DisplayColorType type) override;
    void unload(DisplayColorType type) override;
    void render(const std::shared_ptr<Material>& material, RenderTargetPoolType pool, DisplayColorType type) override;
    // Time in scene milliseconds; a negative time keeps the current frame.
    void update(long time) override;
    void hdrTextureExtract(DisplayColorType type) override;
    bool hasFailedToLoad() const override { return mLoadFailed; }

    virtual void addTexture(const std::shared_ptr<Texture2D>& texture, DisplayColorType type);
    // The current frame's texture of the type; empty (with the log) when there is none.
    virtual std::shared_ptr<Texture2D> getTexture(DisplayColorType type);
    virtual const TextureList& getTextureList(DisplayColorType type) const;
    // Clears everything, then takes the paths; exactly one path marks the content as a candidate GIF for good.
    virtual void setFilePathList(const std::vector<std::string>& paths);
    virtual const std::vector<std::string>& getFilePathList() const { return mFilePathList; }
    virtual void clear();
    virtual int getFrameNumber() const { return mFrameNumber; }

    bool loadGIF(const std::string& path, int width, int height);
    bool loadPNG();
    // Rounds the interval to a whole number (at least one) of 30 fps frames.
    static void adjustInterval(double& interval);
    int getCurrentTargetIndex() const { return mCurrentTargetIndex; }
    double getInterval() const { return mInterval; }

private:
    // The SDR loaded and reload flags after a load, and the HDR list of the type when it succeeded; a failed load
    // drops the frames read so far and marks the source as failed.
    void finishLoad(bool loaded, DisplayColorType type);

    std::vector<std::string> mFilePathList;
    TextureList mTextureLists[kDisplayColorTypeCount];
    bool mNeedReload[kDisplayColorTypeCount] = {false, false, false};
    int mCurrentTargetIndex = 0;
    int mIsGIF = 0;
    int mFrameNumber = 0;
    bool mLoadFailed = false;  // the current path list could not be loaded
    double mInterval;
};

}  // namespace ZUGraphics
