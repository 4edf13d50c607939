// The key-frame value of a filter animation: an intensity with the filter and options it applies to, held by
// shared pointer (not copied).
#pragma once

#include <memory>

namespace ZUGraphics {

class Filter;
class FilterOption;

class FilterInfo {
public:
    FilterInfo() = default;
    FilterInfo(const std::shared_ptr<Filter>& filter, float intensity, const std::shared_ptr<FilterOption>& option)
        : mIntensity(intensity), mFilter(filter), mFilterOption(option) {}

    std::shared_ptr<Filter> getFilter() const { return mFilter; }
    void setFilter(const std::shared_ptr<Filter>& filter) { mFilter = filter; }
    float getIntensity() const { return mIntensity; }
    void setIntensity(float intensity) { mIntensity = intensity; }
    std::shared_ptr<FilterOption> getFilterOption() const { return mFilterOption; }
    void setFilterOption(const std::shared_ptr<FilterOption>& option) { mFilterOption = option; }

private:
    float mIntensity = 0.0f;
    std::shared_ptr<Filter> mFilter;
    std::shared_ptr<FilterOption> mFilterOption;
};

}  // namespace ZUGraphics
