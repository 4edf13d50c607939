// The platform's loggable form of a URI: only its scheme is shown.
#pragma once

#include <media/stagefright/foundation/AString.h>

namespace android {

// "<scheme>://<suppressed>", or "<no-scheme URI suppressed>" when the text starts with no scheme; with
// `incognito`, "<URI suppressed>".
AString uriDebugString(const AString& uri, bool incognito = false);

}  // namespace android
