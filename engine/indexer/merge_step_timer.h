// Times one step of a merge and logs its duration at debug level when the step ends, under
// the merger's log target.
#pragma once

#include <chrono>
#include <string_view>

namespace quarrix {

class MergeStepTimer {
  public:
    explicit MergeStepTimer(std::string_view label)
        : label_(label), start_(std::chrono::steady_clock::now()) {}
    MergeStepTimer(const MergeStepTimer&) = delete;
    MergeStepTimer& operator=(const MergeStepTimer&) = delete;
    // Logs "{label} took {microseconds} us", also when the step ends with an error.
    ~MergeStepTimer();

  private:
    std::string_view label_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace quarrix
