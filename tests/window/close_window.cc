// Asks the top-level window with the given title to close, as a window manager's close
// button does: a WM_DELETE_WINDOW client message. Exits 1 when no such window exists.
#include <cstdio>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Looks a window up by its title and sends it one close message over the same display connection.
// The search walks the window tree depth first, testing each window before its descendants, and
// goes below the root's children because a window manager may wrap a program's window in a frame
// of its own. The first exact match ends the walk, and 0 means that nothing matched.
static Window find(Display* display, Window root, const char* title) {
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return 0;
    }
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (strcmp(name, title) == 0) {
                found = children[i];
            }
            XFree(name);
        }
        if (!found) {
            found = find(display, children[i], title);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: close_window TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "close_window: no display\n");
        return 2;
    }
    Window window = find(display, DefaultRootWindow(display), argv[1]);
    if (!window) {
        fprintf(stderr, "close_window: no window named %s\n", argv[1]);
        return 1;
    }
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // With format 32 Xlib takes the data as longs, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Closing the display also flushes the queued event to the server, so it must follow the send.
    XCloseDisplay(display);
    return 0;
}
