// The test host's stand-ins for what the desktop does to a running program: the tray (a
// fake back end whose icon and items the tests click), a later launch, the reopen event,
// and a rebuild that runs until the test ends it.
#pragma once

#include <memory>

namespace httplib {
class Server;
}

namespace vorlix::ui {
class CommandRuntime;
}

namespace vorlix::ui::testhost {

class FakeApp;

// Routes:
//   GET  /__test/tray                        -> the menu items {id, text, enabled}
//   POST /__test/tray {"item": ID}           -> {"chosen": B}; a disabled or unknown item is
//                                               not chosen, as a real menu cannot
//   POST /__test/tray {"icon": KIND}         -> null; KIND one of left-down, left-up, double,
//                                               right-down, right-up, middle-up, enter,
//                                               move, leave
//   POST /__test/second_launch {args, cwd}   -> null once the launch has been handled
//   POST /__test/reopen                      -> null
//   POST /__test/finish_rebuild              -> null; ends the running fake rebuild's walk
// The tray's handlers and the reopen run one at a time, as on a main thread. The fake
// rebuild emits reindex_started and index_cleared, and its walk emits reindex_completed when
// finished.
class ShellRoutes {
  public:
    ShellRoutes(FakeApp& app, CommandRuntime& runtime);
    ~ShellRoutes();
    ShellRoutes(const ShellRoutes&) = delete;
    ShellRoutes& operator=(const ShellRoutes&) = delete;

    void add_to(httplib::Server& server);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace vorlix::ui::testhost
