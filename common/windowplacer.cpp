#include "windowplacer.h"

#include "frameextents.h"
#include "windowgeometry.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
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
            place(frameOf(window), storedSize, storedPos, true);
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
            settleIfFramed();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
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

    // Equal but for the rounding of scaled pixels.
    static bool sameFrame(const QMargins &a, const QMargins &b)
    {
        return qAbs(a.left() - b.left()) <= 1 && qAbs(a.top() - b.top()) <= 1 && qAbs(a.right() - b.right()) <= 1
               && qAbs(a.bottom() - b.bottom()) <= 1;
    }

    // Platforms that draw no frames (tests' offscreen screen) need no
    // waiting for one.
    static bool mayBeFramed()
    {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }

    void placeBeforeShow()
    {
        if (!frameAsked && mayBeFramed()) {
            frameAsked = true;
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

    void settleIfFramed()
    {
        const QMargins frame = frameOf(window);
        if (frame.isNull())
            return;
        // Not before the frame is whole: placed with part of it, the
        // window would end partly off the screen once the rest comes.
        // A window manager that says one frame and measures as another
        // for long is taken as it measures.
        const QMargins announced = mayBeFramed() ? windowgeometry::announcedFrame(window) : QMargins();
        if (!announced.isNull() && !sameFrame(announced, frame) && !frameWait.hasExpired(kWholeFrameWaitMs))
            return;
        settled = true;
        framePoll.stop();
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
        window->setMinimumSize(formMinimum.boundedTo(room));
        QScrollArea *scroll = formScrollArea(window);
        if (!scroll)
            return leastSize(window);
        QWidget *contents = scroll->widget();
        contents->ensurePolished();
        const int edge = 2 * scroll->frameWidth();
        const QSize whole = contents->minimumSizeHint().expandedTo(contents->minimumSize()) + QSize(edge, edge);
        scroll->setMinimumSize(whole);
        invalidateLayouts(scroll, window);
        const QSize needed = leastSize(window);
        scroll->setMinimumSize(scrollMinimum);
        invalidateLayouts(scroll, window);
        return needed.boundedTo(room).expandedTo(leastSize(window));
    }

    windowgeometry::Placement place(const QMargins &frame, QSize size, QPoint pos, bool move)
    {
        QVector<QRect> screens = availableScreens();
        QSize least;
        if (screens.isEmpty()) {
            least = formSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        } else {
            // At a scale of 125 % or 150 % the window's and the frame's
            // sizes and places are each rounded to the screen's real
            // pixels, which can put the frame's right or bottom edge a
            // pixel beyond the screen: such a screen is taken two of its
            // scaled pixels narrower and lower there. (Its top left corner
            // comes back exactly: rounding half up gives the frame's real
            // width back from the scaled one.)
            for (int i = 0; i < screens.size(); ++i) {
                if (fractionalScale(i))
                    screens[i].adjust(0, 0, -kRoundingInset, -kRoundingInset);
            }
            const QRect &screen = screens[windowgeometry::targetScreen(size, pos, screens, frame)];
            const QSize room(std::max(0, screen.width() - frame.left() - frame.right()),
                             std::max(0, screen.height() - frame.top() - frame.bottom()));
            least = formSize(room);
        }
        const windowgeometry::Placement p =
            windowgeometry::bounded(size.boundedTo(window->maximumSize()), pos, screens, least, frame);
        if (!move) {
            if (p.size != window->size())
                window->resize(p.size);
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
            return p;
        }
        const QRect inside(p.pos + QPoint(frame.left(), frame.top()), p.size);
        if (inside != window->geometry() || !window->testAttribute(Qt::WA_Moved))
            window->setGeometry(inside);
        return p;
    }

    static constexpr int kRoundingInset = 2;

    QWidget *window;
    QTimer framePoll;
    QElapsedTimer frameWait;
    QSize formMinimum;
    QSize scrollMinimum;
    QMargins expectedFrame;
    bool frameAsked = false;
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
