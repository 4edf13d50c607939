// The filters of a graphics context by id. "ZuGraphics" thread only.
#pragma once

#include <map>
#include <memory>

namespace ZUGraphics {

class Context;
class Filter;

class FilterManager {
public:
    explicit FilterManager(const std::weak_ptr<Context>& context) : mContext(context) {}
    // Registers under the filter's id; an earlier filter of that id is kept.
    void add(const std::shared_ptr<Filter>& filter);
    // Whether one was erased.
    bool remove(int id);
    std::shared_ptr<Filter> get(int id) const;

private:
    std::weak_ptr<Context> mContext;
    std::map<int, std::shared_ptr<Filter>> mFilters;
};

}  // namespace ZUGraphics
