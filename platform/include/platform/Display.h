// The stand-in display behind AChoreographer: its vsync period, its own vsync timer, and the
// hooks through which tests change the rate and deliver vsyncs by hand.
#pragma once

#include <cstdint>

namespace platform {

// Refresh rate in Hz (e.g. "60", "125"); read at first use and by reloadDisplayConfig. Default 60.
extern const char* const kDisplayRefreshRateProperty;

int64_t displayVsyncPeriodNs();
// Changes the rate at run time: every registered refresh-rate callback hears the new period once
// (nothing happens when it is the current one). False for a period <= 0.
bool setDisplayVsyncPeriodNs(int64_t periodNs);
// Takes the period from the property store again, as setDisplayVsyncPeriodNs does.
void reloadDisplayConfig();

// In manual mode the display's own timer delivers nothing; vsyncs come from deliverVsync only.
void setManualVsync(bool manual);
bool isManualVsync();

// Frame callbacks requested from all choreographers and not yet run.
int pendingVsyncCallbacks();
// Delivers one vsync to every choreographer with a frame callback pending, and waits (bounded)
// until each has run its callbacks, unless it belongs to the calling thread. The deadline of the
// frame timeline is frameTimeNs plus the period, or the deadline given. Returns how many
// choreographers received it.
int deliverVsync(int64_t frameTimeNs);
int deliverVsync(int64_t frameTimeNs, int64_t deadlineNs);

// Manual vsync for the life of the object.
class ScopedManualVsync {
public:
    ScopedManualVsync();
    ~ScopedManualVsync();
    ScopedManualVsync(const ScopedManualVsync&) = delete;
    ScopedManualVsync& operator=(const ScopedManualVsync&) = delete;

private:
    bool mWasManual;
};

}  // namespace platform
