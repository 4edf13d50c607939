/*
 * Exercises the delegator against small text models that the tests write to the temp directory. A
 * test sets the tensor names, calls init with two selectors, runs inference and then reads shapes
 * and buffers, either on the delegator itself or through the operations table built on it. Outputs
 * exist only after a successful inference and stay readable until get_output takes them. The cases
 * separate three results: an opened session, a session that does not open although init still
 * answers 0, and an init that answers -1 because the runtime library or the input buffer could not
 * be had.
 */
#include "klev/ModelDelegatorKLEV.h"
#include "kp/detection/Detector.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <fstream>
#include <string>
#include <vector>

namespace model_delegator_klev_test {

namespace {

using MediaContextAnalyzer::ModelDelegatorKLEV;

// The stream is a temporary, so the file is flushed and closed at the end of that statement,
// before a delegator can open the returned path. Reusing a name replaces the earlier file.
std::string writeModel(const std::string& name, const std::string& body) {
    const std::string path = testsupport::tempDir() + "/" + name;
    std::ofstream(path) << "KLEV-MODEL 1\n" << body;
    return path;
}

// A tensor line holds its name, four dimensions and, for an output, the value that fills it: here
// 7200 x 85 = 612000 values of 0.25, which the inference test looks for at both ends of the
// buffer.
const std::string kDetection = "input images 1 3 640 640\noutput output 1 7200 85 1 0.25\n";

// The first two fields are the selectors passed to init; the other four are the option values
// expected afterwards, which need not equal the selectors.
struct ModeCase {
    int32_t coreType;
    int32_t exeDataType;
    int32_t optionCore;
    int32_t optionExe;
    int32_t optionMode;
    int32_t optionExtended;
};

class DelegatorModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DelegatorModes, OptionsFollowTheSelectors) {
    const ModeCase& c = GetParam();
    ModelDelegatorKLEV delegator(writeModel("mode.dlc", kDetection));
    delegator.setInputNames({"images"});
    delegator.setOutputNames({"output"});
    // init answers 0 for the unsupported core 3 as well, so its result alone does not tell that
    // the model can run.
    ASSERT_EQ(0, delegator.init(c.coreType, c.exeDataType));
    // True for core 3 too: hasSession tells that a session was created, not that it was opened.
    EXPECT_TRUE(delegator.hasSession());
    EXPECT_EQ(c.optionCore, delegator.options().coreType);
    EXPECT_EQ(c.optionExe, delegator.options().exeDataType);
    EXPECT_EQ(c.optionMode, delegator.options().unitMode);
    EXPECT_EQ(c.optionExtended, delegator.options().extendedOptions);
    EXPECT_EQ("HS_AFFINITY_MID", delegator.options().affinity);
    EXPECT_EQ((std::vector<std::string>{"images"}), delegator.options().inputNames);
    // The input shape and storage are ready whether or not the session was opened.
    long shape[4];
    delegator.getShapeInputNHWC(shape, 0);
    EXPECT_EQ((std::vector<long>{1, 640, 640, 3}), std::vector<long>(shape, shape + 4));
    // The input has 640 x 640 x 3 = 1228800 values, which is 4915200 bytes as floats; the expected
    // storage is four times that.
    EXPECT_EQ(19660800u, delegator.inputBufferBytes());
    delegator.dispose();
    EXPECT_FALSE(delegator.hasSession());
}

// Selectors {2, 1} must end in the same options as {2, 3}, with data type 3. Core 1 keeps data
// type 0 and gets unit mode 9, and core 3 leaves these four options at 0.
INSTANTIATE_TEST_SUITE_P(Selectors, DelegatorModes,
                         ::testing::Values(ModeCase{2, 3, 2, 3, 1, 1}, ModeCase{2, 1, 2, 3, 1, 1},
                                           ModeCase{1, 0, 1, 0, 9, 1},
                                           // Unsupported core: created, never opened.
                                           ModeCase{3, 0, 0, 0, 0, 0}));

TEST(ModelDelegatorKLEV, ShapesBuffersAndInference) {
    ModelDelegatorKLEV delegator(writeModel("detection.dlc", kDetection));
    delegator.setInputNames({"images"});
    delegator.setOutputNames({"output"});
    ASSERT_EQ(0, delegator.init(2, 3));
    // The table works on this same delegator and holds no session of its own: ops.dispose() below
    // makes delegator.hasSession() false.
    kp::delegations::ModelOperations ops = MediaContextAnalyzer::create_model_delegations(&delegator);
    long shape[4];
    ops.get_shape_input_nchw(shape, 0);
    EXPECT_EQ((std::vector<long>{1, 3, 640, 640}), std::vector<long>(shape, shape + 4));
    ops.get_shape_input(shape, 0);
    EXPECT_EQ((std::vector<long>{1, 640, 640, 3}), std::vector<long>(shape, shape + 4));
    float* input = ops.get_buf_input(0);
    ASSERT_NE(nullptr, input);
    input[640 * 640 * 3 - 1] = 1.0f;  // the whole tensor is writable
    EXPECT_EQ(0, ops.set_input(input, 0, 0));

    ops.inference();
    ops.get_shape_output(shape, 0);
    // The runtime's 7200-row detection output is read as 6300 rows of 8 values.
    EXPECT_EQ((std::vector<long>{1, 6300, 8, 1}), std::vector<long>(shape, shape + 4));
    const float* output = ops.get_buf_output(0);
    ASSERT_NE(nullptr, output);
    EXPECT_FLOAT_EQ(0.25f, output[0]);
    // Only the reported shape shrinks to 6300 x 8; the buffer still holds the runtime's 612000
    // values, so index 611999 is readable.
    EXPECT_FLOAT_EQ(0.25f, output[7200 * 85 - 1]);

    float copied[4] = {};
    // Asks for 16 bytes, four floats, of a far larger output. Even this partial copy ends access
    // to the outputs, so reads through get_buf_output have to come before it.
    EXPECT_EQ(0, ops.get_output(copied, sizeof(copied), 0));
    EXPECT_FLOAT_EQ(0.25f, copied[3]);
    // The outputs were handed over: nothing is left to read.
    EXPECT_EQ(nullptr, ops.get_buf_output(0));
    EXPECT_EQ(-1, ops.get_shape_output(shape, 0));

    ops.dispose();
    EXPECT_FALSE(delegator.hasSession());
}

struct DetectionShapeCase {
    const char* output;         // dimensions of the model's output
    std::vector<long> reported;  // the shape get_shape_output answers
};
class DelegatorDetectionShape : public ::testing::TestWithParam<DetectionShapeCase> {};

// The 7200-row detection output is read as 6300 rows of 8 values only when its buffer holds them; otherwise the
// real shape goes to the detector, which refuses it instead of decoding past the buffer.
TEST_P(DelegatorDetectionShape, IsReadAsTheBufferAllows) {
    // The reinterpretation needs 6300 x 8 = 50400 values. 7200 x 7 gives exactly 50400 and is
    // still accepted, while 7200 x 6 = 43200 is too few and keeps its real shape. 1344 rows are
    // not the 7200-row layout, so that shape is passed on as well.
    const DetectionShapeCase& c = GetParam();
    ModelDelegatorKLEV delegator(
        writeModel("rows.dlc", std::string("input images 1 3 256 256\noutput output ") + c.output + " 0.5\n"));
    delegator.setInputNames({"images"});
    delegator.setOutputNames({"output"});
    ASSERT_EQ(0, delegator.init(2, 3));
    kp::delegations::ModelOperations ops = MediaContextAnalyzer::create_model_delegations(&delegator);
    ops.inference();
    long shape[4];
    ASSERT_EQ(0, ops.get_shape_output(shape, 0));
    EXPECT_EQ(c.reported, std::vector<long>(shape, shape + 4));

    kp::detection::DetectorYOLOv7 detector(ops);
    std::vector<uint8_t> image(32 * 32 * 3, 128);
    const long imageShape[3] = {32, 32, 3};
    std::vector<kp::detection::DetectionBox> boxes(kp::detection::DetectionYOLOv7::kMaxBoxes);
    // A refused shape must not surface as a negative result, so the same check holds for the
    // accepted and the refused cases.
    EXPECT_GE(detector.detect(boxes.data(), image.data(), imageShape), 0);
    ops.dispose();
}

INSTANTIATE_TEST_SUITE_P(Outputs, DelegatorDetectionShape,
                         ::testing::Values(DetectionShapeCase{"1 7200 85 1", {1, 6300, 8, 1}},
                                           DetectionShapeCase{"1 7200 7 1", {1, 6300, 8, 1}},  // 50400 values
                                           DetectionShapeCase{"1 7200 2 1", {1, 7200, 2, 1}},
                                           DetectionShapeCase{"1 7200 6 1", {1, 7200, 6, 1}},
                                           DetectionShapeCase{"1 1344 6 1", {1, 1344, 6, 1}}));

// The model file lists the feature output first, but the names are set with the pose first. Index
// 0 must therefore be the pose, filled with 1, and index 1 the feature, filled with 2: indices
// follow setOutputNames and not the file.
TEST(ModelDelegatorKLEV, OutputsComeInTheOrderOfTheirNames) {
    ModelDelegatorKLEV delegator(
        writeModel("pose.dlc", "input images 1 3 256 192\noutput output_1_feature 1 768 1 1 2\n"
                               "output output_0_pose 1 83 64 48 1\n"));
    delegator.setInputNames({"images"});
    delegator.setOutputNames({"output_0_pose", "output_1_feature"});
    ASSERT_EQ(0, delegator.init(2, 3));
    delegator.inference();
    long shape[4];
    delegator.getShapeOutput(shape, 0);
    EXPECT_EQ((std::vector<long>{1, 83, 64, 48}), std::vector<long>(shape, shape + 4));
    delegator.getShapeOutput(shape, 1);
    EXPECT_EQ((std::vector<long>{1, 768, 1, 1}), std::vector<long>(shape, shape + 4));
    EXPECT_FLOAT_EQ(1.0f, delegator.getBufOutput(0)[0]);
    EXPECT_FLOAT_EQ(2.0f, delegator.getBufOutput(1)[767]);
    delegator.dispose();
}

// Core 3 passes init without opening the session, so the failure shows up only at inference, as a
// log line and a null output buffer.
TEST(ModelDelegatorKLEV, UnopenedSessionFailsInference) {
    // Created before the delegator so that the messages of init and inference are both captured.
    platform::ScopedLogCapture capture;
    ModelDelegatorKLEV delegator(writeModel("unopened.dlc", kDetection));
    delegator.setInputNames({"images"});
    ASSERT_EQ(0, delegator.init(3, 0));
    delegator.inference();
    EXPECT_TRUE(capture.contains("ModelDelegatorKLEV", "KLEV inference is failed!!"));
    EXPECT_EQ(nullptr, delegator.getBufOutput(0));
    delegator.dispose();
}

TEST(ModelDelegatorKLEV, SessionThatDoesNotOpenIsOnlyLogged) {
    platform::ScopedLogCapture capture;
    // The model's input is called "other" while the delegator asks for "images". This mismatch
    // keeps the session from opening, yet init answers 0 because the input storage does not depend
    // on the session.
    ModelDelegatorKLEV delegator(writeModel("other.dlc", "input other 1 3 8 8\noutput output 1 1 1 1\n"));
    delegator.setInputNames({"images"});
    delegator.setOutputNames({"output"});
    EXPECT_EQ(0, delegator.init(2, 3));
    EXPECT_TRUE(capture.contains("ModelDelegatorKLEV", "Error"));
    delegator.inference();
    EXPECT_TRUE(capture.contains("ModelDelegatorKLEV", "KLEV inference is failed!!"));
    delegator.dispose();
}

struct FailureCase {
    std::string name;
    std::string library;
    std::string model;  // empty: no file
    std::string log;
};

class DelegatorFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DelegatorFailures, InitReportsMinusOne) {
    const FailureCase& c = GetParam();
    platform::ScopedLogCapture capture;
    // The library name is static, shared by all delegators in the process, so it has to be set
    // before init and put back afterwards.
    ModelDelegatorKLEV::setRuntimeLibrary(c.library);
    // An empty model text stands for a path at which no file is written.
    const std::string path = c.model.empty() ? testsupport::tempDir() + "/absent.dlc" : writeModel("bad.dlc", c.model);
    {
        // The inner scope destroys the delegator before the library name is restored. Inside it
        // only EXPECT checks are used: a failed ASSERT would return at once and leave the wrong
        // library name to later tests.
        ModelDelegatorKLEV delegator(path);
        delegator.setInputNames({"images"});
        delegator.setOutputNames({"output"});
        EXPECT_EQ(-1, delegator.init(2, 3));
        EXPECT_EQ(nullptr, delegator.getBufInput(0));
        delegator.inference();  // harmless without a usable model
    }
    ModelDelegatorKLEV::setRuntimeLibrary("libklev.so");
    EXPECT_TRUE(capture.contains("ModelDelegatorKLEV", c.log)) << c.log;
}

// The missing runtime is paired with a good model so that only the library can fail. The oversized
// input has 3 x 65536 x 65536 = 12884901888 values, more than 32 bits can count, and must end as a
// failed allocation instead of a small buffer from a wrapped size.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelegatorFailures,
    ::testing::Values(FailureCase{"MissingRuntime", "libklev-absent.so", kDetection, "KLEV lib open fail"},
                      FailureCase{"MissingModel", "libklev.so", "", "memory allocation fail of Input buffer!!"},
                      FailureCase{"OversizedTensor", "libklev.so",
                                  "input images 1 3 65536 65536\noutput output 1 1 1 1\n",
                                  "memory allocation fail of Input buffer!!"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace

}  // namespace model_delegator_klev_test
