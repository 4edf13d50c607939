// Export of a picture to the platform's decoded-frame record in shared memory.
#pragma once

#include <binder/IMemory.h>
#include <utils/StrongPointer.h>

#include "TolvaFrame.h"

namespace android {

// The frame as RGBA8888 behind the platform's 64-byte video-frame header, or null (logged).
sp<IMemory> saveToVideoframe(sp<TolvaFrame>& frame);

}  // namespace android
