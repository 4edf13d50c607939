// Makes analysis solutions by analysis type. Called from any thread.
#pragma once

#include <functional>
#include <memory>

#include "editmodel/ZuCoreTypes.h"

namespace ROVivazevazo {

class IAnalyzeSolution;

class AnalyzeSolutionFactory {
public:
    using Creator = std::function<std::shared_ptr<IAnalyzeSolution>(ZUCore::AnalyzeType)>;

    // A new solution of the type; empty (with a log) for a type that has none.
    static std::shared_ptr<IAnalyzeSolution> Create(ZUCore::AnalyzeType type);
    // Replaces the built-in construction (tests); an empty creator restores it.
    static void setCreator(const Creator& creator);
};

}  // namespace ROVivazevazo
