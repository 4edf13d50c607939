// The container interface of layers (children are items) and of the layer group (children are layers);
// children are held as a list of ids.
#pragma once

#include <memory>
#include <vector>

namespace ZUCore {

template <typename T>
class IContainer {
public:
    virtual ~IContainer() = default;

    virtual void attach(const std::shared_ptr<T>& child) = 0;
    virtual void attach(const std::shared_ptr<T>& child, int index) = 0;
    virtual void attach(std::vector<std::shared_ptr<T>> children) = 0;
    virtual void detach(const std::shared_ptr<T>& child) = 0;
    virtual void detach(int index) = 0;
    virtual void clear() = 0;
    virtual std::vector<int>& getChildren() = 0;
    virtual bool contains(const std::shared_ptr<T>& child) = 0;
    virtual int getIndex(const std::shared_ptr<T>& child) = 0;
    virtual int getChild(int index) = 0;
    virtual void swap(const std::shared_ptr<T>& first, const std::shared_ptr<T>& second) = 0;
};

}  // namespace ZUCore
