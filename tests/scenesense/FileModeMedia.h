// Clips for the file-mode tests, made with the ffmpeg tool on first use in this test process's folder.
#pragma once

#include <string>

namespace filemodetest {

// 320x180 at 30 fps H.264 with stereo 48 kHz AAC of a 1 kHz sine at half scale, `seconds` long.
std::string audioVideoClip(int seconds);
// The same picture without audio, 1 s.
std::string videoOnlyClip();
// The same tone without video, 1 s of AAC in MP4.
std::string audioOnlyClip();
// A clip of `width` x `height` at 30 fps lasting `frames` frames, in the container of `extension`.
std::string videoClip(int width, int height, int frames, const std::string& extension);
// Twelve 160x90 frames 200 s apart: a 40-minute video.
std::string sparseLongClip();
// Two HEVC video tracks, the first marked as Dolby Vision.
std::string dolbyVisionClip();
// A file that is not media.
std::string textFile();

}  // namespace filemodetest
