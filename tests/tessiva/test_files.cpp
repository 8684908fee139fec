// Files of Tessiva's window that cannot be written: every Save the user
// chose ends in a warning box naming the file, every file the window names
// itself in a line of the Debug log, the settings written at exit and a
// settings file that cannot be read in a line on standard error.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "modalanswerer.h"
#include "test_config_fixture.h"

using namespace configtest;

namespace {

// A path that can never be created: its directory is a regular file.
const char blockedName[] = "afile/x.txt";

void makeFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(fileName));
}

QString logText(MainWindow &window)
{
    return widget<QPlainTextEdit>(window, "USBlist")->toPlainText();
}

}  // namespace

class TestFiles : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(enterWorkDirectory());
        makeFile(work->filePath("afile"));
    }
    void cleanup() { leaveWorkDirectory(); }

    void saveThatFailsShowsAWarning_data();
    void saveThatFailsShowsAWarning();
    void automaticFileThatFailsIsLogged();
    void settingsThatCannotBeStoredAtExitAreReported();
    void settingsFileThatCannotBeReadIsReported();
};

void TestFiles::saveThatFailsShowsAWarning_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("path");
    const char *const saveSlots[] = {
        "on_savePreviewButton_clicked", "on_acqSaveButton_clicked",
        "on_intSaveButton_clicked",     "on_procSaveButton_clicked",
        "on_procProgSaveButton_clicked", "on_procDataSaveButton_clicked",
        "on_rotSaveButton_clicked",     "on_saveSettings_clicked",
    };
    // A full disk goes through the same writer; the remote tests show it.
    for (const char *slot : saveSlots)
        QTest::newRow(slot) << slot << blockedName;
}

void TestFiles::saveThatFailsShowsAWarning()
{
    QFETCH(QString, slot);
    QFETCH(QString, path);
    auto window = build(baseSettings());
    stopTimers(*window);
    // Data to save, as a user would have.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_acqRunButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_intRunButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updatePreview"));

    const QString file = work->filePath(path);
    ModalAnswerer answerer;
    answerer.choose(file);
    answerer.press(QMessageBox::Ok);
    CerrCapture err;
    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.toLatin1().constData()));

    QCOMPARE(answerer.pending(), 0);
    const ModalAnswerer::Seen &warning = answerer.seen.last();
    QVERIFY(warning.question);
    QCOMPARE(warning.title, QString("Save failed"));
    QVERIFY2(warning.text.startsWith(QStringLiteral("Could not write \"%1\": ").arg(file)),
             qPrintable(warning.text));
    QVERIFY(!QFile::exists(work->filePath(blockedName)));
}

void TestFiles::automaticFileThatFailsIsLogged()
{
    // The correction switched on is kept in "processing.txt", the shifts in
    // "rotation.txt"; directories of those names take neither.
    QVERIFY(QDir(work->path()).mkdir("processing.txt"));
    QVERIFY(QDir(work->path()).mkdir("rotation.txt"));
    auto window = build(baseSettings());
    stopTimers(*window);
    ModalAnswerer answerer;   // no box: nobody chose these files
    CerrCapture err;

    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_procWriteButton_clicked"));
    const QString processing = "Error: Could not write \"processing.txt\": ";
    QVERIFY2(logText(*window).contains(processing), qPrintable(logText(*window)));

    // A settings copy the user chose is written; the shift file beside it
    // is not, and the log says so.
    answerer.choose(work->filePath("copy.ini"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_saveSettings_clicked"));
    QVERIFY(QFileInfo(work->filePath("copy.ini")).size() > 0);
    QVERIFY2(logText(*window).contains("Error: Could not write \"rotation.txt\": "),
             qPrintable(logText(*window)));
    QCOMPARE(answerer.seen.size(), 1);   // the file dialog only
    QVERIFY(!answerer.seen[0].question);
    QVERIFY(err.text().find("Could not write \"processing.txt\"") != std::string::npos);
}

void TestFiles::settingsThatCannotBeStoredAtExitAreReported()
{
    QVERIFY(QDir(work->path()).mkdir("settings.txt"));
    auto window = build(baseSettings());
    CerrCapture err;
    window.reset();
    const std::string line = "Error: Could not write \"" + work->filePath("settings.txt").toStdString()
                             + "\": ";
    QVERIFY2(err.text().find(line) != std::string::npos, err.text().c_str());
}

void TestFiles::settingsFileThatCannotBeReadIsReported()
{
    QVERIFY(QDir(work->path()).mkdir("adir"));
    const struct {
        const char *file;
        const char *line;
    } cases[] = {
        {"mistyped.ini", "Error: Settings file not found: \"mistyped.ini\"\n"},
        {"adir", "Error: Settings file cannot be read: \"adir\"\n"},
    };
    for (const auto &c : cases) {
        sim::SimConfig config;
        config.program = sim::Program::Tessiva;
        sim::reset(config);
        ModalAnswerer answerer;
        answerer.press(QMessageBox::No);
        CerrCapture err;
        {
            MainWindow window(QString::fromLatin1(c.file), QString());
            stopTimers(window);
            // The window still offers the defaults, as for any file without
            // saved state.
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen[0].title, QString("Reset settings"));
        }
        QVERIFY2(err.text().find(c.line) != std::string::npos, err.text().c_str());
    }
    // A good file gives no such line.
    CerrCapture err;
    auto window = build(baseSettings());
    QVERIFY(err.text().find("Settings file") == std::string::npos);
}

QTEST_MAIN(TestFiles)
#include "test_files.moc"
