// The platform media framework's media source (same interface as IMediaSource).
#pragma once

#include <media/IMediaSource.h>

namespace android {
typedef IMediaSource MediaSource;
}
