// One neural-network model on the device's KLEV runtime, driven through the highlight library's model
// operations: loads the runtime by name, opens a session on the model file, owns the input tensor storage
// that the library fills, runs inference and exposes the outputs.
//
// Threads: init and dispose run on the thread that builds or releases the highlight detector; the other
// operations on the one worker thread of the model that uses this delegator. No lock.
#pragma once

#include "kp/delegations/ModelOperations.h"

#include <klev/KlevSession.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MediaContextAnalyzer {

enum CoreType : int32_t {
    kCoreTypeCpu = 1,
    kCoreTypeAccelerator = 2,
};

enum ExeDataType : int32_t {
    kExeDataTypeNative = 0,
    kExeDataTypeReduced = 3,
};

class ModelDelegatorKLEV {
public:
    explicit ModelDelegatorKLEV(const std::string& modelPath);
    ~ModelDelegatorKLEV();
    ModelDelegatorKLEV(const ModelDelegatorKLEV&) = delete;
    ModelDelegatorKLEV& operator=(const ModelDelegatorKLEV&) = delete;

    int32_t setInputNames(const std::vector<std::string>& names);
    int32_t setOutputNames(const std::vector<std::string>& names);
    // Loads the runtime, creates and opens the session, learns the input shape and allocates the input
    // storage: 0, or -1 when the runtime, its session or the input storage is missing.
    int32_t init(int32_t coreType, int32_t exeDataType);
    int32_t loadModel();
    int32_t setInputShape();
    int32_t setInputShape(int32_t n, int32_t h, int32_t w, int32_t c);
    int32_t setOutputShape(int32_t d0, int32_t d1, int32_t d2, int32_t d3);

    // The model operations.
    int32_t setInput(const float* data, long size, int index);
    int32_t getOutput(float* destination, long byteCount, int index);
    void inference();
    int32_t getShapeInput(long* shape, int index);
    int32_t getShapeInputNHWC(long* shape, int index);
    int32_t getShapeInputNCHW(long* shape, int index);
    float* getBufInput(int index);
    int32_t getShapeOutput(long* shape, int index);
    float* getBufOutput(int index);
    // Releases and destroys the runtime session.
    void dispose();

    const klev::KlevOptionsV3& options() const { return mOptions; }
    bool hasSession() const { return mSession != nullptr; }
    size_t inputBufferBytes() const { return mInputBufferBytes; }

    // Name under which the runtime library is loaded ("libklev.so" by default).
    static void setRuntimeLibrary(const std::string& name);

private:
    int32_t mInputShape[4] = {0, 0, 0, 0};   // N, H, W, C
    int32_t mOutputShape[4] = {0, 0, 0, 0};  // set only by setOutputShape
    klev::KlevSession* mSession = nullptr;
    klev::KlevOptionsV3 mOptions;
    std::vector<klev::DataBuffer> mInputs;
    std::vector<klev::DataBuffer> mOutputs;
    std::string mModelPath;
    int32_t mCoreType = 0;
    int32_t mExeDataType = 0;
    void* mLibHandle = nullptr;
    float* mInputBuffer = nullptr;  // C allocator
    size_t mInputBufferBytes = 0;
    float* mLastOutput = nullptr;
};

// Binds the delegator's operations into a model operations record; the delegator must outlive the model.
kp::delegations::ModelOperations create_model_delegations(ModelDelegatorKLEV* delegator);

}  // namespace MediaContextAnalyzer
