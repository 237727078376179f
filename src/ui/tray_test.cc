/*
 * Drives build_tray through a fake back end and checks what the menu and icon handlers do. The
 * fixture ties an application, a window control and the rebuild step to one shared journal, so
 * effects from all three can be compared as a single ordered list of texts. The back end keeps the
 * items and the two handlers it was given, and a test calls these handlers as a user's click
 * would. A handler may be called only after a successful install, which the fixture's SetUp takes
 * care of.
 */
#include "src/ui/tray.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/app_handle.h"
#include "src/ui/rebuild_lock.h"
#include "src/ui/window_control.h"

namespace vorlix::ui {
namespace {

namespace tray = platform::tray;

// Every action the handlers took, in order, as one text per action.
struct Journal {
    std::vector<std::string> lines;
};

class JournalApp final : public AppHandle {
  public:
    // Held by pointer, so the journal must outlive this object.
    explicit JournalApp(Journal& journal) : journal_(&journal) {}
    std::string package_version() const override { return "0.2.8"; }
    void emit_all(std::string_view event, std::string_view payload) override {
        // Event and payload are joined by single blanks: reindex_started with its payload is
        // recorded as emit reindex_started {"message":"x"}.
        journal_->lines.push_back("emit " + std::string(event) + " " + std::string(payload));
    }
    void show_main_window() override { journal_->lines.push_back("show_main_window"); }
    // Neither this query nor the clipboard call is journalled, so a handler that used them would
    // leave no trace in these tests.
    bool is_window_visible() override { return false; }
    void copy_to_clipboard(std::string_view) override {}

  private:
    Journal* journal_;
};

class JournalWindow final : public WindowControl {
  public:
    explicit JournalWindow(Journal& journal) : journal_(&journal) {}
    // The three operations leave different texts, so a test can tell which one a handler chose.
    void show_and_focus_main_window() override { journal_->lines.push_back("show_and_focus"); }
    void toggle_window_visibility() override { journal_->lines.push_back("toggle"); }
    void show_and_focus_in_place() override { journal_->lines.push_back("show_in_place"); }

  private:
    Journal* journal_;
};

// Keeps what build_tray installed and plays the user's part.
class FakeBackend final : public tray::TrayBackend {
  public:
    quarrix::Result<void, std::string> install(const tray::IconImage& icon,
                                               std::vector<tray::MenuItem> items,
                                               tray::MenuHandler on_menu,
                                               tray::IconHandler on_icon) override {
        // The refusal comes before anything is stored: after a failed install the fields below
        // keep their defaults.
        if (fail) {
            return quarrix::Err{std::string("no tray")};
        }
        // The size counts channel bytes, so the fixture's 1 by 1 image gives 4.
        icon_pixels = icon.rgba.size();
        // The parameters hide the fields of the same name, hence this-> on the left.
        this->items = std::move(items);
        this->on_menu = std::move(on_menu);
        this->on_icon = std::move(on_icon);
        return {};
    }

    bool fail = false;
    size_t icon_pixels = 0;
    std::vector<tray::MenuItem> items;
    tray::MenuHandler on_menu;
    tray::IconHandler on_icon;
};

class TrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rebuilds.set_rebuild([this](AppHandle& handle) {
            handle.emit_all("reindex_started", R"({"message":"x"})");
            journal.lines.push_back("rebuild");
        });
        // Fatal, because the tests call the stored handlers straight away; googletest skips the
        // test body when SetUp fails this way.
        ASSERT_TRUE(
            build_tray(backend, {1, 1, pixels}, "vorlix", "0.2.8", {&app, &window, &rebuilds}));
    }

    // The fields are destroyed from the last up: the back end drops its handlers first, and the
    // journal outlives the two objects that point to it.
    const uint8_t pixels[4] = {1, 2, 3, 4};
    Journal journal;
    JournalApp app{journal};
    JournalWindow window{journal};
    RebuildLock rebuilds;
    FakeBackend backend;
};

TEST_F(TrayTest, MenuHoldsTheFourItemsWithOnlyTheVersionDisabled) {
    // Fatal on a wrong count, as the loop below indexes the items by the expected list.
    ASSERT_EQ(backend.items.size(), 4u);
    const std::vector<std::tuple<std::string, std::string, bool>> expected = {
        {"version", "vorlix v0.2.8", false},
        {"reindex", "Reindex", true},
        {"hide", "Hide Window", true},
        {"quit", "Quit", true},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(backend.items[i].id, std::get<0>(expected[i]));
        EXPECT_EQ(backend.items[i].text, std::get<1>(expected[i]));
        EXPECT_EQ(backend.items[i].enabled, std::get<2>(expected[i]));
    }
    EXPECT_EQ(backend.icon_pixels, 4u);
}

TEST_F(TrayTest, ReindexTellsThePagesBeforeTheRebuildRuns) {
    // The journal is compared as soon as the handler returns, with no wait, so the rebuild has to
    // have run by then.
    backend.on_menu("reindex");
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{R"(emit reindex {"message":""})",
                                        R"(emit reindex_started {"message":"x"})", "rebuild"}));
}

TEST_F(TrayTest, MenuItemsAndIconEventsReachTheirActions) {
    using Kind = tray::IconEvent::Kind;
    using tray::ButtonState;
    using tray::MouseButton;
    struct Case {
        std::string what;
        std::function<void()> act;
        std::vector<std::string> lines;
    };
    // Returns an action instead of firing it: the whole table is built before the loop starts, and
    // each row must begin with an empty journal.
    const auto icon = [this](Kind kind, MouseButton button, ButtonState state) {
        return [this, kind, button, state] { backend.on_icon({kind, button, state}); };
    };
    // The ids are case-sensitive: Quit matches no item and does nothing, whereas quit would end
    // the test process. A single click counts on the left button's release alone, so a press and
    // release act once.
    const std::vector<Case> cases = {
        {"hide", [this] { backend.on_menu("hide"); }, {"toggle"}},
        {"version", [this] { backend.on_menu("version"); }, {}},
        {"unknown id", [this] { backend.on_menu("Quit"); }, {}},
        {"left up", icon(Kind::Click, MouseButton::Left, ButtonState::Up), {"show_in_place"}},
        {"left down", icon(Kind::Click, MouseButton::Left, ButtonState::Down), {}},
        {"right down", icon(Kind::Click, MouseButton::Right, ButtonState::Down), {}},
        {"right up", icon(Kind::Click, MouseButton::Right, ButtonState::Up), {}},
        {"middle up", icon(Kind::Click, MouseButton::Middle, ButtonState::Up), {}},
        {"double left", icon(Kind::DoubleClick, MouseButton::Left, ButtonState::Up), {"toggle"}},
        {"double right", icon(Kind::DoubleClick, MouseButton::Right, ButtonState::Up), {}},
        {"enter", icon(Kind::Enter, MouseButton::Left, ButtonState::Up), {}},
        {"move", icon(Kind::Move, MouseButton::Left, ButtonState::Up), {}},
        {"leave", icon(Kind::Leave, MouseButton::Left, ButtonState::Up), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a row that expects nothing would still see the lines of the row before it.
        journal.lines.clear();
        c.act();
        EXPECT_EQ(journal.lines, c.lines);
    }
}

TEST_F(TrayTest, QuitEndsTheProcessWithCodeZero) {
    // Googletest runs the statement in a child process, so the exit does not take the test run
    // with it.
    EXPECT_EXIT(backend.on_menu("quit"), ::testing::ExitedWithCode(0), "");
}

TEST(BuildTray, ReturnsTheBackEndsFailure) {
    // Set up by hand, since the fixture's SetUp insists on a build that succeeds.
    const uint8_t pixels[4] = {};
    Journal journal;
    JournalApp app{journal};
    JournalWindow window{journal};
    RebuildLock rebuilds;
    FakeBackend backend;
    // Has to be set before build_tray, because install reads it during that call.
    backend.fail = true;
    const auto built =
        build_tray(backend, {1, 1, pixels}, "vorlix", "0.2.8", {&app, &window, &rebuilds});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "no tray");
}

}  // namespace
}  // namespace vorlix::ui
