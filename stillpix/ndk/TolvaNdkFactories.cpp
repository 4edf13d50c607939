// The exported create and destroy functions of the plain interfaces.
#define LOG_TAG "TolvaNdk"

#include <log/log.h>

#include <cstdlib>
#include <new>

#include "ndk/TolvaNdkImpl.h"

namespace {

// The interface promises an object: running out of memory here ends the process.
template <typename Impl>
Impl* makeOrAbort() {
    // The nothrow form reports exhaustion as null, which lets the next lines log it before the
    // process ends; a plain new would throw through the extern "C" functions instead.
    Impl* object = new (std::nothrow) Impl();
    if (!object) {
        ALOGE("out of memory creating a plain interface object");
        abort();
    }
    return object;
}

}  // namespace

// Pastes the interface name into three others: TolvaDecoderNdk gives Func_Init_TolvaDecoderNdk,
// Func_Destroy_TolvaDecoderNdk and the class TolvaDecoderNdkImpl, which has to exist. Destroy
// deletes through the interface type, so that type needs a virtual destructor; a null object is
// accepted.
#define TOLVA_NDK_DEFINE_FACTORY(name)                                        \
    extern "C" __attribute__((visibility("default"))) name* Func_Init_##name() { \
        return makeOrAbort<name##Impl>();                                     \
    }                                                                         \
    extern "C" __attribute__((visibility("default"))) void Func_Destroy_##name(name* object) { delete object; }

TOLVA_NDK_DEFINE_FACTORY(TolvaDecoderNdk)
TOLVA_NDK_DEFINE_FACTORY(TolvaDecoder2Ndk)
TOLVA_NDK_DEFINE_FACTORY(TolvaEncoderNdk)
TOLVA_NDK_DEFINE_FACTORY(TolvaEncoderOTFNdk)
TOLVA_NDK_DEFINE_FACTORY(TolvaEncoderHdrImageNdk)
TOLVA_NDK_DEFINE_FACTORY(TolvaEncoderOTFHdrImageNdk)
TOLVA_NDK_DEFINE_FACTORY(TolvaGainmapGeneratorNdk)
TOLVA_NDK_DEFINE_FACTORY(TolvaDecoderNdkV2)
TOLVA_NDK_DEFINE_FACTORY(TolvaGainmapGeneratorNdkV2)
TOLVA_NDK_DEFINE_FACTORY(TolvaEncoderNdkV2)
TOLVA_NDK_DEFINE_FACTORY(TolvaEncoderOTFNdkV2)
