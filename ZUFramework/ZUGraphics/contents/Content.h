// The image, video, animated image or doodle that a model shows. Only what models rely on is here so far: the
// kind, the vertical-flip flag, the colour type, and the two per-frame hooks the kinds override (render hands
// the current texture to a material; update advances time-dependent content). "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "ZUGraphics/engine/EngineTypes.h"

#include <memory>
#include <string>

namespace ZUGraphics {

class Context;
class Material;

enum ContentKind : int32_t {
    CONTENT_KIND_VIDEO = 1,
    CONTENT_KIND_IMAGE = 2,
    CONTENT_KIND_ANIMATED_IMAGE = 3,
    CONTENT_KIND_DOODLE = 4,
};

class Content {
public:
    Content(const std::weak_ptr<Context>& context, int contentType) : mContext(context), mContentType(contentType) {}
    virtual ~Content();
    virtual void render(const std::shared_ptr<Material>& material, RenderTargetPoolType pool, DisplayColorType type);
    virtual void update(long time);

    int getContentType() const { return mContentType; }
    void setFlipY(bool flip) { mFlipY = flip; }
    bool isFlipY() const { return mFlipY; }
    void setContentColorType(DisplayColorType type) { mContentColorType = type; }
    DisplayColorType getContentColorType() const { return mContentColorType; }
    void setId(int id) { mId = id; }
    int getId() const { return mId; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }

protected:
    std::weak_ptr<Context> mContext;
    int mId = -1;
    std::string mName;
    int mContentType;
    bool mFlipY = false;
    DisplayColorType mContentColorType = DISPLAY_COLOR_SDR;
};

}  // namespace ZUGraphics
