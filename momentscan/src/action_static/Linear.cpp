/*
 * Applies one fully connected layer, weight * input + bias, followed by an optional activation
 * passed as a function pointer. The activations share one signature, so a layer calls whichever it
 * holds in the same way. Sigmoid looks its values up in a table built once, and it fills a matrix
 * that must already have its size, which is why the layer sizes the output before calling the
 * activation.
 */
#include "kp/action_static/Linear.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace kp {
namespace {

constexpr int kSigmoidEntries = 256;
constexpr float kSigmoidRange = 7.0f;  // the table covers |x| in 0..7
constexpr float kSigmoidStepsPerUnit = (kSigmoidEntries - 1) / kSigmoidRange;

// T[i] = 1 / (1 + e^(-7i/255)).
const std::array<float, kSigmoidEntries>& sigmoid_table() {
    static const std::array<float, kSigmoidEntries> table = [] {
        std::array<float, kSigmoidEntries> t{};
        for (int i = 0; i < kSigmoidEntries; ++i) {
            t[static_cast<size_t>(i)] =
                static_cast<float>(1.0 / (1.0 + std::exp(-kSigmoidRange * i / (kSigmoidEntries - 1))));
        }
        return t;
    }();
    return table;
}
// Built at load.
[[maybe_unused]] const std::array<float, kSigmoidEntries>& kLoadedSigmoid = sigmoid_table();

}  // namespace

void Identity(cv::InputArray input, cv::OutputArray output) { input.copyTo(output); }

void ReLU(cv::InputArray input, cv::OutputArray output) { cv::max(input, 0.0, output); }

void Sigmoid(cv::InputArray input, cv::OutputArray output) {
    const cv::Mat in = input.getMat();
    cv::Mat out = output.getMat();
    const std::array<float, kSigmoidEntries>& table = sigmoid_table();
    const size_t total = std::min(in.total(), out.total());
    for (size_t n = 0; n < total; ++n) {
        const float x = in.at<float>(static_cast<int>(n));
        // A NaN input reads the middle of the curve instead of an undefined table index.
        const float magnitude = std::isnan(x) ? 0.0f : std::min(std::fabs(x), kSigmoidRange);
        // The table holds half of the curve, and sigmoid(-x) = 1 - sigmoid(x) gives the rest. For
        // x = -1 the index is lround(36.43) = 36 and the result about 1 - 0.729 = 0.271; past 7
        // the last entry, about 0.999, is used.
        const size_t i = static_cast<size_t>(std::lround(magnitude * kSigmoidStepsPerUnit));
        out.at<float>(static_cast<int>(n)) = x > 0.0f ? table[i] : 1.0f - table[i];
    }
}

// The matrices are views of the caller's arrays, not copies, so both arrays must outlive the
// layer.
Linear::Linear(float* weight_data, float* bias_data, int inputs, int outputs, Activation activation_function,
               int type)
    : weight(outputs, inputs, type, weight_data), bias(outputs, 1, type, bias_data), activation(activation_function) {}

Linear::~Linear() = default;

void Linear::operator()(cv::Mat& output, const cv::Mat& input) const {
    cv::Mat affine;
    // bias is a single column, so input must be a column of the layer's input count.
    cv::gemm(weight, input, 1.0, bias, 1.0, affine);
    if (activation == nullptr) {
        affine.copyTo(output);
    } else {
        if (output.rows != affine.rows || output.cols != affine.cols || output.type() != affine.type()) {
            output.create(affine.rows, affine.cols, affine.type());
        }
        activation(affine, output);
    }
}

cv::Mat Linear::operator()(const cv::Mat& input) const {
    cv::Mat output(bias.rows, 1, bias.type());
    (*this)(output, input);
    return output;
}

}  // namespace kp
