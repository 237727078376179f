/*
 * Checks the centring decision against a scripted monitor source, without a display. A table sets
 * the monitors, the pointer and the remembered name, runs one move for each row and compares the
 * recorded moves and the name left behind. Further tests cover failing steps and a series of calls
 * that share one remembered name. Each call is given a PreviousMonitorName of the test's own, so
 * the process-wide one stays untouched and no test depends on another.
 */
#include "src/ui/window_placement.h"

#include <gtest/gtest.h>

namespace vorlix::ui {
namespace {

// A scripted display: each query answers what the case set, and moves are recorded.
class FakeSource : public MonitorSource {
  public:
    // Built by default, this is a successful answer with an empty list, not a failure.
    std::expected<std::vector<Monitor>, std::string> listed;
    // By default the query succeeds and finds no primary monitor.
    std::expected<std::optional<Monitor>, std::string> primary = std::optional<Monitor>();
    std::expected<PointerPosition, std::string> pointer = PointerPosition{};
    // With this size LEFT centres at (1920 - 1400) / 2 = 260 and (1200 - 1000) / 2 = 100. RIGHT
    // centres at 1920 + 580 = 2500 and 220. These are the positions most rows expect.
    std::expected<InnerSize, std::string> size = InnerSize{1400, 1000};
    std::vector<std::pair<int32_t, int32_t>> moves;

    std::expected<std::vector<Monitor>, std::string> monitors() override { return listed; }
    std::expected<std::optional<Monitor>, std::string> primary_monitor() override {
        return primary;
    }
    std::expected<PointerPosition, std::string> pointer_position() override { return pointer; }
    std::expected<InnerSize, std::string> inner_size() override { return size; }
    // Reports success but leaves the scripted answers as they are, so only moves shows that the
    // window was placed.
    std::expected<void, std::string> set_position(int32_t x, int32_t y) override {
        moves.emplace_back(x, y);
        return {};
    }
};

// LEFT ends at 0 + 1920, just where RIGHT begins, so a pointer at x = 1920 lies on both.
const Monitor LEFT{"left", 0, 0, 1920, 1200};
const Monitor RIGHT{"right", 1920, 0, 2560, 1440};
// The same area as LEFT, so a different outcome can only come from the missing name.
const Monitor UNNAMED{std::nullopt, 0, 0, 1920, 1200};
// 5 narrower and 10 lower than the default window, which makes both offsets negative: 100 - 2 = 98
// and 50 - 5 = 45.
const Monitor SMALL{"small", 100, 50, 1395, 990};

using Moves = std::vector<std::pair<int32_t, int32_t>>;

TEST(WindowPlacementTest, CentresOnTheMonitorUnderThePointer) {
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        std::expected<PointerPosition, std::string> pointer;
        std::optional<Monitor> primary;
        std::optional<std::string> remembered_before;
        // Empty when the window has to stay where it is.
        Moves moves;
        std::optional<std::string> remembered_after;
    };
    // The half pixel row needs real rounding: 1920.5 becomes 1921, past LEFT's edge, while
    // truncation would give 1920 and choose LEFT. In the shared edge rows the primary is the
    // monitor not expected, so a fallback taken by mistake would show.
    const Case cases[] = {
        // Both bounds are inclusive, so on the shared edge the monitor listed first wins.
        {"shared edge", {LEFT, RIGHT}, PointerPosition{1920, 600}, RIGHT, {}, {{260, 100}}, "left"},
        {"shared edge, other order",
         {RIGHT, LEFT},
         PointerPosition{1920, 600},
         LEFT,
         {},
         {{2500, 220}},
         "right"},
        {"rounds halves away from zero",
         {LEFT, RIGHT},
         PointerPosition{1920.5, 10},
         LEFT,
         {},
         {{2500, 220}},
         "right"},
        {"pointer on no monitor",
         {LEFT, RIGHT},
         PointerPosition{-50, -50},
         RIGHT,
         {},
         {{2500, 220}},
         "right"},
        {"pointer query fails",
         {LEFT, RIGHT},
         std::unexpected("no pointer"),
         RIGHT,
         {},
         {{2500, 220}},
         "right"},
        {"no monitors listed", {}, PointerPosition{10, 10}, LEFT, {}, {{260, 100}}, "left"},
        {"no monitor at all", {}, PointerPosition{10, 10}, std::nullopt, "kept", {}, "kept"},
        // An unnamed monitor is recentred every time and leaves the memo alone.
        {"unnamed monitor",
         {UNNAMED},
         PointerPosition{5, 5},
         UNNAMED,
         "left",
         {{260, 100}},
         "left"},
        // (1395 - 1400) / 2 and (990 - 1000) / 2 truncate toward zero: -2 and -5.
        {"window larger than monitor",
         {SMALL},
         PointerPosition{200, 200},
         SMALL,
         {},
         {{98, 45}},
         "small"},
        {"same monitor as last time",
         {LEFT, RIGHT},
         PointerPosition{100, 100},
         LEFT,
         "left",
         {},
         "left"},
        {"another monitor than last time",
         {LEFT, RIGHT},
         PointerPosition{3000, 100},
         LEFT,
         "left",
         {{2500, 220}},
         "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new source and a new memo, so no move or name carries over from the row
        // before.
        FakeSource source;
        source.listed = c.monitors;
        source.pointer = c.pointer;
        // The optional is wrapped as a successful answer: nullopt means no primary monitor here,
        // not a failed query.
        source.primary = c.primary;
        PreviousMonitorName previous;
        previous.name = c.remembered_before;
        move_window_to_active_monitor(source, previous);
        EXPECT_EQ(source.moves, c.moves);
        // Checked apart from the moves, since the two need not change together: the unnamed
        // monitor causes a move and keeps the old name.
        EXPECT_EQ(previous.name, c.remembered_after);
    }
}

TEST(WindowPlacementTest, FailedQueriesStopBeforeMovingAndAFailedMoveIsStillRemembered) {
    {
        SCOPED_TRACE("monitor list fails");
        FakeSource source;
        source.listed = std::unexpected("no display");
        // A usable primary is on offer, so the absence of moves shows that a failed list ends the
        // attempt before the fallback is tried.
        source.primary = LEFT;
        PreviousMonitorName previous;
        move_window_to_active_monitor(source, previous);
        EXPECT_TRUE(source.moves.empty());
        EXPECT_EQ(previous.name, std::nullopt);
    }
    {
        SCOPED_TRACE("size query fails");
        FakeSource source;
        source.listed = std::vector{LEFT};
        // The default pointer (0, 0) lies on LEFT, so a monitor is found and the size query is the
        // step that fails.
        source.size = std::unexpected("no size");
        PreviousMonitorName previous;
        move_window_to_active_monitor(source, previous);
        EXPECT_TRUE(source.moves.empty());
        // With no name stored, a later call for LEFT would try again.
        EXPECT_EQ(previous.name, std::nullopt);
    }
    {
        SCOPED_TRACE("move fails");
        // Overrides the move alone; the inherited queries still succeed, so the call gets as far
        // as the refusal.
        struct RefusingSource : FakeSource {
            std::expected<void, std::string> set_position(int32_t, int32_t) override {
                return std::unexpected("refused");
            }
        } source;
        source.listed = std::vector{LEFT};
        PreviousMonitorName previous;
        move_window_to_active_monitor(source, previous);
        EXPECT_EQ(previous.name, "left");
    }
}

// Once centred, the window stays where the user dragged it on that monitor; going to another
// monitor recentres it there, and coming back recentres it on the first again.
TEST(WindowPlacementTest, ReturningToTheRememberedMonitorLeavesTheWindowAlone) {
    FakeSource source;
    source.listed = std::vector{LEFT, RIGHT};
    PreviousMonitorName previous;
    // 100 centres on LEFT, 200 is still LEFT and moves nothing, 3000 goes to RIGHT, and 100
    // centres on LEFT again: four calls, three moves.
    for (double x : {100.0, 200.0, 3000.0, 100.0}) {
        source.pointer = PointerPosition{x, 100};
        move_window_to_active_monitor(source, previous);
    }
    EXPECT_EQ(source.moves, (Moves{{260, 100}, {2500, 220}, {260, 100}}));
}

}  // namespace
}  // namespace vorlix::ui
