// Inner "what" codes of the notifications the run's components send the frame decoder.
#pragma once

#include <cstdint>

namespace android {

// From the output generators (notify what 9).
constexpr int32_t kWhatGeneratorError = 'err ';
constexpr int32_t kWhatDecodingCompleted = 'deCp';
constexpr int32_t kWhatFormatChanged = 'chFm';
// From the output buffer handler (notify what 8).
constexpr int32_t kWhatVideoFrame = 'viFr';
constexpr int32_t kWhatHandlerEos = ' EOS';
constexpr int32_t kWhatHandlerError = 'Erro';

}  // namespace android
