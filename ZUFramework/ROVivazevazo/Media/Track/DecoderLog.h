// Log lines of the decoders begin with the module and the codec component name (the decoder's name()).
#pragma once

#include <log/log.h>

#include "ROVivazevazo/Common/MultimediaLog.h"

#define DEC_LOGD(fmt, ...) ALOGD(fmt, ::ROVivazevazo::kLogModule, name(), ##__VA_ARGS__)
#define DEC_LOGI(fmt, ...) ALOGI(fmt, ::ROVivazevazo::kLogModule, name(), ##__VA_ARGS__)
#define DEC_LOGW(fmt, ...) ALOGW(fmt, ::ROVivazevazo::kLogModule, name(), ##__VA_ARGS__)
#define DEC_LOGE(fmt, ...) ALOGE(fmt, ::ROVivazevazo::kLogModule, name(), ##__VA_ARGS__)
