/*
 * Keeps a logical name per thread and starts detached threads whose failures are logged instead of
 * escaping. spawn_thread sets the name before the body runs, so that report_thread_failure,
 * reached from the catch block in run_guarded, can put it in the log line.
 */
#include "engine/common/thread.h"

#include <pthread.h>

#include <string>

#include "engine/common/log.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

thread_local std::string THREAD_NAME;

}  // namespace

const std::string& current_thread_name() {
    return THREAD_NAME;
}

void set_current_thread_name(std::string_view name) {
    THREAD_NAME = std::string(name);
    // Linux keeps 15 bytes and a terminator; a longer name makes the call fail outright.
    std::string os_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), os_name.c_str());
}

std::string report_thread_failure(std::string_view target) {
    std::string failure = describe_current_exception();
    log(Level::Error, target,
        fmt::format("thread '{}' panicked: {}", current_thread_name(), failure));
    return failure;
}

void spawn_thread(std::string name, std::move_only_function<void()> body) {
    // The closure owns name and body, since the detached thread can outlive the caller; body is
    // moved because it cannot be copied.
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
        set_current_thread_name(name);
        run_guarded("quarrix::common::thread", body);
    }).detach();
}

}  // namespace quarrix
