// Colour conversion, resizing and rotation of the media common library over PLOV_IMGB records.
// Every call returns 0 on success; a non-zero result leaves the destination undefined.
#pragma once

#include <tazo/tazo_imgb.h>

// Whole picture: the source's planes into the destination's planes in the destination's code, at the
// same width and height. The range and matrix code of the YUV side selects matrix and range.
int tazo_csc(const android::PLOV_IMGB* src, android::PLOV_IMGB* dst);
// A tile: as tazo_csc, but the destination planes point at the tile's place in a larger picture and
// only the part of the tile that fits the destination's width and height is written.
int tazo_csc_v2(const android::PLOV_IMGB* src, android::PLOV_IMGB* dst);

enum : int { TAZO_RSZ_BILINEAR = 0, TAZO_RSZ_BOX = 1 };
// Scales the source to the destination's width and height in the same colour-space code.
int tazo_rsz(const android::PLOV_IMGB* src, android::PLOV_IMGB* dst, int filter = TAZO_RSZ_BILINEAR);

// Rotation codes of tazo_rsz_rot: the turn applied to the source, clockwise.
enum : int { TAZO_ROT_NONE = 0, TAZO_ROT_270 = 1, TAZO_ROT_90 = 2, TAZO_ROT_180 = 3 };
// Turns a YUV 4:2:0 source (planar or semi-planar) by the rotation code and scales the turned picture to
// the destination's width and height, in the same colour-space code.
int tazo_rsz_rot(const android::PLOV_IMGB* src, int rotation, android::PLOV_IMGB* dst);
