// The cases every program's window must pass on a desktop with a window
// manager (tests/support/onwindowmanager starts one): from every stored
// geometry its title bar and all of it lie on the screen, its position does
// not drift over restarts, and at any desktop scale it needs no more than
// the screen's available area while every part of its form can be scrolled
// into view. Each program's placement test gives a way to write its
// settings file and to build its window, and calls these.
#pragma once

#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "formfit.h"
#include "windowplacement.h"

namespace placementcases {

// Writes the program's settings file (settings.txt in the working folder)
// with its saved state and this stored geometry.
using WriteSettings = std::function<void(QSize size, QPoint pos)>;
// Builds the program's window from settings.txt in the working folder; it
// writes its state back there when it is destroyed.
using BuildWindow = std::function<std::unique_ptr<QMainWindow>()>;

// Empty where a window manager runs; else why not, for QSKIP.
inline QString windowManagerMissing()
{
    if (qEnvironmentVariableIsSet("WINDOW_MANAGER_MISSING"))
        return qEnvironmentVariable("WINDOW_MANAGER_MISSING");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("not run on X (onwindowmanager starts the tests there)");
    return QString();
}

// Stored geometries a settings file may hold: hand-edited, stale, or
// written by a build that placed windows badly.
inline void addStoredGeometries()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("ordinary") << QSize(300, 200) << QPoint(40, 30);
    QTest::newRow("far above the screen") << QSize(700, 500) << QPoint(300, -3000);
    QTest::newRow("title bar just above the screen") << QSize(700, 500) << QPoint(299, -20);
    QTest::newRow("far off to the left") << QSize(700, 500) << QPoint(-99999, 200);
    QTest::newRow("far off to the bottom right") << QSize(700, 500) << QPoint(99999, 99999);
    QTest::newRow("zero size at the origin") << QSize(0, 0) << QPoint(0, 0);
    QTest::newRow("negative size") << QSize(-5, -5) << QPoint(10, 10);
    QTest::newRow("huge size") << QSize(33000, 33000) << QPoint(0, 0);
    QTest::newRow("tall size low down") << QSize(700, 100000) << QPoint(100, 100);
    QTest::newRow("largest size far off") << QSize(16777215, 16777215) << QPoint(2147483000, 2147483000);
    QTest::newRow("largest size at the least position")
        << QSize(16777215, 16777215) << QPoint(-2147483647 - 1, -2147483647 - 1);
}

// Shows the window and waits until the window manager has framed it and
// the window has been placed with that frame.
inline void showFramed(QMainWindow &window)
{
    window.show();
    if (qEnvironmentVariable("WINDOW_MANAGER") != QLatin1String("none"))
        QTRY_VERIFY2_WITH_TIMEOUT(window.frameGeometry() != window.geometry(), "the window manager gives no frame",
                                  10000);
    // The window is placed again once its frame is known, and the window
    // manager moves it some time after that: wait for both, or a loaded
    // machine checks the placement made before the frame was known.
    if (QObject *placer = window.findChild<QObject *>(QStringLiteral("windowPlacer"), Qt::FindDirectChildrenOnly)) {
        QTRY_VERIFY2_WITH_TIMEOUT(placer->property("framedPos").isValid(),
                                  "the window was not placed with its frame", 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry().topLeft(), placer->property("framedPos").toPoint(), 10000);
    }
    const auto problems = [&] {
        QStringList all = placementProblems(window) << realFrameProblems(window);
        if (!fitProblem(window).isEmpty())
            all << fitProblem(window);
        return all;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(problems().isEmpty(), qPrintable(problems().join("; ")), 10000);
}

// The sizes a window is drawn at from when it is shown: a window sized
// only once framed is first drawn too large (its status bar below the
// screen's edge) and shrunk a moment later.
class SizesAfterShow : public QObject {
public:
    explicit SizesAfterShow(QWidget *window) : QObject(window) { window->installEventFilter(this); }
    QList<QSize> sizes;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // From its first paint on: the show event comes before the window
        // is mapped, while it may still be sized.
        auto *w = static_cast<QWidget *>(watched);
        if ((event->type() == QEvent::Paint && sizes.isEmpty()) || (event->type() == QEvent::Resize && !sizes.isEmpty()))
            sizes << w->size();
        return false;
    }
};

inline QPoint storedPos()
{
    return QSettings(QStringLiteral("settings.txt"), QSettings::IniFormat).value("MainWindow/Pos").toPoint();
}

inline QSize storedSize()
{
    return QSettings(QStringLiteral("settings.txt"), QSettings::IniFormat).value("MainWindow/Size").toSize();
}

// From the stored geometry of the current row: the whole window on the
// screen, and the geometry it stores comes back unchanged on the next
// start and is stored again as it was.
inline void checkPlacedWithoutDrift(const WriteSettings &write, const BuildWindow &build)
{
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    write(size, pos);
    QRect firstFrame;
    {
        std::unique_ptr<QMainWindow> window = build();
        showFramed(*window);
        if (QTest::currentTestFailed())
            return;
        // A window that fits where it was stored stays there. At 125 % or
        // 150 % one that ends within two scaled pixels of the right or
        // bottom edge can lie a real pixel beyond it: it may move back by
        // those two pixels, no more.
        // (In 64 bits: the stored position may lie near the end of int.)
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize frame = window->frameGeometry().size();
        const qreal ratio = window->devicePixelRatioF();
        const int rounding = ratio != qreal(qRound(ratio)) ? 2 : 0;
        const auto fits = [&](int spare) {
            return pos.x() >= screen.left() && pos.y() >= screen.top()
                   && int64_t(pos.x()) + frame.width() + spare <= int64_t(screen.left()) + screen.width()
                   && int64_t(pos.y()) + frame.height() + spare <= int64_t(screen.top()) + screen.height();
        };
        const QPoint placedAt = window->frameGeometry().topLeft();
        if (fits(rounding)) {
            QCOMPARE(placedAt, pos);
        } else if (fits(0)) {
            const QPoint back = pos - placedAt;
            QVERIFY2(back.x() >= 0 && back.x() <= rounding && back.y() >= 0 && back.y() <= rounding,
                     qPrintable(QStringLiteral("stored at %1,%2, placed at %3,%4")
                                    .arg(pos.x()).arg(pos.y()).arg(placedAt.x()).arg(placedAt.y())));
        }
        firstFrame = window->frameGeometry();
    }
    QCOMPARE(storedPos(), firstFrame.topLeft());
    const QSize firstSize = storedSize();
    {
        std::unique_ptr<QMainWindow> window = build();
        showFramed(*window);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), firstFrame, 5000);
    }
    QCOMPARE(storedPos(), firstFrame.topLeft());
    QCOMPARE(storedSize(), firstSize);
}

// What keeps a part of the form from being reached: squashed below what
// it needs, or lying where the scroll bars cannot bring it.
inline QStringList reachProblems(QMainWindow &window)
{
    QStringList problems;
    auto *scroll = window.centralWidget()->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    if (!scroll || !scroll->widget())
        return {QStringLiteral("the form has no scroll area")};
    const QWidget *page = scroll->widget();
    const QSize needed = page->minimumSizeHint().expandedTo(page->minimumSize());
    if (page->width() < needed.width() || page->height() < needed.height())
        problems << QStringLiteral("form squashed to %1x%2, needs %3x%4")
                        .arg(page->width()).arg(page->height()).arg(needed.width()).arg(needed.height());
    const QSize view = scroll->viewport()->size();
    if (page->width() - view.width() > scroll->horizontalScrollBar()->maximum())
        problems << QStringLiteral("the right %1 pixels cannot be scrolled into view")
                        .arg(page->width() - view.width() - scroll->horizontalScrollBar()->maximum());
    if (page->height() - view.height() > scroll->verticalScrollBar()->maximum())
        problems << QStringLiteral("the lowest %1 pixels cannot be scrolled into view")
                        .arg(page->height() - view.height() - scroll->verticalScrollBar()->maximum());
    // Menu and status bar stay outside the scrolled form, inside the window.
    for (QWidget *bar : {static_cast<QWidget *>(window.menuBar()), static_cast<QWidget *>(window.statusBar())}) {
        if (bar && bar->isVisible() && !window.rect().contains(bar->geometry()))
            problems << bar->objectName() + QStringLiteral(" lies outside the window");
    }
    return problems;
}

// From a stored geometry larger than any screen and from one smaller than
// the form: the window fits the screen's available area, frame and all,
// and on every page each part of the form can be scrolled into view, whole.
inline void checkFitsWithEveryPageReachable(const WriteSettings &write, const BuildWindow &build)
{
    const QString scale = desktopScaleProblem();
    QVERIFY2(scale.isEmpty(), qPrintable(scale));
    // A desktop has other windows already (the terminal the program was
    // started from): a window manager that cannot tell a frame ahead
    // (fluxbox) has framed one of them.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    other.setGeometry(QRect(QPoint(20, 20), QSize(200, 100)));
    other.show();
    // (Qt's own frame geometry of it can lag under fluxbox: the frame the
    // window manager announces counts too.)
    const auto otherFramed = [&] {
        return qEnvironmentVariable("WINDOW_MANAGER") == QLatin1String("none")
               || other.frameGeometry() != other.geometry()
               || xOutput(QStringLiteral("xprop"),
                          {QStringLiteral("-id"), QString::number(other.winId()), QStringLiteral("_NET_FRAME_EXTENTS")})
                      .contains(QStringLiteral("= "));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(otherFramed(), "the window manager gives no frame", 10000);
    for (const QSize size : {QSize(33000, 33000), QSize(300, 200)}) {
        write(size, QPoint(0, 0));
        std::unique_ptr<QMainWindow> window = build();
        auto *shown = new SizesAfterShow(window.get());
        showFramed(*window);
        if (QTest::currentTestFailed())
            return;
        // Sized with its frame before it is shown: drawn at one size only
        // (the window manager tells the frame ahead, or frames the other
        // window the same). twm tells no frame at all: a window that needs
        // the whole screen is shrunk there once it is framed.
        QObject *placer = window->findChild<QObject *>(QStringLiteral("windowPlacer"), Qt::FindDirectChildrenOnly);
        QVERIFY(placer);
        const QString wm = qEnvironmentVariable("WINDOW_MANAGER");
        if (wm == QLatin1String("twm"))
            shown->sizes.clear();
        else if (wm != QLatin1String("none"))
            QVERIFY2(placer->property("frameKnownAhead").toBool(), "the frame was not known before the window was shown");
        shown->sizes.removeAll(window->size());
        QVERIFY2(shown->sizes.isEmpty(),
                 qPrintable(shown->sizes.isEmpty() ? QString()
                                                   : QStringLiteral("first drawn at %1x%2, then %3x%4")
                                                         .arg(shown->sizes.first().width())
                                                         .arg(shown->sizes.first().height())
                                                         .arg(window->width()).arg(window->height())));
        QTest::qWaitFor([&] { return cutOffParts(*window).isEmpty(); }, 5000);
        QStringList problems = cutOffParts(*window);
        for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                // The scroll bars follow a page's size through posted layout
                // events: a loaded machine gets to them later.
                QTest::qWaitFor([&] { return reachProblems(*window).isEmpty(); }, 5000);
                for (const QString &p : reachProblems(*window))
                    problems << tabs->tabText(i) + QStringLiteral(": ") + p;
            }
        }
        QTest::qWaitFor([&] { return reachProblems(*window).isEmpty(); }, 5000);
        problems << reachProblems(*window);
        problems.removeDuplicates();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
}

// Runs xdotool as a user's tool would act on the window; false if it
// could not.
inline bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Whether the window manager holds the window maximized (the state it
// tells, not the one the program asked for).
inline bool maximizedByWindowManager(const QWidget &window)
{
    return xOutput(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")})
        .contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"));
}

// What the user does with a placed window, and what the window must then
// do: nothing but follow. Maximized and restored, it comes back where it
// was, and the exit stores that place; made smaller than its form, the
// form scrolls; made taller than the screen, it stays so (the program must
// not size or move it back to where it started).
inline void checkHandledByTheUser(const WriteSettings &write, const BuildWindow &build)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    write(QSize(screen.width() / 2, screen.height() / 2), screen.topLeft() + QPoint(60, 50));
    QRect placed, placedFrame;
    {
        std::unique_ptr<QMainWindow> window = build();
        showFramed(*window);
        if (QTest::currentTestFailed())
            return;
        placed = window->geometry();
        placedFrame = window->frameGeometry();
        // twm has no maximize: the program's window cannot be asked to.
        const bool maximizes = xOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")})
                                   .contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"));
        for (int round = 0; maximizes && round < 2; ++round) {
            // The same request to the window manager as its title bar's button.
            // (A window that fills the work area already may keep its
            // geometry: the window manager's state says it took it.)
            window->showMaximized();
            const auto maximized = [&] { return maximizedByWindowManager(*window); };
            QTRY_VERIFY2_WITH_TIMEOUT(window->isMaximized() && maximized(), "the window was not maximized", 10000);
            window->showNormal();
            QTRY_VERIFY2_WITH_TIMEOUT(!maximized(), "the window was not restored", 10000);
            QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), placedFrame, 10000);
            QCOMPARE(window->geometry(), placed);
        }
    }
    QCOMPARE(storedPos(), placedFrame.topLeft());
    QCOMPARE(storedSize(), placed.size());

    std::unique_ptr<QMainWindow> window = build();
    showFramed(*window);
    if (QTest::currentTestFailed())
        return;
    const QString id = QString::number(window->winId());
    // xfwm4 maximizes a window that takes the whole work area as it maps
    // it, and then keeps its size: the user restores it first.
    if (maximizedByWindowManager(*window)) {
        window->showNormal();
        QTRY_VERIFY2_WITH_TIMEOUT(!maximizedByWindowManager(*window), "the window was not restored", 10000);
    }
    auto *scroll = window->centralWidget()->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY2(scroll && scroll->widget(), "the form has no scroll area");
    const QSize form = scroll->widget()->minimumSizeHint().expandedTo(scroll->widget()->minimumSize());

    // Made smaller than its form (xdotool counts the screen's real pixels),
    // or as small as the window manager lets it be where the window has a
    // least size of its own (Quorrel's) and the window manager keeps it.
    const qreal ratio = window->devicePixelRatioF();
    const QSize asked(600, 400);
    const QSize least = window->minimumSize() * ratio;
    QVERIFY(xdotool({QStringLiteral("windowsize"), id, QString::number(asked.width()),
                     QString::number(asked.height())}));
    const auto madeSmall = [&] {
        const QSize real = window->size() * ratio;
        const auto near = [](int a, int b) { return qAbs(a - b) < 2; };
        return (near(real.width(), asked.width()) || near(real.width(), std::max(asked.width(), least.width())))
               && (near(real.height(), asked.height()) || near(real.height(), std::max(asked.height(), least.height())));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(madeSmall(), qPrintable(QStringLiteral("the window was not made 600x400 but is %1x%2")
                                                          .arg(window->width()).arg(window->height())),
                              10000);
    const auto scrollProblems = [&] {
        QStringList problems = reachProblems(*window);
        const QSize view = scroll->viewport()->size();
        if (view.width() < form.width() && !scroll->horizontalScrollBar()->isVisible())
            problems << QStringLiteral("no horizontal scroll bar");
        if (view.height() < form.height() && !scroll->verticalScrollBar()->isVisible())
            problems << QStringLiteral("no vertical scroll bar");
        return problems;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(scrollProblems().isEmpty(),
                              qPrintable(QStringLiteral("%1x%2 window, form %3x%4: ")
                                             .arg(window->width()).arg(window->height())
                                             .arg(form.width()).arg(form.height())
                                         + scrollProblems().join("; ")),
                              10000);

    // Made taller than the screen.
    const int tall = qRound((screen.height() + 100) * ratio);
    QVERIFY(xdotool({QStringLiteral("windowsize"), id, QString::number(qRound(window->width() * ratio)),
                     QString::number(tall)}));
    QTRY_VERIFY2_WITH_TIMEOUT(window->height() > screen.height(), "the window was not made taller than the screen",
                              10000);
    const QRect stretched = window->geometry();
    // A program that bounds it again does so at the resize's events, at
    // once; whatever it set would arrive well within this wait.
    QVERIFY2(!QTest::qWaitFor([&] { return window->geometry() != stretched; }, 2000),
             qPrintable(QStringLiteral("moved back from %1x%2 at %3,%4 to %5x%6 at %7,%8")
                            .arg(stretched.width()).arg(stretched.height()).arg(stretched.x()).arg(stretched.y())
                            .arg(window->width()).arg(window->height()).arg(window->x()).arg(window->y())));
}

}  // namespace placementcases
