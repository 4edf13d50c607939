// Shared by the native entry sources: the singleton look-ups of the natives' common pattern.
#pragma once

#include <memory>

namespace ZUFramework {

class MorpaParser;
class ZuFrameworkController;

// The controller, or empty after the error log "[ZU Framework] <function> FrameworkController is null".
std::shared_ptr<ZuFrameworkController> controllerFor(const char* function);
// The parser, or empty after the error log "[ZU Framework] <function> parser is null".
std::shared_ptr<MorpaParser> parserFor(const char* function);

}  // namespace ZUFramework
