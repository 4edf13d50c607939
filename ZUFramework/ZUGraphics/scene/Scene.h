// A scene of the graphics engine. So far it holds the render list that the passes walk (models in drawing
// order, rebuilt each frame by collecting from the root); the scene graph's root, update and the scene
// renderer come with the graphics front. "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/engine/Node.h"

#include <memory>
#include <vector>

namespace ZUGraphics {

class Scene {
public:
    explicit Scene(const std::weak_ptr<Context>& context)
        : mContext(context), mRenderModelList(std::make_shared<Node::NodeList>()) {}

    // The current render list itself, not a copy; never null.
    std::shared_ptr<Node::NodeList>& getRenderModelList() { return mRenderModelList; }

private:
    std::weak_ptr<Context> mContext;
    std::shared_ptr<Node::NodeList> mRenderModelList;
};

}  // namespace ZUGraphics
