// Where a plane's draw puts the texels of the texture it samples. When every pixel the draw covers takes one
// texel's centre (no scaling; each window axis along one texture axis, either way round) the draw needs no
// filtering, and when the texels also keep their orientation the draw is a copy of a texel rectangle. Also
// whether a plane's draw covers every pixel of the viewport. "ZuGraphics" thread only (pure arithmetic).
#pragma once

#include "math/Vector2.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace ZUGraphics {

struct TexelMapping {
    bool exact = false;    // pixel centres land on texel centres
    bool upright = false;  // and the map is a translation: the draw copies texels [srcX, srcX + width) ...
    int srcX = 0, srcY = 0;
    int dstX = 0, dstY = 0;  // ... onto window pixels [dstX, dstX + width) × [dstY, dstY + height)
    int width = 0, height = 0;
};

// The geometry of a plane draw and how its material samples: `primitive` and `indices` must draw the four
// `vertices` as one triangle strip covering their rectangle; `mvp` (column-major) takes them to clip space; the
// sampled coordinate is `uvMatrix` × (uv, 0, 1), its v mirrored about (`uvMatrix` × (1, 1, 1, 1)).y when `flipY`,
// scaled by the texture's size; `viewport` is x, y, width, height. Anything else, or a draw the view volume
// clips, maps nothing exactly.
TexelMapping mapTexels(const std::vector<ZUMath::Vector3>& vertices, const std::vector<ZUMath::Vector2>& uvs,
                       const std::vector<uint16_t>& indices, unsigned primitive, const float* mvp,
                       const float* uvMatrix, bool flipY, int textureWidth, int textureHeight, const int* viewport);

// Whether the draw of a plane (geometry and `mvp` as above) covers every pixel of `viewport`: its corners lie in
// front of the camera inside the depth range, on the four corners of an axis-aligned window rectangle that holds
// the viewport. What lies outside the viewport does not matter.
bool coversViewport(const std::vector<ZUMath::Vector3>& vertices, const std::vector<uint16_t>& indices,
                    unsigned primitive, const float* mvp, const int* viewport);

}  // namespace ZUGraphics
