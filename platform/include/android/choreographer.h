// Display choreographer of the platform (NDK): frame callbacks at display vsync and refresh-rate
// callbacks, delivered inside the native message loop of the thread that owns the choreographer.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AChoreographer AChoreographer;
typedef struct AChoreographerFrameCallbackData AChoreographerFrameCallbackData;

typedef void (*AChoreographer_vsyncCallback)(const AChoreographerFrameCallbackData* callbackData, void* data);
typedef void (*AChoreographer_refreshRateCallback)(int64_t vsyncPeriodNanos, void* data);

// The choreographer of the calling thread; null when the thread has no native message loop.
AChoreographer* AChoreographer_getInstance(void);
// Runs `callback` once, at the next vsync; 0, or -EINVAL for a null choreographer or callback.
int AChoreographer_postVsyncCallback(AChoreographer* choreographer, AChoreographer_vsyncCallback callback,
                                     void* data);
// Runs `callback` with the display's vsync period once after registering and whenever it changes.
// A pair (callback, data) is registered at most once.
void AChoreographer_registerRefreshRateCallback(AChoreographer* choreographer,
                                                AChoreographer_refreshRateCallback callback, void* data);
void AChoreographer_unregisterRefreshRateCallback(AChoreographer* choreographer,
                                                  AChoreographer_refreshRateCallback callback, void* data);

int64_t AChoreographerFrameCallbackData_getFrameTimeNanos(const AChoreographerFrameCallbackData* data);
size_t AChoreographerFrameCallbackData_getPreferredFrameTimelineIndex(const AChoreographerFrameCallbackData* data);
int64_t AChoreographerFrameCallbackData_getFrameTimelineDeadlineNanos(const AChoreographerFrameCallbackData* data,
                                                                      size_t index);

#ifdef __cplusplus
}
#endif
