// One freehand stroke from pen-down to pen-up: the pen settings and the input points. Strokes are shared by
// pointer between a doodle item, its doodle content and the tasks that carry them; changed on the controller
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

class DoodlePoint {
public:
    DoodlePoint() = default;
    // Note the order: pressure comes before the tangent.
    DoodlePoint(float x, float y, float pressure, float tanX, float tanY, int64_t timeStampUs)
        : mX(x), mY(y), mTanX(tanX), mTanY(tanY), mPressure(pressure), mTimeStampUs(timeStampUs) {}
    DoodlePoint(const DoodlePoint&) = default;
    DoodlePoint& operator=(const DoodlePoint&) = default;

    void setPoint(float x, float y) {
        mX = x;
        mY = y;
    }
    void setTangent(float tanX, float tanY) {
        mTanX = tanX;
        mTanY = tanY;
    }
    void setPressure(float pressure) { mPressure = pressure; }
    void setTimeStamp(int64_t timeStampUs) { mTimeStampUs = timeStampUs; }
    float getPointX() const { return mX; }
    float getPointY() const { return mY; }
    float getTanX() const { return mTanX; }
    float getTanY() const { return mTanY; }
    float getPressure() const { return mPressure; }
    int64_t getTimeStampUS() const { return mTimeStampUs; }

private:
    float mX = 0.0f;
    float mY = 0.0f;
    float mTanX = 0.0f;
    float mTanY = 0.0f;
    float mPressure = 0.0f;
    int64_t mTimeStampUs = 0;
};

using DoodlePointList = std::vector<std::shared_ptr<DoodlePoint>>;

class DoodleStroke {
public:
    DoodleStroke() = default;
    DoodleStroke(PenType penType, int strokeColor, int strokeSize, bool isAuto)
        : mPenType(penType), mStrokeColor(strokeColor), mStrokeSize(strokeSize), mIsAuto(isAuto) {}
    // The copy gets new point objects equal to the source's, in order.
    DoodleStroke(const DoodleStroke& other);
    DoodleStroke& operator=(const DoodleStroke&) = delete;

    const DoodlePointList& getPointList() const { return mPointList; }
    void addPoint(const std::shared_ptr<DoodlePoint>& point) { mPointList.push_back(point); }
    void clearPointList() { mPointList.clear(); }
    size_t getPointListSize() const { return mPointList.size(); }

    PenType getPenType() const { return mPenType; }
    void setPenType(PenType penType) { mPenType = penType; }
    int getStrokeColor() const { return mStrokeColor; }
    void setStrokeColor(int color) { mStrokeColor = color; }
    int getStrokeSize() const { return mStrokeSize; }
    void setStrokeSize(int size) { mStrokeSize = size; }
    const std::string& getPatternUri() const { return mPatternUri; }
    void setPatternUri(const std::string& uri) { mPatternUri = uri; }
    int getMosaicStrength() const { return mMosaicStrength; }
    void setMosaicStrength(int strength) { mMosaicStrength = strength; }
    bool getIsAuto() const { return mIsAuto; }
    void setIsAuto(bool isAuto) { mIsAuto = isAuto; }

private:
    DoodlePointList mPointList;
    PenType mPenType = static_cast<PenType>(0);
    int mStrokeColor = 0;
    int mStrokeSize = 0;
    std::string mPatternUri;
    int mMosaicStrength = 0;
    bool mIsAuto = false;
};

}  // namespace ZUCore
