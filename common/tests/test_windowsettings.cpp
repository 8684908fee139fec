// The helpers every program uses for its settings: where a stored window
// geometry is put, the UTF-8 settings file and the directory of an empty
// last path.
#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "controlbindings.h"
#include "settingsfile.h"
#include "windowgeometry.h"

using windowgeometry::Placement;

Q_DECLARE_METATYPE(QVector<QRect>)
Q_DECLARE_METATYPE(QMargins)

class TestWindowSettings : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void settingsFileIsUtf8AndReadsOlderFiles();
    void emptyLastPathIsTheWorkingDirectory();
    void restoredControlsIgnoreTheOrderOfTheirRanges();
};

void TestWindowSettings::placement_data()
{
    QTest::addColumn<QVector<QRect>>("screens");
    QTest::addColumn<QSize>("minimum");  // the least size the window takes
    QTest::addColumn<QMargins>("frame");  // what the window manager adds around it
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QPoint>("expectedPos");

    const QVector<QRect> one{QRect(0, 0, 1600, 1000)};
    // A second screen to the right of the first, lower and smaller.
    const QVector<QRect> two{QRect(0, 0, 1600, 1000), QRect(1600, 200, 1280, 800)};

    QTest::newRow("ordinary geometry unchanged")
        << one << QSize() << QMargins() << QSize(1200, 800) << QPoint(100, 50) << QSize(1200, 800) << QPoint(100, 50);
    // The whole title bar must lie on the screen, its buttons at the right end too.
    QTest::newRow("window hanging off the right: moved onto the screen")
        << one << QSize() << QMargins() << QSize(1200, 800) << QPoint(1000, 300) << QSize(1200, 800) << QPoint(400, 200);
    // A window that fits the screen is moved wholly onto it, not only its title bar.
    QTest::newRow("window hanging off the bottom: moved wholly onto the screen")
        << one << QSize() << QMargins() << QSize(1200, 800) << QPoint(100, 900) << QSize(1200, 800) << QPoint(100, 200);
    QTest::newRow("title bar one pixel inside the right edge")
        << one << QSize() << QMargins() << QSize(0, 0) << QPoint(1599, 100) << QSize(0, 0) << QPoint(1599, 100);
    QTest::newRow("huge size bounded, position kept")
        << one << QSize() << QMargins() << QSize(33000, 33000) << QPoint(0, 0) << QSize(1600, 1000) << QPoint(0, 0);
    QTest::newRow("far off to the top left")
        << one << QSize() << QMargins() << QSize(800, 600) << QPoint(-99999, -99999) << QSize(800, 600) << QPoint(0, 0);
    QTest::newRow("far off to the bottom right")
        << one << QSize() << QMargins() << QSize(800, 600) << QPoint(99999, 99999) << QSize(800, 600) << QPoint(800, 400);
    QTest::newRow("huge and far off")
        << one << QSize() << QMargins() << QSize(33000, 33000) << QPoint(-99999, 5000) << QSize(1600, 1000) << QPoint(0, 0);
    QTest::newRow("title bar above the screen")
        << one << QSize() << QMargins() << QSize(800, 600) << QPoint(300, -10) << QSize(800, 600) << QPoint(300, 0);
    QTest::newRow("only a sliver of the title bar on the screen")
        << one << QSize() << QMargins() << QSize(800, 600) << QPoint(1550, 100) << QSize(800, 600) << QPoint(800, 100);
    QTest::newRow("on the second screen, unchanged")
        << two << QSize() << QMargins() << QSize(1000, 700) << QPoint(1700, 250) << QSize(1000, 700) << QPoint(1700, 250);
    QTest::newRow("bounded by the second screen it lies on")
        << two << QSize() << QMargins() << QSize(2000, 2000) << QPoint(1700, 250) << QSize(1280, 800) << QPoint(1600, 200);
    QTest::newRow("bounded by the second screen, moved wholly onto it")
        << two << QSize() << QMargins() << QSize(2000, 2000) << QPoint(1600, 250) << QSize(1280, 800) << QPoint(1600, 200);
    QTest::newRow("straddling both screens: onto the one most of it lies on")
        << two << QSize() << QMargins() << QSize(1000, 700) << QPoint(1500, 300) << QSize(1000, 700) << QPoint(1600, 300);
    QTest::newRow("above the second screen: moved onto it")
        << two << QSize() << QMargins() << QSize(1000, 700) << QPoint(2000, 50) << QSize(1000, 700) << QPoint(1880, 200);
    QTest::newRow("negative size is no size")
        << one << QSize() << QMargins() << QSize(-5, -5) << QPoint(10, 10) << QSize(0, 0) << QPoint(10, 10);
    // The size the window really takes places it.
    const QSize least(800, 600);
    QTest::newRow("negative size far off: the least size on the screen")
        << one << least << QMargins() << QSize(-500, -500) << QPoint(5000, 100) << QSize(800, 600) << QPoint(800, 100);
    QTest::newRow("zero size at the right edge: the least size on the screen")
        << one << least << QMargins() << QSize(0, 0) << QPoint(1599, 100) << QSize(800, 600) << QPoint(800, 100);
    QTest::newRow("wider than the screen, stored partly off it")
        << one << least << QMargins() << QSize(2400, 700) << QPoint(-300, 50) << QSize(1600, 700) << QPoint(0, 50);
    QTest::newRow("least size beyond a small screen: its top left corner")
        << QVector<QRect>{QRect(0, 0, 640, 480)} << QSize(900, 700) << QMargins() << QSize(900, 700)
        << QPoint(-10, -30) << QSize(900, 700) << QPoint(0, 0);
    QTest::newRow("least size beyond a small screen, on the second screen")
        << QVector<QRect>{QRect(0, 0, 1600, 1000), QRect(1600, 0, 640, 480)} << QSize(900, 700)
        << QMargins() << QSize(900, 700) << QPoint(1700, 10) << QSize(900, 700) << QPoint(1600, 0);
    QTest::newRow("no screens: nothing changes")
        << QVector<QRect>() << QSize() << QMargins() << QSize(33000, 33000) << QPoint(-99999, -99999)
        << QSize(33000, 33000) << QPoint(-99999, -99999);
    // With the frame a window manager gives: the frame lies on the screen,
    // the size is bounded by the screen less the frame.
    const QMargins frame(1, 20, 1, 1);
    QTest::newRow("frame: far above the screen, title bar onto it")
        << one << QSize() << frame << QSize(700, 500) << QPoint(300, -3000) << QSize(700, 500) << QPoint(300, 0);
    QTest::newRow("frame: client at the top, title bar above it")
        << one << QSize() << frame << QSize(700, 500) << QPoint(299, -20) << QSize(700, 500) << QPoint(299, 0);
    QTest::newRow("frame: fits exactly, kept")
        << one << QSize() << frame << QSize(1598, 979) << QPoint(0, 0) << QSize(1598, 979) << QPoint(0, 0);
    QTest::newRow("frame: one pixel past the right edge")
        << one << QSize() << frame << QSize(700, 500) << QPoint(899, 100) << QSize(700, 500) << QPoint(898, 100);
    QTest::newRow("frame: tall size low down, bounded and moved up")
        << one << QSize() << frame << QSize(700, 100000) << QPoint(100, 100) << QSize(700, 979) << QPoint(100, 0);
    QTest::newRow("tall size low down, bounded and moved up")
        << one << QSize() << QMargins() << QSize(700, 100000) << QPoint(100, 100) << QSize(700, 1000) << QPoint(100, 0);
    QTest::newRow("frame: least size beyond the screen less the frame, at its top left")
        << QVector<QRect>{QRect(0, 0, 800, 600)} << QSize(800, 600) << frame << QSize(800, 600)
        << QPoint(50, 50) << QSize(800, 600) << QPoint(0, 0);
    // Stored values at the ends of int: nothing overflows.
    QTest::newRow("largest size far off")
        << one << QSize() << frame << QSize(16777215, 16777215) << QPoint(2147483000, 2147483000)
        << QSize(1598, 979) << QPoint(0, 0);
    QTest::newRow("largest size at the least position")
        << one << QSize() << frame << QSize(16777215, 16777215) << QPoint(-2147483647 - 1, -2147483647 - 1)
        << QSize(1598, 979) << QPoint(0, 0);
    QTest::newRow("largest position, two screens")
        << two << QSize() << QMargins() << QSize(100, 100) << QPoint(2147483647, 2147483647)
        << QSize(100, 100) << QPoint(2780, 900);
}

void TestWindowSettings::placement()
{
    QFETCH(QVector<QRect>, screens);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QFETCH(QSize, minimum);
    QFETCH(QMargins, frame);
    const Placement p = windowgeometry::bounded(size, pos, screens, minimum.expandedTo(QSize(0, 0)), frame);
    QTEST(p.size, "expectedSize");
    QTEST(p.pos, "expectedPos");
}

void TestWindowSettings::settingsFileIsUtf8AndReadsOlderFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QStringLiteral("/data/Messung_\u00e9t\u00e9/\u6e2c\u5b9a");
    const QString latin = QStringLiteral("C:/Users/J\u00fcrgen/Mess\u00e9");

    // A path typed into the file by hand, in UTF-8.
    const QString handEdited = dir.filePath("hand.ini");
    {
        QFile f(handEdited);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[MainWindow]\nLastPath=" + path.toUtf8() + "\nTab=1\n");
    }
    QCOMPARE(SettingsFile(handEdited).value("MainWindow/LastPath").toString(), path);

    // Bytes that are not UTF-8 (a Latin-1 editor, an older build) read as
    // Latin-1, value by value: the UTF-8 values of the same file stay UTF-8,
    // and escapes within a value keep their meaning.
    const QString mixed = dir.filePath("mixed.ini");
    {
        QFile f(mixed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[MainWindow]\nLastPath=C:/Users/J\xfcrgen/Mess\xe9\nOther=" + path.toUtf8()
                + "\nEscaped=\\x6e2c/J\xfcrgen\nBroken=\xe9t\xc3\nTab=1\n");
    }
    {
        SettingsFile s(mixed);
        QCOMPARE(s.value("MainWindow/LastPath").toString(), latin);
        QCOMPARE(s.value("MainWindow/Other").toString(), path);
        QCOMPARE(s.value("MainWindow/Escaped").toString(), QStringLiteral("\u6e2c/J\u00fcrgen"));
        QCOMPARE(s.value("MainWindow/Broken").toString(), QStringLiteral("\u00e9t\u00c3"));
    }

    // A value whose one byte that is not UTF-8 is its last: it starts a
    // sequence that the value's end cuts off, so it is taken for the start
    // of a character still to come, not for a wrong one, and the folder
    // must not lose its last letter.
    const QString cafe = dir.filePath("cafe.ini");
    {
        QFile f(cafe);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[MainWindow]\nLastPath=C:/Users/Caf\xe9\nTab=1\n");
    }
    QCOMPARE(SettingsFile(cafe).value("MainWindow/LastPath").toString(),
             QStringLiteral("C:/Users/Caf\u00e9"));

    // A file the programs wrote before, without a codec: every character
    // beyond ASCII went out escaped, and comes back the same.
    const QString older = dir.filePath("older.ini");
    {
        QSettings s(older, QSettings::IniFormat);
        s.setValue("MainWindow/LastPath", latin);
        s.setValue("MainWindow/Other", path);
        s.setValue("MainWindow/Size", QSize(640, 480));
    }
    {
        SettingsFile s(older);
        QCOMPARE(s.value("MainWindow/LastPath").toString(), latin);
        QCOMPARE(s.value("MainWindow/Other").toString(), path);
        QCOMPARE(s.value("MainWindow/Size").toSize(), QSize(640, 480));
    }

    // Written now: UTF-8 bytes in the file, and the same text read back.
    const QString written = dir.filePath("written.ini");
    SettingsFile(written).setValue("MainWindow/LastPath", path);
    {
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains(path.toUtf8()));
    }
    QCOMPARE(SettingsFile(written).value("MainWindow/LastPath").toString(), path);
}

void TestWindowSettings::emptyLastPathIsTheWorkingDirectory()
{
    QCOMPARE(fileDirectory(QString()), QDir::currentPath());
    QCOMPARE(fileDirectory(QStringLiteral("/data/run")), QStringLiteral("/data/run"));
    QCOMPARE(fileDirectory(QStringLiteral(".")), QStringLiteral("."));
}

void TestWindowSettings::restoredControlsIgnoreTheOrderOfTheirRanges()
{
    // A limit that follows another control, as the high time follows the
    // divider: the limited value comes first and the old limit is low.
    QSpinBox divider, high;
    divider.setRange(1, 1000);
    high.setRange(1, 1000);
    const auto derive = [&] { high.setMaximum(divider.value() - 1); };
    divider.setValue(10);
    derive();
    high.setValue(5);

    controlbindings::restoreControls({{&high, 60}, {&divider, 100}}, derive);
    QCOMPARE(divider.value(), 100);
    QCOMPARE(high.value(), 60);
    // A value no derived range allows stays clamped.
    controlbindings::restoreControls({{&high, 60}, {&divider, 20}}, derive);
    QCOMPARE(high.value(), 19);
}

QTEST_MAIN(TestWindowSettings)
#include "test_windowsettings.moc"
