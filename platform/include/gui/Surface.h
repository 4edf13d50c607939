// The platform graphics framework's producer-side window. Only the type exists on this platform layer so
// far: codecs accept a null surface (output to buffers); graphic buffers and queues come with the graphics
// part of the layer.
#pragma once

#include <utils/RefBase.h>

namespace android {

class IGraphicBufferProducer : public virtual RefBase {
protected:
    ~IGraphicBufferProducer() override = default;
};

class Surface : public virtual RefBase {
protected:
    ~Surface() override = default;
};

}  // namespace android
