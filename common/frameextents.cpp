#include "frameextents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

#ifdef HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

#ifdef HAVE_XCB

// A window manager answers at once; one that is busy (a loaded machine)
// may take a while, and then the window is framed after it is shown as
// where no answer comes.
constexpr int kAnswerWaitMs = 500;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The CARDINAL/ATOM words of a property, at most `count`.
int propertyWords(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t *words,
                  int count)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, uint32_t(count)), nullptr);
    int n = 0;
    if (r && r->format == 32) {
        n = std::min(count, xcb_get_property_value_length(r) / 4);
        std::memcpy(words, xcb_get_property_value(r), size_t(n) * 4);
    }
    std::free(r);
    return n;
}

bool supported(xcb_connection_t *c, xcb_window_t root, xcb_atom_t wanted)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (r && r->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
        for (int i = 0; i < xcb_get_property_value_length(r) / 4 && !found; ++i)
            found = atoms[i] == wanted;
    }
    std::free(r);
    return found;
}

// A window manager that cannot tell a window's frame before it frames it
// (fluxbox) gives every ordinary window of the desktop the same one: the
// frame of the first ordinary, decorated window it manages, other than
// `own`; false where it manages none.
bool frameOfAnotherWindow(xcb_connection_t *c, xcb_window_t root, xcb_window_t own, uint32_t extents[4])
{
    constexpr int kMostWindows = 512;
    uint32_t clients[kMostWindows];
    const int count = propertyWords(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, clients, kMostWindows);
    const xcb_atom_t frame = atom(c, "_NET_FRAME_EXTENTS");
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normal = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t fullscreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    for (int i = 0; i < count; ++i) {
        if (clients[i] == own)
            continue;
        uint32_t words[16];
        // Dialogs, panels and the like are framed otherwise, a full-screen
        // window not at all.
        const int types = propertyWords(c, clients[i], type, XCB_ATOM_ATOM, words, 16);
        if (types > 0 && words[0] != normal)
            continue;
        const int states = propertyWords(c, clients[i], state, XCB_ATOM_ATOM, words, 16);
        if (std::find(words, words + states, fullscreen) != words + states)
            continue;
        if (propertyWords(c, clients[i], frame, XCB_ATOM_CARDINAL, extents, 4) == 4 && extents[2] > 0)
            return true;
    }
    return false;
}

// left, right, top, bottom in the screen's pixels; false without an answer.
bool askFrame(xcb_window_t window, uint32_t extents[4])
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool answered = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
        const xcb_atom_t frame = atom(c, "_NET_FRAME_EXTENTS");
        if (screen && request != XCB_ATOM_NONE && frame != XCB_ATOM_NONE && supported(c, screen->root, request)) {
            xcb_client_message_event_t message;
            std::memset(&message, 0, sizeof message);
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = request;
            xcb_send_event(c, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char *>(&message));
            xcb_flush(c);
            QElapsedTimer wait;
            wait.start();
            while (!answered && !wait.hasExpired(kAnswerWaitMs)) {
                answered = propertyWords(c, window, frame, XCB_ATOM_CARDINAL, extents, 4) == 4;
                if (!answered)
                    QThread::msleep(5);
            }
        }
        if (screen && !answered)
            answered = frameOfAnotherWindow(c, screen->root, window, extents);
    }
    xcb_disconnect(c);
    return answered;
}

// The frame the window manager says it gives the window now; false where
// it says none.
bool publishedFrame(xcb_window_t window, uint32_t extents[4])
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t frame = atom(c, "_NET_FRAME_EXTENTS");
        found = frame != XCB_ATOM_NONE && propertyWords(c, window, frame, XCB_ATOM_CARDINAL, extents, 4) == 4;
    }
    xcb_disconnect(c);
    return found;
}

QMargins realFrame(const uint32_t e[4])
{
    // left, right, top, bottom as the window manager gives them; a value
    // no frame has is taken as a frame that large, not as a wrapped number.
    auto bounded = [](uint32_t v) { return int(std::min<uint32_t>(v, 10000)); };
    return QMargins(bounded(e[0]), bounded(e[2]), bounded(e[1]), bounded(e[3]));
}

// The root window's size, and the work area of desktop 0 where the window
// manager sets one (else null); false without an X connection.
bool workArea(QRect *area, QRect *root)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool connected = false;
    if (!xcb_connection_has_error(c)) {
        if (const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data) {
            connected = true;
            *root = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
            const xcb_atom_t workarea = atom(c, "_NET_WORKAREA");
            uint32_t w[4] = {0, 0, 0, 0};
            const auto bounded = [](uint32_t v) { return int(std::min<uint32_t>(v, 1u << 20)); };
            if (workarea != XCB_ATOM_NONE && propertyWords(c, screen->root, workarea, XCB_ATOM_CARDINAL, w, 4) == 4)
                *area = QRect(bounded(w[0]), bounded(w[1]), bounded(w[2]), bounded(w[3]));
        }
    }
    xcb_disconnect(c);
    return connected;
}

#endif

}  // namespace

namespace windowgeometry {

QMargins announcedFrame(QWidget *window)
{
#ifdef HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->isWindow()
        || !window->testAttribute(Qt::WA_WState_Created))
        return QMargins();
    uint32_t e[4] = {0, 0, 0, 0};
    if (!publishedFrame(xcb_window_t(window->winId()), e))
        return QMargins();
    return realFrame(e);
#else
    Q_UNUSED(window);
    return QMargins();
#endif
}

QMargins requestedFrame(QWidget *window)
{
#ifdef HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->isWindow())
        return QMargins();
    const auto id = xcb_window_t(window->winId());
    uint32_t e[4] = {0, 0, 0, 0};
    if (!askFrame(id, e))
        return QMargins();
    return realFrame(e);
#else
    Q_UNUSED(window);
    return QMargins();
#endif
}

bool heldMaximized(QWidget *window)
{
#ifdef HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->testAttribute(Qt::WA_WState_Created))
        return false;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool held = false;
    if (!xcb_connection_has_error(c)) {
        uint32_t states[16];
        const int count =
            propertyWords(c, xcb_window_t(window->winId()), atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, states, 16);
        const xcb_atom_t heldStates[] = {atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"),
                                          atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                                          atom(c, "_NET_WM_STATE_FULLSCREEN")};
        for (int i = 0; i < count && !held; ++i)
            held = std::find(std::begin(heldStates), std::end(heldStates), states[i]) != std::end(heldStates);
    }
    xcb_disconnect(c);
    return held;
#else
    Q_UNUSED(window);
    return false;
#endif
}

bool windowManagerRunning()
{
#ifdef HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool running = true;
    if (!xcb_connection_has_error(c)) {
        if (const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data) {
            // Only one client can select it: refused while a window manager
            // holds it. Where it is granted, it is given back at once.
            const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
            xcb_generic_error_t *error = xcb_request_check(
                c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &redirect));
            running = error != nullptr;
            std::free(error);
            if (!running) {
                const uint32_t none = 0;
                xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &none);
                xcb_flush(c);
            }
        }
    }
    xcb_disconnect(c);
    return running;
#else
    return true;
#endif
}

QRect realWorkArea(const QRect &screen)
{
#ifdef HAVE_XCB
    QRect area, root;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && workArea(&area, &root)) {
        QRect within = screen.intersected(root);
        if (!area.isNull() && !within.intersected(area).isEmpty())
            within = within.intersected(area);
        if (!within.isEmpty())
            return within;
    }
#endif
    return screen;
}

}  // namespace windowgeometry
