#include "windowplacer.h"

#include "windowgeometry.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Whether the screen at this index of availableScreens() is scaled by a
// factor that is not a whole number.
bool fractionalScale(int index)
{
    QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    if (index < 0 || index >= screens.size())
        return false;
    const qreal ratio = screens[index]->devicePixelRatio();
    return ratio != qreal(qRound(ratio));
}

QVector<QRect> availableScreens()
{
    QVector<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    return screens;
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
// it is shown, however small a size it is given now.
QSize leastSize(QWidget *window)
{
    if (window->layout())
        window->layout()->activate();
    QSize least = window->minimumSize();
    if (window->layout())
        least = least.expandedTo(window->minimumSizeHint());
    return least;
}

// The frame the window manager gives the window; none before it is shown
// or where there is no window manager.
QMargins frameOf(QWidget *window)
{
    if (!window->isVisible() || !window->windowHandle())
        return QMargins();
    return window->windowHandle()->frameMargins();
}

// Watches one window until its frame is known, then places it once more
// with that frame. Also holds what the form needs unscrolled, so that a
// later placement (another screen, settings loaded) starts from it.
class Placer : public QObject {
public:
    explicit Placer(QWidget *window) : QObject(window), window(window)
    {
        setObjectName(QStringLiteral("windowPlacer"));
        // Polished first: the style's metrics change the layout's minimum
        // by a pixel or so, which would move a stored position on every run.
        window->ensurePolished();
        formMinimum = window->minimumSize();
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
        place(frameOf(window), true);
    }

    // Before the window is shown: only its size is bounded, the window
    // manager picks the place.
    void fitUnrequested()
    {
        if (!requested && !window->isVisible())
            place(QMargins(), false);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window)
            return false;
        if (frameKnown) {
            // Something after the placement (a late layout pass, the window
            // manager) can still grow the window beyond the screen: it is
            // bounded again, since no part of it may lie out of reach.
            if (event->type() == QEvent::Resize && !placing && mayBeFramed() && largerThanItsScreen())
                place(frameOf(window), true);
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            // The window manager frames the window some time after it is
            // shown, and a window whose inside stays where it was gets no
            // event for that: the frame is looked for until it is there.
            if (!framePoll.isActive() && mayBeFramed()) {
                frameWait.start();
                framePoll.start();
            }
            placeIfFramed();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            placeIfFramed();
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

    // Platforms that draw no frames (tests' offscreen screen) need no
    // waiting for one.
    static bool mayBeFramed()
    {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }

    bool placeIfFramed()
    {
        if (frameKnown)
            return true;
        const QMargins frame = frameOf(window);
        if (frame.isNull())
            return false;
        frameKnown = true;
        framePoll.stop();
        place(frame, true);
        return true;
    }

    void pollFrame()
    {
        if (!placeIfFramed() && frameWait.hasExpired(kFrameWaitMs))
            framePoll.stop();
    }

    // Bounds what the window takes to the room `screen` leaves: where the
    // form does not fit, its scroll area takes less and scrolls. Gives the
    // least size of the window then.
    QSize fitInto(QSize room)
    {
        QScrollArea *scroll = formScrollArea(window);
        if (!scroll) {
            return leastSize(window);
        }
        QWidget *contents = scroll->widget();
        contents->ensurePolished();
        const int edge = 2 * scroll->frameWidth();
        const QSize whole = contents->minimumSizeHint().expandedTo(contents->minimumSize()) + QSize(edge, edge);
        // What the window takes with the form unscrolled.
        scroll->setMinimumSize(whole);
        window->setMinimumSize(formMinimum);
        invalidateLayouts(scroll, window);
        const QSize needed = leastSize(window);
        const QSize excess = (needed - room).expandedTo(QSize(0, 0));
        if (excess.isNull())
            return needed;
        scroll->setMinimumSize((whole - excess).expandedTo(QSize(0, 0)));
        window->setMinimumSize(formMinimum.boundedTo(room));
        invalidateLayouts(scroll, window);
        return leastSize(window);
    }

    bool largerThanItsScreen() const
    {
        const QVector<QRect> screens = availableScreens();
        if (screens.isEmpty())
            return false;
        const QMargins frame = frameOf(window);
        const QSize framed = window->size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        const int index = windowgeometry::targetScreen(window->size(), window->pos(), screens, frame);
        const QSize room = screens[index].size();
        return framed.width() > room.width() || framed.height() > room.height();
    }

    void place(const QMargins &frame, bool move)
    {
        placing = true;
        placeNow(frame, move);
        placing = false;
    }

    void placeNow(const QMargins &frame, bool move)
    {
        const QVector<QRect> screens = availableScreens();
        const QSize size = requested ? storedSize : window->size();
        const QPoint pos = requested ? storedPos : window->pos();
        QSize least;
        if (screens.isEmpty()) {
            least = fitInto(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        } else {
            const int index = windowgeometry::targetScreen(size, pos, screens, frame);
            const QRect &screen = screens[index];
            // At a scale of 125 % or 150 % sizes in the interface's pixels
            // are rounded to the screen's real pixels, both ways: one pixel
            // of room keeps the window inside the screen, and one pixel
            // more than it takes keeps it from coming back a pixel short.
            const int rounding = fractionalScale(index) ? 1 : 0;
            const QSize room(std::max(0, screen.width() - frame.left() - frame.right() - rounding),
                             std::max(0, screen.height() - frame.top() - frame.bottom() - rounding));
            least = (fitInto(room) + QSize(rounding, rounding)).boundedTo(room.expandedTo(window->minimumSize()));
        }
        const windowgeometry::Placement p =
            windowgeometry::bounded(size.boundedTo(window->maximumSize()), pos, screens, least, frame);
        if (move && !frame.isNull()) {
            // Placed by its inside: the frame Qt keeps for move() may still
            // be the one from before the window manager framed the window.
            window->setGeometry(QRect(p.pos + QPoint(frame.left(), frame.top()), p.size));
            // Where the frame was asked to go, for whoever must wait until
            // the window manager has put it there (the placement tests).
            setProperty("framedPos", p.pos);
            return;
        }
        window->resize(p.size);
        if (move)
            window->move(p.pos);
    }

    QWidget *window;
    QTimer framePoll;
    QElapsedTimer frameWait;
    QSize formMinimum;
    bool requested = false;
    bool frameKnown = false;
    bool placing = false;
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
