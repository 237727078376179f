/*
 * Holds the process's arguments in one static list and answers two events, a second launch and a
 * reopen, by logging them and bringing the main window forward. A second launch is logged with its
 * arguments escaped, then its deep links are announced, and the window is shown last.
 */
#include "src/ui/launch.h"

#include <fmt/format.h>

#include "engine/common/log.h"

#include "src/ui/deep_links.h"
#include "src/ui/window_control.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui";

// Built on first use and not locked, so the one write has to come before other threads read.
std::vector<std::string>& stored_args() {
    static std::vector<std::string> args;
    return args;
}

void append_quoted(std::string& out, std::string_view arg) {
    out += '"';
    for (const char c : arg) {
        // Plain char may be signed; UTF-8 bytes from 0x80 up would then be negative and pass the
        // test below for control characters.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

void set_launch_args(std::vector<std::string> args) {
    stored_args() = std::move(args);
}

std::span<const std::string> launch_args() {
    // The span views the stored list, so storing a new list ends the life of earlier spans.
    return stored_args();
}

std::string args_list_form(std::span<const std::string> args) {
    std::string out = "[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        append_quoted(out, args[i]);
    }
    out += ']';
    return out;
}

void on_second_launch(const SecondLaunch& launch, AppHandle& app, WindowControl& window) {
    QX_LOG(quarrix::Level::Info, LOG_TARGET, "Another instance detected with args: {}, cwd: {}",
           args_list_form(launch.args), launch.cwd);
    announce_deep_links(app, launch.args);
    window.show_and_focus_main_window();
}

void on_reopen(WindowControl& window) {
    QX_LOG(quarrix::Level::Info, LOG_TARGET, "macOS app reopen event triggered");
    window.show_and_focus_main_window();
}

}  // namespace vorlix::ui
