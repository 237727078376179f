/*
 * Logs a merge step's duration from the destructor, measured on the steady clock so that a change
 * of the system time cannot distort it.
 */
#include "engine/indexer/merge_step_timer.h"

#include "engine/common/log.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::merger";

}  // namespace

MergeStepTimer::~MergeStepTimer() {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    QX_LOG(Level::Debug, LOG_TARGET, "{} took {} us", label_,
           std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

}  // namespace quarrix
