// The recording-metadata extension block at the end of a media file, in each of its forms: the input is
// written to a file that the file form parses by path (given a fresh modification time, so its cache never
// answers for an earlier input), the C-stream form reads it, and the buffer form parses the bytes in memory;
// every unit name the readers know is looked up, and ZmfInfoParser reads its block through the file form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zmf/ZmfExtension.h>
#include <zmf/ZmfStream.h>

#include "ROVivazevazo/Media/Track/ZmfInfoParser.h"

namespace {

const char* const kNames[] = {"SlowMotion_Data", "SlowMotion_Info", "PortraitVideo_Meta_Info", ""};

volatile uint8_t gSink;

void checksum(const char* p, int32_t length) {
    uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    gSink = sum;
}

void lookUp(void* handle, bool file) {
    for (const char* name : kNames) {
        int64_t offset = 0, length = 0;
        getZMFInFileByName(handle, name, &offset, &length);
        if (!file) continue;
        const zmfdata_unit* unit = extractZMFDataFromFilebyName(handle, name, static_cast<int>(strlen(name)));
        // Every byte the unit claims is read, so a unit reaching past its block is caught.
        if (unit) checksum(unit->data, unit->data_len);
    }
    zmfUnitCount(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = std::string(P_tmpdir) + "/fuzz-zmf-" + std::to_string(getpid()) + ".mp4";
    static int64_t generation = 0;
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return 0;
    fwrite(data, 1, size, out);
    fflush(out);
    // A new modification time for every input: the file form re-parses a file whose size or time changed.
    ++generation;
    const struct timespec times[2] = {{generation, 0}, {generation, 0}};
    futimens(fileno(out), times);
    fclose(out);

    if (void* handle = checkZMFInFile(path.c_str())) lookUp(handle, true);
    char* meta = nullptr;
    const int32_t metaLength = ROVivazevazo::ZmfInfoParser::extractNativeZMFData(path.c_str(), meta);
    checksum(meta, metaLength);

    if (FILE* in = fopen(path.c_str(), "rb")) {
        char* texts[2] = {nullptr, nullptr};
        uint32_t count = 0;
        extractNativeZMFData(in, texts, &count);
        free(texts[0]);
        free(texts[1]);
        fclose(in);
    }

    if (void* handle = checkZMFInBuffer(size > 0 ? data : nullptr, static_cast<int64_t>(size))) {
        lookUp(handle, false);
        releaseZMFBuffer(handle);
    }
    return 0;
}
