// Shared by the native entry sources: the singleton look-ups and the common start of a native.
#pragma once

#include <functional>
#include <memory>

namespace ZUFramework {

class MorpaParser;
class ZuFrameworkController;

// The controller, or empty after the error log "[ZU Framework] <function> FrameworkController is null".
std::shared_ptr<ZuFrameworkController> controllerFor(const char* function);
// The parser, or empty after the error log "[ZU Framework] <function> parser is null".
std::shared_ptr<MorpaParser> parserFor(const char* function);

// The natives that only pass the call on: the controller's operation, when there is a controller.
void callController(const char* function, void (ZuFrameworkController::*operation)());

// What most natives hold for their whole duration: the controller and the parser.
struct NativeCall {
    std::shared_ptr<ZuFrameworkController> controller;
    std::shared_ptr<MorpaParser> parser;

    // Looks up the controller, then the parser; false when one is missing (logged as above).
    bool acquire(const char* function);
    // Runs reader(parser) inside a JavaReadScope; false when the read was refused (logged under kTagJni).
    bool read(const char* function, const std::function<void(MorpaParser&)>& reader) const;
    // acquire, then read.
    bool prepare(const char* function, const std::function<void(MorpaParser&)>& reader) {
        return acquire(function) && read(function, reader);
    }
};

}  // namespace ZUFramework
