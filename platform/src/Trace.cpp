// Stands in for the platform's trace markers, which write counters into the system trace; no
// trace is recorded here, so setting a counter does nothing.
#include <android/trace.h>

extern "C" void ATrace_setCounter(const char*, int64_t) {}
