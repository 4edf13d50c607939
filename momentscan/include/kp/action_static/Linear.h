// A fully connected layer over caller-owned parameters and its activations. Evaluations are const
// and may run on several threads at once.
#pragma once

#include <opencv2/core/mat.hpp>

namespace kp {

using Activation = void (*)(cv::InputArray input, cv::OutputArray output);

void Identity(cv::InputArray input, cv::OutputArray output);
void ReLU(cv::InputArray input, cv::OutputArray output);
// Sigmoid from a 256-entry table over 0..7 (saturating beyond); output is sized by the caller.
void Sigmoid(cv::InputArray input, cv::OutputArray output);

class Linear {
public:
    // weight: outputs x inputs, row-major; bias: outputs. Both are viewed, not copied, and must
    // outlive the layer. A null activation is the identity.
    Linear(float* weight, float* bias, int inputs, int outputs, Activation activation, int type);
    virtual ~Linear();

    // output = activation(weight x input + bias); input is a column vector.
    virtual void operator()(cv::Mat& output, const cv::Mat& input) const;
    virtual cv::Mat operator()(const cv::Mat& input) const;

    cv::Mat weight;
    cv::Mat bias;
    Activation activation;
};

}  // namespace kp
