// Asks an X window to close, as a window manager does when the player clicks its close button (a
// WM_DELETE_WINDOW message); the tests' Xvfb has no window manager to ask.
//   close-window WINDOW          at once
//   close-window WINDOW TITLE    the moment the window's title becomes TITLE: a request that a
//                                script sent after seeing the title would come too late for a
//                                run that lasts a few milliseconds. Prints "watching" once it is.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string Title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                  xcb_atom_t utf8) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, utf8, 0, 1024), nullptr),
        &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       std::size_t(xcb_get_property_value_length(reply.get())));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: close-window WINDOW [TITLE]\n");
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const Connection connection(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    xcb_connection_t* x = connection.get();
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "close-window: no X display\n");
        return 1;
    }
    const xcb_atom_t protocols = Atom(x, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(x, "WM_DELETE_WINDOW");

    if (argc == 3) {
        const std::string wanted = argv[2];
        const xcb_atom_t name = Atom(x, "_NET_WM_NAME");
        const xcb_atom_t utf8 = Atom(x, "UTF8_STRING");
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &mask);
        if (Title(x, window, name, utf8) != wanted) {
            std::printf("watching\n");
            std::fflush(stdout);
            for (;;) {
                const Reply<xcb_generic_event_t> event(xcb_wait_for_event(x), &std::free);
                if (!event) {
                    std::fprintf(stderr, "close-window: the display went away\n");
                    return 1;
                }
                if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
                const auto* change =
                    reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (change->atom == name && Title(x, window, name, utf8) == wanted) break;
            }
        }
    }

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    const Reply<xcb_generic_error_t> error(
        xcb_request_check(x, xcb_send_event_checked(x, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char*>(&event))),
        &std::free);
    if (error) {
        std::fprintf(stderr, "close-window: no window %s\n", argv[1]);
        return 1;
    }
    return 0;
}
