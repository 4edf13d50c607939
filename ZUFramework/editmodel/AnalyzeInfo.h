// An analysis request: the target element, the kind of analysis, where the result goes and an extension text.
// Parsed by the Java bridge, copied into the context's record by the controller.
#pragma once

#include <memory>
#include <string>

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

class Element;

class AnalyzeInfo {
public:
    void setElement(const std::shared_ptr<Element>& element) { mElement = element; }
    const std::shared_ptr<Element>& getElement() const { return mElement; }
    void setType(AnalyzeType type) { mType = type; }
    AnalyzeType getType() const { return mType; }
    void setAnalyzedDataPath(const std::string& path) { mAnalyzedDataPath = path; }
    const std::string& getAnalyzedDataPath() const { return mAnalyzedDataPath; }
    void setExtension(const std::string& extension) { mExtension = extension; }
    const std::string& getExtension() const { return mExtension; }

    // Copies path, type, element (shared) and extension of other; an empty other changes nothing.
    void update(const std::shared_ptr<AnalyzeInfo>& other) {
        if (!other || other.get() == this) {
            return;
        }
        mAnalyzedDataPath = other->mAnalyzedDataPath;
        mType = other->mType;
        mElement = other->mElement;
        mExtension = other->mExtension;
    }

private:
    std::shared_ptr<Element> mElement;
    AnalyzeType mType = ANALYZE_AUDIO_SCANNER;
    std::string mAnalyzedDataPath;
    std::string mExtension;
};

}  // namespace ZUCore
