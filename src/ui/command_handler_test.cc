/*
 * Exercises the command handler end to end: small stub bodies run on a real runtime, and the tests
 * compare the JSON text that comes back. The fixture turns each call's sender into a promise, so a
 * missing reply is reported after a timed wait. Another test builds its own table of bodies that
 * answer from their own threads. The last two check the program's command table and the matching
 * of a body's parameters to its declared arguments.
 */
#include "src/ui/command_handler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/common/thread.h"

#include "src/ui/command_runtime.h"
#include "src/ui/test_app_handle.h"

namespace vorlix::ui {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

}  // namespace

// Sits outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup in
// the namespace of CommandReply. A failed comparison then prints, for example, `ok "255"`.
void PrintTo(const CommandReply& reply, std::ostream* os) {
    *os << (reply.ok ? "ok " : "error ") << reply.json;
}

namespace {

// `std::to_string` promotes the byte to int, so 255 comes back as the digits "255" and not as one
// character.
std::string echo_theme(uint8_t theme) {
    return std::to_string(theme);
}
std::string version(AppHandle& app) {
    return app.package_version();
}
// A void body still has to produce a reply; the tests expect the JSON value null for it.
void nothing() {}
void panics() {
    quarrix::panic("settings record half written");
}
uint64_t throws() {
    throw std::runtime_error("disk gone");
}
// The byte 0xFF cannot occur in UTF-8, so the body itself succeeds and the failure comes when its
// result is encoded.
std::string not_utf8() {
    return "a\xff";
}
// Puts its argument in the error text, so the expected reply also shows that the token reached the
// body.
quarrix::Result<void, std::string> refuses(std::string token) {
    return quarrix::Err{"No auth token found: " + token};
}

// Two calls of this body answer true only when both were inside it at once.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable arrived;
    // Guarded by `mutex`. It only grows, so once it reaches 2 the wait condition holds for both
    // callers, whichever wakes first.
    int inside = 0;
};
// The body is given to the table as a plain function pointer and can capture nothing, so the test
// passes its state through this pointer. It must be set before a `meet` call starts.
Rendezvous* rendezvous = nullptr;
// Waiting releases the mutex, which lets the second caller in. If calls ran one after another, the
// first would see a count of 1 for 10 seconds and answer false.
bool meet() {
    std::unique_lock lock(rendezvous->mutex);
    ++rendezvous->inside;
    rendezvous->arrived.notify_all();
    return rendezvous->arrived.wait_for(lock, 10s, [] { return rendezvous->inside >= 2; });
}

// Gives each test a handler over the stub table with four workers, enough for the two calls that
// must meet.
class CommandHandlerTest : public ::testing::Test {
  protected:
    CommandHandlerTest() : table_(make_table()), runtime_(4), handler_(table_, runtime_, app_) {}

    static std::vector<CommandEntry> make_table() {
        std::vector<CommandEntry> table;
        table.push_back(command("change_theme", &echo_theme, {{"theme", ArgKind::SmallCount}}));
        table.push_back(command("get_app_version", &version, {{"", ArgKind::App}}));
        table.push_back(command("start_indexing", &nothing, {}));
        table.push_back(command("panics", &panics, {}));
        table.push_back(command("throws", &throws, {}));
        table.push_back(command("not_utf8", &not_utf8, {}));
        table.push_back(command("store_token", &refuses, {{"token", ArgKind::Text}}));
        table.push_back(command("meet", &meet, {}));
        // An entry with a name but no body: the handler knows the name and still declines it.
        table.push_back(pending("search"));
        return table;
    }

    // The reply of a taken call, or nothing when it was declined.
    std::optional<CommandReply> call(std::string name, CallArgs args = CallArgs(Json())) {
        auto [dispatch, reply] = start(std::move(name), std::move(args));
        // Checked before the future is touched: a declined call's promise is destroyed unset, and
        // `get` would throw.
        if (dispatch == Dispatch::Declined) {
            return std::nullopt;
        }
        if (reply.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no reply";
            return std::nullopt;
        }
        return reply.get();
    }

    std::pair<Dispatch, std::future<CommandReply>> start(std::string name, CallArgs args) {
        // Shared because the call outlives this function: the sender's copy keeps the promise
        // alive until a worker has answered.
        auto promise = std::make_shared<std::promise<CommandReply>>();
        std::future<CommandReply> reply = promise->get_future();
        Dispatch dispatch =
            handler_.handle(CommandCall{std::move(name), std::move(args),
                                        [promise](CommandReply r) { promise->set_value(r); }});
        return {dispatch, std::move(reply)};
    }

    // The order of these members matters. The handler keeps pointers into `table_`, so the table
    // is built first. On destruction the runtime goes before the table and the app, and its join
    // lets posted tasks finish while both still exist.
    vorlix::testing::StubApp app_{"1.2.3-rc.1+7"};
    std::vector<CommandEntry> table_;
    CommandRuntime runtime_;
    CommandHandler handler_;
};

TEST_F(CommandHandlerTest, DeclinesEveryNameButAnExactMatchOfABuiltCommand) {
    // Each name misses by one thing: case, a space at either end, a lost letter, a trailing NUL, a
    // missing body, or no text. The `sv` suffix keeps the NUL, giving 13 characters where a C
    // string would end at 12 and match.
    const std::string_view names[] = {"Change_theme",
                                      "change_theme ",
                                      " change_theme",
                                      "change_them",
                                      "change_theme\0"sv,
                                      "search",
                                      ""};
    for (std::string_view name : names) {
        SCOPED_TRACE(name);
        // The argument is valid for `change_theme`, so only the name can be the cause of the
        // refusal.
        EXPECT_EQ(call(std::string(name), CallArgs(Json{{"theme", 1}})), std::nullopt);
    }
    // The exact name is served with 255, the largest value a uint8_t holds.
    EXPECT_EQ(call("change_theme", CallArgs(Json{{"theme", 255}})),
              (CommandReply{true, "\"255\""}));
    EXPECT_EQ(unknown_command_error("Search"), "unknown command: Search");
}

TEST_F(CommandHandlerTest, RepliesByWhatTheBodyAnswered) {
    // Covers each way to a reply: no value, a value with an unneeded argument `x` present, an
    // error from the body, an argument rejected before the body runs, and a result that cannot be
    // encoded.
    const std::tuple<std::string, Json, CommandReply> cases[] = {
        {"start_indexing", Json::object(), {true, "null"}},
        {"get_app_version", Json{{"x", 1}}, {true, R"("1.2.3-rc.1+7")"}},
        {"store_token", Json{{"token", "t"}}, {false, R"("No auth token found: t")"}},
        {"store_token",
         Json{{"token", 5}},
         {false, R"("argument `token` of `store_token`: expected a string, found 5")"}},
        {"not_utf8", Json(), {false, R"("invalid UTF-8 byte at index 1: 0xFF")"}},
    };
    for (const auto& [name, args, reply] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name, CallArgs(args)), reply);
    }
}

// One body panics and the other throws a standard exception; both must end in an error reply that
// carries the message.
TEST_F(CommandHandlerTest, ABodyThatEndsAbnormallyStillRepliesAndTheNextCallIsServed) {
    quarrix::ScopedLogCapture capture;
    EXPECT_EQ(call("panics"),
              (CommandReply{false, R"("internal error: settings record half written")"}));
    EXPECT_EQ(call("throws"), (CommandReply{false, R"("internal error: disk gone")"}));
    // Can be checked without waiting, because `run_command` writes the log line before it sends
    // the reply already received above.
    EXPECT_TRUE(capture.sink().contains(
        quarrix::Level::Error, "command `panics` ended abnormally: settings record half written"));
    EXPECT_EQ(call("change_theme", CallArgs(Json{{"theme", 0}})), (CommandReply{true, "\"0\""}));
}

TEST_F(CommandHandlerTest, CallsRunAtTheSameTime) {
    Rendezvous both;
    rendezvous = &both;
    auto [first_dispatch, first] = start("meet", CallArgs(Json()));
    auto [second_dispatch, second] = start("meet", CallArgs(Json()));
    // Longer than the 10 seconds `meet` waits, so a failed meeting shows up as a reply of false
    // and not as a missing reply.
    ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(first.get(), (CommandReply{true, "true"}));
    EXPECT_EQ(second.get(), (CommandReply{true, "true"}));
    // A reply is sent only after its body has returned, so neither call still uses `both` here.
    rendezvous = nullptr;
}

// Each body hands its reply to a thread of its own, which answers with the text, drops the
// reply unsent, or never gets it because the body threw first.
TEST_F(CommandHandlerTest, ABodyThatAnswersLaterRepliesOnceFromItsOwnThread) {
    // Fills `start` and leaves `invoke` empty, which makes `run_command` hand over the reply
    // instead of sending a returned one.
    auto later = [](std::string_view name, std::function<void(std::string, PendingReply&)> body) {
        return CommandEntry{
            .name = name,
            .args = {{"text", ArgKind::Text}},
            .invoke = {},
            .start = [body](std::vector<ArgValue>& values,
                            PendingReply& reply) { body(std::get<std::string>(values[0]), reply); },
        };
    };
    std::vector<CommandEntry> table;
    table.push_back(later("echo", [](std::string text, PendingReply& reply) {
        // Moving the reply into the thread empties the one held by `run_command`, so its
        // destructor there sends nothing.
        quarrix::spawn_thread("echo", [text, reply = std::move(reply)]() mutable {
            reply.send(value_reply(text));
            // Does nothing, since the first send cleared the sender; the count below would show a
            // second reply.
            reply.send(value_reply(std::string("twice")));
        });
    }));
    table.push_back(later("drops", [](std::string, PendingReply& reply) {
        // The thread does no work. Destroying its captured reply is what sends the internal error.
        quarrix::spawn_thread("drops", [reply = std::move(reply)] {});
    }));
    // Throws while `run_command` still owns the reply, so its catch block sends the error.
    table.push_back(
        later("throws", [](std::string text, PendingReply&) { throw std::runtime_error(text); }));
    CommandRuntime runtime(1);
    CommandHandler handler(table, runtime, app_);
    const std::tuple<std::string, Json, CommandReply> cases[] = {
        {"echo", Json{{"text", "hi"}}, {true, R"("hi")"}},
        {"echo",
         Json{{"text", 1}},
         {false, R"("argument `text` of `echo`: expected a string, found 1")"}},
        {"drops",
         Json{{"text", ""}},
         {false, R"("internal error: the command ended without a reply")"}},
        {"throws", Json{{"text", "no thread"}}, {false, R"("internal error: no thread")"}},
    };
    quarrix::ScopedLogCapture capture;
    for (const auto& [name, args, expected] : cases) {
        SCOPED_TRACE(name);
        std::promise<CommandReply> promise;
        std::future<CommandReply> reply = promise.get_future();
        // A second `set_value` would throw, and `PendingReply::send` would only log that. The
        // sender therefore counts its calls and sets the promise on the first one alone.
        auto count = std::make_shared<std::atomic<int>>(0);
        ASSERT_EQ(handler.handle(CommandCall{name, CallArgs(args),
                                             [&promise, count](CommandReply r) {
                                                 if (count->fetch_add(1) == 0) {
                                                     promise.set_value(r);
                                                 }
                                             }}),
                  Dispatch::Taken);
        ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(reply.get(), expected);
        EXPECT_EQ(count->load(), 1);
    }
}

TEST(CommandTable, HoldsEveryCommandNameOnceInLowerSnakeCase) {
    std::set<std::string_view> names;
    for (const CommandEntry& entry : command_table()) {
        SCOPED_TRACE(entry.name);
        // `insert` reports false for a name already in the set, so a duplicate fails under its own
        // name in the trace.
        EXPECT_TRUE(names.insert(entry.name).second);
        EXPECT_EQ(entry.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"),
                  std::string_view::npos);
    }
    // Must change together with `build_table` whenever a command is added or removed.
    EXPECT_EQ(names.size(), 38u);
}

// `echo_theme` takes one uint8_t, declared as SmallCount in the fixture. A different kind or an
// empty list is refused while the entry is being made, before a call could reach it.
TEST(CommandTable, RefusesABodyWhoseParametersDoNotMatchTheArguments) {
    EXPECT_THROW(command("change_theme", &echo_theme, {{"theme", ArgKind::Count}}), quarrix::Panic);
    EXPECT_THROW(command("change_theme", &echo_theme, {}), quarrix::Panic);
}

}  // namespace
}  // namespace vorlix::ui
