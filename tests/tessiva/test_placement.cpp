// Tessiva's window on a desktop with a window manager: placed with its real
// frame from every stored geometry, without drift, and fitting the screen
// at every desktop scale with every page reachable (placementcases.h; run
// through tests/support/onwindowmanager).
#include "mainwindowtest.h"
#include "placementcases.h"

using namespace mainwindowtest;

class TestPlacement : public MainWindowTest {
    Q_OBJECT

    void write(QSize size, QPoint pos)
    {
        writeSettingsFile(path("settings.txt"),
                          withKeys(completeSettings(work->path()),
                                   {{"MainWindow/Size", size}, {"MainWindow/Pos", pos}}));
    }
    std::unique_ptr<QMainWindow> window() { return build(QStringLiteral("settings.txt")); }

private slots:
    void initTestCase()
    {
        const QString missing = placementcases::windowManagerMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    }
    void init() { QVERIFY(enterWorkspace()); }
    void cleanup() { leaveWorkspace(); }

    void placedWithoutDrift_data() { placementcases::addStoredGeometries(); }
    void placedWithoutDrift()
    {
        placementcases::checkPlacedWithoutDrift([this](QSize s, QPoint p) { write(s, p); },
                                                [this] { return window(); });
    }
    void fitsWithEveryPageReachable()
    {
        placementcases::checkFitsWithEveryPageReachable([this](QSize s, QPoint p) { write(s, p); },
                                                        [this] { return window(); });
    }
    // Maximized and restored, made smaller than its form, made taller
    // than the screen: the window follows the user.
    void handledByTheUser()
    {
        placementcases::checkHandledByTheUser([this](QSize s, QPoint p) { write(s, p); }, [this] { return window(); });
    }
};

int main(int argc, char *argv[])
{
    // As the program does: the desktop's scale applies.
    enableDesktopScaling();
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_placement.moc"
