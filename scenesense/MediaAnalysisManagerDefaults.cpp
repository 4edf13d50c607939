// Default definitions of the manager's file-mode parts, so that the library links and runs push mode without
// the file-mode analysis; the file-mode sources, when built in, replace every one of them.
#define LOG_TAG "MCA_MediaAnalysisManager"

#include "MediaAnalysisManager.h"

#include "audio/AudioDetector.h"
#include "filemode/AudioDecoder.h"
#include "filemode/VideoDecoder.h"

#include <log/log.h>

// At link time a weak symbol gives way to a strong definition of the same function without a
// duplicate-symbol error.
#define MCA_REPLACEABLE __attribute__((weak))

namespace MediaContextAnalyzer {

namespace {
constexpr int32_t kSetupFailed = -20;
}

// Fails without touching any member, so a push-mode init can still follow.
MCA_REPLACEABLE int32_t MediaAnalysisManager::init(const char*, ExternalParameters*, AnalyzerCallbackInterface*) {
    ALOGE("file mode is not available");
    return kSetupFailed;
}

MCA_REPLACEABLE int32_t MediaAnalysisManager::start() { return kSetupFailed; }

MCA_REPLACEABLE int32_t MediaAnalysisManager::stop() { return 0; }

MCA_REPLACEABLE int32_t MediaAnalysisManager::close() { return 0; }

MCA_REPLACEABLE int32_t MediaAnalysisManager::buildVideoPipe(ExternalParameters*) { return kSetupFailed; }

MCA_REPLACEABLE int32_t MediaAnalysisManager::buildAudioPipe(ExternalParameters*) { return kSetupFailed; }

MCA_REPLACEABLE void MediaAnalysisManager::runVideoAnalysis() {}

MCA_REPLACEABLE void MediaAnalysisManager::runAudioAnalysis() {}

MCA_REPLACEABLE void MediaAnalysisManager::cleanup() {}

// The push-mode init calls this too, so it has to work with no decoder present; clearing the
// pointer after the delete makes a repeated call do nothing.
MCA_REPLACEABLE void MediaAnalysisManager::releaseAudioDecoder() {
    if (!mAudioDecoder) return;
    mAudioDecoder->closeDecoder();
    delete mAudioDecoder;
    mAudioDecoder = nullptr;
}

// Called at the end of the manager's destructor, after the file-mode threads were joined.
MCA_REPLACEABLE void MediaAnalysisManager::releaseDecoders() {
    releaseAudioDecoder();
    if (!mVideoDecoder) return;
    mVideoDecoder->closeDecoder();
    delete mVideoDecoder;
    mVideoDecoder = nullptr;
}

// Ownership passes to the caller: the push-mode init puts the detector into mAnalyzers, and
// releasePipes deletes it.
MCA_REPLACEABLE IMediaAnalyzer* MediaAnalysisManager::createAudioDetector(AudioProperty* property) {
    return new AudioDetector(property);
}

}  // namespace MediaContextAnalyzer
