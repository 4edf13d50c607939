// Stands in for the device's neural-network runtime. No networks or weights exist here: a model file is a
// small text description of its tensors ("KLEV-MODEL 1", then "input <name> <n> <c> <h> <w>" and
// "output <name> <d0> <d1> <d2> <d3> [fill value]" lines), a session checks the options and the input
// tensors against it, and Run fills every output with its fill value (0 by default).
#include <klev/KlevSession.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kMagic = "KLEV-MODEL";
constexpr int kFormatVersion = 1;
constexpr int kTensorRank = 4;
constexpr int64_t kMaxDimension = 1 << 16;
constexpr int64_t kMaxTensorElements = int64_t{1} << 24;
constexpr int32_t kRunError = 1;

struct TensorSpec {
    std::string name;
    std::vector<int32_t> dims;
    float fill = 0.0f;
    int64_t elements() const {
        int64_t n = 1;
        for (int32_t d : dims) n *= d;
        return n;
    }
};

// Reads one tensor line after its kind; false when it does not describe a bounded tensor.
bool readTensor(std::istringstream& line, bool output, TensorSpec& tensor) {
    if (!(line >> tensor.name)) return false;
    int64_t elements = 1;
    for (int i = 0; i < kTensorRank; ++i) {
        int64_t d = 0;
        if (!(line >> d) || d < 1 || d > kMaxDimension) return false;
        elements *= d;
        if (elements > kMaxTensorElements) return false;
        tensor.dims.push_back(static_cast<int32_t>(d));
    }
    if (output) line >> tensor.fill;
    return true;
}

bool readModel(const char* path, std::vector<TensorSpec>& inputs, std::vector<TensorSpec>& outputs) {
    if (!path) return false;
    std::ifstream file(path);
    std::string magic;
    int version = 0;
    if (!(file >> magic >> version) || magic != kMagic || version != kFormatVersion) return false;
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream line(text);
        std::string kind;
        if (!(line >> kind) || kind[0] == '#') continue;
        TensorSpec tensor;
        if (kind != "input" && kind != "output") return false;
        if (!readTensor(line, kind == "output", tensor)) return false;
        (kind == "input" ? inputs : outputs).push_back(std::move(tensor));
    }
    return !inputs.empty() && !outputs.empty();
}

const TensorSpec* findTensor(const std::vector<TensorSpec>& tensors, const std::string& name) {
    for (const TensorSpec& tensor : tensors) {
        if (tensor.name == name) return &tensor;
    }
    return nullptr;
}

class StandInSession : public klev::KlevSession {
public:
    explicit StandInSession(const char* path) { mLoaded = readModel(path, mInputs, mOutputs); }

    int32_t Open(const klev::KlevOptionsV3& options) override {
        if (!mLoaded) return klev::KLEV_ERROR;
        if (options.coreType != klev::KLEV_CORE_CPU && options.coreType != klev::KLEV_CORE_ACCELERATOR) {
            return klev::KLEV_DEVICE_NOT_SUPPORTED;
        }
        for (const std::string& name : options.inputNames) {
            if (!findTensor(mInputs, name)) return klev::KLEV_ERROR;
        }
        // Outputs come back in the order the options name them, or in the model's order.
        std::vector<const TensorSpec*> order;
        for (const std::string& name : options.outputNames) {
            const TensorSpec* tensor = findTensor(mOutputs, name);
            if (!tensor) return klev::KLEV_ERROR;
            order.push_back(tensor);
        }
        if (order.empty()) {
            for (const TensorSpec& tensor : mOutputs) order.push_back(&tensor);
        }
        mOrder = order;
        mStorage.assign(mOrder.size(), {});
        mOpened = true;
        return klev::KLEV_SUCCESS;
    }

    int32_t Run(std::vector<klev::DataBuffer>& inputs, std::vector<klev::DataBuffer>& outputs) override {
        if (!mOpened || inputs.size() != mInputs.size()) return kRunError;
        for (size_t i = 0; i < inputs.size(); ++i) {
            int64_t elements = 1;
            for (int32_t d : inputs[i].dims) elements *= d;
            if (!inputs[i].data || elements != mInputs[i].elements()) return kRunError;
        }
        outputs.clear();
        for (size_t i = 0; i < mOrder.size(); ++i) {
            mStorage[i].assign(static_cast<size_t>(mOrder[i]->elements()), mOrder[i]->fill);
            klev::DataBuffer buffer;
            buffer.data = mStorage[i].data();
            buffer.dims = mOrder[i]->dims;
            outputs.push_back(std::move(buffer));
        }
        return 0;
    }

    int32_t Release() override {
        mOpened = false;
        mStorage.clear();
        return 0;
    }

    std::vector<int32_t> GetModelInputShape(int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= mInputs.size()) return {};
        return mInputs[static_cast<size_t>(index)].dims;
    }

private:
    bool mLoaded = false;
    bool mOpened = false;
    std::vector<TensorSpec> mInputs;
    std::vector<TensorSpec> mOutputs;
    std::vector<const TensorSpec*> mOrder;
    std::vector<std::vector<float>> mStorage;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) klev::KlevSession* CreateKlevSession(const char* modelPath) {
    return new StandInSession(modelPath);
}

__attribute__((visibility("default"))) void DestroyKlevSession(klev::KlevSession* session) { delete session; }
}
