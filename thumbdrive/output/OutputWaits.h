// The waits of the output stage, in one record: the producer's wait on a full queue, the consumer's wait for a
// frame and the handler's wait for the input format. Tests shorten them; the defaults are the library's.
#pragma once

#include <cstdint>

namespace android {

struct OutputWaits {
    int64_t queueFullUs = 200000;
    int64_t dequeueUs = 10000000;
    int64_t inputFormatUs = 1000000;

    static OutputWaits current();
    static void set(const OutputWaits& waits);
};

}  // namespace android
