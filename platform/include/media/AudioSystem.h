// The platform's audio system queries, answered for this machine's audio sink (48 kHz output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <system/audio.h>
#include <sys/types.h>
#include <utils/Errors.h>

namespace android {

// Answers id and output queries through static functions alone, so callers need no instance. Each
// output query delivers its value through the pointer and reports success separately as a
// status_t, which must be checked before the value is used.
class AudioSystem {
public:
    static audio_unique_id_t newAudioUniqueId(audio_unique_id_use_t use);
    static void acquireAudioSessionId(audio_session_t audioSession, pid_t pid, uid_t uid);
    static void releaseAudioSessionId(audio_session_t audioSession, pid_t pid);
    static status_t getOutputFrameCount(size_t* frameCount, audio_stream_type_t stream = AUDIO_STREAM_DEFAULT);
    static status_t getOutputSamplingRate(uint32_t* samplingRate, audio_stream_type_t stream = AUDIO_STREAM_DEFAULT);
    static status_t getOutputLatency(uint32_t* latencyMs, audio_stream_type_t stream = AUDIO_STREAM_DEFAULT);
};

}  // namespace android
