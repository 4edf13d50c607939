// The scene-graph model of one doodle item: a plane whose children are the item's strokes in the order they were
// added. It takes the live drawing protocol (start a stroke, add points, finish), adds and removes whole strokes
// (a removal takes the last one), saves its strokes into the item's doodle content and loads them back, and draws
// by its doodle type: live replays every stroke up to the time, static blends the captured image, edit caches the
// finished strokes in the layer's container and draws only the live stroke directly. "ZuGraphics" thread only.
#pragma once

#include "DoodlePoint.h"
#include "DoodleType.h"
#include "ZUGraphics/scene/Shape.h"

#include <memory>
#include <vector>

namespace ZUGraphics {

class DoodleLayer;
class DoodleStroke;

class DoodleModel : public Shape {
public:
    using PointBatch = std::vector<std::shared_ptr<DoodlePoint>>;

    static std::shared_ptr<DoodleModel> create(const std::weak_ptr<Context>& context, const std::string& name,
                                               float width, float height);
    DoodleModel(const std::weak_ptr<Context>& context, const std::string& name, float width, float height);
    ~DoodleModel() override;

    void update(long time) override;
    void resetGeometry() override;
    void collectRenderModels(std::shared_ptr<NodeList> list) override;
    void render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                DisplayColorType displayColorType) override;

    void addStroke(const std::shared_ptr<DoodleStroke>& stroke);
    void removeStroke();
    void clearStrokeList();
    size_t getStrokeListSize() { return getChildrenSize(); }
    void setDoodleType(DoodleType type);
    DoodleType getDoodleType() const { return mDoodleType; }
    void setCurrentStrokeIndex(int index) { mCurrentStrokeIndex = index; }
    int getCurrentStrokeIndex() const { return mCurrentStrokeIndex; }
    int getRenderedStrokeIndex() const { return mRenderedStrokeIndex; }
    bool isDrawing() const { return mDrawing; }
    void startDoodle(const std::shared_ptr<DoodleStroke>& stroke);
    void drawDoodle(const std::shared_ptr<PointBatch>& points);
    void finishDoodle();
    void resetRenderedStrokeIndex();
    // True for a static doodle or one with an eraser or mosaic stroke: the scene behind it is needed.
    bool isBackgroundUsed();
    void saveDoodle();
    void loadDoodle();

private:
    DoodleStroke* strokeAt(size_t index) const;
    void renderEdit(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                    DisplayColorType displayColorType);
    void renderStatic(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                      DisplayColorType displayColorType);
    void renderAllStrokes(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                          DisplayColorType displayColorType);
    void saveStrokeToContainer(DoodleLayer& layer, const std::shared_ptr<Material>& material, bool force,
                               ModelRenderType renderType, DisplayColorType displayColorType);
    void renderContainer(DoodleLayer& layer, DisplayColorType displayColorType);
    void activateBackgroundTexture(const std::shared_ptr<Material>& material);

    DoodleType mDoodleType = DOODLE_TYPE_EDIT;
    int mCurrentStrokeIndex = -1;
    int mRenderedStrokeIndex = -1;
    bool mDrawing = false;
    // Bumped whenever strokes are removed or replaced; the container holds strokes of mCachedGeneration.
    unsigned mStrokeGeneration = 0;
    unsigned mCachedGeneration = 0;
};

}  // namespace ZUGraphics
