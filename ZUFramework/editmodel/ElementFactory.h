// Construction of edit-model objects by kind, and copies of stored elements for handing to the engines.
#pragma once

#include <memory>

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

class Element;

// New default objects (id 0, empty name) of the kind a value names; null for a value outside the kind's table.
std::shared_ptr<Element> createContent(ContentType type);
std::shared_ptr<Element> createItem(ItemType type);
// Layers are made as shared objects that can hand out shared pointers to themselves.
std::shared_ptr<Element> createLayer(LayerType type);
// 4 gives a plain TransitionAnimation; use createTransition for the transition kinds.
std::shared_ptr<Element> createAnimation(AnimationType type);
std::shared_ptr<Element> createTransition(TransitionType type);

// A new object of the same class as source, equal to it: a fresh object updated from source (records that
// update shares stay shared), plus what update never copies: the child, animation and transition id lists of
// items, layers and the layer group and a doodle item's stroke list (same stroke objects) and index. Later
// changes to source (in-place updates, refilled lists) do not reach the copy, so the copy can be handed to an
// engine thread. Null for a null source or a manager or context.
std::shared_ptr<Element> copyElement(const std::shared_ptr<Element>& source);

}  // namespace ZUCore
