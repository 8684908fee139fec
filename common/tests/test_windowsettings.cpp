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
    void placedInRealPixelsAtEveryScale();
    void sizedOnTheResizeSteps();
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

// At 125 % and 150 % every scaled place and size is rounded to the
// screen's pixels. Swept over screens, frames, positions near every edge
// and sizes up to the whole screen: the frame ends wholly in the work area
// where it can, a placement that already lies in it is kept, and the
// result is kept on the next start (no drift).
void TestWindowSettings::placedInRealPixelsAtEveryScale()
{
    using windowgeometry::DevicePixels;
    struct Screen {
        QRect real;      // the screen, real pixels
        QRect realArea;  // what the window manager leaves, real pixels
    };
    const Screen screens[] = {{QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 742)},
                              {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
                              {QRect(0, 0, 1600, 1000), QRect(0, 27, 1600, 973)},
                              {QRect(1920, 0, 1366, 768), QRect(1920, 0, 1366, 767)}};
    const QMargins frames[] = {QMargins(), QMargins(1, 20, 1, 4), QMargins(3, 23, 3, 3), QMargins(5, 29, 5, 5)};
    int cases = 0;
    for (const qreal ratio : {1.0, 1.25, 1.5}) {
        for (const Screen &screen : screens) {
            const DevicePixels pixels{ratio, screen.real.topLeft()};
            // The available area as Qt gives it in scaled pixels.
            const QPoint from = screen.realArea.topLeft() - pixels.origin;
            const QRect scaledArea(QPoint(qRound(from.x() / ratio), qRound(from.y() / ratio)) + pixels.origin,
                                   QSize(qRound(screen.realArea.width() / ratio),
                                         qRound(screen.realArea.height() / ratio)));
            for (const QMargins &real : frames) {
                const QMargins scaled = windowgeometry::scaledMargins(real, pixels);
                for (const QSize least : {QSize(200, 150), QSize(1000, 750)}) {
                    for (int dw = 0; dw < 6; ++dw) {
                        for (int dx = -3; dx <= 3; ++dx) {
                            // Sizes up to the whole area, positions at and
                            // around its edges.
                            const QSize size(scaledArea.width() - scaled.left() - scaled.right() - dw * 37,
                                             scaledArea.height() - scaled.top() - scaled.bottom() - dw * 23);
                            const QSize frameSize = size + QSize(scaled.left() + scaled.right(),
                                                                 scaled.top() + scaled.bottom());
                            for (const QPoint pos :
                                 {scaledArea.topLeft() + QPoint(dx, dx),
                                  QPoint(scaledArea.right() + 1 - frameSize.width() + dx,
                                         scaledArea.bottom() + 1 - frameSize.height() + dx),
                                  scaledArea.topLeft() + QPoint(dw * 41 + dx, dw * 29 - dx)}) {
                                const Placement logical =
                                    windowgeometry::bounded(size, pos, {scaledArea}, least, scaled);
                                const Placement p = windowgeometry::withinRealPixels(logical, least, real,
                                                                                     screen.realArea, pixels);
                                const QRect f = windowgeometry::realFrameRect(p, real, pixels);
                                const QString where = QStringLiteral("%1x at %2: %3x%4 at %5,%6 -> frame %7,%8 %9x%10")
                                                          .arg(ratio).arg(screen.real.width())
                                                          .arg(p.size.width()).arg(p.size.height())
                                                          .arg(p.pos.x()).arg(p.pos.y())
                                                          .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
                                QVERIFY2(p.size.width() >= least.width() && p.size.height() >= least.height(),
                                         qPrintable(where));
                                const QSize leastReal = windowgeometry::realFrameRect({least, p.pos}, real, pixels).size();
                                if (leastReal.width() <= screen.realArea.width()
                                    && leastReal.height() <= screen.realArea.height())
                                    QVERIFY2(screen.realArea.contains(f), qPrintable(where));
                                const Placement again = windowgeometry::withinRealPixels(
                                    windowgeometry::bounded(p.size, p.pos, {scaledArea}, least, scaled), least, real,
                                    screen.realArea, pixels);
                                QVERIFY2(again.size == p.size && again.pos == p.pos, qPrintable(where));
                                if (screen.realArea.contains(windowgeometry::realFrameRect(logical, real, pixels)))
                                    QVERIFY2(p.size == logical.size && p.pos == logical.pos, qPrintable(where));
                                ++cases;
                            }
                        }
                    }
                }
            }
        }
    }
    QVERIFY(cases > 1000);
}

// The real size of each result lies on the steps Qt gives the window
// manager (two real pixels at 150 %), as close below the size asked for as
// the least size allows, and a size on them already is kept; where the
// least size leaves none, the size asked for.
void TestWindowSettings::sizedOnTheResizeSteps()
{
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        const windowgeometry::DevicePixels pixels{ratio, QPoint()};
        const int step = qRound(ratio);
        for (int length = 90; length < 130; ++length) {
            const QString where = QStringLiteral("%1 at %2").arg(length).arg(ratio);
            const QSize free = windowgeometry::onResizeSteps(QSize(length, length + 1), QSize(0, 0), pixels);
            QVERIFY2(qRound(free.width() * ratio) % step == 0 && qRound(free.height() * ratio) % step == 0,
                     qPrintable(where));
            QVERIFY2(free.width() <= length && length - free.width() <= 4, qPrintable(where));
            QVERIFY2(free.height() <= length + 1 && length + 1 - free.height() <= 4, qPrintable(where));
            if (qRound(length * ratio) % step == 0)
                QCOMPARE(free.width(), length);
            // Never below the least size nor above the size asked for.
            const QSize bounded = windowgeometry::onResizeSteps(QSize(length, length), QSize(length, length), pixels);
            QCOMPARE(bounded.width(), length);
        }
    }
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
