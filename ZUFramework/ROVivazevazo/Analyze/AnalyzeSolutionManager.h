// The registry of analysis solutions by key. Shared by the framework context, the multimedia engine and its
// players; every operation holds the registry's mutex while it touches the map (solutions are called without it).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "editmodel/ZuCoreTypes.h"

namespace ROVivazevazo {

class IAnalyzeSolution;

class AnalyzeSolutionManager {
public:
    AnalyzeSolutionManager();
    // Finalizes every solution still registered, in key order.
    ~AnalyzeSolutionManager();

    // Empty (with a log) when the key has no solution.
    std::shared_ptr<IAnalyzeSolution> get(const std::string& key);
    // The same without the log, for a caller that looks again on every block until the solution comes.
    std::shared_ptr<IAnalyzeSolution> find(const std::string& key);
    // False (with a log) when the key is taken; the registered solution stays.
    bool add(const std::string& key, const std::shared_ptr<IAnalyzeSolution>& solution);
    // The registered solution, or a new one of the type registered under the key (empty when the type has none).
    std::shared_ptr<IAnalyzeSolution> create(const std::string& key, const ZUCore::AnalyzeType& type);
    // Drops the registration; the solution is not finalized.
    void remove(const std::string& key);

private:
    std::mutex mLock;  // guards mSolutionMap
    std::map<std::string, std::shared_ptr<IAnalyzeSolution>> mSolutionMap;

    AnalyzeSolutionManager(const AnalyzeSolutionManager&) = delete;
    AnalyzeSolutionManager& operator=(const AnalyzeSolutionManager&) = delete;
};

}  // namespace ROVivazevazo
