// The plain helpers every program's windows use: the proposed file names.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "filenames.h"

class TestCommonCore : public QObject {
    Q_OBJECT

private slots:
    void timeStampedNames_data();
    void timeStampedNames();
    void directoryOfAChosenName();
    void unusedNamesNeverReplaceAFile();
};

void TestCommonCore::timeStampedNames_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QString>("expected");

    QTest::newRow("settings copy") << "/data/run" << "settings" << "txt" << QString()
                                   << "/data/run/settings_240131_235908.txt";
    QTest::newRow("run with milliseconds") << "/data" << "int" << "txt" << "yyMMdd_hhmmss_zzz"
                                           << "/data/int_240131_235908_007.txt";
    QTest::newRow("prefix with an underscore") << "/data" << "Quorrel_log" << "txt" << QString()
                                               << "/data/Quorrel_log_240131_235908.txt";
    QTest::newRow("flash image") << "." << "fw" << "ihex" << QString() << "./fw_240131_235908.ihex";
    // No last path yet (first start): the working directory, not the root.
    QTest::newRow("no last path") << QString() << "acq" << "dat" << QString()
                                  << QDir::currentPath() + "/acq_240131_235908.dat";
}

void TestCommonCore::timeStampedNames()
{
    QFETCH(QString, directory);
    QFETCH(QString, prefix);
    QFETCH(QString, extension);
    QFETCH(QString, timeFormat);
    QFETCH(QString, expected);
    const QDateTime when(QDate(2024, 1, 31), QTime(23, 59, 8, 7));
    const QString name = timeFormat.isNull()
                             ? timeStampedName(directory, prefix, extension, when)
                             : timeStampedName(directory, prefix, extension, when, timeFormat);
    QCOMPARE(name, expected);
}

void TestCommonCore::directoryOfAChosenName()
{
    QCOMPARE(directoryOf("/data/run/settings_1.txt"), QString("/data/run"));
    QCOMPARE(directoryOf("/settings_1.txt"), QString("/"));
    // The proposal for now names the same directory and form.
    const QString now = timeStampedName("/data", "hist", "txt");
    QCOMPARE(directoryOf(now), QString("/data"));
    QVERIFY2(QRegExp("/data/hist_\\d{6}_\\d{6}\\.txt").exactMatch(now), qPrintable(now));
}

void TestCommonCore::unusedNamesNeverReplaceAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("int_240131_235958.dat");
    QCOMPARE(unusedFileName(name), name);
    QFile(name).open(QIODevice::WriteOnly);
    const QString second = dir.filePath("int_240131_235958_2.dat");
    QCOMPARE(unusedFileName(name), second);
    QFile(second).open(QIODevice::WriteOnly);
    QCOMPARE(unusedFileName(name), dir.filePath("int_240131_235958_3.dat"));
}

QTEST_GUILESS_MAIN(TestCommonCore)
#include "test_commoncore.moc"
