// Tessiva2's window on a desktop with a window manager: placed with its
// real frame from every stored geometry, without drift, and fitting the
// screen at every desktop scale with every page reachable
// (placementcases.h; run through tests/support/onwindowmanager).
#include "windowtest.h"
#include "placementcases.h"

class TestPlacement : public Tessiva2WindowTest {
    Q_OBJECT

    void write(QSize size, QPoint pos)
    {
        writeSettingsFile(path("settings.txt"), withKeys(completeSettings(dir->path()),
                                                         {{"MainWindow/Size", size}, {"MainWindow/Pos", pos}}));
    }
    // The window, and the sensor it needs, live as long as the caller's
    // window; build() keeps both in the fixture, the caller owns the window.
    std::unique_ptr<QMainWindow> built()
    {
        build();
        return std::move(window);
    }

private slots:
    void initTestCase()
    {
        const QString missing = placementcases::windowManagerMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    }
    void init() { enterWorkspace(); }
    void cleanup() { leaveWorkspace(); }

    void placedWithoutDrift_data() { placementcases::addStoredGeometries(); }
    void placedWithoutDrift()
    {
        placementcases::checkPlacedWithoutDrift([this](QSize s, QPoint p) { write(s, p); },
                                                [this] { return built(); });
    }
    // A first start restores no geometry: the window still fits the screen
    // where the window manager puts it.
    void firstStartFits()
    {
        buildWithDefaults();
        std::unique_ptr<QMainWindow> first = std::move(window);
        placementcases::showFramed(*first);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(placementcases::reachProblems(*first).isEmpty(),
                                  qPrintable(placementcases::reachProblems(*first).join('\n')), 5000);
    }
    void fitsWithEveryPageReachable()
    {
        placementcases::checkFitsWithEveryPageReachable([this](QSize s, QPoint p) { write(s, p); },
                                                        [this] { return built(); });
    }
    // Maximized and restored, made smaller than its form, made taller
    // than the screen: the window follows the user.
    void handledByTheUser()
    {
        placementcases::checkHandledByTheUser([this](QSize s, QPoint p) { write(s, p); }, [this] { return built(); });
    }
};

int main(int argc, char* argv[])
{
    // As the program does: the desktop's scale applies.
    enableDesktopScaling();
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_placement.moc"
