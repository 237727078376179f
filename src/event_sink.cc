#include "src/event_sink.h"

#include <nlohmann/json.hpp>

namespace vorlix::event_sink {

std::string payload_json(const Payload& payload) {
    // A message that is not UTF-8 is written with U+FFFD in place of its bad bytes rather
    // than throwing out of the pipeline.
    return nlohmann::json{{"message", payload.message}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorlix::event_sink
