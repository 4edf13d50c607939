// A pen turns the input points of one doodle stroke, one at a time, into outline geometry in surface pixels and
// keeps all of it: the body points (x, y, z triples) and, for the round pens, the joint points. After each point
// it hands all of it back as copies: one list (the body) or two (body and joints). "ZuGraphics" thread only.
#pragma once

#include "Utils.h"

#include <vector>

namespace ZUGraphics {

class Pen {
public:
    virtual ~Pen();
    // The generated geometry after this point; a is read by no pen.
    virtual std::vector<std::vector<float>> addPoint(float x, float y, float a, float tanX, float tanY, int size,
                                                     float pressure, long timeStampUS) = 0;
    virtual std::vector<float> getCirclePoints(float x, float y, int size, float pressure, long timeStampUS) = 0;
    virtual int getPenType() const { return mPenKind; }
    // Starts the motion state at the stroke's first point.
    virtual void setPrev(float x, float y, long timeStampUS) { mUtils.initializePrev(x, y, timeStampUS); }
    virtual void clearPoints() { mBodyPoints.clear(); }

    bool isStylus() const { return mStylus; }
    bool isAuto() const { return mAuto; }
    float getDiagonal() const { return mDiagonal; }
    Utils& getUtils() { return mUtils; }

protected:
    Pen(int penKind, bool stylus, bool isAuto, float diagonal);

    int mPenKind;
    bool mStylus;
    bool mAuto;
    float mDiagonal;
    std::vector<float> mBodyPoints;
    std::vector<float> mJointPoints;
    Utils mUtils;
};

// The thick line of the normal, automatic, eraser, pattern and mosaic pens: a start cap, a strip of point pairs
// across the drawing direction, an end cap, and a joint fan wherever the line turns by more than 45°.
class RoundPen : public Pen {
public:
    std::vector<std::vector<float>> addPoint(float x, float y, float a, float tanX, float tanY, int size,
                                             float pressure, long timeStampUS) override;
    // Appends a fan to the body (and to the joints after a sharp turn); a copy of the body.
    std::vector<float> getCirclePoints(float x, float y, int size, float pressure, long timeStampUS) override;
    void clearPoints() override;
    double getTurnAngle() const { return mTurnAngle; }

protected:
    RoundPen(int penKind, bool stylus, bool isAuto, float diagonal) : Pen(penKind, stylus, isAuto, diagonal) {}
    // What getCirclePoints appends, without the copy.
    void appendCircle(float x, float y, int size, float pressure, long timeStampUS);

    bool mFirstPoint = false;
    double mPrevTipAngle = -1.0;
    double mTurnAngle = 0.0;
};

}  // namespace ZUGraphics
