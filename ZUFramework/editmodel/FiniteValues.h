// Whether the numbers of an element from the app are finite: the size of a panel, the look and sound levels of an
// item, a colour, the values and curves of key frames, the strengths of a filter. Values the parser reads as the
// kit's defaults when they are not numbers (opacity, panel matrices) and values the engines already take safely
// (panel perspective, position, scale and rotation, region speeds, doodle points) are not looked at.
#pragma once

#include "editmodel/Element.h"

namespace ZUCore {

// The name of the element's first value that is not a finite number; null when there is none.
const char* firstNonFiniteValue(const Element& element);

}  // namespace ZUCore
