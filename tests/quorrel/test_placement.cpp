// Quorrel's window on a desktop with a window manager: placed with its real
// frame from every stored geometry, without drift, and fitting the screen
// at every desktop scale with the whole form reachable (placementcases.h;
// run through tests/support/onwindowmanager).
#include "windowtest.h"
#include "desktopscaling.h"
#include "placementcases.h"

using namespace quorreltest;

class TestPlacement : public QuorrelWindowTest {
    Q_OBJECT

    static void write(QSize size, QPoint pos)
    {
        QFile::remove("settings.txt");
        QSettings s("settings.txt", QSettings::IniFormat);
        s.setValue("MainWindow/Size", size);
        s.setValue("MainWindow/Pos", pos);
        s.setValue("MainWindow/LastPath", QDir::currentPath());
    }
    std::unique_ptr<QMainWindow> built()
    {
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        return std::make_unique<MainWindow>();
    }

private slots:
    void initTestCase()
    {
        const QString missing = placementcases::windowManagerMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        enterTestDirectory();
    }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    void placedWithoutDrift_data() { placementcases::addStoredGeometries(); }
    void placedWithoutDrift()
    {
        placementcases::checkPlacedWithoutDrift(write, [this] { return built(); });
    }
    void fitsWithEveryPageReachable()
    {
        placementcases::checkFitsWithEveryPageReachable(write, [this] { return built(); });
    }
    // Maximized and restored, made smaller than its form, made taller
    // than the screen: the window follows the user.
    void handledByTheUser()
    {
        placementcases::checkHandledByTheUser(write, [this] { return built(); });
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
