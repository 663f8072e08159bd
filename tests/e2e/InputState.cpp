// The X display's input state, for the scripts that drive the real installer:
//   input-state held         names each key and mouse button held down, one a line, and fails
//                            if there is one: a test must leave nothing pressed, or what it
//                            holds reaches the programs that come after it
//   input-state repeat-off   turns the keyboard's auto-repeat off and fails unless it is off, so
//                            that a key left down cannot press itself again and again
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

int Held(Display* display) {
    int held = 0;
    char keys[32];
    XQueryKeymap(display, keys);
    for (int code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
        const char* name = symbol == NoSymbol ? nullptr : XKeysymToString(symbol);
        std::printf("key %s (keycode %d)\n", name ? name : "without a name", code);
        ++held;
    }
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    const unsigned int buttons[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask,
                                    Button5Mask};
    for (int i = 0; i < 5; ++i) {
        if (!(mask & buttons[i])) continue;
        std::printf("mouse button %d\n", i + 1);
        ++held;
    }
    return held == 0 ? 0 : 1;
}

int RepeatOff(Display* display) {
    XAutoRepeatOff(display);
    XSync(display, False);
    XKeyboardState state;
    XGetKeyboardControl(display, &state);
    if (state.global_auto_repeat == AutoRepeatModeOff) return 0;
    std::fprintf(stderr, "input-state: the keyboard's auto-repeat stays on\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "held") != 0 && std::strcmp(argv[1], "repeat-off"))) {
        std::fprintf(stderr, "usage: input-state held|repeat-off\n");
        return 2;
    }
    std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "input-state: cannot open the display \"%s\"\n",
                     XDisplayName(nullptr));
        return 2;
    }
    return std::strcmp(argv[1], "held") == 0 ? Held(display.get()) : RepeatOff(display.get());
}
