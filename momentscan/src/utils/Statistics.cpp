/*
 * Accumulates count, extremes, sum and sum of squares, and derives mean and deviation again after
 * each change, so samples need not be stored. A scoped timer feeds its lifetime in milliseconds
 * into such a record, and a tagged record logs its mean when it is destroyed.
 */
#include "kp/utils/Statistics.h"

#include "kp/log/Logger.h"

#include <cfloat>
#include <chrono>
#include <cmath>

namespace kp {
namespace utils {
namespace {

constexpr float kMillisecondsPerNanosecond = 0.000001f;

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Statistics::Statistics()
    : count(0), min(DBL_MAX), max(DBL_MIN), sum(0.0), sum_sq(0.0), mean(0.0), stddev(0.0) {}

Statistics::~Statistics() = default;

void Statistics::update(double sample) {
    if (min > sample) min = sample;
    if (max < sample) max = sample;
    sum += sample;
    sum_sq = std::fma(sample, sample, sum_sq);
    count += 1;
    update_stat();
}

// Needs a count above zero. Samples 2 and 4 give sum 6 and squares 20, so mean 3 and deviation
// sqrt(10 - 9) = 1.
void Statistics::update_stat() {
    const double n = static_cast<double>(count);
    mean = sum / n;
    stddev = std::sqrt(std::fma(-mean, mean, sum_sq / n));
}

// Adding the raw sums, not the means, weights each side by its sample count.
Statistics& Statistics::operator+=(const Statistics& other) {
    count += other.count;
    min = std::fmin(min, other.min);
    max = std::fmax(max, other.max);
    sum += other.sum;
    sum_sq += other.sum_sq;
    update_stat();
    return *this;
}

TimerContext::TimerContext(Statistics* target) : target(target), start_ns(steady_now_ns()) {}

// A null target turns timing off; otherwise the target must outlive this object.
TimerContext::~TimerContext() {
    if (target == nullptr) return;
    const int64_t elapsed_ns = steady_now_ns() - start_ns;
    const float elapsed_ms = static_cast<float>(elapsed_ns) * kMillisecondsPerNanosecond;
    target->update(static_cast<double>(elapsed_ms));
}

TimingStatistic::TimingStatistic(const char* tag, const char* format) : tag(tag), format(format) {
    // Touch the logger first so it is destroyed after this record.
    log::Logger::get_logger();
}

// The format pointer must still be valid here and take one double. Text beyond 255 characters is
// cut.
TimingStatistic::~TimingStatistic() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    log::log_debug(tag, [this]() {
        char buffer[256];
        snprintf(buffer, sizeof(buffer), format, statistics.mean);
        return std::string(buffer);
    });
#pragma GCC diagnostic pop
}

}  // namespace utils
}  // namespace kp
