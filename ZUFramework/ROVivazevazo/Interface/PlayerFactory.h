// How the engine front makes its two players: the engine's Player and its Analyzer unless a factory
// replaces them. Tests install recording doubles; an empty factory restores the default. Any thread.
#pragma once

#include <functional>
#include <memory>

#include "ROVivazevazo/Interface/IPlayer.h"

namespace VUVurevoruvo {
class TaskHandler;
}

namespace ROVivazevazo {

class MultimediaContext;

using MediaPlayerFactory = std::function<std::shared_ptr<IMediaPlayer>(
    const std::shared_ptr<MultimediaContext>& context, const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener)>;
using AnalyzerFactory = std::function<std::shared_ptr<IAnalyzer>(
    const std::shared_ptr<MultimediaContext>& context, const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener)>;

void setMediaPlayerFactory(const MediaPlayerFactory& factory);
void setAnalyzerFactory(const AnalyzerFactory& factory);

// Null when no player of that kind can be made.
std::shared_ptr<IMediaPlayer> makeMediaPlayer(const std::shared_ptr<MultimediaContext>& context,
                                              const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener);
std::shared_ptr<IAnalyzer> makeAnalyzer(const std::shared_ptr<MultimediaContext>& context,
                                        const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener);

}  // namespace ROVivazevazo
