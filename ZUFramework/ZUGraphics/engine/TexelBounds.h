// Where a picture's texels can show: the rectangle of its texels that are not zero in every channel, and the part of
// the window in which a draw of a plane samples any texel of such a rectangle. Outside that part the draw samples
// only zeros. "ZuGraphics" thread only (pure arithmetic).
#pragma once

#include "EngineTypes.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace ZUGraphics {

// The smallest rectangle holding every texel of the width × height RGBA picture (4 bytes a texel, rows of
// width × 4 bytes, x and y counted from the first texel in memory) that is not zero in all four bytes; width and
// height 0 when there is none. For premultiplied colour these are the texels of alpha above zero.
RectInt nonZeroTexels(const uint8_t* rgba, int width, int height);

// The window rectangle (pixels: x, y, width, height) outside which a draw samples nothing of `texels` of its
// textureWidth × textureHeight texture, sampled nearest or linearly without mipmaps and clamped to its edges:
// `primitive` and `indices` draw triangles of `vertices` (at most a few), `mvp` (column-major) takes them to clip
// space, the sampled coordinate is `uvMatrix` × (uv, 0, 1), its v mirrored about (`uvMatrix` × (1, 1, 1, 1)).y when
// `flipY`; `viewport` is x, y, width, height. Rounded outwards and cut to the viewport; empty when nothing of
// `texels` is sampled. False when the draw is not such a draw or a part of it lies behind the eye.
bool windowOfTexels(const std::vector<ZUMath::Vector3>& vertices, const std::vector<ZUMath::Vector2>& uvs,
                    const std::vector<uint16_t>& indices, unsigned primitive, const float* mvp, const float* uvMatrix,
                    bool flipY, int textureWidth, int textureHeight, const RectInt& texels, const int* viewport,
                    RectInt* window);

// The texels of a toWidth × toHeight texture into which a draw of a width × height texture over the whole of it,
// rows kept and sampled as above, can take anything of `texels`; empty when `texels` is.
RectInt scaledTexels(const RectInt& texels, int width, int height, int toWidth, int toHeight);

}  // namespace ZUGraphics
