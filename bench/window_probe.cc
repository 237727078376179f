// Starts a program and times, from just before its start, the mapping of its window (found by
// title) and the first time the window's middle pixel has the given colour. Polls the X server
// every millisecond with a one-pixel read, so the probe itself costs the program next to
// nothing; prints "MAPPED_MS FRAME_MS" ("timeout" for a missed one) and ends the program.
//   window_probe TITLE RRGGBB TIMEOUT_S PROGRAM [ARGS...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The viewable top-level window titled `title`, searched through the whole tree.
std::optional<Window> find_window(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes attributes;
        if (same && XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable) {
            return window;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            found = find_window(display, children[i], title);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

// The colour of the window's middle pixel as it is on the screen.
unsigned long middle_pixel(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return ~0ul;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    const Window root = DefaultRootWindow(display);
    XTranslateCoordinates(display, window, root, attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return ~0ul;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Windows come and go while the tree is walked: a request about one that has gone fails, and
// Xlib's default handler would end the probe for it.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

int ms_since(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: window_probe TITLE RRGGBB TIMEOUT_S PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    const unsigned long colour = std::strtoul(argv[2], nullptr, 16);
    const int timeout_ms = std::atoi(argv[3]) * 1000;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_probe: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_error);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The figures are this program's only output.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    std::optional<int> mapped;
    std::optional<int> frame;
    std::optional<Window> window;
    while (!frame && ms_since(start) < timeout_ms) {
        if (!window) {
            window = find_window(display, DefaultRootWindow(display), title);
            if (window) {
                mapped = ms_since(start);
            }
        }
        if (window && middle_pixel(display, *window) == colour) {
            frame = ms_since(start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    std::printf("%s %s\n", mapped ? std::to_string(*mapped).c_str() : "timeout",
                frame ? std::to_string(*frame).c_str() : "timeout");
    return 0;
}
