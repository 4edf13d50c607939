/*
 * Chooses who builds the two players. The setters store a std::function under one lock; the make
 * functions copy it, let the lock go and call the copy, or build the default Player or Analyzer
 * when it is empty. A setter therefore affects later make calls, not a call already past its copy.
 */
#include "ROVivazevazo/Interface/PlayerFactory.h"

#include <mutex>

#include "ROVivazevazo/Player/Analyzer.h"
#include "ROVivazevazo/Player/Player.h"

namespace ROVivazevazo {

namespace {

std::mutex& factoryLock() {
    static std::mutex lock;
    return lock;
}
// Never destroyed: the engine thread reads them while exit() runs the destructors too.
MediaPlayerFactory& mediaPlayerFactory() {
    static auto* factory = new MediaPlayerFactory();
    return *factory;
}
AnalyzerFactory& analyzerFactory() {
    static auto* factory = new AnalyzerFactory();
    return *factory;
}

}  // namespace

void setMediaPlayerFactory(const MediaPlayerFactory& factory) {
    std::lock_guard<std::mutex> l(factoryLock());
    mediaPlayerFactory() = factory;
}

void setAnalyzerFactory(const AnalyzerFactory& factory) {
    std::lock_guard<std::mutex> l(factoryLock());
    analyzerFactory() = factory;
}

std::shared_ptr<IMediaPlayer> makeMediaPlayer(const std::shared_ptr<MultimediaContext>& context,
                                              const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener) {
    // Called on a copy outside the lock, so a factory may itself use the setters without blocking
    // on the non-recursive mutex.
    MediaPlayerFactory factory;
    {
        std::lock_guard<std::mutex> l(factoryLock());
        factory = mediaPlayerFactory();
    }
    // A null from an installed factory is returned as it is; the default does not step in.
    return factory ? factory(context, listener) : std::make_shared<Player>(context, listener);
}

std::shared_ptr<IAnalyzer> makeAnalyzer(const std::shared_ptr<MultimediaContext>& context,
                                        const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener) {
    AnalyzerFactory factory;
    {
        std::lock_guard<std::mutex> l(factoryLock());
        factory = analyzerFactory();
    }
    return factory ? factory(context, listener) : std::make_shared<Analyzer>(context, listener);
}

}  // namespace ROVivazevazo
