// The on-device neural-network runtime's session interface, loaded by name at run time ("libklev.so"):
// the session factory and destroy function, the option record and the tensor buffer record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klev {

// Results of KlevSession::Open.
enum KlevStatus : int32_t {
    KLEV_SUCCESS = 0,
    KLEV_ERROR = 1,
    KLEV_DEVICE_NOT_SUPPORTED = 2,
};

// Processing units.
enum KlevCoreType : int32_t {
    KLEV_CORE_CPU = 1,
    KLEV_CORE_ACCELERATOR = 2,
};

struct KlevOptionsV3 {
    int32_t coreType = 0;       // a KlevCoreType
    int32_t exeDataType = 0;    // 0 native, 3 reduced precision
    int32_t unitMode = 0;       // unit-dependent mode: 1 with the accelerator, 9 with the CPU
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    std::string affinity = "HS_AFFINITY_ANY";
    int32_t extendedOptions = 0;
    int32_t reserved[8] = {};
};

// One tensor: its data, its dimensions, and two attributes of the buffer.
struct DataBuffer {
    void* data = nullptr;
    std::vector<int32_t> dims;
    int32_t attribute = 0;
    int32_t kind = 0;
};

class KlevSession {
public:
    virtual ~KlevSession() = default;
    // Loads the model and prepares it with the options: a KlevStatus.
    virtual int32_t Open(const KlevOptionsV3& options) = 0;
    // Runs the model once; fills `outputs` with one buffer per output name, whose data the session owns
    // until the next Run or Release. 0 on success.
    virtual int32_t Run(std::vector<DataBuffer>& inputs, std::vector<DataBuffer>& outputs) = 0;
    virtual int32_t Release() = 0;
    // Shape of input `index` in N, C, H, W order; empty when the session has no such input.
    virtual std::vector<int32_t> GetModelInputShape(int32_t index) = 0;
};

}  // namespace klev

// The library's exported entry points, looked up by these names.
extern "C" {
typedef klev::KlevSession* (*CreateKlevSessionFn)(const char* modelPath);
typedef void (*DestroyKlevSessionFn)(klev::KlevSession* session);
klev::KlevSession* CreateKlevSession(const char* modelPath);
void DestroyKlevSession(klev::KlevSession* session);
}
