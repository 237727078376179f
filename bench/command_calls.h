// Calls through the command handler as a page makes them, one at a time, each waited for, and
// the percentiles of their times.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/ui/command_handler.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

struct TimedReply {
    vorlix::ui::CommandReply reply;
    // From the call to its reply.
    double ms = 0;
};

// One call, as a page waiting on its reply makes it. A command the handler declines answers
// the bridge's error.
inline TimedReply call_command(vorlix::ui::CommandHandler& handler,
                               std::string_view name,
                               const nlohmann::json& args) {
    std::mutex mutex;
    std::condition_variable replied;
    bool done = false;
    TimedReply out;
    const Clock::time_point start = Clock::now();
    const auto taken = handler.handle(vorlix::ui::CommandCall{
        std::string(name), vorlix::ui::CallArgs(args), [&](vorlix::ui::CommandReply reply) {
            std::lock_guard lock(mutex);
            out.reply = std::move(reply);
            done = true;
            replied.notify_one();
        }});
    if (taken == vorlix::ui::Dispatch::Declined) {
        return {vorlix::ui::error_reply(vorlix::ui::unknown_command_error(name)), ms_since(start)};
    }
    std::unique_lock lock(mutex);
    replied.wait(lock, [&] { return done; });
    out.ms = ms_since(start);
    return out;
}

}  // namespace bench
