// Quorrel's form: the objects the window and its users rely on, and the
// slots that connect by name.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "board.h"
#include "desktopscaling.h"
#include "formfit.h"
#include "mainwindow.h"

namespace {

// Warnings collected while the window is built, so that everySlotConnectsByName can inspect them
// after construction has finished.
QStringList warnings;

// Keeps only warning-level messages and drops every other kind; it is installed only for the
// duration of the MainWindow constructor.
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings.append(text);
}

}  // namespace

class TestForm : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The working directory from before the test, put back in cleanupTestCase once the window is
    // gone.
    QString startDir;
    std::unique_ptr<MainWindow> window;

private slots:
    void initTestCase()
    {
        // The directory change must come before the settings file is written and before the window
        // is built, so that settings.txt is created inside the temporary directory.
        startDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // The stored size of 1000 by 750 is the size that objects() later expects for the window.
        QSettings(dir.filePath("settings.txt"), QSettings::IniFormat)
            .setValue("MainWindow/Size", QSize(1000, 750));
        // The simulation is reset for the Quorrel program before the window exists, so the window
        // starts against that configuration.
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        // The handler is swapped in only around construction, which is when the by-name slot
        // connections are made, and the previous handler is restored so that later test output
        // goes where it did before.
        QtMessageHandler old = qInstallMessageHandler(collect);
        window = std::make_unique<MainWindow>();
        qInstallMessageHandler(old);
    }

    void cleanupTestCase()
    {
        // The window is destroyed before the directory is restored, so anything it does on
        // teardown still happens inside the temporary directory.
        window.reset();
        QDir::setCurrent(startDir);
    }

    // Qt's by-name connection warns with "No matching signal" for each on_ slot that has no
    // matching object; any such warning fails the test unless it concerns on_escape.
    void everySlotConnectsByName()
    {
        // on_escape belongs to the Esc shortcut, not to a form object.
        for (const QString& w : warnings)
            if (w.contains("No matching signal"))
                QVERIFY2(w.contains("on_escape"), qPrintable(w));
    }

    void objects()
    {
        // One expected form object: its name, its exact class, the text it shows (empty for spin
        // boxes and the console), its geometry within its parent, and whether it is enabled.
        struct Row {
            const char* name;
            const char* className;
            const char* text;
            QRect geometry;
            bool enabled;
        };
        const Row rows[] = {
            {"usbResetButton", "QPushButton", "Reset connection", {350, 40, 151, 41}, true},
            {"resetSettings", "QPushButton", "Reset settings", {530, 40, 151, 41}, true},
            {"saveSettings", "QPushButton", "Save settings", {710, 40, 111, 41}, true},
            {"loadSettings", "QPushButton", "Load settings", {850, 40, 111, 41}, true},
            {"labelOnOff", "QLabel", "Connected", {30, 50, 141, 24}, true},
            {"fwReset", "QPushButton", "Reset flash", {40, 100, 111, 31}, true},
            {"fwRead", "QPushButton", "Read flash", {170, 100, 111, 31}, true},
            {"fwLoad", "QPushButton", "Load image", {300, 100, 111, 31}, true},
            {"fwErase", "QPushButton", "Erase flash", {510, 100, 111, 31}, true},
            {"fwSave", "QPushButton", "Save flash", {170, 140, 111, 31}, false},
            {"fwVerify", "QPushButton", "Verify image", {300, 140, 111, 31}, false},
            {"fwWrite", "QPushButton", "Write image", {510, 140, 111, 31}, false},
            {"fwOffset", "QSpinBox", "", {640, 140, 141, 31}, true},
            {"label_2", "QLabel", "Offset [hex]", {790, 150, 66, 14}, true},
            {"label", "QLabel", "Address [hex]:", {50, 200, 80, 14}, true},
            {"fwAddr", "QSpinBox", "", {150, 190, 141, 31}, true},
            {"fwReadAddr", "QPushButton", "Read 16 bytes from address", {310, 191, 181, 31}, true},
            {"saveLog", "QPushButton", "Save log", {850, 190, 111, 31}, true},
            {"console", "QPlainTextEdit", "", {30, 229, 941, 471}, true},
        };
        // Each row is looked up by object name anywhere under the window; a missing object fails
        // with the name as the message.
        for (const Row& r : rows) {
            QWidget* w = window->findChild<QWidget*>(QLatin1String(r.name));
            QVERIFY2(w, r.name);
            QCOMPARE(w->metaObject()->className(), r.className);
            QCOMPARE(w->geometry(), r.geometry);
            QCOMPARE(w->isEnabled(), r.enabled);
            // Text is compared only for buttons and labels, so the empty text in the spin box and
            // console rows is never checked.
            if (auto* b = qobject_cast<QPushButton*>(w))
                QCOMPARE(b->text(), QString(r.text));
            if (auto* l = qobject_cast<QLabel*>(w))
                QCOMPARE(l->text(), QString(r.text));
        }
        QCOMPARE(window->windowTitle(), QString("Quorrel"));
        // The form's size, which a screen smaller than the form bounds (the
        // form then scrolls).
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        // boundedTo takes the smaller value in each dimension; for example, with 1280 by 720
        // available, both the minimum size and the size must be 1000 by 720.
        QCOMPARE(window->minimumSize(), QSize(1000, 750).boundedTo(room));
        QCOMPARE(window->size(), QSize(1000, 750).boundedTo(room));
        auto* menu = window->findChild<QMenu*>("menuFile");
        QVERIFY(menu);
        QCOMPARE(menu->title(), QString("Fi&le"));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->objectName(), QString("actionQuit"));
        QCOMPARE(menu->actions().first()->text(), QString("&Quit"));
        QCOMPARE(window->menuBar()->objectName(), QString("menuBar"));
        // The connection text also sits in the status bar.
        QLabel* status = window->statusBar()->findChild<QLabel*>();
        QVERIFY(status);
        QCOMPARE(status->text(), QString("Connected"));
    }

    void everyTextFitsAtThePlatformFont()
    {
        // desktopScaleProblem returns an empty string when there is no problem, and otherwise the
        // text shown on failure.
        QVERIFY2(desktopScaleProblem().isEmpty(), qPrintable(desktopScaleProblem()));
        QStringList cut = cutOffParts(*window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        // The longer of the connection texts, shown without a device.
        auto* connection = window->findChild<QLabel*>("labelOnOff");
        const QString shown = connection->text();
        // The original text is put back before the check, because a failing QVERIFY2 returns at
        // once and would otherwise leave "Not connected" in place for later tests.
        connection->setText(QStringLiteral("Not connected"));
        cut = cutOffParts(*window);
        connection->setText(shown);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }

    void consoleAndSpinBoxes()
    {
        auto* console = window->findChild<QPlainTextEdit*>("console");
        QVERIFY(console->isReadOnly());
        QVERIFY(!console->acceptDrops());
        QVERIFY(!console->isUndoRedoEnabled());
        QCOMPARE(console->frameShape(), QFrame::Box);
        QCOMPARE(console->frameShadow(), QFrame::Sunken);
        // The console already holds text at this point, written before any test slot ran.
        QVERIFY(console->toPlainText().contains("FPGA timestamp: 26120100"));

        for (const char* name : {"fwOffset", "fwAddr"}) {
            auto* box = window->findChild<QSpinBox*>(name);
            QCOMPARE(box->value(), 0);
            QCOMPARE(box->minimum(), 0);
            // 16777215 is 0xFFFFFF, the highest address within 16 MiB.
            QCOMPARE(box->maximum(), 16777215);
            QCOMPARE(box->singleStep(), 16);
            QCOMPARE(box->displayIntegerBase(), 16);
            // One step adds singleStep, so 0 becomes 16.
            box->stepBy(1);
            QCOMPARE(box->value(), 16);
            // After clearing, the typed keys are read in base 16, so "1a0" becomes 0x1a0, which is
            // 416.
            box->clear();
            QTest::keyClicks(box, "1a0");
            QCOMPARE(box->value(), 0x1a0);
            // The box is set back to 0 so that each box, and any later test, sees the initial
            // value.
            box->setValue(0);
        }
    }
};

int main(int argc, char* argv[])
{
    // As the program does: the form-fit check runs at the desktop scales.
    enableDesktopScaling();
    // The scaling is enabled before the QApplication is constructed, as main does for the program
    // itself.
    QApplication app(argc, argv);
    TestForm test;
    // qExec runs the private slots in declaration order, with initTestCase first and
    // cleanupTestCase last.
    return QTest::qExec(&test, argc, argv);
}
#include "test_form.moc"
