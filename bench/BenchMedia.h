// Media the benchmarks measure, made with the ffmpeg tool once per user into /tmp and kept between runs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

// "/tmp/cutline-bench-<stem>-<uid><extension>", made with `ffmpeg -nostdin -v error -y <args> <path>` when it is
// not there; empty when ffmpeg fails.
inline std::string benchClip(const std::string& stem, const std::string& extension, const std::string& args) {
    const std::string path = "/tmp/cutline-bench-" + stem + "-" + std::to_string(getuid()) + extension;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}
