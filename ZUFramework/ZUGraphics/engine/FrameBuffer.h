// GL frame-buffer objects of the off-screen passes (and the window as the screen frame buffer, GL name 0), and
// the per-context registry of named frame buffers. Graphics thread only, EGL context current.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Context;
class Texture;

class FrameBuffer : public std::enable_shared_from_this<FrameBuffer> {
public:
    explicit FrameBuffer(const std::weak_ptr<Context>& context);
    ~FrameBuffer();

    // True when the frame buffer is complete (one without attachments is checked when they come).
    bool create(int width, int height, bool withTexture);
    bool load(bool withTexture) { return create(mWidth, mHeight, withTexture); }
    bool release();
    bool unload() { return release(); }

    void bind(const std::shared_ptr<FrameBuffer>& previous);
    void unbind();
    void clear(float r, float g, float b, float a);

    void setFrameBufferTexture(const std::shared_ptr<Texture>& texture);
    void setFrameBufferTextures(const std::vector<std::shared_ptr<Texture>>& textures);
    std::shared_ptr<Texture> getFrameBufferTexture() const { return mTexture; }
    // Empty for an index outside the attachment list.
    std::shared_ptr<Texture> getFrameBufferTexture(int index) const;

    // mWidth × mHeight × 4 bytes the caller frees as an array: RGBA bytes, or RGBA 10-10-10-2 words.
    void capture(unsigned char*& pixels) const;
    void captureHDR(unsigned char*& pixels) const;

    void setPrevFrameBuffer(const std::shared_ptr<FrameBuffer>& previous) { mPrevious = previous; }
    std::shared_ptr<FrameBuffer> getPrevFrameBuffer() const { return mPrevious; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    void setWidth(int width) { mWidth = width; }
    void setHeight(int height) { mHeight = height; }
    uint32_t getId() const { return mId; }

private:
    // Logs an incomplete frame buffer after an attachment; true when complete.
    bool checkComplete() const;

    uint32_t mId = 0;
    std::shared_ptr<FrameBuffer> mPrevious;
    int mWidth = 0;
    int mHeight = 0;
    std::weak_ptr<Context> mContext;
    std::shared_ptr<Texture> mTexture;
    std::shared_ptr<std::vector<std::shared_ptr<Texture>>> mTextures;
};

class FrameBufferManager {
public:
    explicit FrameBufferManager(const std::weak_ptr<Context>& context) : mContext(context) {}
    virtual ~FrameBufferManager();
    virtual std::shared_ptr<FrameBuffer> request(const std::string& name);
    // The stored frame buffer when its size matches, else a new one of that size (empty when creation fails).
    virtual std::shared_ptr<FrameBuffer> request(const std::string& name, int width, int height, bool withTexture);
    virtual bool release(const std::string& name);

private:
    std::weak_ptr<Context> mContext;
    std::map<std::string, std::shared_ptr<FrameBuffer>> mFrameBuffers;
};

}  // namespace ZUGraphics
