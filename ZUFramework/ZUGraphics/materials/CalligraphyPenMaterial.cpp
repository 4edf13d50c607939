/*
 * Draws a pen stroke in one flat colour, with an alpha that comes from the edge fade alone.
 */
#include "CalligraphyPenMaterial.h"

#include "ZUGraphics/engine/Model.h"

#define LOG_TAG "CalligraphyPenMaterial"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

std::shared_ptr<CalligraphyPenMaterial> CalligraphyPenMaterial::create(const std::weak_ptr<Context>& context) {
    auto material = std::make_shared<CalligraphyPenMaterial>(context);
    material->init();
    return material;
}

CalligraphyPenMaterial::CalligraphyPenMaterial(const std::weak_ptr<Context>& context) : PenMaterial(context, PEN_MATERIAL_CALLIGRAPHY) {
    mColor.setValue(ZUMath::Color4::WHITE);
}

void CalligraphyPenMaterial::init() {
    PenMaterial::init();
    mName += "CalligraphyPenMaterial";
    mColor.setName("uStrokeColor");
    // Only the rgb of the colour uniform is read, so a translucent model colour does not thin the
    // stroke. The HDR tail comes last because outColor must be assigned before it.
    build(std::string("uniform vec4 uStrokeColor; in float vEdge;") + edgeAlphaFunction() + mHdrDeclarations,
          "outColor = vec4(uStrokeColor.rgb, edgeAlpha(vEdge) * 1.0);" + mHdrTail);
}

void CalligraphyPenMaterial::render(Model* model, const std::shared_ptr<ShaderProgram>& program) {
    ZUG_LOGD("[%s] %s");
    PenMaterial::render(model, program);
    // Replaces whatever `setStrokeColor` stored, so that value does not outlast a draw.
    mColor.setValue(model->getColor());
    mColor.render(program);
}

}  // namespace ZUGraphics
