// Access to the message behind an NDK media format, for the other NDK entry points.
#pragma once

#include <media/NdkMediaFormat.h>
#include <media/stagefright/foundation/AMessage.h>

namespace platform::media {
android::sp<android::AMessage> formatMessage(AMediaFormat* format);
// A new NDK format holding `msg` (not copied).
AMediaFormat* newFormat(const android::sp<android::AMessage>& msg);
}  // namespace platform::media
