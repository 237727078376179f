// Broken invariants: they stop the running thread or task, never the process.
#pragma once

#include <string>
#include <string_view>

namespace quarrix {

// Deliberately not a std::exception, so that no library `catch (std::exception&)` swallows
// it. Only thread and task boundaries catch it (spawn_thread, the pools).
class Panic {
  public:
    explicit Panic(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

[[noreturn]] void panic(std::string message);

// The text of whatever a boundary caught: a Panic's message, an exception's what(), or a
// fixed text for anything else. Call only inside a catch block.
std::string describe_current_exception();

}  // namespace quarrix

#define QX_CHECK(cond, message)              \
    do {                                     \
        if (!(cond)) [[unlikely]] {          \
            ::quarrix::panic(message);       \
        }                                    \
    } while (0)
