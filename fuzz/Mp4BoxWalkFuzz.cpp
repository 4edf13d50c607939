// The export settings' MP4 box walk on arbitrary files: the bytes are written to a file and searched for the
// boxes the pass-through test looks for. Any answer is fine; reads past the end, loops or crashes are not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ROVivazevazo/Storage/ExportInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/mp4boxwalk-" + std::to_string(getpid()) + ".mp4";
    }();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 0)
        fwrite(data, 1, size, f);
    fclose(f);
    for (const char* name : {"stts", "ctts", "moof", "mdat"})
        ROVivazevazo::ExportInfo::findAtom(path.c_str(), name);
    remove(path.c_str());
    return 0;
}
