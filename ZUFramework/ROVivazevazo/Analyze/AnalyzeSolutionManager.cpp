// Keeps solutions in a map from string key to shared pointer, so that users of the same key share
// one solution. create looks the key up first and, on a miss, has the factory build a solution and
// registers it. The mutex covers single map operations, not the whole sequence inside create.
#define LOG_TAG "AnalyzeSolutionManager"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"

#include <log/log.h>

#include <vector>

#include "ROVivazevazo/Analyze/AnalyzeSolutionFactory.h"
#include "ROVivazevazo/Analyze/Module/IAnalyzeSolution.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU Analyzer";
}

AnalyzeSolutionManager::AnalyzeSolutionManager() { ALOGI("[%s] %s created", kModule, "AnalyzeSolutionManager"); }

AnalyzeSolutionManager::~AnalyzeSolutionManager() {
    ALOGI("[%s] %s destroy", kModule, "~AnalyzeSolutionManager");
    // The entries move to a local map because finalize may take long or call back into the
    // registry, and mLock is not recursive.
    std::map<std::string, std::shared_ptr<IAnalyzeSolution>> solutions;
    {
        std::lock_guard<std::mutex> l(mLock);
        solutions.swap(mSolutionMap);
    }
    for (auto& entry : solutions) {
        // An entry can be null: create registers whatever the factory returned, including an empty
        // pointer.
        if (entry.second) entry.second->finalize();
    }
}

std::shared_ptr<IAnalyzeSolution> AnalyzeSolutionManager::get(const std::string& key) {
    std::shared_ptr<IAnalyzeSolution> solution = find(key);
    if (!solution)
        ALOGE("[%s] %s key with %s doesn't exists. Fail to get a solution.", kModule, __func__, key.c_str());
    return solution;
}

std::shared_ptr<IAnalyzeSolution> AnalyzeSolutionManager::find(const std::string& key) {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mSolutionMap.find(key);
    // A key registered with an empty pointer looks the same to the caller as an absent key.
    return it == mSolutionMap.end() ? nullptr : it->second;
}

bool AnalyzeSolutionManager::add(const std::string& key, const std::shared_ptr<IAnalyzeSolution>& solution) {
    std::lock_guard<std::mutex> l(mLock);
    if (mSolutionMap.count(key) != 0) {
        ALOGE("[%s] %s key with %s already exists. The solution will not be registered into the solutionMap",
              kModule, __func__, key.c_str());
        return false;
    }
    mSolutionMap.emplace(key, solution);
    return true;
}

std::shared_ptr<IAnalyzeSolution> AnalyzeSolutionManager::create(const std::string& key,
                                                                 const ZUCore::AnalyzeType& type) {
    ALOGD("[%s] %s enter", kModule, __func__);
    std::shared_ptr<IAnalyzeSolution> solution = get(key);
    if (solution) {
        ALOGE("[%s] %s solution[%d] exists with key %s", kModule, __func__, static_cast<int>(type), key.c_str());
        // The requested type is not compared with the registered solution: asking for another type
        // under a taken key still returns the first one.
        return solution;
    }
    solution = AnalyzeSolutionFactory::Create(type);
    add(key, solution);
    ALOGI("[%s] %s solution is created? %d type %d", kModule, __func__, solution ? 1 : 0, static_cast<int>(type));
    return solution;
}

void AnalyzeSolutionManager::remove(const std::string& key) {
    std::lock_guard<std::mutex> l(mLock);
    if (mSolutionMap.erase(key) == 0) {
        ALOGE("[%s] %s key with %s doesn't exists. unregistered solution is failed", kModule, __func__, key.c_str());
    }
}

}  // namespace ROVivazevazo
