// The program's command names with their arguments, and the binding of a typed body to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/common/panic.h"
#include "engine/common/result.h"

#include "src/ui/app_handle.h"
#include "src/ui/command_args.h"
#include "src/ui/command_reply.h"

namespace vorlix::ui {

struct CommandEntry {
    std::string_view name;
    std::vector<ArgRule> args;
    // Runs the body on the decoded arguments. Empty while a command's body is not built: its
    // name is then declined like an unknown one.
    std::function<CommandReply(std::vector<ArgValue>&)> invoke;
    // In place of `invoke`, for a body that waits on the world outside (the network): it
    // returns at once, having moved the reply to a thread of its own that sends it later,
    // so that no runtime worker is held while it waits. If it throws before moving the reply,
    // the handler answers with the failure.
    std::function<void(std::vector<ArgValue>&, PendingReply&)> start;

    bool built() const { return invoke || start; }
};

// The program's commands, in a fixed order; served by the command handler.
std::span<const CommandEntry> command_table();

namespace command_detail {

template <class T>
constexpr std::optional<ArgKind> kind_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, std::string>) {
        return ArgKind::Text;
    } else if constexpr (std::is_same_v<U, uint64_t>) {
        return ArgKind::Count;
    } else if constexpr (std::is_same_v<U, uint8_t>) {
        return ArgKind::SmallCount;
    } else if constexpr (std::is_same_v<U, bool>) {
        return ArgKind::Flag;
    } else if constexpr (std::is_same_v<U, std::optional<std::string>>) {
        return ArgKind::OptionalText;
    } else if constexpr (std::is_same_v<U, std::optional<bool>>) {
        return ArgKind::OptionalFlag;
    } else if constexpr (std::is_same_v<U, std::optional<uint64_t>>) {
        return ArgKind::OptionalCount;
    } else if constexpr (std::is_same_v<U, AppHandle>) {
        return ArgKind::App;
    } else {
        return std::nullopt;
    }
}

template <class T>
decltype(auto) take(ArgValue& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, AppHandle>) {
        return *std::get<AppHandle*>(value);
    } else {
        return std::move(std::get<U>(value));
    }
}

template <class T>
struct IsTextResult : std::false_type {};
template <class T>
struct IsTextResult<quarrix::Result<T, std::string>> : std::true_type {};

// A body answers nothing (null), a reply, a value, or a value or error text.
template <class R, class F>
CommandReply to_reply(F&& run) {
    if constexpr (std::is_void_v<R>) {
        run();
        return null_reply();
    } else if constexpr (std::is_same_v<R, CommandReply>) {
        return run();
    } else if constexpr (IsTextResult<R>::value) {
        R result = run();
        if (!result) {
            return error_reply(result.error());
        }
        if constexpr (std::is_void_v<typename R::value_type>) {
            return null_reply();
        } else {
            return value_reply(*result);
        }
    } else {
        return value_reply(run());
    }
}

template <class R, class... P, size_t... I>
CommandReply call(R (*body)(P...), std::vector<ArgValue>& values, std::index_sequence<I...>) {
    return to_reply<R>([&]() -> R { return body(take<P>(values[I])...); });
}

}  // namespace command_detail

// Binds `body`, whose parameters take the arguments' kinds in order (std::string for Text,
// uint8_t for SmallCount, AppHandle& for App...).
template <class R, class... P>
CommandEntry command(std::string_view name, R (*body)(P...), std::initializer_list<ArgRule> args) {
    static_assert((command_detail::kind_of<P>().has_value() && ...),
                  "a body parameter must be one of the argument types");
    constexpr ArgKind kinds[] = {*command_detail::kind_of<P>()..., ArgKind::App};
    QX_CHECK(args.size() == sizeof...(P), "command body and arguments differ in number");
    size_t i = 0;
    for (const ArgRule& rule : args) {
        QX_CHECK(rule.kind == kinds[i++], "command body parameter and argument kind differ");
    }
    return CommandEntry{
        .name = name,
        .args = std::vector<ArgRule>(args),
        .invoke =
            [body](std::vector<ArgValue>& values) {
                return command_detail::call(body, values, std::index_sequence_for<P...>{});
            },
        .start = {},
    };
}

// A command whose body is not built yet.
inline CommandEntry pending(std::string_view name) {
    return CommandEntry{.name = name, .args = {}, .invoke = {}, .start = {}};
}

}  // namespace vorlix::ui
