// The scene-graph model of one pen stroke of a doodle: its input points, its look (pen type, colour, size,
// pattern image, mosaic strength), the pen that turns points into outline geometry, and the vertex list built from
// that geometry in world units (body first, then dots). The doodle model feeds it points, replays it up to the
// current time each frame and draws it on screen or, between bind(true) and unbind(), into its layer's container.
// "ZuGraphics" thread only.
#pragma once

#include "DoodlePoint.h"
#include "DoodleType.h"
#include "PenType.h"
#include "ZUGraphics/engine/Model.h"

#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Pen;
class Texture2D;

class DoodleStroke : public Model {
public:
    using PointList = std::vector<std::shared_ptr<DoodlePoint>>;

    static std::shared_ptr<DoodleStroke> create(const std::weak_ptr<Context>& context, const std::string& name,
                                                PenType penType, const ZUMath::Color4& color, int size,
                                                float diagonal, bool isAuto);
    DoodleStroke(const std::weak_ptr<Context>& context, const std::string& name, PenType penType,
                 const ZUMath::Color4& color, int size, float diagonal, bool isAuto);
    ~DoodleStroke() override;

    void buildGeometry() override;
    float getDiagonal() const override { return mDiagonal; }
    void render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                DisplayColorType displayColorType) override;
    // Active at every time.
    bool checkActive(long time) override;
    void createRenderer() override;
    using Model::update;
    // Replays the points due at the time; true when every point is drawn.
    virtual bool update(long time, DoodleType type);

    // Chooses the pen and the shared material of the type; a fresh pen each call.
    void setPenType(PenType type);
    // Feed one point to the pen, storing it first when asked; a point with a non-finite value is skipped.
    void addFirstPoint(const std::shared_ptr<DoodlePoint>& point, bool store);
    void addPoint(const std::shared_ptr<DoodlePoint>& point, bool store);
    void calculateGeneratedPointList();
    void updatePoints(int targetIndex);
    int checkActivePointer(long time, DoodleType type) const;
    void clearPointList();

    void bind(bool offscreen);
    void unbind();
    void setInitialBlend();
    void activateBackgroundTexture(const std::shared_ptr<Material>& material);
    void activateTransParentTexture(const std::shared_ptr<Material>& material);

    void setStrokeColor(const ZUMath::Color4& color) { setColor(color); }
    const ZUMath::Color4& getStrokeColor() { return getColor(); }
    void setStrokeSize(int size) { mStrokeSize = size; }
    int getStrokeSize() const { return mStrokeSize; }
    void setPatternUri(std::string& uri);
    const std::string& getPatternUri() const { return mPatternUri; }
    void setMosaicStrength(int strength) { mMosaicStrength = strength; }
    int getMosaicStrength() const { return mMosaicStrength; }
    PenType getPenType() const { return mPenType; }
    PointList& getPointList() { return mPointList; }
    size_t getPointListSize() const { return mPointList.size(); }
    void setIsNibo(bool stylus) { mStylus = stylus; }
    bool isNibo() const { return mStylus; }
    bool isAuto() const { return mAuto; }
    void setDiagonal(float diagonal) { mDiagonal = diagonal; }
    int getNormalVerticesCount() const { return mNormalVerticesCount; }
    int getCircleVerticesCount() const { return mCircleVerticesCount; }
    int getLastFedPointIndex() const { return mLastFedPointIndex; }
    std::shared_ptr<Pen> getPen() const { return mPen; }
    bool isOffscreen() const { return mOffscreen; }
    // The pen's last output: 0, 1 (body) or 2 (body and joints) lists.
    int getGeneratedListCount() const { return static_cast<int>(mGeneratedPointLists.size()); }
    const std::vector<float>& getGeneratedList(int index) const {
        return mGeneratedPointLists[static_cast<size_t>(index)];
    }

protected:
    int mNormalVerticesCount = 0;
    int mCircleVerticesCount = 0;

private:
    // addFirstPoint and addPoint; `caller` names the operation in the log.
    void take(const std::shared_ptr<DoodlePoint>& point, bool store, bool first, const char* caller);
    void feed(const DoodlePoint& point, bool first);
    void dropGeneratedLists();
    void buildStroke();
    std::shared_ptr<Material> requestMaterial(const std::string& key);

    PointList mPointList;
    std::vector<std::vector<float>> mGeneratedPointLists;
    PenType mPenType;
    int mStrokeSize;
    std::string mPatternUri;
    int mMosaicStrength = 0;
    std::shared_ptr<Pen> mPen;
    bool mAuto;
    bool mStylus = false;
    float mDiagonal;
    int mLastFedPointIndex = -1;
    std::shared_ptr<Texture2D> mPatternTexture;
    bool mOffscreen = false;
};

}  // namespace ZUGraphics
