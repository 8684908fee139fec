// Files of Tessiva's window that cannot be written: every Save the user
// chose ends in a warning box naming the file, every file the window names
// itself in a line of the Debug log, the settings written at exit and a
// settings file that cannot be read in a line on standard error. On a full
// disk every one of them leaves the older file of its name as it was.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "filewriter.h"
#include "fullfolder.h"
#include "modalanswerer.h"
#include "namedpipe.h"
#include "peakmemory.h"
#include "readonlyfolder.h"
#include "sparsefile.h"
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

QByteArray contents(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const char *const saveSlots[] = {
    "on_savePreviewButton_clicked", "on_acqSaveButton_clicked",
    "on_intSaveButton_clicked",     "on_procSaveButton_clicked",
    "on_procProgSaveButton_clicked", "on_procDataSaveButton_clicked",
    "on_rotSaveButton_clicked",     "on_saveSettings_clicked",
};

const char diskFull[] = "No space left on device";

}  // namespace

class TestFiles : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(enterWorkDirectory());
        makeFile(work->filePath("afile"));
    }
    void cleanup()
    {
        failNextWritesForTesting(0, QString());
        leaveWorkDirectory();
    }

    void saveThatFailsShowsAWarning_data();
    void saveThatFailsShowsAWarning();
    void saveOnAFullDiskKeepsTheOlderFile_data();
    void saveOnAFullDiskKeepsTheOlderFile();
    void saveOnAReadOnlyFileSystemSaysSo_data();
    void saveOnAReadOnlyFileSystemSaysSo();
    void automaticFilesOnAFullDiskKeepTheOlderFiles();
    void automaticFileThatFailsIsLogged();
    void settingsThatCannotBeStoredAtExitAreReported();
    void settingsFileThatCannotBeReadIsReported();
    void loadsRefuseWhatIsNoRegularFile();
    void settingsOfAGigabyteAreNeverRead();
    void saveSettingsOverTextThatIsNoSettings();
    void settingsOnAReadOnlyFileSystemNameTheCause();
};

void TestFiles::saveThatFailsShowsAWarning_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("path");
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

void TestFiles::saveOnAFullDiskKeepsTheOlderFile_data()
{
    QTest::addColumn<QString>("slot");
    for (const char *slot : saveSlots)
        QTest::newRow(slot) << slot;
}

// The user saves over an older file on a disk that is full: the box names
// the file and the cause, and the older file is what it was.
void TestFiles::saveOnAFullDiskKeepsTheOlderFile()
{
    QFETCH(QString, slot);
    FullFolder folder;
    QVERIFY(folder.isValid());
    const QByteArray older = "older file\n";
    QVERIFY(folder.put("old.txt", older));
    auto window = build(baseSettings());
    stopTimers(*window);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_acqRunButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_intRunButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updatePreview"));

    folder.fill();
    if (!folder.isFull())
        failNextWritesForTesting(1, diskFull);
    const QString file = folder.filePath("old.txt");
    ModalAnswerer answerer;
    answerer.choose(file);
    // The dialog may ask whether to replace the file; the warning box then
    // takes what is left.
    answerer.press(QMessageBox::Yes);
    answerer.press(QMessageBox::Ok);
    CerrCapture err;
    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.toLatin1().constData()));

    const ModalAnswerer::Seen &warning = answerer.seen.last();
    QCOMPARE(warning.title, QString("Save failed"));
    QCOMPARE(warning.text, QStringLiteral("Could not write \"%1\": %2").arg(file, diskFull));
    QCOMPARE(contents(file), older);
    QCOMPARE(folder.entries(), QStringList{"old.txt"});
}

void TestFiles::saveOnAReadOnlyFileSystemSaysSo_data()
{
    QTest::addColumn<QString>("slot");
    for (const char *slot : saveSlots)
        QTest::newRow(slot) << slot;
}

// The user saves over a file on a read-only file system: the box gives the
// system's cause, not Qt's words for a file it will not replace.
void TestFiles::saveOnAReadOnlyFileSystemSaysSo()
{
    QFETCH(QString, slot);
    ReadOnlyFolder folder;
    QVERIFY(folder.isValid());
    const QByteArray older = "older file\n";
    QVERIFY(folder.put("old.txt", older));
    folder.seal();
    if (!folder.isReadOnly())
        QSKIP("no read-only bind mount can be made here");
    auto window = build(baseSettings());
    stopTimers(*window);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_acqRunButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_intRunButton_clicked"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updatePreview"));

    const QString file = folder.filePath("old.txt");
    ModalAnswerer answerer;
    answerer.choose(file);
    answerer.press(QMessageBox::Yes);
    answerer.press(QMessageBox::Ok);
    CerrCapture err;
    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.toLatin1().constData()));

    const ModalAnswerer::Seen &warning = answerer.seen.last();
    QCOMPARE(warning.title, QString("Save failed"));
    QCOMPARE(warning.text,
             QStringLiteral("Could not write \"%1\": Read-only file system").arg(file));
    QCOMPARE(contents(file), older);
}

// The files the window keeps of its own in the working directory, on a full
// disk: the correction, the shifts and the settings written at exit.
void TestFiles::automaticFilesOnAFullDiskKeepTheOlderFiles()
{
    FullFolder folder;
    QVERIFY(folder.isValid());
    const QStringList names{"processing.txt", "rotation.txt", "settings.txt"};
    const auto older = [](const QString &name) {
        return "[Older]\nName=" + name.toLatin1() + "\n";
    };
    for (const QString &name : names)
        QVERIFY(folder.put(name, older(name)));
    auto window = build(baseSettings());
    stopTimers(*window);
    folder.fill();
    // The working directory goes back before the folder is unmounted, also
    // when a check fails.
    struct BackToWork {
        QString path;
        ~BackToWork() { QDir::setCurrent(path); }
    } backToWork{work->path()};
    QVERIFY(QDir::setCurrent(folder.path()));
    ModalAnswerer answerer;
    CerrCapture err;

    // The correction is switched on at Write: its file failing is a save
    // that failed, with its box.
    if (!folder.isFull())
        failNextWritesForTesting(1, diskFull);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_procWriteButton_clicked"));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Save failed"));
    QCOMPARE(answerer.seen[0].text,
             QStringLiteral("Could not write \"processing.txt\": %1").arg(diskFull));
    answerer.seen.clear();

    // A settings copy elsewhere is written; the shift file beside the
    // program is not.
    if (!folder.isFull())
        failNextWritesForTesting(1, diskFull);
    answerer.choose(work->filePath("copy.ini"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_saveSettings_clicked"));
    QVERIFY(QFileInfo(work->filePath("copy.ini")).size() > 0);
    QVERIFY2(logText(*window).contains(
                 QStringLiteral("Error: Could not write \"rotation.txt\": %1").arg(diskFull)),
             qPrintable(logText(*window)));

    // At exit the shifts are written again, then the settings.
    if (!folder.isFull())
        failNextWritesForTesting(2, diskFull);
    window.reset();
    QVERIFY2(err.text().find(QStringLiteral("Error: Could not write \"settings.txt\": %1\n")
                                 .arg(diskFull).toStdString())
                 != std::string::npos,
             err.text().c_str());
    for (const QString &name : names)
        QCOMPARE(contents(folder.filePath(name)), older(name));
    QCOMPARE(folder.entries(), names);
}

void TestFiles::automaticFileThatFailsIsLogged()
{
    // The correction switched on is kept in "processing.txt", the shifts in
    // "rotation.txt"; directories of those names take neither.
    QVERIFY(QDir(work->path()).mkdir("processing.txt"));
    QVERIFY(QDir(work->path()).mkdir("rotation.txt"));
    auto window = build(baseSettings());
    stopTimers(*window);
    ModalAnswerer answerer;   // the shift file gets no box: nobody chose it
    CerrCapture err;

    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_procWriteButton_clicked"));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Save failed"));
    QCOMPARE(answerer.seen[0].text, QString("Could not write \"processing.txt\": Is a directory"));
    answerer.seen.clear();

    // A settings copy the user chose is written; the shift file beside it
    // is not, and the log says so.
    answerer.choose(work->filePath("copy.ini"));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_saveSettings_clicked"));
    QVERIFY(QFileInfo(work->filePath("copy.ini")).size() > 0);
    QVERIFY2(logText(*window).contains("Error: Could not write \"rotation.txt\": "),
             qPrintable(logText(*window)));
    QCOMPARE(answerer.seen.size(), 1);   // the file dialog only
    QVERIFY(!answerer.seen[0].question);
}

void TestFiles::settingsThatCannotBeStoredAtExitAreReported()
{
    QVERIFY(QDir(work->path()).mkdir("settings.txt"));
    auto window = build(baseSettings());
    CerrCapture err;
    window.reset();
    QVERIFY2(err.text().find("Error: Could not write \"settings.txt\": Is a directory\n")
                 != std::string::npos,
             err.text().c_str());

    // A named pipe of that name is not opened: the exit would wait on it.
    QVERIFY(QDir(work->path()).rmdir("settings.txt"));
    if (!makeNamedPipe(work->filePath("settings.txt")))
        QSKIP("no named pipes here");
    window = build(baseSettings());
    CerrCapture pipeErr;
    window.reset();
    QVERIFY2(pipeErr.text().find("Error: Could not write \"settings.txt\": not a regular file\n")
                 != std::string::npos,
             pipeErr.text().c_str());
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
        // Not opened at all: the start would wait for a writer of the pipe.
        {"fifo", "Error: Settings file cannot be read: \"fifo\" is not a regular file\n"},
    };
    if (!makeNamedPipe(work->filePath("fifo")))
        QSKIP("no named pipes here");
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

// Every Load of the window given a named pipe or another file that is not a
// regular one (a socket in the test's folder stands in for a device, so that
// a load that lost its check harms no device of the machine): one line, at
// once (a pipe would hold the window until another process writes to it).
void TestFiles::loadsRefuseWhatIsNoRegularFile()
{
    if (!makeNamedPipe(work->filePath("fifo")))
        QSKIP("no named pipes here");
    const QString socket = work->filePath("socket");
    if (!makeSocketFile(socket))
        QSKIP("no socket files here");
    {
        QFile big(work->filePath("big.ini"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(1024 * 1024 + 1, ';'));
    }
    auto window = build(baseSettings());
    stopTimers(*window);
    const int frequency = widget<QSpinBox>(*window, "prevFrequency")->value();
    const QString fifo = work->filePath("fifo");
    const QString pipeLine = "\"" + fifo + "\" is not a regular file";
    const struct {
        const char *slot;
        QString file;
        QString line;
    } cases[] = {
        {"on_loadSettings_clicked", fifo, "Error: Settings file cannot be read: " + pipeLine},
        {"on_loadSettings_clicked", socket,
         "Error: Settings file cannot be read: \"" + socket + "\" is not a regular file"},
        {"on_loadSettings_clicked", work->filePath("big.ini"),
         "Error: Settings file too large: \"" + work->filePath("big.ini")
             + "\" holds more than 1048576 bytes"},
        {"on_procLoadButton_clicked", fifo, "Error: " + pipeLine},
        {"on_rotLoadButton_clicked", fifo, "Error: " + pipeLine},
    };
    for (const auto &c : cases) {
        ModalAnswerer answerer;
        answerer.choose(c.file);
        CerrCapture err;
        QVERIFY(QMetaObject::invokeMethod(window.get(), c.slot));
        QCOMPARE(QString::fromStdString(err.text()), c.line + "\n");
        QVERIFY(logText(*window).endsWith(c.line));
        QCOMPARE(answerer.pending(), 0);
    }
    QCOMPARE(widget<QSpinBox>(*window, "prevFrequency")->value(), frequency);
}

// A settings file of a gigabyte (sparse) at the start, in Load settings, as
// the target of Save settings and at the exit: none is read (memory stays
// that of a small file; reading one took half a minute and a gigabyte), the
// refused ones are named in one line each, the one the user saved over is
// replaced, and "settings.txt" is left as it was at the exit.
void TestFiles::settingsOfAGigabyteAreNeverRead()
{
    const QByteArray head = "[MainWindow]\nTab=2\n[Clocking]\nDivider=37\n";
    for (const char *name : {"settings.txt", "load.ini", "saved.ini"})
        QVERIFY(makeSparseFile(work->filePath(name), head));
    const qint64 before = peakMemoryBytes(PeakOf::ThisProcess);
    sim::SimConfig config;
    config.program = sim::Program::Tessiva;
    sim::reset(config);
    std::unique_ptr<MainWindow> window;
    CerrCapture err;
    {
        ModalAnswerer answerer;
        answerer.press(QMessageBox::No);   // "Reset settings": nothing was read
        window = std::make_unique<MainWindow>(QStringLiteral("settings.txt"), QString());
        stopTimers(*window);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Reset settings"));
    }
    const std::string tooLarge = " holds more than 1048576 bytes";
    QCOMPARE(err.lines(), std::vector<std::string>{"Error: Settings file too large: \"settings.txt\""
                                                   + tooLarge});
    // The form's own divider, not the file's 37.
    const int divider = widget<QSpinBox>(*window, "clkDiv")->value();
    QVERIFY(divider != 37);
    err.clear();
    {
        ModalAnswerer answerer;
        answerer.choose(work->filePath("load.ini"));
        QVERIFY(QMetaObject::invokeMethod(window.get(), "on_loadSettings_clicked"));
        QCOMPARE(answerer.seen.size(), 1);
    }
    const std::string loadLine = "Error: Settings file too large: \""
                                 + work->filePath("load.ini").toStdString() + "\"" + tooLarge;
    QCOMPARE(err.lines(), std::vector<std::string>{loadLine});
    QVERIFY(logText(*window).endsWith(QString::fromStdString(loadLine)));
    QCOMPARE(widget<QSpinBox>(*window, "clkDiv")->value(), divider);
    err.clear();
    {
        ModalAnswerer answerer;
        answerer.choose(work->filePath("saved.ini"));
        answerer.press(QMessageBox::Yes);   // replace the existing file
        QVERIFY(QMetaObject::invokeMethod(window.get(), "on_saveSettings_clicked"));
        QCOMPARE(answerer.pending(), 0);
        for (const ModalAnswerer::Seen &seen : answerer.seen)
            QVERIFY2(seen.title != "Save failed", qPrintable(seen.text));
    }
    QVERIFY(QFileInfo(work->filePath("saved.ini")).size() < 100000);
    QCOMPARE(QSettings(work->filePath("saved.ini"), QSettings::IniFormat).value("Clocking/Divider").toInt(),
             divider);
    QCOMPARE(err.text(), std::string());

    window.reset();
    QCOMPARE(err.lines(), std::vector<std::string>{"Error: Settings file too large: \"settings.txt\""
                                                   + tooLarge
                                                   + ": left as it is, the settings were not stored"});
    QVERIFY(sparseFileUnchanged(work->filePath("settings.txt"), head));
    QVERIFY(sparseFileUnchanged(work->filePath("load.ini"), head));
    if (before >= 0)
        QVERIFY2(peakMemoryBytes(PeakOf::ThisProcess) - before < 256 * 1024 * 1024,
                 "a settings file of a gigabyte was read");
}

// Save settings over a file that holds no settings (a note chosen by
// mistake): the file then holds the settings alone, and nothing claims
// that they were not stored.
void TestFiles::saveSettingsOverTextThatIsNoSettings()
{
    const QByteArray note = "just a note, no settings\n";
    {
        QFile file(work->filePath("note.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(note);
    }
    auto window = build(baseSettings());
    stopTimers(*window);
    ModalAnswerer answerer;
    answerer.choose(work->filePath("note.txt"));
    answerer.press(QMessageBox::Yes);   // replace the existing file
    CerrCapture err;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_saveSettings_clicked"));
    QCOMPARE(answerer.pending(), 0);
    for (const ModalAnswerer::Seen &seen : answerer.seen)
        QVERIFY2(seen.title != "Save failed", qPrintable(seen.text));
    QCOMPARE(err.text(), std::string());
    QVERIFY(!contents(work->filePath("note.txt")).contains("just a note"));
    QSettings saved(work->filePath("note.txt"), QSettings::IniFormat);
    QCOMPARE(saved.status(), QSettings::NoError);
    QCOMPARE(saved.value("Clocking/Divider").toInt(), widget<QSpinBox>(*window, "clkDiv")->value());
    QVERIFY(saved.contains("MainWindow/Tab"));
}

// Save settings over a file on a read-only file system, and the exit in a
// working directory there: the box and the line give the system's cause,
// and the older file stays.
void TestFiles::settingsOnAReadOnlyFileSystemNameTheCause()
{
    ReadOnlyFolder folder;
    QVERIFY(folder.isValid());
    const QByteArray older = "[Older]\nName=old\n";
    QVERIFY(folder.put("settings.txt", older));
    QVERIFY(folder.put("copy.ini", older));
    folder.seal();
    if (!folder.isReadOnly())
        QSKIP("no read-only file system can be mounted here");
    auto window = build(baseSettings());
    stopTimers(*window);
    {
        ModalAnswerer answerer;
        answerer.choose(folder.filePath("copy.ini"));
        answerer.press(QMessageBox::Yes);   // replace the existing file
        answerer.press(QMessageBox::Ok);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "on_saveSettings_clicked"));
        QCOMPARE(answerer.seen.last().title, QString("Save failed"));
        QCOMPARE(answerer.seen.last().text,
                 QStringLiteral("Could not write \"%1\": Read-only file system").arg(folder.filePath("copy.ini")));
    }
    struct BackToWork {
        QString path;
        ~BackToWork() { QDir::setCurrent(path); }
    } backToWork{work->path()};
    QVERIFY(QDir::setCurrent(folder.path()));
    CerrCapture err;
    window.reset();
    QVERIFY2(err.has("Error: Could not write \"settings.txt\": Read-only file system"), err.text().c_str());
    QCOMPARE(contents(folder.filePath("settings.txt")), older);
    QCOMPARE(contents(folder.filePath("copy.ini")), older);
}

QTEST_MAIN(TestFiles)
#include "test_files.moc"
