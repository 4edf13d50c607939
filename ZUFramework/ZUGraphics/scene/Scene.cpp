/*
 * Keeps one node tree per scene and turns it into a flat list of models that the scene renderer
 * draws each frame. Updates, attachments and geometry resets go straight to the root node. Drawing
 * goes through the renderer, which calls back to have the list rebuilt before it runs its passes.
 * The scene manager stores scenes by name and hands each new one a weak reference to itself.
 */
#include "Scene.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Model.h"
#include "SceneRenderer.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"

#define LOG_TAG "Scene"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr const char* kRootNodeName = "Root Node";
constexpr const char* kVideoMaterialKey = "VideoMaterial1";
}  // namespace

// When the manager is already gone, the renderer, the list and the root node stay null. The other
// methods therefore test these members before using them.
Scene::Scene(const std::weak_ptr<SceneManager>& manager) : mSceneManager(manager) {
    std::shared_ptr<SceneManager> owner = manager.lock();
    if (!owner) {
        ZUG_LOGE("[%s] %s SceneManager is nullptr");
        return;
    }
    std::weak_ptr<Context> context = owner->getContext();
    mRenderer = std::make_shared<SceneRenderer>(context);
    mRenderModelList = std::make_shared<Node::NodeList>();
    mRootNode = Node::create(context, kRootNodeName);
    std::shared_ptr<Context> locked = context.lock();
    std::shared_ptr<MaterialManager> materials = locked ? locked->getMaterialManager() : nullptr;
    // The video material is stored in the context under a fixed key, so a later scene of the same
    // context finds it and does not attach a second one.
    if (materials && !materials->request(kVideoMaterialKey)) {
        materials->attach(kVideoMaterialKey, TextureMaterial::create(context, PRECISION_HIGH));
    }
}

Scene::~Scene() = default;

void Scene::update(long time) {
    ZUG_LOGI("[%s] %s start : updateTime : %ld", time);
    if (mRootNode) mRootNode->update(time);
}

void Scene::render() {
    ZUG_LOGI("[%s] %s start");
    if (mRenderer) mRenderer->render(this, mScreenClear);
    ZUG_LOGI("[%s] %s end");
}

std::shared_ptr<Node::NodeList> Scene::updateRenderModelList() {
    if (!mRenderModelList) return nullptr;
    // The list object is emptied and refilled, not replaced, so a holder of the shared pointer
    // sees the new frame's models.
    mRenderModelList->clear();
    if (mRootNode) mRootNode->collectRenderModels(mRenderModelList);
    ZUG_LOGI("[%s] %s : size : %lu", static_cast<unsigned long>(mRenderModelList->size()));
    return mRenderModelList;
}

void Scene::attach(const std::shared_ptr<Model>& model) {
    if (mRootNode) mRootNode->attach(model, -1);
}

void Scene::detach(const std::shared_ptr<Model>& model) {
    if (mRootNode) mRootNode->detach(model);
}

void Scene::resetGeometry() {
    if (mRootNode) mRootNode->resetGeometry();
}

// Answers for the list as last collected. Call updateRenderModelList() first, or the answer
// concerns the previous frame.
bool Scene::isRenderAvailableBy(RenderFilterType filter) {
    if (!mRenderModelList) return false;
    for (const auto& node : *mRenderModelList) {
        if (node->getRenderFilter(filter)) return true;
    }
    return false;
}

std::shared_ptr<Scene> SceneManager::create(const std::string& name) {
    // The manager must itself be owned by a shared_ptr. Otherwise the weak reference is empty and
    // the scene gets no renderer or root node.
    auto scene = std::make_shared<Scene>(weak_from_this());
    mScenes.emplace(name, scene);
    return scene;
}

// The current scene is held by its own shared pointer, so remove() on its name does not destroy
// it.
void SceneManager::setCurrentScene(const std::string& name) { mCurrentScene = mScenes.at(name); }

std::shared_ptr<Scene> SceneManager::get(const std::string& name) const {
    auto it = mScenes.find(name);
    return it == mScenes.end() ? nullptr : it->second;
}

}  // namespace ZUGraphics
