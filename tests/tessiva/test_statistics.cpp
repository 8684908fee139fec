// Tessiva's statistics page: the rows built from a channel record without a
// window, and the table on the simulated board after a reset, a per-pixel
// computation, a per-TDC load and a channel without input bins.
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <memory>

#include "modalanswerer.h"
#include "proctestsupport.h"
#include "statisticstable.h"
#include "test_config_fixture.h"

using namespace configtest;
using namespace proctest;

namespace {

// Checks the statistics rows two ways: statisticstable::rows and headers on TdcCorrection channels
// and hand-filled TdcChannel records, then statsTable on a window, where statsChoose selects the
// channel whose rows fill the table. That spin box's maximum follows the last computed correction,
// 63 per TDC and 255 per pixel, while a loaded per-TDC file keeps it and channels above 63 wrap
// onto a TDC. Numbers show three decimals, one row per position entry. The six headings below are
// shared by the direct checks and the table checks.
const QStringList expectedHeaders = {"Position [ps]", "Size [ps]",    "First bin",
                                     "Commit count",  "Factors",      "Code"};

// Turns a row of std::string into a QStringList so QCOMPARE can print both sides.
QStringList texts(const statisticstable::Row &row)
{
    QStringList out;
    for (const std::string &t : row)
        out << QString::fromStdString(t);
    return out;
}

}  // namespace

class TestStatistics : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsOfTheIdentityCorrection();
    void rowsFormatEveryColumn();
    void rowsOfAShortRecordStayInside();
    void tableAfterResetShowsTheIdentity();
    void perPixelProcessOpensAllPixelsAndPerTdcLoadWrapsTheIndex();
    void channelWithoutInputBinsShowsOnlyHeaders();

private:
    void click(MainWindow &w, const QString &button)
    {
        widget<QPushButton>(w, button)->click();
    }
};

void TestStatistics::init()
{
    QVERIFY(enterWorkspace());
}

void TestStatistics::cleanup()
{
    leaveWorkspace();
}

void TestStatistics::rowsOfTheIdentityCorrection()
{
    TdcCorrection c;
    c.reset();
    // The identity has 140 bins of 2500 / 140 = 17.857 ps each, so row 139 lies at 139 × 17.857142
    // = 2482.143.
    const auto rows = statisticstable::rows(c.channel(5));
    QCOMPARE(rows.size(), size_t(140));
    QCOMPARE(texts(rows[0]),
             (QStringList{"0.000", "17.857", "0", "1", "1.000,0.000,0.000", "00000000000"}));
    QCOMPARE(texts(rows[1]).mid(0, 3), (QStringList{"17.857", "17.857", "1"}));
    QCOMPARE(texts(rows[139]).first(), QString("2482.143"));
    QStringList headers;
    for (const char *h : statisticstable::headers())
        headers << h;
    QCOMPARE(headers, expectedHeaders);
}

void TestStatistics::rowsFormatEveryColumn()
{
    TdcChannel ch;
    ch.position = {1234.5678, 0.0004};
    ch.size = {0.0005, 99999.9999};
    // 4294967295, the largest 32-bit value, is shown whole with no decimals.
    ch.firstBin = {4294967295u, 7};
    ch.commitCount = {0, 4};
    // Each bin holds a list of triples; 0.9996 rounds to 1.000, and size 99999.9999 rounds to
    // 100000.000.
    ch.factors = {{{0.1234, 0.5, 0.9996}, {9, 9, 9}}, {{0, 0, 1}}};
    ch.code = {"1010101010110", ""};
    const auto rows = statisticstable::rows(ch);
    QCOMPARE(rows.size(), size_t(2));
    // Only the first triple of a bin is shown.
    QCOMPARE(texts(rows[0]), (QStringList{"1234.568", "0.001", "4294967295", "0",
                                          "0.123,0.500,1.000", "1010101010110"}));
    QCOMPARE(texts(rows[1]), (QStringList{"0.000", "100000.000", "7", "4",
                                          "0.000,0.000,1.000", ""}));
}

void TestStatistics::rowsOfAShortRecordStayInside()
{
    // Positions decide the rows; what the other vectors lack reads as zero.
    TdcChannel ch;
    ch.position = {1.0, 2.0, 3.0};
    ch.size = {5.0};
    // Bin 0's empty list reads as three zeros, bin 1 takes the given triple, and only row 0 has a
    // code.
    ch.factors = {{}, {{0.25, 0.5, 0.25}}};
    ch.code = {"x"};
    const auto rows = statisticstable::rows(ch);
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(texts(rows[0]), (QStringList{"1.000", "5.000", "0", "0", "0.000,0.000,0.000", "x"}));
    QCOMPARE(texts(rows[1]), (QStringList{"2.000", "0.000", "0", "0", "0.250,0.500,0.250", ""}));
    QCOMPARE(texts(rows[2]).first(), QString("3.000"));
    // A record without positions gives no rows.
    QVERIFY(statisticstable::rows(TdcChannel()).empty());
}

void TestStatistics::tableAfterResetShowsTheIdentity()
{
    auto w = build(baseSettings());   // Processing/Reset true: "Reset" at start-up
    auto *table = widget<QTableWidget>(*w, "statsTable");
    auto *choose = widget<QSpinBox>(*w, "statsChoose");
    // The identity from the start-up reset is per TDC, so the channel maximum is 63.
    QCOMPARE(choose->maximum(), 63);
    for (int channel : {0, 63}) {
        choose->setValue(channel);
        QCOMPARE(table->rowCount(), 140);
        QCOMPARE(table->columnCount(), 6);
        QCOMPARE(headerTexts(table), expectedHeaders);
        QCOMPARE(rowTexts(table, 0), (QStringList{"0.000", "17.857", "0", "1",
                                                  "1.000,0.000,0.000", "00000000000"}));
        QCOMPARE(rowTexts(table, 139).first(), QString("2482.143"));
        // Row headers keep the default numbering.
        QVERIFY(!table->verticalHeaderItem(0));
        // Every column as wide as its texts: "1.000,0.000,0.000" on one line.
        const QAbstractItemView *view = table;
        // A column narrower than its size hint would wrap or cut its text.
        for (int c = 0; c < table->columnCount(); ++c)
            QVERIFY2(table->columnWidth(c) >= view->sizeHintForColumn(c),
                     qPrintable(QString("column %1: %2 of %3").arg(c).arg(table->columnWidth(c))
                                    .arg(view->sizeHintForColumn(c))));
    }
}

void TestStatistics::perPixelProcessOpensAllPixelsAndPerTdcLoadWrapsTheIndex()
{
    const uint32_t raw = 140;
    auto w = build(withKeys(baseSettings(), {{"Histogram/MemCount", int(raw)},
                                             {"Processing/Bins", 100}}));
    auto *table = widget<QTableWidget>(*w, "statsTable");
    auto *choose = widget<QSpinBox>(*w, "statsChoose");
    // An uneven density gives per-pixel results that differ between pixels, which the checks on
    // channels 200 and 72 rely on.
    const std::vector<uint64_t> density = unevenDensity(raw);
    writeFile(path("density.txt"), densityText(density));

    // Per TDC first, saved for later.
    answerer->choose(path("density.txt"));
    // The density must be loaded before procButton computes from it.
    click(*w, "procDataLoadButton");
    click(*w, "procButton");
    QCOMPARE(choose->maximum(), 63);
    // The expected per-TDC correction, kept to compare against the file loaded later.
    const TdcCorrection perTdc = reference(density, raw, 1, 100, false);
    answerer->choose(path("perTdc.txt"));
    click(*w, "procSaveButton");

    // Per pixel: channels up to 255, each its own pixel.
    widget<QCheckBox>(*w, "procPerPixel")->setChecked(true);
    click(*w, "procButton");
    QCOMPARE(choose->maximum(), 255);
    const TdcCorrection perPixel = reference(density, raw, 1, 100, true);
    QCOMPARE(perPixel.channels.size(), size_t(256));
    choose->setValue(200);
    QCOMPARE(allRows(table).size(), int(perPixel.channel(200).position.size()));
    QCOMPARE(rowTexts(table, 3), texts(statisticstable::rows(perPixel.channel(200))[3]));
    // 200 and 72 both leave 8 modulo 64, so differing positions show each pixel got its own
    // correction.
    QVERIFY(perPixel.channel(200).position != perPixel.channel(72).position);

    // A per-TDC correction loaded now keeps the maximum; 70 shows TDC 6.
    answerer->choose(path("perTdc.txt"));
    click(*w, "procLoadButton");
    QCOMPARE(choose->maximum(), 255);
    // 70 modulo 64 is 6, so both selections show the same rows, while 7 shows other rows.
    choose->setValue(70);
    const QList<QStringList> shown70 = allRows(table);
    choose->setValue(6);
    QCOMPARE(allRows(table), shown70);
    QCOMPARE(rowTexts(table, 10), texts(statisticstable::rows(perTdc.channel(6))[10]));
    choose->setValue(7);
    QVERIFY(allRows(table) != shown70);

    // A per-TDC computation brings the maximum back to 63.
    widget<QCheckBox>(*w, "procPerPixel")->setChecked(false);
    // 100 is above the 63 the per-TDC computation sets, so the value must come down to 63.
    choose->setValue(100);
    click(*w, "procButton");
    QCOMPARE(choose->maximum(), 63);
    QCOMPARE(choose->value(), 63);
    QCOMPARE(rowTexts(table, 10), texts(statisticstable::rows(perTdc.channel(63))[10]));
}

void TestStatistics::channelWithoutInputBinsShowsOnlyHeaders()
{
    // Channel 0 without input bins, the others as the identity has them.
    TdcCorrection identity;
    identity.reset();
    // Only channel 0 is emptied before saving, so the other channels still have 140 rows.
    identity.channels[0] = TdcChannel();
    std::ostringstream out;
    identity.save(out);
    writeFile(path("hole.txt"), out.str());

    auto w = build(withKeys(baseSettings(), {{"Histogram/MemCount", 140}}));
    auto *table = widget<QTableWidget>(*w, "statsTable");
    widget<QSpinBox>(*w, "statsChoose")->setValue(1);
    answerer->choose(path("hole.txt"));
    {
        CerrCapture capture;   // its program cannot be generated
        click(*w, "procLoadButton");
    }
    // Channel 1, still selected, keeps its 140 rows after the load.
    QCOMPARE(table->rowCount(), 140);
    widget<QSpinBox>(*w, "statsChoose")->setValue(0);
    // The empty channel clears the rows but keeps the six columns and their headings.
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(headerTexts(table), expectedHeaders);
}

QTEST_MAIN(TestStatistics)

#include "test_statistics.moc"
