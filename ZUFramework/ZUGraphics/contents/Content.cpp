#include "Content.h"

namespace ZUGraphics {

Content::~Content() = default;

void Content::render(const std::shared_ptr<Material>&, RenderTargetPoolType, DisplayColorType) {}

void Content::update(long) {}

}  // namespace ZUGraphics
