// The plain helpers the programs' windows share: the proposed file names and
// the display texts of times, frequencies and sizes.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "filenames.h"
#include "formatters.h"

// Each slot checks one helper from filenames.h or formatters.h by its returned text; only
// unusedNamesNeverReplaceAFile creates files, and only inside a temporary folder.
class TestCommonCore : public QObject {
    Q_OBJECT

private slots:
    void timeStampedNames_data();
    void timeStampedNames();
    void directoryOfAChosenName();
    void unusedNamesNeverReplaceAFile();
    void displayTexts();
    void triggerFrequencyTexts_data();
    void triggerFrequencyTexts();
};

// The name is folder, slash, prefix, underscore, stamp, dot and extension; a prefix holding an
// underscore is kept as it stands, "." stays as given, and an empty folder becomes the working
// directory.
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
    // Seconds 8 and milliseconds 7 make the zero padding visible: 23:59:08.007 on 31 January 2024
    // gives 240131_235908 by default and 240131_235908_007 with the zzz format.
    const QDateTime when(QDate(2024, 1, 31), QTime(23, 59, 8, 7));
    // isNull, not isEmpty, separates the rows: only a QString() format calls the overload without
    // one, so those rows test its default form yyMMdd_hhmmss.
    const QString name = timeFormat.isNull()
                             ? timeStampedName(directory, prefix, extension, when)
                             : timeStampedName(directory, prefix, extension, when, timeFormat);
    QCOMPARE(name, expected);
}

void TestCommonCore::directoryOfAChosenName()
{
    QCOMPARE(directoryOf("/data/run/settings_1.txt"), QString("/data/run"));
    // A file right under the root yields "/" rather than an empty folder.
    QCOMPARE(directoryOf("/settings_1.txt"), QString("/"));
    // The proposal for now names the same directory and form.
    const QString now = timeStampedName("/data", "hist", "txt");
    QCOMPARE(directoryOf(now), QString("/data"));
    // exactMatch needs the whole string to match, so nothing may precede the folder or follow the
    // extension.
    QVERIFY2(QRegExp("/data/hist_\\d{6}_\\d{6}\\.txt").exactMatch(now), qPrintable(now));
}

// unusedFileName returns the name unchanged while no file has it, and otherwise inserts _2, then
// _3 and so on before the extension, passing over each suffix that already exists.
void TestCommonCore::unusedNamesNeverReplaceAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("int_240131_235958.dat");
    QCOMPARE(unusedFileName(name), name);
    // The temporary QFile creates an empty file and closes it when destroyed, which is enough for
    // the name to count as taken.
    QFile(name).open(QIODevice::WriteOnly);
    const QString second = dir.filePath("int_240131_235958_2.dat");
    QCOMPARE(unusedFileName(name), second);
    QFile(second).open(QIODevice::WriteOnly);
    QCOMPARE(unusedFileName(name), dir.filePath("int_240131_235958_3.dat"));
}

// Times use three decimals and step up by 1000 from ns to us to ms, with ms the largest unit:
// 2684354560 ns reads 2684.355 ms, while 999.9 ns stays in ns because it is below 1000.
void TestCommonCore::displayTexts()
{
    const struct {
        double ns;
        const char *text;
    } times[] = {
        {10, "10.000 ns"},    {999.9, "999.900 ns"}, {1000, "1.000 us"},
        {6250000, "6.250 ms"}, {50000000, "50.000 ms"}, {999999, "999.999 us"},
        {0, "0.000 ns"},      {2684354560.0, "2684.355 ms"},
    };
    for (const auto &t : times)
        QCOMPARE(formatTime(t.ns), QString(t.text));
    // Integer times below 1000 ns are written as integers.
    const struct {
        uint64_t ns;
        const char *text;
    } counts[] = {
        {0, "0 ns"}, {20, "20 ns"}, {999, "999 ns"}, {1000, "1.000 us"}, {50000000, "50.000 ms"},
        {2684354560ull, "2684.355 ms"},
    };
    // From 1000 ns upward the integer overload gives the same text as the double one.
    for (const auto &t : counts)
        QCOMPARE(formatTime(t.ns), QString(t.text));
    const struct {
        double hz;
        const char *text;
    } frequencies[] = {
        {100000000.0 / 1048576, "95.367 Hz"}, {1000, "1.000 kHz"}, {999999, "999.999 kHz"},
        {2000000, "2.000 MHz"},               {33333333, "33.333 MHz"},
    };
    // Frequencies also step by 1000 through Hz, kHz and MHz; 100000000 / 1048576 is 95.3674... Hz,
    // shown as 95.367 Hz.
    for (const auto &f : frequencies)
        QCOMPARE(formatFrequency(f.hz), QString(f.text));
    const struct {
        uint64_t bytes;
        const char *text;
    } sizes[] = {
        {0, "0 B"},          {1023, "1023 B"},          {1024, "1.000 kB"},
        {1048575, "1023.999 kB"}, {1048576, "1.000 MB"}, {8589410304ull, "8191.500 MB"},
    };
    // Sizes step by 1024 and bytes carry no decimals; 1048575 bytes is 1023.99902 kB, shown as
    // 1023.999 kB, and MB is the largest unit, so 8589410304 bytes read 8191.500 MB.
    for (const auto &s : sizes)
        QCOMPARE(formatSize(s.bytes), QString(s.text));
}

// Below 1000 kHz the value is written whole in kHz; from 1000 it is shown in MHz with one decimal,
// so 1240 reads 1.2 MHz and 133333 reads 133.3 MHz.
void TestCommonCore::triggerFrequencyTexts_data()
{
    QTest::addColumn<uint>("kHz");
    QTest::addColumn<QString>("text");
    // No trigger measured reads 0 kHz (the window marks it beside).
    QTest::newRow("0") << 0u << "0 kHz";
    QTest::newRow("999") << 999u << "999 kHz";
    QTest::newRow("1000") << 1000u << "1.0 MHz";
    QTest::newRow("1240") << 1240u << "1.2 MHz";
    QTest::newRow("1500") << 1500u << "1.5 MHz";
    QTest::newRow("2000") << 2000u << "2.0 MHz";
    QTest::newRow("133333") << 133333u << "133.3 MHz";
}

void TestCommonCore::triggerFrequencyTexts()
{
    QFETCH(uint, kHz);
    QFETCH(QString, text);
    QCOMPARE(triggerFrequencyText(kHz), text);
}

// A core application without widgets is enough, as nothing here shows a window.
QTEST_GUILESS_MAIN(TestCommonCore)
#include "test_commoncore.moc"
