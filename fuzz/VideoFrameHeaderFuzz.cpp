// A decoded-frame record from the extractor service: its header's sizes are checked before any pixel is read.
// Without a Java VM the call ends after the checks, so this exercises only them.
#include <cstring>
#include <vector>

#include "native2java/JavaBitmapHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < android::VideoFrame::kHeaderBytes + 8) return 0;
    int32_t box[2];
    memcpy(box, data, sizeof(box));
    std::vector<uint8_t> block(data + 8, data + size);
    auto* frame = reinterpret_cast<android::VideoFrame*>(block.data());
    android::JavaBitmapHelper::getBitmapFromVideoFrame(frame, frame->getFlattenedData(),
                                                       block.size() - android::VideoFrame::kHeaderBytes, box[0], box[1],
                                                       (box[0] & 1) ? 4 : 1);
    return 0;
}
