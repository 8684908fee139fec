// The one reader and the one writer of the programs' settings files: no
// file is read beyond the bound, a file that was not read is never taken
// for settings nor merged with, one above the bound survives the exit, and
// every write says truly whether the new settings are in the file and, when
// not, the system's cause.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

#include "exitsettings.h"
#include "filewriter.h"
#include "fullfolder.h"
#include "namedpipe.h"
#include "peakmemory.h"
#include "readonlyfolder.h"
#include "settingsfile.h"
#include "sparsefile.h"
#include "streamcapture.h"

namespace {

QByteArray contents(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void makeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Reading a gigabyte whole raises the peak by a gigabyte; what the reader
// holds for a settings file is a small part of this.
constexpr qint64 kBoundedPeakRise = 256 * 1024 * 1024;

const QByteArray kBigHead = "[MainWindow]\nTab=2\n";

// What the writers below store.
void writeNewSettings(QSettings &settings)
{
    settings.setValue("MainWindow/Tab", 3);
    settings.setValue("Trigger/Divider", 50);
}

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void cleanup() { failNextWritesForTesting(0, QString()); }

    void filesThatAreNotRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");   // bytes of ';' written first; -1: none
        QTest::addColumn<QString>("line");  // %1: the path
        QTest::newRow("missing") << "missing.ini" << qint64(-1) << "Settings file not found: \"%1\"";
        QTest::newRow("folder") << "folder" << qint64(-1) << "Settings file cannot be read: \"%1\"";
        QTest::newRow("named pipe") << "fifo" << qint64(-1)
                                    << "Settings file cannot be read: \"%1\" is not a regular file";
        QTest::newRow("one byte above 1 MiB")
            << "big.ini" << qint64(1024 * 1024 + 1)
            << "Settings file too large: \"%1\" holds more than 1048576 bytes";
    }
    void filesThatAreNotRead()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, line);
        QVERIFY(QDir().mkpath(path("folder")));
        if (name == "fifo" && !QFileInfo::exists(path(name)) && !makeNamedPipe(path(name)))
            QSKIP("no named pipes here");
        if (size >= 0)
            makeFile(path(name), "[MainWindow]\nTab=2\n" + QByteArray(int(size) - 19, ';'));
        BoundedSettingsFile stored(path(name));
        QCOMPARE(stored.problem(), line.arg(path(name)));
        QCOMPARE(stored.missing(), name == "missing.ini");
        QVERIFY(!stored.holdsIni());
        QVERIFY(stored.settings().allKeys().isEmpty());
    }

    // Refused by its size, never read: memory and time stay those of a
    // small file (a gigabyte read whole took half a minute and a gigabyte).
    void aGigabyteIsNotRead()
    {
        QVERIFY(makeSparseFile(path("huge.ini"), kBigHead));
        const qint64 before = peakMemoryBytes(PeakOf::ThisProcess);
        BoundedSettingsFile stored(path("huge.ini"));
        QCOMPARE(stored.problem(),
                 "Settings file too large: \"" + path("huge.ini") + "\" holds more than 1048576 bytes");
        QVERIFY(!stored.settings().contains("MainWindow/Tab"));
        if (before >= 0)
            QVERIFY(peakMemoryBytes(PeakOf::ThisProcess) - before < kBoundedPeakRise);
    }

    // A file whose size the system does not give (it says 0) is still read
    // no further than the bound.
    void aFileLargerThanItsStatedSizeIsRefused()
    {
        const QString unsized = QStringLiteral("/proc/kallsyms");
        QFile probe(unsized);
        if (!probe.open(QIODevice::ReadOnly) || QFileInfo(unsized).size() != 0
            || probe.read(1024 * 1024 + 1).size() <= 1024 * 1024)
            QSKIP("no file here whose stated size is below what it holds");
        QVERIFY(QFile::link(unsized, path("unsized.ini")));
        BoundedSettingsFile stored(path("unsized.ini"));
        QCOMPARE(stored.problem(),
                 "Settings file too large: \"" + path("unsized.ini") + "\" holds more than 1048576 bytes");
        QVERIFY(stored.settings().allKeys().isEmpty());
    }

    void filesThatAreRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ini");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("settings") << QByteArray("[MainWindow]\nTab=2\n[Trigger]\nDivider=8\n") << true
                                  << QStringList{"MainWindow/Tab", "Trigger/Divider"};
        QTest::newRow("exactly 1 MiB")
            << QByteArray("[MainWindow]\nTab=2\n") + QByteArray(1024 * 1024 - 19, ';') << true
            << QStringList{"MainWindow/Tab"};
        QTest::newRow("empty") << QByteArray() << true << QStringList();
        QTest::newRow("one line of text") << QByteArray("just a note\n") << false << QStringList();
    }
    void filesThatAreRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ini);
        QFETCH(QStringList, keys);
        makeFile(path("read.ini"), bytes);
        // The copy Qt parses is private, and gone as soon as it is parsed:
        // a process that ends without unwinding leaves nothing behind.
        QTemporaryDir temp(path("tmp-XXXXXX"));
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        BoundedSettingsFile stored(path("read.ini"));
        qputenv("TMPDIR", savedTemp);
        QCOMPARE(stored.problem(), QString());
        QCOMPARE(stored.holdsIni(), ini);
        QCOMPARE(stored.settings().allKeys(), keys);
        QCOMPARE(entries(temp.path()), QStringList());
        QCOMPARE(contents(path("read.ini")), bytes);
    }

    // Every kind of value the programs store, written by the one writer and
    // read back both by the one reader and by Qt's own INI reading: the
    // format stays Qt's, escapes and typed values included.
    void everyKindOfValueRoundTrips()
    {
        const QList<QPair<QString, QVariant>> values{
            {"MainWindow/Size", QSize(1234, 567)},
            {"MainWindow/Pos", QPoint(-20, 35)},
            {"MainWindow/Geometry", QRect(1, 2, 3, 4)},
            {"MainWindow/Tab", 3},
            {"MainWindow/LastPath", QString("C:\\Lab data\\caf\u00e9 \u65e5\u672c, \"run\"; a=b")},
            {"MainWindow/Empty", QString()},
            {"MainWindow/Spaces", QString("  leading and trailing  ")},
            {"MainWindow/Lines", QString("one\ntwo\tthree\r")},
            {"MainWindow/QuitOnEsc", true},
            {"Preview/Xmin", -0.5},
            {"Preview/Ymax", 65536.25},
            {"Acquisition/Mask3", QVariant::fromValue(qulonglong(0xFFFFFFFFFFFFFFFFull))},
            {"Acquisition/Negative", -2147483647 - 1},
            {"Raw/Bytes", QByteArray("\x00\x01\xff@(x)\\", 9)},
            {"Raw/List", QStringList{"a", "b,c", " d "}},
            {"General Group/key with spaces", QString("@Size(1 2)")},
            {"Percent%/a=b", 7},
        };
        const SettingsWrite stored = storeSettingsFile(path("round.ini"), [&](QSettings &settings) {
            for (const auto &v : values)
                settings.setValue(v.first, v.second);
        }, OversizedSettings::Replace);
        QCOMPARE(stored.cause, QString());
        QVERIFY(!stored.keptOversized);

        BoundedSettingsFile read(path("round.ini"));
        QVERIFY(read.holdsIni());
        QSettings qtRead(path("round.ini"), QSettings::IniFormat);
        qtRead.setIniCodec("UTF-8");
        QCOMPARE(qtRead.status(), QSettings::NoError);
        for (const auto &v : values) {
            const QVariant back = read.settings().value(v.first);
            const QVariant qtBack = qtRead.value(v.first);
            if (v.second.userType() == QMetaType::QSize || v.second.userType() == QMetaType::QPoint
                || v.second.userType() == QMetaType::QRect || v.second.userType() == QMetaType::QByteArray
                || v.second.userType() == QMetaType::QStringList) {
                QCOMPARE(back, v.second);
                QCOMPARE(qtBack, v.second);
            } else {
                // Numbers and flags come back as text, as Qt stores them.
                QCOMPARE(back.toString(), v.second.toString());
                QCOMPARE(qtBack.toString(), v.second.toString());
            }
        }
        QCOMPARE(read.settings().allKeys().size(), values.size());
        QCOMPARE(entries(dir.path()).filter("round"), QStringList{"round.ini"});
    }

    // A file read as settings keeps the keys the writer does not set, as
    // Qt's settings class keeps them.
    void keysOfAFileReadAsSettingsStay()
    {
        makeFile(path("merge.ini"), "[Other]\nName=kept\n[MainWindow]\nTab=1\n");
        const SettingsWrite stored =
            storeSettingsFile(path("merge.ini"), writeNewSettings, OversizedSettings::Keep);
        QCOMPARE(stored.cause, QString());
        QSettings back(path("merge.ini"), QSettings::IniFormat);
        QCOMPARE(back.value("Other/Name").toString(), QString("kept"));
        QCOMPARE(back.value("MainWindow/Tab").toInt(), 3);
        QCOMPARE(back.value("Trigger/Divider").toInt(), 50);
    }

    // A file that was not read as settings is replaced whole: nothing of it
    // is kept, it is not read (a gigabyte neither takes memory nor time),
    // and the write says it stored the settings.
    void whatWasNotReadIsReplacedWhole_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");  // -1: head only
        // Qt takes the first line for a key, and the second for no INI.
        QTest::newRow("a note") << QByteArray("a=b\njust a note\n") << qint64(-1);
        QTest::newRow("a gigabyte") << kBigHead << oneGigabyte;
    }
    void whatWasNotReadIsReplacedWhole()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        if (size < 0)
            makeFile(path("target.ini"), head);
        else
            QVERIFY(makeSparseFile(path("target.ini"), head, size));
        const qint64 before = peakMemoryBytes(PeakOf::ThisProcess);
        const SettingsWrite stored =
            storeSettingsFile(path("target.ini"), writeNewSettings, OversizedSettings::Replace);
        if (before >= 0)
            QVERIFY(peakMemoryBytes(PeakOf::ThisProcess) - before < kBoundedPeakRise);
        QCOMPARE(stored.cause, QString());
        QVERIFY(!stored.keptOversized);
        QVERIFY(QFileInfo(path("target.ini")).size() < 1000);
        QSettings back(path("target.ini"), QSettings::IniFormat);
        QCOMPARE(back.status(), QSettings::NoError);
        QCOMPARE(back.allKeys(), (QStringList{"MainWindow/Tab", "Trigger/Divider"}));
        QCOMPARE(back.value("MainWindow/Tab").toInt(), 3);
    }

    // A damaged "settings.txt" at the exit: replaced by the settings alone,
    // and nothing says they were not stored.
    void theExitReplacesADamagedFile()
    {
        makeFile(path("damaged.txt"), "a=b\nhalf a line of a damaged fi");
        StreamCapture err(std::cerr);
        storeSettingsAtExit(path("damaged.txt"), writeNewSettings);
        QCOMPARE(err.text(), std::string());
        QSettings back(path("damaged.txt"), QSettings::IniFormat);
        QCOMPARE(back.status(), QSettings::NoError);
        QCOMPARE(back.allKeys(), (QStringList{"MainWindow/Tab", "Trigger/Divider"}));
    }

    // The exit's file above the bound: left byte for byte, one line.
    void theExitLeavesAFileAboveTheBound()
    {
        QVERIFY(makeSparseFile(path("exit.ini"), kBigHead));
        bool written = false;
        const qint64 before = peakMemoryBytes(PeakOf::ThisProcess);
        const SettingsWrite stored = storeSettingsFile(
            path("exit.ini"), [&](QSettings &) { written = true; }, OversizedSettings::Keep);
        QVERIFY(stored.keptOversized);
        QVERIFY(!stored.cause.isEmpty());
        QVERIFY(!written);
        QVERIFY(sparseFileUnchanged(path("exit.ini"), kBigHead));

        StreamCapture err(std::cerr);
        storeSettingsAtExit(path("exit.ini"), writeNewSettings);
        QCOMPARE(err.lines(), std::vector<std::string>{
                                  "Error: Settings file too large: \"" + path("exit.ini").toStdString()
                                  + "\" holds more than 1048576 bytes: left as it is, the settings "
                                    "were not stored"});
        QVERIFY(sparseFileUnchanged(path("exit.ini"), kBigHead));
        if (before >= 0)
            QVERIFY(peakMemoryBytes(PeakOf::ThisProcess) - before < kBoundedPeakRise);
        QCOMPARE(entries(dir.path()).filter("exit"), QStringList{"exit.ini"});
    }

    // What is no regular file is refused before anything is opened or read.
    void targetsThatAreNoRegularFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("folder") << "folder" << "Is a directory";
        QTest::newRow("named pipe") << "fifo" << "not a regular file";
    }
    void targetsThatAreNoRegularFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        QVERIFY(QDir().mkpath(path("folder")));
        if (name == "fifo" && !QFileInfo::exists(path(name)) && !makeNamedPipe(path(name)))
            QSKIP("no named pipes here");
        bool written = false;
        const SettingsWrite stored = storeSettingsFile(
            path(name), [&](QSettings &) { written = true; }, OversizedSettings::Replace);
        QCOMPARE(stored.cause, cause);
        QVERIFY(!written);
        StreamCapture err(std::cerr);
        storeSettingsAtExit(path(name), writeNewSettings);
        QCOMPARE(err.text(), "Error: Could not write \"" + path(name).toStdString() + "\": "
                                 + cause.toStdString() + "\n");
    }

    // On a full disk the older file stays and the cause is the system's
    // (where nothing can be mounted the one writer is made to fail).
    void aFullDiskIsNamed()
    {
        FullFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "[Older]\nName=old\n";
        QVERIFY(folder.put("settings.txt", older));
        folder.fill();
        if (!folder.isFull())
            failNextWritesForTesting(2, "No space left on device");
        const auto largeSettings = [](QSettings &settings) {
            for (int i = 0; i < 200; ++i)
                settings.setValue(QString("Group/Key%1").arg(i), QString(40, 'v'));
        };
        const SettingsWrite stored =
            storeSettingsFile(folder.filePath("settings.txt"), largeSettings, OversizedSettings::Keep);
        QCOMPARE(stored.cause, QString("No space left on device"));
        QCOMPARE(contents(folder.filePath("settings.txt")), older);
        QCOMPARE(folder.entries(), QStringList{"settings.txt"});

        StreamCapture err(std::cerr);
        storeSettingsAtExit(folder.filePath("settings.txt"), largeSettings);
        QCOMPARE(err.text(), "Error: Could not write \"" + folder.filePath("settings.txt").toStdString()
                                 + "\": No space left on device\n");
        QCOMPARE(contents(folder.filePath("settings.txt")), older);
        QCOMPARE(folder.entries(), QStringList{"settings.txt"});
    }

    // On a read-only file system, over an older file and as a new one.
    void aReadOnlyFileSystemIsNamed()
    {
        ReadOnlyFolder folder;
        QVERIFY(folder.isValid());
        const QByteArray older = "[Older]\nName=old\n";
        QVERIFY(folder.put("settings.txt", older));
        folder.seal();
        if (!folder.isReadOnly())
            QSKIP("no read-only file system can be mounted here");
        for (const QString &name : {QString("settings.txt"), QString("new.ini")}) {
            const SettingsWrite stored =
                storeSettingsFile(folder.filePath(name), writeNewSettings, OversizedSettings::Replace);
            QCOMPARE(stored.cause, QString("Read-only file system"));
        }
        QCOMPARE(contents(folder.filePath("settings.txt")), older);
        QCOMPARE(entries(folder.path()), QStringList{"settings.txt"});
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
