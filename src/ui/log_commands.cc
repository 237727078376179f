/*
 * Passes page messages to the log under one fixed target and reports the current log file's path.
 * A message's level is resolved first, then checked against the log's settings, and only then is
 * the text put on one line.
 */
#include "src/ui/log_commands.h"

#include <cctype>

#include "engine/common/log.h"

#include "src/logging.h"

namespace vorlix::ui::log_commands {

namespace {

constexpr std::string_view FRONTEND_TARGET = "frontend";

quarrix::Level level_of(std::string level) {
    for (char& c : level) {
        // tolower is undefined for negative values other than EOF, which a signed char can hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (level == "error") {
        return quarrix::Level::Error;
    }
    if (level == "warn") {
        return quarrix::Level::Warn;
    }
    if (level == "debug") {
        return quarrix::Level::Debug;
    }
    return quarrix::Level::Info;
}

std::string one_line(std::string message) {
    if (message.find_first_of("\r\n") == std::string::npos) {
        return message;
    }
    std::string escaped;
    // Each break grows the text by one byte, so eight fit before the string may need to grow.
    escaped.reserve(message.size() + 8);
    for (char c : message) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

void log_from_frontend(std::string level, std::string message) {
    const quarrix::Level record_level = level_of(std::move(level));
    // Asking first spares the escaping when the level is off.
    if (quarrix::log_enabled(record_level, FRONTEND_TARGET)) {
        quarrix::log(record_level, FRONTEND_TARGET, one_line(std::move(message)));
    }
}

std::string get_current_log_file() {
    return utils::current_log_file_path();
}

}  // namespace vorlix::ui::log_commands
