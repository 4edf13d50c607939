/*
 * Stores the matrices as handed over and logs each one; neither is rebuilt from position, scale or
 * rotation, so a caller changing a part must set the matrix too.
 */
#include "editmodel/Panel.h"

#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

namespace {
// Prints the sixteen values in storage order, four to a group.
void logMatrix(const char* function, const ZUMath::Matrix& matrix) {
    const float* m = matrix.m;
    ZUCORE_LOGD(kTagCore, "[%s] %s : data : %f %f %f %f, %f %f %f %f, %f %f %f %f, %f %f %f %f", function, m[0],
                m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
}
}  // namespace

Panel::Panel() : mScale(1.0f, 1.0f, 1.0f) {}

void Panel::setMatrix(const ZUMath::Matrix& matrix) {
    mMatrix = matrix;
    logMatrix("setMatrix", mMatrix);
}

void Panel::setPerspectiveMatrix(const ZUMath::Matrix& matrix) {
    mPerspectiveMatrix = matrix;
    logMatrix("setPerspectiveMatrix", mPerspectiveMatrix);
}

}  // namespace ZUCore
