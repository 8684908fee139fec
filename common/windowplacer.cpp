#include "windowplacer.h"

#include "frameextents.h"
#include "windowgeometry.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMoveEvent>
#include <QCoreApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// The application's screens, the primary first (the order bounded() takes
// their areas in).
QList<QScreen *> orderedScreens()
{
    QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    return screens;
}

QVector<QRect> availableAreas(const QList<QScreen *> &screens)
{
    QVector<QRect> areas;
    for (QScreen *screen : screens)
        areas << screen->availableGeometry();
    return areas;
}

windowgeometry::DevicePixels devicePixelsOf(const QScreen *screen)
{
    if (!screen)
        return {};
    return {screen->devicePixelRatio(), screen->geometry().topLeft()};
}

// The screen's available area in its real pixels: what the window manager
// leaves to windows, within the screen (whose real size Qt gives only
// rounded to scaled pixels).
QRect realAvailableArea(const QScreen *screen)
{
    const windowgeometry::DevicePixels pixels = devicePixelsOf(screen);
    const auto real = [&](const QRect &scaled) {
        const QPoint from = scaled.topLeft() - pixels.origin;
        return QRect(QPoint(qRound(from.x() * pixels.ratio), qRound(from.y() * pixels.ratio)) + pixels.origin,
                     QSize(qRound(scaled.width() * pixels.ratio), qRound(scaled.height() * pixels.ratio)));
    };
    return windowgeometry::realWorkArea(real(screen->geometry())).intersected(real(screen->availableGeometry()));
}

// The scroll area that holds a main window's form: the central widget
// itself, or the one scroll area directly inside it.
QScrollArea *formScrollArea(QWidget *window)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    QWidget *central = main ? main->centralWidget() : nullptr;
    if (!central)
        return nullptr;
    if (auto *scroll = qobject_cast<QScrollArea *>(central))
        return scroll->widget() ? scroll : nullptr;
    auto *scroll = central->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    return scroll && scroll->widget() ? scroll : nullptr;
}

// After a widget's minimum changed: the layouts from it up to the window
// recompute theirs (before the window is first shown Qt does not mark them).
void invalidateLayouts(QWidget *from, QWidget *window)
{
    for (QWidget *w = from; w; w = w->parentWidget()) {
        w->updateGeometry();
        if (w->layout())
            w->layout()->invalidate();
        if (w == window)
            break;
    }
}

// The size the window really takes: its layout gives it its minimum when
// it is shown, however small a size it is given now, and `minimum` is the
// least the program sets. Measured without activating the layout and
// without setting the window's minimum: either would resize the window
// (to the whole form's minimum while formSize() asks for it), and X would
// tell that size back after the window is mapped, so that it would be
// drawn at it first.
QSize leastSize(QWidget *window, QSize minimum)
{
    if (window->layout())
        return minimum.expandedTo(window->minimumSizeHint());
    return minimum;
}

// The screen the window is on, or the primary one before it has one.
QScreen *screenOf(QWidget *window)
{
    if (window->windowHandle() && window->windowHandle()->screen())
        return window->windowHandle()->screen();
    return QGuiApplication::primaryScreen();
}

// The frame the window manager gives the window; none before it is shown
// or where there is no window manager.
QMargins frameOf(QWidget *window)
{
    if (!window->isVisible() || !window->windowHandle())
        return QMargins();
    return window->windowHandle()->frameMargins();
}

// Places one window once: before it is shown with the frame the window
// manager says it will give it (where it says), and once more when the
// frame is known, from the same stored geometry. From then on only the
// user and the window manager move or size the window: any later pass of
// the program that moved it back or sized it again could start a tug of
// war with the window manager, or undo what the user did (a window
// dragged taller than the screen, one maximized and restored).
class Placer : public QObject {
public:
    explicit Placer(QWidget *window) : QObject(window), window(window)
    {
        setObjectName(QStringLiteral("windowPlacer"));
        // Polished first: the style's metrics change the layout's minimum
        // by a pixel or so, which would move a stored position on every run.
        window->ensurePolished();
        formMinimum = window->minimumSize();
        if (QScrollArea *scroll = formScrollArea(window))
            scrollMinimum = scroll->minimumSize();
        window->installEventFilter(this);
        framePoll.setInterval(20);
        connect(&framePoll, &QTimer::timeout, this, &Placer::pollFrame);
    }

    static Placer *of(QWidget *window)
    {
        if (auto *p = window->findChild<Placer *>(QStringLiteral("windowPlacer"), Qt::FindDirectChildrenOnly))
            return p;
        return new Placer(window);
    }

    void request(QSize size, QPoint pos)
    {
        requested = true;
        storedSize = size;
        storedPos = pos;
        if (!shownOnce)
            placeBeforeShow();
        else if (settled)
            // Settings loaded into a shown window: placed at once with the
            // frame it has (while it is still being framed, the settling
            // places it from these).
            place(currentRealFrame(), storedSize, storedPos, true);
    }

    // Before the window is shown: only its size is bounded, the window
    // manager picks the place.
    void fitUnrequested()
    {
        if (!requested && !shownOnce)
            placeBeforeShow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && (event->type() == QEvent::Paint || event->type() == QEvent::WindowActivate))
            takeFrameIntoGeometry();
        if (watched != window || settled)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Its children are shown now, and with them the status bar's
            // size grip, which makes the window's least height a pixel more
            // than it measured before: placed again, before the window is
            // mapped, so that it is drawn at its size from the first frame
            // and a window against the screen's bottom edge does not end a
            // pixel beyond it.
            if (!shownOnce) {
                shownOnce = true;
                for (QStatusBar *bar : window->findChildren<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly))
                    invalidateLayouts(bar, window);
                placeBeforeShow();
            }
            // The window manager frames the window some time after it is
            // shown, and a window whose inside stays where it was gets no
            // event for that: the frame is looked for until it is there.
            if (!framePoll.isActive() && mayBeFramed()) {
                frameWait.start();
                framePoll.start();
            }
            if (noWindowManager)
                settleUnframed();
            else
                settleIfFramed();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            if (!noWindowManager)
                settleIfFramed();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Where there is no window manager the frame never comes; after this
    // long the placement without it stands. A loaded machine can take
    // seconds to frame a new window, so the bound is time, not a count of
    // polls (timers fire late under load).
    static constexpr qint64 kFrameWaitMs = 10000;
    static constexpr qint64 kWholeFrameWaitMs = 3000;
    static constexpr qint64 kSteadyFrameMs = 150;

    // Equal but for the rounding of scaled pixels.
    static bool sameFrame(const QMargins &a, const QMargins &b)
    {
        return qAbs(a.left() - b.left()) <= 1 && qAbs(a.top() - b.top()) <= 1 && qAbs(a.right() - b.right()) <= 1
               && qAbs(a.bottom() - b.bottom()) <= 1;
    }

    // Platforms that draw no frames (tests' offscreen screen) need no
    // waiting for one.
    static bool platformFrames()
    {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }

    // Whether a frame will come: not on those platforms, nor on an X
    // server without a window manager.
    bool mayBeFramed() const { return platformFrames() && !noWindowManager; }

    // Without a window manager the window is where it was put, without a
    // frame, from the start: placed then, and settled.
    void settleUnframed()
    {
        settled = true;
        framePoll.stop();
        if (requested)
            setProperty("framedPos", place(QMargins(), storedSize, storedPos, true).pos);
        else
            setProperty("framedPos", place(QMargins(), window->size(), window->pos(), true).pos);
    }

    void placeBeforeShow()
    {
        if (!windowManagerChecked && platformFrames()) {
            windowManagerChecked = true;
            noWindowManager = !windowgeometry::windowManagerRunning();
        }
        if (!frameRequested && mayBeFramed()) {
            frameRequested = true;
            expectedFrame = windowgeometry::requestedFrame(window);
            // Whether the window manager told it (openbox does, fluxbox
            // does not), for the placement tests.
            setProperty("frameKnownAhead", !expectedFrame.isNull());
        }
        if (requested)
            place(expectedFrame, storedSize, storedPos, true);
        else
            place(expectedFrame, window->size(), window->pos(), false);
    }

    // Qt takes a window's frame into QWidget::frameGeometry() and pos()
    // only at the window's move and resize events. A window manager that
    // completes the frame without moving the window's inside (fluxbox, at
    // times) leaves them without it, and the position stored at exit would
    // be the inside's, one frame lower on every start: the window is told
    // it moved where it is.
    void takeFrameIntoGeometry()
    {
        QWindow *handle = window->windowHandle();
        if (!handle || !window->isVisible())
            return;
        const QMargins frame = handle->frameMargins();
        if (window->frameGeometry() == window->geometry().marginsAdded(frame))
            return;
        QMoveEvent moved(handle->position(), handle->position());
        QCoreApplication::sendEvent(handle, &moved);
    }

    // The frame the window has now in the screen's real pixels, as the
    // window manager says it (exact) or else as Qt measures it (rounded to
    // scaled pixels); null while it has none.
    QMargins currentRealFrame() const
    {
        const QMargins measured = frameOf(window);
        if (measured.isNull())
            return QMargins();
        const QMargins announced = mayBeFramed() ? windowgeometry::announcedFrame(window) : QMargins();
        if (!announced.isNull())
            return announced;
        const qreal ratio = devicePixelsOf(screenOf(window)).ratio;
        return QMargins(qRound(measured.left() * ratio), qRound(measured.top() * ratio),
                        qRound(measured.right() * ratio), qRound(measured.bottom() * ratio));
    }

    void settleIfFramed()
    {
        takeFrameIntoGeometry();
        const QMargins measured = frameOf(window);
        if (measured.isNull())
            return;
        // Not before the frame is whole: placed with part of it, the
        // window would end partly off the screen once the rest comes.
        // A window manager that says one frame and measures as another
        // for long is taken as it says. One that says none (twm) is
        // taken as Qt measures it.
        const QMargins frame = currentRealFrame();
        if (!sameFrame(windowgeometry::scaledMargins(frame, devicePixelsOf(screenOf(window))), measured)
            && !frameWait.hasExpired(kWholeFrameWaitMs))
            return;
        // fluxbox puts a frame together in steps and says each: the frame
        // is taken once it has stayed the same a moment.
        if (frame != lastFrame || !frameSteady.isValid()) {
            lastFrame = frame;
            frameSteady.start();
        }
        if (!frameSteady.hasExpired(kSteadyFrameMs) && !frameWait.hasExpired(kWholeFrameWaitMs))
            return;
        settled = true;
        framePoll.stop();
        // A window the window manager maximized as it mapped it is left as
        // it holds it: placed again, it would be taken out of that state.
        if (windowgeometry::heldMaximized(window)) {
            setProperty("framedPos", window->frameGeometry().topLeft());
            return;
        }
        // Where the frame was asked to go, for whoever must wait until the
        // window manager has put it there (the placement tests).
        if (requested) {
            setProperty("framedPos", place(frame, storedSize, storedPos, true).pos);
        } else {
            // Where the window manager put it: moved only where it lies
            // partly off the screen, sized only where it is larger.
            setProperty("framedPos", place(frame, window->size(), window->frameGeometry().topLeft(), true).pos);
        }
    }

    void pollFrame()
    {
        settleIfFramed();
        if (!settled && frameWait.hasExpired(kFrameWaitMs)) {
            framePoll.stop();
            settled = true;
        }
    }

    // What the window takes with its whole form unscrolled, bounded by
    // `room`; where the form does not fit, the window takes the room and
    // the form scrolls. The scroll area itself keeps no minimum beyond its
    // own, so that a window the user or the window manager makes smaller
    // still scrolls its form instead of cutting it off.
    QSize formSize(QSize room)
    {
        const QSize minimum = formMinimum.boundedTo(room);
        QScrollArea *scroll = formScrollArea(window);
        if (!scroll)
            return leastSize(window, minimum);
        QWidget *contents = scroll->widget();
        contents->ensurePolished();
        const int edge = 2 * scroll->frameWidth();
        const QSize whole = contents->minimumSizeHint().expandedTo(contents->minimumSize()) + QSize(edge, edge);
        scroll->setMinimumSize(whole);
        invalidateLayouts(scroll, window);
        const QSize needed = leastSize(window, minimum);
        scroll->setMinimumSize(scrollMinimum);
        invalidateLayouts(scroll, window);
        return needed.boundedTo(room).expandedTo(leastSize(window, minimum));
    }

    // Places the window by the frame `realFrame` (the screen's real pixels;
    // null where it is not known yet).
    windowgeometry::Placement place(const QMargins &realFrame, QSize size, QPoint pos, bool move)
    {
        const QList<QScreen *> screens = orderedScreens();
        const QVector<QRect> areas = availableAreas(screens);
        QSize least;
        QMargins frame;
        int target = -1;
        QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (areas.isEmpty()) {
            least = formSize(room);
        } else {
            frame = windowgeometry::scaledMargins(realFrame, devicePixelsOf(screenOf(window)));
            target = windowgeometry::targetScreen(size, pos, areas, frame);
            frame = windowgeometry::scaledMargins(realFrame, devicePixelsOf(screens[target]));
            const QRect &area = areas[target];
            room = QSize(std::max(0, area.width() - frame.left() - frame.right()),
                         std::max(0, area.height() - frame.top() - frame.bottom()));
            least = formSize(room);
        }
        windowgeometry::Placement p =
            windowgeometry::bounded(size.boundedTo(window->maximumSize()), pos, areas, least, frame);
        // At a scale of 125 % or 150 % the window's and the frame's sizes
        // and places are each rounded to the screen's real pixels, which
        // can put the frame a pixel beyond the screen: checked, and moved
        // or made smaller, in real pixels. A window that takes the whole
        // screen may lose that pixel of its form (it scrolls), never more
        // than its layout's least size.
        // (The least its layout takes, not the minimum set from the form's
        // above, which was bounded by the screen in scaled pixels.)
        if (target >= 0) {
            const windowgeometry::DevicePixels pixels = devicePixelsOf(screens[target]);
            const QSize layoutLeast = window->layout() ? window->minimumSizeHint() : QSize(0, 0);
            p.size = windowgeometry::onResizeSteps(p.size, layoutLeast, pixels);
            if (!realFrame.isNull() || noWindowManager) {
                p = windowgeometry::withinRealPixels(p, layoutLeast, realFrame, realAvailableArea(screens[target]),
                                                     pixels);
                // Made no larger: still within.
                p.size = windowgeometry::onResizeSteps(p.size, layoutLeast, pixels);
            }
        }
        // The window's own minimum, bounded by the screen: lowered before
        // the window is sized (a size below it would not be taken) and
        // raised only once it has its size, so that setting it resizes
        // nothing.
        const QSize minimum = formMinimum.boundedTo(room).boundedTo(p.size);
        window->setMinimumSize(window->minimumSize().boundedTo(minimum));
        if (!move) {
            if (p.size != window->size())
                window->resize(p.size);
            window->setMinimumSize(minimum);
            return p;
        }
        // Placed by its inside, whose place needs no frame to be understood:
        // window managers differ in whether a position asked for is the
        // frame's or the inside's (fluxbox takes the inside's where openbox
        // takes the frame's), and a window placed once one way and once the
        // other is moved by its frame on every start, or on each maximize
        // and restore. Qt then tells the window manager the position is the
        // inside's (static gravity), which all of them honour.
        if (!mayBeFramed()) {
            // A platform without a window manager keeps the frame it draws
            // itself (the tests' offscreen one): placed by that frame.
            window->resize(p.size);
            window->move(p.pos);
            window->setMinimumSize(minimum);
            return p;
        }
        const QRect inside(p.pos + QPoint(frame.left(), frame.top()), p.size);
        if (inside != window->geometry() || !window->testAttribute(Qt::WA_Moved))
            window->setGeometry(inside);
        window->setMinimumSize(minimum);
        return p;
    }

    QWidget *window;
    QTimer framePoll;
    QElapsedTimer frameWait;
    QElapsedTimer frameSteady;
    QMargins lastFrame;
    QSize formMinimum;
    QSize scrollMinimum;
    QMargins expectedFrame;
    bool frameRequested = false;
    bool noWindowManager = false;
    bool windowManagerChecked = false;
    bool shownOnce = false;
    bool requested = false;
    bool settled = false;
    QSize storedSize;
    QPoint storedPos;
};

}  // namespace

namespace windowgeometry {

void restore(QWidget *window, QSize size, QPoint pos)
{
    Placer::of(window)->request(size, pos);
}

void keepReachable(QWidget *window)
{
    Placer::of(window)->fitUnrequested();
}

}  // namespace windowgeometry
