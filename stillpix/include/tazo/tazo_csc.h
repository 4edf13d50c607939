// Colour conversion and resizing of the codec kit over PLOV_IMGB records (backed by libyuv).
// Every call returns 0 on success; a non-zero result leaves the destination undefined.
#pragma once

#include "TolvaImgb.h"

// Whole picture: the source's planes into the destination's planes in the destination's code, at the
// same width and height. The range and matrix code of the YUV side selects matrix and range.
int tazo_csc(const android::PLOV_IMGB* src, android::PLOV_IMGB* dst);
// A tile: as tazo_csc, but the destination planes point at the tile's place in a larger picture and
// only the part of the tile that fits the destination's width and height is written.
int tazo_csc_v2(const android::PLOV_IMGB* src, android::PLOV_IMGB* dst);

enum : int { TAZO_RSZ_BILINEAR = 0, TAZO_RSZ_BOX = 1 };
// Scales the source to the destination's width and height in the same colour-space code.
int tazo_rsz(const android::PLOV_IMGB* src, android::PLOV_IMGB* dst, int filter = TAZO_RSZ_BILINEAR);
