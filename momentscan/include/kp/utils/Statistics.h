// Running statistics of double samples and a scoped timer that feeds them.
// Not synchronised: the owner confines a record to one thread.
#pragma once

#include <cstdint>

namespace kp {
namespace utils {

class Statistics {
public:
    Statistics();
    virtual ~Statistics();
    Statistics(const Statistics&) = default;
    Statistics& operator=(const Statistics&) = default;

    void update(double sample);
    void update_stat();
    Statistics& operator+=(const Statistics& other);

    int64_t count;
    double min;
    double max;
    double sum;
    double sum_sq;
    double mean;
    double stddev;
};

// Adds the time between its construction and destruction, in milliseconds, to the target.
class TimerContext {
public:
    explicit TimerContext(Statistics* target);
    virtual ~TimerContext();
    TimerContext(const TimerContext&) = delete;
    TimerContext& operator=(const TimerContext&) = delete;

private:
    Statistics* target;
    int64_t start_ns;
};

// A process-wide timing record with its message format; on destruction (process exit) it logs
// the mean in milliseconds at debug level under its tag. Meant as a function-local static.
class TimingStatistic {
public:
    TimingStatistic(const char* tag, const char* format);
    ~TimingStatistic();
    TimingStatistic(const TimingStatistic&) = delete;
    TimingStatistic& operator=(const TimingStatistic&) = delete;

    Statistics statistics;

private:
    const char* tag;
    const char* format;
};

}  // namespace utils
}  // namespace kp
