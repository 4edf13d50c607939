/*
 * Builds the media files the file-mode tests analyse, mostly by running the ffmpeg command line
 * tool. The generated clips go through make(), which takes an argument string and a file name that
 * tells the variants apart, and runs the tool unless that name is already in the test folder.
 * These functions return the path of the file, or an empty string when the tool or the patching
 * fails, so a test checks for empty before using a clip.
 */
#include "FileModeMedia.h"

#include "support/Mp4Patch.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace filemodetest {
namespace {

// The parentheses and asterisks mean something to the shell, so the callers wrap this in single
// quotes.
constexpr char kTone[] = "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:c=stereo";

bool exists(const std::string& path) {
    struct stat st{};
    // A file of zero bytes counts as missing, so make() runs the tool again for it.
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs ffmpeg with `arguments` writing `name` in the test folder, unless it is there already.
std::string make(const std::string& name, const std::string& arguments) {
    const std::string path = testsupport::tempDir() + "/" + name;
    if (exists(path)) return path;
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + path + "'";
    if (std::system(command.c_str()) != 0 || !exists(path)) {
        std::fprintf(stderr, "cannot make %s with: %s\n", name.c_str(), command.c_str());
        return "";
    }
    return path;
}

std::string picture(int width, int height) {
    return "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30";
}

const char kH264[] = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";

}  // namespace

std::string audioVideoClip(int seconds) {
    return make("av_" + std::to_string(seconds) + "s.mp4",
                picture(320, 180) + " -f lavfi -i '" + kTone + "' -t " + std::to_string(seconds) + kH264 +
                    " -c:a aac -b:a 128k -shortest");
}

std::string videoOnlyClip() { return make("video_only.mp4", picture(320, 180) + " -t 1" + kH264); }

std::string audioOnlyClip() {
    return make("audio_only.mp4", std::string("-f lavfi -i '") + kTone + "' -t 1 -c:a aac -b:a 128k");
}

std::string videoClip(int width, int height, int frames, const std::string& extension) {
    return make("video_" + std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(frames) +
                    "f." + extension,
                picture(width, height) + " -frames:v " + std::to_string(frames) + kH264);
}

std::string sparseLongClip() {
    // One frame per 200 s and 12 frames give 2,400 s, or 2,400,000,000 µs, more than a signed
    // 32-bit number holds.
    return make("sparse_40min.mp4", std::string("-f lavfi -i testsrc2=size=160x90:rate=1/200 -frames:v 12") + kH264);
}

std::string dolbyVisionClip() {
    const std::string twoTracks =
        make("hevc_two_tracks.mp4", picture(160, 90) +
                                        " -frames:v 12 -map 0:v -map 0:v -c:v libx265 -preset ultrafast"
                                        " -x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1");
    if (twoTracks.empty()) return "";
    const std::string path = testsupport::tempDir() + "/dolby_vision_first.mp4";
    if (!exists(path) && !testsupport::patchMp4SampleEntry(twoTracks, path, 0, "dvh1", true)) return "";
    return path;
}

std::string textFile() {
    const std::string path = testsupport::tempDir() + "/not_media.mp4";
    // The temporary stream closes at the end of this statement, so the text is written before the
    // path is returned.
    std::ofstream(path) << "this is not a media file\n";
    return path;
}

}  // namespace filemodetest
