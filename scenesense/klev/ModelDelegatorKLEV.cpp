// Runs one neural network model through a runtime library opened with dlopen and exposes it as the
// function table the highlight library calls. Names are set first; init then opens the library,
// creates and opens a session, reads the input shape and allocates the input buffer. For each run
// the caller fills that buffer, inference passes it to the session, and the results are read in
// place or copied out. The option record, session, input buffer and output list are shared by
// these steps and carry no lock; only the library name, common to all delegators, is guarded by a
// mutex.
#define LOG_TAG "ModelDelegatorKLEV"

#include "klev/ModelDelegatorKLEV.h"

#include <log/log.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace MediaContextAnalyzer {

namespace {

constexpr const char* kDefaultRuntimeLibrary = "libklev.so";
constexpr const char* kAffinity = "HS_AFFINITY_MID";
constexpr int32_t kUnitModeAccelerator = 1;
constexpr int32_t kUnitModeCpu = 9;
constexpr int32_t kExtendedOptions = 1;
// Attributes of a new input buffer, and those set before each inference.
constexpr int32_t kNewInputAttribute = 0x40000000;
constexpr int32_t kNewInputKind = 2;
constexpr int32_t kRunInputAttribute = 0;
constexpr int32_t kRunInputKind = 1;
// The input storage holds this many bytes per tensor element.
constexpr int64_t kInputBytesPerElement = 16;
// 2147483648 bytes, which at 16 bytes per element admits at most 134217728 elements.
constexpr int64_t kMaxInputBytes = int64_t{1} << 31;
// The detection output that the runtime reports with 7200 rows is read as 6300 rows of 8 values, when the
// buffer holds that many.
constexpr int32_t kRuntimeDetectionRows = 7200;
constexpr long kDetectionShape[4] = {1, 6300, 8, 1};
// 1 x 6300 x 8 x 1 = 50400 values, the least a buffer must hold to be reported in this shape.
constexpr int64_t kDetectionElements = kDetectionShape[0] * kDetectionShape[1] * kDetectionShape[2] * kDetectionShape[3];

// The number of values of a buffer of these dimensions; 0 without any.
int64_t elementCount(const std::vector<int32_t>& dims) {
    if (dims.empty()) return 0;
    int64_t n = 1;
    for (int32_t d : dims) {
        // Zero or negative sizes and a product beyond 64 bits count as no values, so callers that
        // use the result as a limit read nothing. {1, 7200, 8} gives 57600.
        if (d <= 0 || __builtin_mul_overflow(n, static_cast<int64_t>(d), &n)) return 0;
    }
    return n;
}

std::mutex gRuntimeLock;
std::string& runtimeLibrary() {
    static std::string name = kDefaultRuntimeLibrary;
    return name;
}

// Returns a copy, because a reference would be read after the lock is released.
std::string currentRuntimeLibrary() {
    std::lock_guard<std::mutex> lock(gRuntimeLock);
    return runtimeLibrary();
}

}  // namespace

// Affects delegators that have not opened their library yet; an open handle is kept and reused by
// init.
void ModelDelegatorKLEV::setRuntimeLibrary(const std::string& name) {
    std::lock_guard<std::mutex> lock(gRuntimeLock);
    runtimeLibrary() = name;
}

ModelDelegatorKLEV::ModelDelegatorKLEV(const std::string& modelPath) : mModelPath(modelPath) {
    mOptions.affinity = kAffinity;
}

ModelDelegatorKLEV::~ModelDelegatorKLEV() {
    // A session left open would outlive the runtime that made it.
    if (mSession) dispose();
    free(mInputBuffer);
    // Comes last, since dispose looks up the destroy function in this library and calls into the
    // session.
    if (mLibHandle) dlclose(mLibHandle);
}

// Must precede init: the names go to the session when it is opened, and their number decides how
// many input shapes setInputShape queries.
int32_t ModelDelegatorKLEV::setInputNames(const std::vector<std::string>& names) {
    ALOGD("setInputNames");
    mOptions.inputNames = names;
    return 0;
}

int32_t ModelDelegatorKLEV::setOutputNames(const std::vector<std::string>& names) {
    ALOGD("setOutputNames");
    mOptions.outputNames = names;
    return 0;
}

int32_t ModelDelegatorKLEV::init(int32_t coreType, int32_t exeDataType) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    if (!mLibHandle) mLibHandle = dlopen(currentRuntimeLibrary().c_str(), RTLD_NOW);
    if (!mLibHandle) {
        ALOGE("KLEV lib open fail");
        return -1;
    }
    ALOGD("KLEV shared lib is opened successfully handle = 0x%X",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(mLibHandle)));
    // Stored before loadModel, which takes both values from the members.
    mCoreType = coreType;
    mExeDataType = exeDataType;
    if (loadModel() < 0) return -1;

    mInputs.resize(1);
    mInputs[0].attribute = kNewInputAttribute;
    mInputs[0].kind = kNewInputKind;
    // Needs the session from loadModel and must run before the buffer is sized from the shape
    // below.
    setInputShape();

    // Widening the first factor forms the product in 64 bits. A 224 x 320 input with 3 channels
    // has 215040 elements and takes 3440640 bytes.
    const int64_t elements = static_cast<int64_t>(mInputShape[1]) * mInputShape[2] * mInputShape[3];
    const int64_t bytes = elements * kInputBytesPerElement;
    // Pointer and size are reset together with the free, so a refused or failed allocation leaves
    // null and the destructor cannot free the old block twice. Pointers obtained earlier from
    // getBufInput end here.
    free(mInputBuffer);
    mInputBuffer = nullptr;
    mInputBufferBytes = 0;
    if (elements > 0 && bytes <= kMaxInputBytes) mInputBuffer = static_cast<float*>(malloc(static_cast<size_t>(bytes)));
    if (!mInputBuffer) {
        ALOGE("memory allocation fail of Input buffer!!");
        return -1;
    }
    mInputBufferBytes = static_cast<size_t>(bytes);
    return 0;
}

int32_t ModelDelegatorKLEV::loadModel() {
    auto create = reinterpret_cast<CreateKlevSessionFn>(dlsym(mLibHandle, "CreateKlevSession"));
    if (!create) {
        // Read once into a variable because dlerror clears its message when called, and it may
        // return null, which %s must not receive.
        const char* reason = dlerror();
        ALOGD("dlsym failed : klev::CreateKlevSession [reason : %s]", reason ? reason : "");
        return -1;
    }
    mSession = create(mModelPath.c_str());
    if (!mSession) return -1;
    ALOGD("KLEV session is created!!");
    // Zero selects the native type and any other value the reduced one. The options have to be
    // complete before Open receives them.
    mOptions.exeDataType = mExeDataType != 0 ? kExeDataTypeReduced : kExeDataTypeNative;
    if (mCoreType != kCoreTypeCpu && mCoreType != kCoreTypeAccelerator) return 1;
    mOptions.coreType = mCoreType;
    mOptions.unitMode = mCoreType == kCoreTypeAccelerator ? kUnitModeAccelerator : kUnitModeCpu;
    mOptions.extendedOptions = kExtendedOptions;
    switch (mSession->Open(mOptions)) {
        case klev::KLEV_SUCCESS: ALOGD("Success"); break;
        case klev::KLEV_ERROR: ALOGD("Error"); break;
        case klev::KLEV_DEVICE_NOT_SUPPORTED: ALOGD("Device not supported"); break;
        default: break;
    }
    return 0;
}

int32_t ModelDelegatorKLEV::setInputShape() {
    ALOGD("setInputShape");
    if (!mSession) return 0;
    std::vector<int32_t> last;
    for (size_t i = 0; i < mOptions.inputNames.size(); ++i) {
        last = mSession->GetModelInputShape(static_cast<int32_t>(i));
        int32_t v[4] = {0, 0, 0, 0};
        // Copies at most four sizes; a shorter shape is logged with trailing zeros.
        std::copy_n(last.begin(), std::min<size_t>(last.size(), 4), v);
        ALOGD("GetModelInputShape[n,c,w,h][%d, %d, %d, %d]", v[0], v[1], v[2], v[3]);
    }
    // A shape of fewer than four dimensions leaves the input unknown.
    if (last.size() < 4) return 0;
    // The session lists channels second, while the member keeps them last: {1, 3, 224, 320} is
    // stored as {1, 224, 320, 3}. getShapeInputNCHW turns this back.
    mInputShape[0] = last[0];
    mInputShape[1] = last[2];
    mInputShape[2] = last[3];
    mInputShape[3] = last[1];
    return 0;
}

// Records the shape without resizing the input buffer. Values set before init are overwritten when
// the session reports four or more dimensions, and otherwise determine the allocation.
int32_t ModelDelegatorKLEV::setInputShape(int32_t n, int32_t h, int32_t w, int32_t c) {
    ALOGD("setInputShape");
    mInputShape[0] = n;
    mInputShape[1] = h;
    mInputShape[2] = w;
    mInputShape[3] = c;
    return 0;
}

int32_t ModelDelegatorKLEV::setOutputShape(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
    ALOGD("setOutputShape");
    mOutputShape[0] = d0;
    mOutputShape[1] = d1;
    mOutputShape[2] = d2;
    mOutputShape[3] = d3;
    return 0;
}

// Takes no data: callers write straight into the memory from getBufInput, which inference hands to
// the session.
int32_t ModelDelegatorKLEV::setInput(const float*, long, int) { return 0; }

// Copies from the first output whatever the index, then drops all outputs, so a second call
// without a new inference copies nothing and still returns 0. With dims {1, 7200, 8} a request for
// 500000 bytes is cut to 230400.
int32_t ModelDelegatorKLEV::getOutput(float* destination, long byteCount, int) {
    if (destination && byteCount > 0 && !mOutputs.empty() && mOutputs[0].data) {
        // Never read past the output the runtime filled.
        const int64_t available = elementCount(mOutputs[0].dims) * static_cast<int64_t>(sizeof(float));
        memcpy(destination, mOutputs[0].data, static_cast<size_t>(std::min<int64_t>(byteCount, available)));
    }
    mOutputs.clear();
    return 0;
}

void ModelDelegatorKLEV::inference() {
    if (!mSession || mInputs.empty()) {
        ALOGE("KLEV inference is failed!!");
        return;
    }
    // Buffer, shape and attributes are set again for each run, which replaces the values init gave
    // the record and picks up a shape changed since.
    mInputs[0].data = mInputBuffer;
    mInputs[0].dims.assign(mInputShape, mInputShape + 4);
    mInputs[0].attribute = kRunInputAttribute;
    mInputs[0].kind = kRunInputKind;
    // Keeps results of the previous run from being taken for those of this one.
    mOutputs.clear();
    if (mSession->Run(mInputs, mOutputs) != 0) ALOGE("KLEV inference is failed!!");
}

int32_t ModelDelegatorKLEV::getShapeInput(long* shape, int index) { return getShapeInputNHWC(shape, index); }

int32_t ModelDelegatorKLEV::getShapeInputNHWC(long* shape, int) {
    for (int i = 0; i < 4; ++i) shape[i] = mInputShape[i];
    return 0;
}

int32_t ModelDelegatorKLEV::getShapeInputNCHW(long* shape, int) {
    shape[0] = mInputShape[0];
    shape[1] = mInputShape[3];
    shape[2] = mInputShape[1];
    shape[3] = mInputShape[2];
    return 0;
}

float* ModelDelegatorKLEV::getBufInput(int) { return mInputBuffer; }

// `shape` must have room for four values. An unknown index yields zeros and -1, which is also the
// answer before the first inference and after getOutput or dispose.
int32_t ModelDelegatorKLEV::getShapeOutput(long* shape, int index) {
    std::fill(shape, shape + 4, 0L);
    if (index < 0 || static_cast<size_t>(index) >= mOutputs.size()) return -1;
    const std::vector<int32_t>& dims = mOutputs[static_cast<size_t>(index)].dims;
    for (size_t i = 0; i < 4 && i < dims.size(); ++i) shape[i] = dims[i];
    // {1, 7200, 8, 1} holds 57600 values and is reported as {1, 6300, 8, 1}; {1, 7200, 6} holds
    // 43200, too few, and stays {1, 7200, 6, 0}.
    if (shape[1] != kRuntimeDetectionRows) return 0;
    // A shape that the buffer cannot hold would send the decoder past its end: the real one is reported then.
    if (elementCount(dims) < kDetectionElements) {
        ALOGE("getShapeOutput : output %d of %ld values cannot be read as %ld x %ld", index,
              static_cast<long>(elementCount(dims)), kDetectionShape[1], kDetectionShape[2]);
        return 0;
    }
    std::copy(kDetectionShape, kDetectionShape + 4, shape);
    return 0;
}

// Gives null for an index without an output. The pointer is not a copy, so it should be used
// before inference, getOutput or dispose clears the list.
float* ModelDelegatorKLEV::getBufOutput(int index) {
    mLastOutput = index >= 0 && static_cast<size_t>(index) < mOutputs.size()
                          ? static_cast<float*>(mOutputs[static_cast<size_t>(index)].data)
                          : nullptr;
    return mLastOutput;
}

// Does nothing on a repeated call, as the session pointer is null by then. The library and input
// buffer stay, the latter until the next init or the destructor.
void ModelDelegatorKLEV::dispose() {
    if (!mSession) return;
    auto destroy = mLibHandle ? reinterpret_cast<DestroyKlevSessionFn>(dlsym(mLibHandle, "DestroyKlevSession"))
                              : nullptr;
    // The session is released and the output records dropped while it still exists; destroying it
    // comes after both.
    mSession->Release();
    mOutputs.clear();
    if (destroy) destroy(mSession);
    mSession = nullptr;
}

// The functions capture the bare pointer, so the delegator must outlive every copy of the table.
// The table has no entry for init, which has to be called on the delegator itself beforehand.
kp::delegations::ModelOperations create_model_delegations(ModelDelegatorKLEV* delegator) {
    kp::delegations::ModelOperations ops;
    ops.set_input = [delegator](const float* data, long size, int index) {
        return delegator->setInput(data, size, index);
    };
    ops.get_output = [delegator](float* destination, long size, int index) {
        return delegator->getOutput(destination, size, index);
    };
    ops.inference = [delegator] { delegator->inference(); };
    ops.get_shape_input = [delegator](long* shape, int index) { return delegator->getShapeInput(shape, index); };
    ops.get_shape_input_nhwc = [delegator](long* shape, int index) {
        return delegator->getShapeInputNHWC(shape, index);
    };
    ops.get_shape_input_nchw = [delegator](long* shape, int index) {
        return delegator->getShapeInputNCHW(shape, index);
    };
    ops.get_buf_input = [delegator](int index) { return delegator->getBufInput(index); };
    ops.get_shape_output = [delegator](long* shape, int index) { return delegator->getShapeOutput(shape, index); };
    ops.get_buf_output = [delegator](int index) { return delegator->getBufOutput(index); };
    ops.dispose = [delegator] { delegator->dispose(); };
    return ops;
}

}  // namespace MediaContextAnalyzer
