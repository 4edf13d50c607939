// MIME types of the platform media framework (also reachable under foundation/).
#pragma once

#include <media/stagefright/foundation/MediaDefs.h>
