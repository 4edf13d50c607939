// The properties file: the input is written to the file the property store reads, the store is reloaded,
// and every key the input names (the text before each line's '='), plus a few fixed ones, is read back with
// each getter.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cutils/properties.h>
#include <platform/PropertyStore.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::string p = std::string(P_tmpdir) + "/fuzz-properties-" + std::to_string(getpid());
        setenv("CUTLINE_PROPERTIES", p.c_str(), 1);
        return p;
    }();
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    platform::resetProperties();

    std::vector<std::string> keys = {"ro.hardware.chipname", "ro.cutline.filter.preloaded_dir", ""};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
        begin = end + 1;
    }
    char value[PROPERTY_VALUE_MAX];
    for (const std::string& key : keys) {
        property_get(key.c_str(), value, "default");
        property_get_bool(key.c_str(), 1);
        property_get_int64(key.c_str(), -1);
        property_get_int32(key.c_str(), -1);
        platform::getProperty(key);
    }
    return 0;
}
