#include "frameextents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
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

QMargins scaledFrame(QWidget *window, const uint32_t e[4])
{
    // As Qt gives a framed window's margins in its scaled pixels.
    const qreal ratio = window->windowHandle() ? window->windowHandle()->devicePixelRatio() : 1.0;
    auto scaled = [ratio](uint32_t v) { return int(std::lround(qreal(std::min<uint32_t>(v, 10000)) / ratio)); };
    return QMargins(scaled(e[0]), scaled(e[2]), scaled(e[1]), scaled(e[3]));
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
    return scaledFrame(window, e);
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
    return scaledFrame(window, e);
#else
    Q_UNUSED(window);
    return QMargins();
#endif
}

}  // namespace windowgeometry
