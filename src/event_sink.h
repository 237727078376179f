// Where the pipeline's events to the pages go: a name and a payload. The window shell sends
// them to every window; tests record them.
#pragma once

#include <string>
#include <string_view>

namespace vorlix::event_sink {

// Written as the JSON object with the single key "message".
struct Payload {
    std::string message;

    friend bool operator==(const Payload&, const Payload&) = default;
};

// Compact: {"message":"..."}, UTF-8 unescaped.
std::string payload_json(const Payload& payload);

// Called from any pipeline thread. An event that cannot be delivered is dropped: the pipeline
// goes on either way, so nothing is returned.
class EventSink {
  public:
    EventSink() = default;
    virtual ~EventSink() = default;
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    virtual void emit(std::string_view event, const Payload& payload) = 0;
};

}  // namespace vorlix::event_sink
