// The platform media framework's reference-counted metadata store.
#pragma once

#include <media/stagefright/MetaDataBase.h>
#include <utils/RefBase.h>

namespace android {

class MetaData final : public MetaDataBase, public RefBase {
public:
    MetaData() = default;
    MetaData(const MetaData& from) : MetaDataBase(from), RefBase() {}
    explicit MetaData(const MetaDataBase& from) : MetaDataBase(from), RefBase() {}

protected:
    ~MetaData() override = default;
};

}  // namespace android
