#include "Content.h"

namespace ZUGraphics {

Content::~Content() = default;

bool Content::isLoaded(DisplayColorType type) const { return validType(type) && mLoaded[type]; }

void Content::render(const std::shared_ptr<Material>&, RenderTargetPoolType, DisplayColorType) {}

void Content::update(long) {}

}  // namespace ZUGraphics
