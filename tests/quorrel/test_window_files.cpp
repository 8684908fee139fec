// Quorrel's files on the simulated board: the flash saved and images
// loaded, saves and loads that fail, the log file and the settings file.
#include "windowtest.h"

#include "peakmemory.h"
#include "readonlyfolder.h"
#include "sparsefile.h"

using namespace quorreltest;

class TestWindowFiles : public QuorrelWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { enterTestDirectory(); }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    void saveFlashSavesWhatTheFlashHoldsNow()
    {
        start();
        writtenAndReadBack(testImage());
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        const QString saved = dir.filePath("after_erase.ihex");
        dialogs->choose(saved);
        click("fwSave");   // reads the erased flash first
        QVERIFY(text().contains("16777216 bytes read\n"));
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(":00000001FF\n"));

        // After a read that broke off, the flash is read again, from the
        // first byte of each answer.
        chip().memory()[0x20] = 0x12;
        sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 4096;
        click("fwRead");
        sim::board().config().inTimeoutAfterBytes = -1;
        const QString again = dir.filePath("after_broken_read.ihex");
        dialogs->choose(again);
        click("fwSave");
        QFile g(again);
        QVERIFY(g.open(QIODevice::ReadOnly));
        std::vector<uint8_t> back;
        QVERIFY(intelhex::readIntelHex(g.readAll().toStdString(), back).ok());
        QCOMPARE(back, std::vector<uint8_t>(chip().memory().begin(), chip().memory().begin() + 0x21));

        // A read that cannot be made saves nothing and asks for no file.
        click("fwReset");
        sim::board().config().stallIn = true;
        const int dialogsBefore = dialogs->seen.size();
        console()->clear();
        click("fwSave");
        QVERIFY2(text().endsWith("Error in communication with flash.\nFlash not saved\n"
                                 "The link to the device is blocked; \"Reset connection\" opens it "
                                 "again.\n"),
                 qPrintable(text()));
        QCOMPARE(dialogs->seen.size(), dialogsBefore);
    }

    void failedLoadKeepsThePreviousImage()
    {
        // 100 good records of 0x33, then a damaged one.
        std::string damaged;
        for (int i = 0; i < 100; ++i)
            damaged += dataRecord(uint16_t(16 * i), std::vector<uint8_t>(16, 0x33));
        std::string bad = dataRecord(0x640, std::vector<uint8_t>(16, 0x33));
        bad[9] = '4';   // a data digit: the checksum no longer fits
        damaged += bad + ":00000001FF\n";
        struct Case {
            const char* what;
            QString path;
            QString message;
        };
        const Case cases[] = {
            {"damaged at line 101", textFile("damaged.hex", damaged), "Checksum error at line 101\n"},
            {"not hexadecimal", textFile("zz.hex", ":03000000ZZ0203F8\n:00000001FF\n"),
             "Invalid data at line 1\n"},
            {"a line of a megabyte", textFile("long.hex", ":" + std::string(1 << 20, '0') + "\n"),
             "Invalid byte count at line 1\n"},
            {"beyond 16 MiB", textFile("big.hex", ":020000040100F9\n:0100000099" "66\n"),
             "Data beyond the flash size at line 2\n"},
        };
        for (const Case& c : cases) {
            start();
            // Without an image, a failed load leaves Write and Verify off.
            dialogs->choose(c.path);
            click("fwLoad");
            QVERIFY2(text().endsWith(c.message), qPrintable(QString(c.what) + ": " + text()));
            QVERIFY(!text().contains("bytes image loaded."));
            QVERIFY(!widget<QPushButton>("fwWrite")->isEnabled());
            QVERIFY(!widget<QPushButton>("fwVerify")->isEnabled());

            // With one, the previous image stays and is what gets written.
            const std::vector<uint8_t> image = testImage();
            loadImage(image);
            dialogs->choose(c.path);
            click("fwLoad");
            dialogs->press(QMessageBox::Yes);
            click("fwErase");
            console()->clear();
            click("fwWrite");
            QVERIFY2(text().endsWith("\n1000 bytes written.\n"), qPrintable(QString(c.what) + ": " + text()));
            QVERIFY(std::equal(image.begin(), image.end(), chip().memory().begin()));
            QCOMPARE(chip().memory()[1000], uint8_t(0xFF));
            click("fwVerify");
            QVERIFY(text().endsWith("Verification passed\n"));
        }
    }

    void savesThatCannotBeWrittenAreReported()
    {
        struct Case {
            const char* button;
            const char* file;
        };
        const Case cases[] = {{"saveLog", "log.txt"}, {"fwSave", "flash.ihex"}};
        for (const Case& c : cases) {
            start();
            click("fwRead");
            const QString path = dir.filePath(QString("no_such_folder/") + c.file);
            dialogs->choose(path);
            console()->clear();
            click(c.button);
            const ModalAnswerer::Seen& warning = dialogs->seen.last();
            QCOMPARE(warning.title, QString("Write error"));
            const QString line = path + " could not be written: No such file or directory.";
            QCOMPARE(warning.text, line);
            QVERIFY2(text().endsWith(line + "\n"), qPrintable(text()));
            QVERIFY(!text().contains(path + " written."));
        }
    }

    // The user saves over an older file on a full disk: the box and the
    // console name the file and the cause, and the older file is what it
    // was, with nothing beside it (no HEX file without its end record).
    void savesOnAFullDiskKeepTheOlderFile()
    {
        // One read-back serves the three saves: reading the whole flash is
        // the slow part.
        start();
        click("fwRead");
        const char* const buttons[] = {"saveLog", "fwSave", "saveSettings"};
        for (const char* button : buttons) {
            FullFolder folder;
            QVERIFY(folder.isValid());
            const QByteArray older = "[Older]\nName=old.txt\n";
            QVERIFY(folder.put("old.txt", older));
            folder.fill();
            if (!folder.isFull())
                failNextWritesForTesting(1, "No space left on device");
            const QString file = folder.filePath("old.txt");
            dialogs->choose(file);
            // The dialog may ask whether to replace the file; the warning
            // box then takes what is left.
            dialogs->press(QMessageBox::Yes);
            dialogs->press(QMessageBox::Ok);
            console()->clear();
            click(button);
            failNextWritesForTesting(0, QString());
            const QString line = file + " could not be written: No space left on device.";
            QCOMPARE(dialogs->seen.last().title, QString("Write error"));
            QCOMPARE(dialogs->seen.last().text, line);
            QVERIFY2(text().endsWith(line + "\n"), qPrintable(text()));
            QFile kept(file);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), older);
            QCOMPARE(folder.entries(), QStringList{"old.txt"});
        }
    }

    // "settings.txt" that cannot be written at exit is named on standard
    // error: the window and its console are gone by then.
    void settingsThatCannotBeStoredAtExitAreReported()
    {
        start();
        QVERIFY(QFile::remove(dir.filePath("settings.txt")));
        QVERIFY(QDir().mkpath(dir.filePath("settings.txt")));
        CerrCapture err;
        window.reset();
        const std::string seen = err.text();
        QVERIFY(QDir().rmdir(dir.filePath("settings.txt")));
        QCOMPARE(seen, std::string("Error: Could not write \"settings.txt\": Is a directory\n"));

        // A named pipe of that name is not opened at the exit: it would
        // wait on it.
        start();
        QVERIFY(QFile::remove(dir.filePath("settings.txt")));
        if (!makeNamedPipe(dir.filePath("settings.txt")))
            QSKIP("no named pipes here");
        CerrCapture pipeErr;
        window.reset();
        const std::string pipeSeen = pipeErr.text();
        QVERIFY(QFile::remove(dir.filePath("settings.txt")));
        QCOMPARE(pipeSeen, std::string("Error: Could not write \"settings.txt\": not a regular file\n"));
    }

    // A named pipe or another file that is not a regular one (a socket in
    // the test's folder stands in for a device, so that a load that lost its
    // check harms no device of the machine) given to Load settings or Load
    // image is not opened (a pipe would hold the window until another
    // process writes to it): one console line, and the window goes on with
    // what it had.
    void loadsRefuseWhatIsNoRegularFile()
    {
        const QString fifo = dir.filePath("fifo");
        if (!QFileInfo::exists(fifo) && !makeNamedPipe(fifo))
            QSKIP("no named pipes here");
        const QString socket = dir.filePath("socket");
        if (!QFileInfo::exists(socket) && !makeSocketFile(socket))
            QSKIP("no socket files here");
        {
            QFile big(dir.filePath("big.ini"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write(QByteArray(1024 * 1024 + 1, ';'));
        }
        start();
        const struct {
            const char* button;
            QString file;
            QString line;
        } cases[] = {
            {"loadSettings", fifo, "Settings file cannot be read: \"" + fifo + "\" is not a regular file"},
            {"loadSettings", socket, "Settings file cannot be read: \"" + socket + "\" is not a regular file"},
            {"loadSettings", dir.filePath("big.ini"),
             "Settings file too large: \"" + dir.filePath("big.ini") + "\" holds more than 1048576 bytes"},
            {"fwLoad", fifo, "\"" + fifo + "\" is not a regular file"},
            {"fwLoad", socket, "\"" + socket + "\" is not a regular file"},
        };
        for (const auto& c : cases) {
            dialogs->choose(c.file);
            console()->clear();
            click(c.button);
            QCOMPARE(text(), c.line + "\n");
        }
        QCOMPARE(dialogs->pending(), 0);
        QVERIFY(!widget<QPushButton>("fwWrite")->isEnabled());
        QVERIFY(QFile::remove(dir.filePath("big.ini")));
    }

    void logFileHoldsTheConsole()
    {
        start();
        std::cout << "first" << std::endl << "second" << std::endl;
        const QString log = dir.filePath("log.txt");
        dialogs->choose(log);
        click("saveLog");
        QVERIFY(dialogs->seen.last().proposedFile.contains("/Quorrel_log_"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first\nsecond\n\n"));
        QVERIFY(console()->toPlainText().endsWith(log + " written.\n"));
    }

    void settingsWrittenOnExit()
    {
        start();
        window->resize(1100, 800);
        window.reset();
        QSettings s(dir.filePath("settings.txt"), QSettings::IniFormat);
        QCOMPARE(s.value("MainWindow/Size").toSize(), QSize(1100, 800));
        QCOMPARE(s.value("MainWindow/QuitOnEsc").toBool(), false);
        QCOMPARE(s.value("MainWindow/LastPath").toString(), dir.path());
        QVERIFY(s.contains("MainWindow/Pos"));
    }

    void lastPathSurvivesCancelAndStartsInTheWorkingDirectory()
    {
        start();
        // A cancelled "Load settings" keeps the last path.
        dialogs->cancel();
        click("loadSettings");
        dialogs->cancel();
        click("saveSettings");
        QCOMPARE(QFileInfo(dialogs->seen.last().proposedFile).path(), dir.path());

        // A first start answered No to the reset question has no last path:
        // the proposals lie in the working directory, not in the root folder.
        window.reset();
        QFile::remove(dir.filePath("settings.txt"));
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        dialogs = std::make_unique<ModalAnswerer>();
        dialogs->press(QMessageBox::No);
        window = std::make_unique<MainWindow>();
        for (const char* button : {"saveSettings", "saveLog"}) {
            const int before = dialogs->seen.size();
            dialogs->cancel();
            click(button);
            QVERIFY2(dialogs->seen.size() == before + 1, button);
            QCOMPARE(QFileInfo(dialogs->seen.last().proposedFile).path(), QDir::currentPath());
        }
    }

    void settingsAreUtf8AndGeometryStaysOnScreen()
    {
        // A UTF-8 path typed into the file, a window stored far off screen.
        window.reset();
        {
            QFile f(dir.filePath("settings.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[MainWindow]\nSize=@Size(1000 750)\nPos=@Point(-99999 -99999)\nLastPath="
                    + QStringLiteral("/data/Mess\u00e9_\u6e2c\u5b9a").toUtf8() + "\n");
        }
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        dialogs = std::make_unique<ModalAnswerer>();
        window = std::make_unique<MainWindow>();
        QVERIFY(dialogs->seen.isEmpty());
        QVERIFY(QApplication::primaryScreen()->availableGeometry().contains(window->pos()));
        window.reset();
        QCOMPARE(SettingsFile(dir.filePath("settings.txt")).value("MainWindow/LastPath").toString(),
                 QStringLiteral("/data/Mess\u00e9_\u6e2c\u5b9a"));
    }

    // A settings file of a gigabyte (sparse) at the start, in Load settings,
    // as the target of Save settings and at the exit: none is read (memory
    // stays that of a small file; the start took half a minute and a
    // gigabyte), the refused ones are named in one line each, the one the
    // user saved over is replaced, and "settings.txt" is left as it was.
    void settingsOfAGigabyteAreNeverRead()
    {
        window.reset();
        const QByteArray head = "[MainWindow]\nSize=@Size(640 480)\nQuitOnEsc=true\n";
        for (const char* name : {"settings.txt", "load.ini", "saved.ini"})
            QVERIFY(makeSparseFile(dir.filePath(name), head));
        const qint64 before = peakMemoryBytes(PeakOf::ThisProcess);
        const QString tooLarge = " holds more than 1048576 bytes";
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        dialogs = std::make_unique<ModalAnswerer>();
        dialogs->press(QMessageBox::No);   // "Reset settings": nothing was read
        CerrCapture err;
        window = std::make_unique<MainWindow>();
        QCOMPARE(dialogs->pending(), 0);
        QCOMPARE(dialogs->seen.last().title, QString("Reset settings"));
        QVERIFY2(text().endsWith("\nSettings file too large: \"settings.txt\"" + tooLarge + "\n"),
                 qPrintable(text()));
        QCOMPARE(text().count("Settings file"), 1);

        console()->clear();
        dialogs->choose(dir.filePath("load.ini"));
        click("loadSettings");
        QCOMPARE(text(), "Settings file too large: \"" + dir.filePath("load.ini") + "\"" + tooLarge + "\n");

        console()->clear();
        dialogs->seen.clear();
        dialogs->choose(dir.filePath("saved.ini"));
        dialogs->press(QMessageBox::Yes);   // replace the existing file
        click("saveSettings");
        QCOMPARE(dialogs->pending(), 0);
        for (const ModalAnswerer::Seen& seen : dialogs->seen)
            QVERIFY2(seen.title != "Write error", qPrintable(seen.text));
        QCOMPARE(text(), QString());
        QVERIFY(QFileInfo(dir.filePath("saved.ini")).size() < 10000);
        {
            QSettings saved(dir.filePath("saved.ini"), QSettings::IniFormat);
            QCOMPARE(saved.allKeys().size(), 4);
            QCOMPARE(saved.value("MainWindow/QuitOnEsc").toBool(), false);
        }
        QCOMPARE(err.text(), std::string());

        window.reset();
        QCOMPARE(err.lines(), std::vector<std::string>{"Error: Settings file too large: \"settings.txt\""
                                                       + tooLarge.toStdString()
                                                       + ": left as it is, the settings were not stored"});
        QVERIFY(sparseFileUnchanged(dir.filePath("settings.txt"), head));
        QVERIFY(sparseFileUnchanged(dir.filePath("load.ini"), head));
        if (before >= 0)
            QVERIFY2(peakMemoryBytes(PeakOf::ThisProcess) - before < 256 * 1024 * 1024,
                     "a settings file of a gigabyte was read");
        for (const char* name : {"settings.txt", "load.ini", "saved.ini"})
            QVERIFY(QFile::remove(dir.filePath(name)));
    }

    // Save settings over a file that holds no settings (a note chosen by
    // mistake): the file then holds the settings alone, and nothing claims
    // that they were not stored.
    void saveSettingsOverTextThatIsNoSettings()
    {
        start();
        {
            QFile note(dir.filePath("note.txt"));
            QVERIFY(note.open(QIODevice::WriteOnly));
            note.write("just a note, no settings\n");
        }
        dialogs->choose(dir.filePath("note.txt"));
        dialogs->press(QMessageBox::Yes);   // replace the existing file
        click("saveSettings");
        QCOMPARE(dialogs->pending(), 0);
        for (const ModalAnswerer::Seen& seen : dialogs->seen)
            QVERIFY2(seen.title != "Write error", qPrintable(seen.text));
        QCOMPARE(text(), QString());
        QFile saved(dir.filePath("note.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(!saved.readAll().contains("just a note"));
        QSettings back(dir.filePath("note.txt"), QSettings::IniFormat);
        QCOMPARE(back.allKeys().size(), 4);
        QCOMPARE(back.value("MainWindow/LastPath").toString(), dir.path());
        QVERIFY(QFile::remove(dir.filePath("note.txt")));
    }

    // Save settings over a file on a read-only file system, and the exit in
    // a working directory there: the box, the console and the line give
    // the system's cause, and the older files stay.
    void settingsOnAReadOnlyFileSystemNameTheCause()
    {
        ReadOnlyFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "[Older]\nName=old\n";
        QVERIFY(folder.put("settings.txt", older));
        QVERIFY(folder.put("copy.ini", older));
        folder.seal();
        if (!folder.isReadOnly())
            QSKIP("no read-only file system can be mounted here");
        start();
        dialogs->choose(folder.filePath("copy.ini"));
        dialogs->press(QMessageBox::Yes);   // replace the existing file
        dialogs->press(QMessageBox::Ok);
        click("saveSettings");
        const QString line = folder.filePath("copy.ini") + " could not be written: Read-only file system.";
        QCOMPARE(dialogs->seen.last().title, QString("Write error"));
        QCOMPARE(dialogs->seen.last().text, line);
        QVERIFY2(text().endsWith(line + "\n"), qPrintable(text()));
        QVERIFY(QDir::setCurrent(folder.path()));
        CerrCapture err;
        window.reset();
        QDir::setCurrent(dir.path());
        QCOMPARE(err.text(), std::string("Error: Could not write \"settings.txt\": Read-only file system\n"));
        for (const char* name : {"settings.txt", "copy.ini"}) {
            QFile kept(folder.filePath(name));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), older);
        }
    }
};

QTEST_MAIN(TestWindowFiles)

#include "test_window_files.moc"
