// Platform trace markers (NDK).
#pragma once

#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

void ATrace_setCounter(const char* counterName, int64_t counterValue);

#ifdef __cplusplus
}
#endif
