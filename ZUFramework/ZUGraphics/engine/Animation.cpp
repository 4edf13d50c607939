#include "Animation.h"

namespace ZUGraphics {

Animation::~Animation() = default;

bool Animation::animate(long, AnimationTypeSet&) { return false; }

bool Animation::checkAnimatable(long, AnimationTypeSet&) { return false; }

}  // namespace ZUGraphics
