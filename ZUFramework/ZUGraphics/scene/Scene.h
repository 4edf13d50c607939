// A scene: the root node under which the converter hangs the layer-group model, the list of models to draw in
// the current frame (rebuilt by collecting from the root), and the scene renderer that draws it. "ZuGraphics"
// thread only.
#pragma once

#include "ZUGraphics/engine/EngineTypes.h"
#include "ZUGraphics/engine/Node.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Model;
class SceneRenderer;
class SceneManager;

class Scene {
public:
    explicit Scene(const std::weak_ptr<SceneManager>& manager);
    ~Scene();

    void update(long time);
    // Rebuilds the render list and draws it through the scene renderer.
    void render();
    std::shared_ptr<Node::NodeList> updateRenderModelList();
    // The current render list itself, not a copy; empty before the first render.
    std::shared_ptr<Node::NodeList>& getRenderModelList() { return mRenderModelList; }
    void attach(const std::shared_ptr<Model>& model);
    void detach(const std::shared_ptr<Model>& model);
    void resetGeometry();
    // Whether any model of the render list carries the filter.
    bool isRenderAvailableBy(RenderFilterType filter);
    std::weak_ptr<SceneManager> getSceneManager() const { return mSceneManager; }
    void setScreenClear(bool clear) { mScreenClear = clear; }
    std::shared_ptr<Node> getRootNode() const { return mRootNode; }

private:
    std::shared_ptr<Node> mRootNode;
    std::weak_ptr<SceneManager> mSceneManager;
    bool mScreenClear = true;
    std::shared_ptr<Node::NodeList> mRenderModelList;
    std::shared_ptr<SceneRenderer> mRenderer;
};

// The scenes of a context by name, and the current one.
class SceneManager : public std::enable_shared_from_this<SceneManager> {
public:
    explicit SceneManager(const std::weak_ptr<Context>& context) : mContext(context) {}

    // A new scene; stored under the name unless the name is taken (the new scene is returned all the same).
    std::shared_ptr<Scene> create(const std::string& name);
    // The name must be stored: another one throws std::out_of_range and keeps the current scene.
    void setCurrentScene(const std::string& name);
    std::shared_ptr<Scene> getCurrentScene() const { return mCurrentScene; }
    std::shared_ptr<Scene> get(const std::string& name) const;
    void remove(const std::string& name) { mScenes.erase(name); }
    int getSceneCount() const { return static_cast<int>(mScenes.size()); }
    std::weak_ptr<Context> getContext() const { return mContext; }

private:
    std::weak_ptr<Context> mContext;
    std::map<std::string, std::shared_ptr<Scene>> mScenes;
    std::shared_ptr<Scene> mCurrentScene;
};

}  // namespace ZUGraphics
