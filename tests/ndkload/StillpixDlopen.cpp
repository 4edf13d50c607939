// Loads libstillpix by name as an outside caller does: finds the 22 create and destroy functions with dlsym, encodes
// and decodes one picture through them, and checks with nm that the plain names are exported unmangled and alone.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "TolvaNdk.h"

namespace {

// Written only by check; main prints both and derives the exit code from gFailed.
int gPassed = 0;
int gFailed = 0;

// A failed check is counted and the run goes on, so callers must guard for themselves whatever
// they use next.
void check(bool ok, const std::string& what) {
    (ok ? gPassed : gFailed)++;
    if (!ok) std::printf("FAILED: %s\n", what.c_str());
}

// Eleven names give the 22 functions. The list drives both the symbol lookup and the export
// comparison, so a new pair in the library fails the latter until its name is added here.
const char* const kInterfaces[] = {
        "TolvaDecoderNdk",          "TolvaDecoder2Ndk",           "TolvaEncoderNdk",
        "TolvaEncoderOTFNdk",       "TolvaEncoderHdrImageNdk",    "TolvaEncoderOTFHdrImageNdk",
        "TolvaGainmapGeneratorNdk", "TolvaDecoderNdkV2",          "TolvaGainmapGeneratorNdkV2",
        "TolvaEncoderNdkV2",        "TolvaEncoderOTFNdkV2",
};

// The cast is unchecked, so T must be the interface that belongs to name. A missing symbol gives
// null, which callers test before use.
template <typename T>
T* create(void* library, const char* name) {
    auto init = reinterpret_cast<T* (*)()>(dlsym(library, (std::string("Func_Init_") + name).c_str()));
    return init ? init() : nullptr;
}

// Hands the object back to the library that made it instead of deleting it here.
template <typename T>
void destroy(void* library, const char* name, T* object) {
    auto done = reinterpret_cast<void (*)(T*)>(dlsym(library, (std::string("Func_Destroy_") + name).c_str()));
    if (done) done(object);
}

// Every name and every create/destroy pair, including destroy of null.
void findsEveryFunction(void* library) {
    for (const char* name : kInterfaces) {
        const std::string init = std::string("Func_Init_") + name;
        const std::string done = std::string("Func_Destroy_") + name;
        void* initSymbol = dlsym(library, init.c_str());
        void* doneSymbol = dlsym(library, done.c_str());
        check(initSymbol && doneSymbol, "dlsym " + init + " and " + done);
        // The failure is already counted, and calling a null function pointer would crash the run.
        if (!initSymbol || !doneSymbol) continue;
        void* object = reinterpret_cast<void* (*)()>(initSymbol)();
        check(object != nullptr, init + " returns an object");
        // The interfaces have virtual destructors: destroying through the untyped pointer is what a caller does.
        reinterpret_cast<void (*)(void*)>(doneSymbol)(object);
        // Destroying null must do nothing. No check follows, because a violation would show as a
        // crash.
        reinterpret_cast<void (*)(void*)>(doneSymbol)(nullptr);
    }
}

// An SDR JPEG through the v2 encoder, decoded back through the v1 decoder.
void encodesAndDecodes(void* library) {
    const int width = 64, height = 48;
    // A 4:2:0 picture takes 64 * 48 * 3 / 2 = 4608 bytes: 3072 of luma, then 1536 of chroma left
    // at the neutral value 128.
    std::vector<uint8_t> pixels(size_t(width * height * 3 / 2), 128);
    // Each row is a ramp from 0 to 63 * 4 = 252, which still fits a byte.
    for (int i = 0; i < width * height; ++i) pixels[size_t(i)] = uint8_t((i % width) * 4);
    tolva_raw_image picture{};
    picture.width = width;
    picture.height = height;
    picture.stride = width;
    picture.elevation = height;
    picture.quality = 95;
    picture.color_format = 1;
    picture.color_range = 1;
    picture.pixels = tolva_mem_block{pixels.data(), int32_t(pixels.size()), int32_t(pixels.size())};
    std::vector<uint8_t> out(1 << 20);
    // The block starts with 0 bytes used and a capacity of 1 MiB. It points into out, which must
    // therefore stay alive until decoding is done.
    tolva_mem_block output{out.data(), 0, int32_t(out.size())};
    tolva_encoder_role role{};
    role.type = 1;
    role.kind = 0;

    auto* encoder = create<TolvaEncoderNdkV2>(library, "TolvaEncoderNdkV2");
    if (!encoder) return check(false, "encoder");
    check(encoder->init(role, nullptr, &output) == 0, "encoder init");
    check(encoder->setRawImage(&picture, TOLVA_IMG_LABEL_PRIMARY) == 0, "setRawImage");
    check(encoder->encode() == 0, "encode");
    const int written = encoder->finish();
    check(written > 0, "finish writes bytes");
    // Destroyed before the early return below, so a failed encode does not leak the encoder.
    destroy(library, "TolvaEncoderNdkV2", encoder);
    if (written <= 0) return;

    auto* decoder = create<TolvaDecoderNdk>(library, "TolvaDecoderNdk");
    if (!decoder) return check(false, "decoder");
    tolva_decoder_input input{out.data(), written, 1, 0};
    tolva_frame frame{};
    check(decoder->process(&input, &frame) == 0, "decode");
    check(frame.width == width && frame.height == height, "decoded size");
    check(frame.pixels != nullptr && frame.pixels_size >= width * height * 3 / 2, "decoded pixels");
    int worst = 0;
    // Pixels are compared index by index, which relies on decoded luma rows being packed at 64
    // bytes. A null pointer ends the loop at once; the check above has then counted the failure.
    for (int i = 0; frame.pixels && i < width * height; ++i) {
        worst = std::max(worst, std::abs(int(static_cast<uint8_t*>(frame.pixels)[i]) - int(pixels[size_t(i)])));
    }
    check(worst <= 8, "decoded luma within JPEG tolerance, worst " + std::to_string(worst));
    // The decoded buffers belong to the caller and are released with free, which accepts null for
    // parts the picture lacks.
    free(frame.pixels);
    free(frame.exif);
    free(frame.icc);
    destroy(library, "TolvaDecoderNdk", decoder);
}

// nm -D: the 22 plain names, unmangled, and no other Func_ symbol.
void exportsExactlyThePlainNames(void* library) {
    link_map* map = nullptr;
    // The library was opened by bare name, so the loader's link map supplies the path that nm
    // needs.
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return check(false, "library path");
    const std::string command = std::string("nm -D --defined-only '") + map->l_name + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return check(false, "nm runs");
    std::set<std::string> found;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe)) {
        // The symbol name is the last column of an nm line, after the address and type.
        const char* name = std::strrchr(line, ' ');
        if (!name) continue;
        std::string symbol(name + 1);
        while (!symbol.empty() && (symbol.back() == '\n' || symbol.back() == '\r')) symbol.pop_back();
        // Searching anywhere in the symbol also catches a mangled name that contains Func_, which
        // would then break the equality below.
        if (symbol.find("Func_") != std::string::npos) found.insert(symbol);
    }
    // popen succeeds once a shell starts, so a missing nm shows up only in this exit status.
    check(pclose(pipe) == 0, "nm exits cleanly");
    std::set<std::string> expected;
    for (const char* name : kInterfaces) {
        expected.insert(std::string("Func_Init_") + name);
        expected.insert(std::string("Func_Destroy_") + name);
    }
    check(found == expected, "nm -D shows exactly the 22 plain names (found " + std::to_string(found.size()) + ")");
}

}  // namespace

int main() {
    // RTLD_NOW resolves undefined functions at load, so a missing dependency fails here and not at
    // a later call.
    void* library = dlopen("libstillpix.so", RTLD_NOW | RTLD_LOCAL);
    // dlerror is called only on failure, as it may return null otherwise and a std::string cannot
    // be built from null.
    check(library != nullptr, std::string("dlopen: ") + (library ? "" : dlerror()));
    if (library) {
        findsEveryFunction(library);
        encodesAndDecodes(library);
        exportsExactlyThePlainNames(library);
    }
    std::printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
