// The platform's Codec2 client; only each service's remote bases and name are used.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/hidl/base/1.0/IBase.h>

#include <memory>
#include <string>
#include <vector>

namespace android {

class Codec2Client {
public:
    Codec2Client(std::string name, sp<hidl::base::V1_0::IBase> hidlBase, ndk::SpAIBinder aidlBase)
        : mName(std::move(name)), mHidlBase(std::move(hidlBase)), mAidlBase(std::move(aidlBase)) {}

    // One client for every Codec2 service of the device.
    static std::vector<std::shared_ptr<Codec2Client>> CreateFromAllServices();

    const sp<hidl::base::V1_0::IBase>& getHidlBase() const { return mHidlBase; }
    ndk::SpAIBinder getAidlBase() const { return mAidlBase; }
    const std::string& getServiceName() const { return mName; }

private:
    std::string mName;
    sp<hidl::base::V1_0::IBase> mHidlBase;
    ndk::SpAIBinder mAidlBase;
};

}  // namespace android
