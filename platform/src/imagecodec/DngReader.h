// DNG metadata and embedded previews over libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imagecodec {

struct DngPreview {
    int width = 0;
    int height = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

bool readDngMake(const char* path, std::string* make, std::string* model);
// The private data (tag 0xC634) up to its first NUL.
bool readDngPrivateData(const char* path, std::string* text);
bool findDngPreview(const char* path, DngPreview* preview);
bool readDngPreview(const char* path, std::vector<uint8_t>* jpeg);

}  // namespace imagecodec
