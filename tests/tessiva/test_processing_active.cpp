// Tessiva's post-processing page on the simulated board, with a correction
// in use: "Process" again, a "Load" that is refused, a program too large for
// the FPGA, and a start-up whose "processing.txt" is refused. None of them
// may change the correction in use, the board's program or processing.txt
// without the user seeing it.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "modalanswerer.h"
#include "proctestsupport.h"
#include "test_config_fixture.h"

using namespace configtest;
using namespace proctest;

namespace {

constexpr uint32_t baseRaw = 700;   // Histogram/MemCount of baseSettings
constexpr uint32_t baseOut = 480;   // Processing/Bins

QString processingStatus(QMainWindow &w)
{
    for (QLabel *label : w.statusBar()->findChildren<QLabel *>()) {
        if (label->text().startsWith("Processing"))
            return label->text();
    }
    return QString();
}

std::vector<std::string> linesOf(const QByteArray &text)
{
    std::vector<std::string> lines;
    for (const QByteArray &l : text.split('\n'))
        lines.push_back(l.toStdString());
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines)
        text += l + "\n";
    return text;
}

// The words of every block the board received since trace entry `from`.
std::vector<Words> boardWords(size_t from = 0)
{
    return blocksSince(from);
}

}  // namespace

class TestProcessingActive : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init() { QVERIFY(enterWorkspace()); }
    void cleanup() { leaveWorkspace(); }

    void processAgainChangesNothing();
    void refusedLoadKeepsTheActiveCorrection_data();
    void refusedLoadKeepsTheActiveCorrection();
    void programTooLargeIsNeitherWrittenNorSaved();
    void refusedProcessingFileStaysAtStartUp_data();
    void refusedProcessingFileStaysAtStartUp();

private:
    void click(MainWindow &w, const QString &button) { widget<QPushButton>(w, button)->click(); }
    // Uneven density data through "Load data", then "Process".
    TdcCorrection process(MainWindow &w, bool perPixel);
    // A correction computed and written; processing.txt then holds it.
    TdcCorrection activate(MainWindow &w);
    // One preview frame; the page's switch must survive it.
    void previewOnce(MainWindow &w) { click(w, "startPreviewButton"); }
    // What the page shows of the correction.
    QStringList pageState(MainWindow &w);
};

TdcCorrection TestProcessingActive::process(MainWindow &w, bool perPixel)
{
    setControls(w, {{"procInSegments", 1}, {"procOutLength", int(baseOut)},
                    {"procPerPixel", perPixel}});
    const std::vector<uint64_t> density = unevenDensity(baseRaw);
    writeFile(path("uneven.txt"), densityText(density));
    answerer->choose(path("uneven.txt"));
    click(w, "procDataLoadButton");
    {
        CerrCapture quiet;   // the engine's messages on a program too large
        click(w, "procButton");
    }
    CerrCapture quiet;
    return reference(density, baseRaw, 1, baseOut, perPixel);
}

TdcCorrection TestProcessingActive::activate(MainWindow &w)
{
    const TdcCorrection ref = process(w, false);
    click(w, "procWriteButton");
    if (readFile(path("processing.txt")) != savedText(ref))
        qFatal("the written correction is not in processing.txt");
    return ref;
}

QStringList TestProcessingActive::pageState(MainWindow &w)
{
    auto enabled = [&w](const char *name) {
        return QString(name) + (widget<QPushButton>(w, name)->isEnabled() ? " on" : " off");
    };
    return {displayText(w, "procLength"),
            warns(w, "procLengthWarning") ? "warning" : "no warning",
            enabled("procWriteButton"),
            enabled("procProgSaveButton"),
            enabled("procSaveButton"),
            QString::number(widget<QSpinBox>(w, "endHistLength")->value()),
            QString::number(widget<QTableWidget>(w, "statsTable")->rowCount()),
            processingStatus(w)};
}

// With a correction on, the density data stay empty; on empty data the
// engine would give the identity, and the next preview would switch the
// correction off unseen. Both are refused with one box.
void TestProcessingActive::processAgainChangesNothing()
{
    auto w = build(baseSettings());
    const TdcCorrection ref = activate(*w);
    QCOMPARE(processingStatus(*w), QString("Processing on"));
    const QStringList shown = pageState(*w);
    const size_t before = traceSize();

    answerer->press(QMessageBox::Ok);
    click(*w, "procButton");
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(warningsSeen(*answerer),
             QStringList{"Correction active. / The density data are collected only while no "
                         "correction is active: press Reset first."});
    previewOnce(*w);
    QCOMPARE(pageState(*w), shown);
    QVERIFY(programBlocks(before).empty());
    QCOMPARE(boardProgram().size(), ref.programWords().size() - 4);
    QCOMPARE(readFile(path("processing.txt")), savedText(ref));

    // Switched off, the density data hold nothing yet: refused as well.
    click(*w, "procResetButton");
    QCOMPARE(processingStatus(*w), QString("Processing off"));
    const QStringList off = pageState(*w);
    answerer->press(QMessageBox::Ok);
    click(*w, "procButton");
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(warningsSeen(*answerer).last(),
             QString("Wrong density data. / The density data hold no counts: run the preview "
                     "or load density data first."));
    QCOMPARE(pageState(*w), off);
}

void TestProcessingActive::refusedLoadKeepsTheActiveCorrection_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("warning");

    TdcCorrection c;
    {
        CerrCapture quiet;
        c.compute(unevenDensity(baseRaw), baseRaw, 1, baseOut, false);
    }
    const std::vector<std::string> lines = linesOf(savedText(c));   // 703 lines per channel
    auto edited = [&lines](size_t at, const std::string &text) {
        std::vector<std::string> l = lines;
        l[at] = text;
        return QByteArray::fromStdString(joined(l));
    };
    const QString unreadable = "Wrong correction file. / The file does not hold a correction: ";
    std::vector<std::string> cut(lines.begin(), lines.begin() + 1 + 703 * 3 + 100);
    QTest::newRow("cut inside channel 3")
        << QByteArray::fromStdString(joined(cut)) << unreadable + "line 2211 cannot be read.";
    QTest::newRow("negative bin count")
        << edited(704, "TDC:;1;Input bin count;-5;Output bin count;480;")
        << unreadable + "line 705 cannot be read.";
    // Beyond the bound of all channels together, the message names it.
    const QString tooLarge = "Wrong correction file. / The correction is too large to load: ";
    QTest::newRow("bin count 2147483647")
        << edited(704, "TDC:;1;Input bin count;2147483647;Output bin count;480;")
        << tooLarge + "it holds 2147484347 input bins by line 705, and at most 196608 load.";
    QTest::newRow("per-pixel, 256 x 1024 bins")
        << QByteArray("Segments:;1;Input:;1024;Output:;1024;1\n")
        << tooLarge + "it holds 262144 input bins, and at most 196608 load.";
    std::string damaged = lines[10];
    damaged.replace(damaged.rfind(";", damaged.size() - 2) + 1, 3, "x01");
    QTest::newRow("damaged code") << edited(10, damaged) << unreadable + "line 11 cannot be read.";
    QTest::newRow("one line of a megabyte")
        << edited(5, std::string(1 << 20, '1')) << unreadable + "line 6 is far too long.";

    TdcCorrection other;
    {
        CerrCapture quiet;
        other.compute(unevenDensity(600), 600, 1, baseOut, false);
    }
    QTest::newRow("another raw length")
        << savedText(other)
        << "Wrong raw setting. / The length of the raw histogram does not match the correction.";
    TdcCorrection wide;
    {
        CerrCapture quiet;
        wide.compute(unevenDensity(baseRaw), baseRaw, 2, 600, false);
    }
    QTest::newRow("histograms the frame cannot carry")
        << savedText(wide)
        << "Wrong output setting. / The corrected histogram of 1200 bins cannot be shown: it "
           "must have 2 to 1024 bins.";
}

// A refused file leaves the correction in use as it was: in the object (the
// next "Write" sends it again), on the page, on the board and through the
// next preview; the box names the cause.
void TestProcessingActive::refusedLoadKeepsTheActiveCorrection()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, warning);
    auto w = build(baseSettings());
    const TdcCorrection ref = activate(*w);
    const QStringList shown = pageState(*w);
    const QList<QStringList> rows = allRows(widget<QTableWidget>(*w, "statsTable"));
    writeFile(path("bad.txt"), file.toStdString());

    const size_t before = traceSize();
    answerer->choose(path("bad.txt"));
    answerer->press(QMessageBox::Ok);
    {
        CerrCapture quiet;   // the engine's own line
        click(*w, "procLoadButton");
    }
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(warningsSeen(*answerer), QStringList{warning});
    previewOnce(*w);
    QCOMPARE(pageState(*w), shown);
    QCOMPARE(allRows(widget<QTableWidget>(*w, "statsTable")), rows);
    QVERIFY(programBlocks(before).empty());
    QCOMPARE(readFile(path("processing.txt")), savedText(ref));
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), int(baseOut));

    const size_t beforeWrite = traceSize();
    click(*w, "procWriteButton");
    const auto blocks = programBlocks(beforeWrite);
    QCOMPARE(blocks.size(), size_t(1));
    QCOMPARE(blocks[0], ref.programWords());
}

// A per-pixel correction of 700 bins needs far more than 12288 entries: it
// is shown with its size and the warning mark, and nothing can write or
// save it, not even the start-up's direct call of "Write".
void TestProcessingActive::programTooLargeIsNeitherWrittenNorSaved()
{
    auto w = build(baseSettings());
    const size_t before = traceSize();
    const TdcCorrection ref = process(*w, true);
    QVERIFY(ref.programSize() > TdcCorrection::maxProgramSize);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    QCOMPARE(pageState(*w),
             (QStringList{QString::number(ref.programSize()), "warning", "procWriteButton off",
                          "procProgSaveButton off", "procSaveButton off", "700", "700",
                          "Processing off"}));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "on_procWriteButton_clicked"));
    QVERIFY(programBlocks(before).empty());
    QVERIFY(!QFile::exists(path("processing.txt")));
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), int(baseRaw));

    // A correction whose program failed altogether cannot be saved either;
    // one with a usable program can.
    writeFile(path("empty.txt"), noProgramCorrectionText());
    answerer->choose(path("empty.txt"));
    {
        CerrCapture quiet;
        click(*w, "procLoadButton");
    }
    QCOMPARE(displayText(*w, "procLength"), QString("0"));
    QVERIFY(!widget<QPushButton>(*w, "procSaveButton")->isEnabled());
    process(*w, false);
    QVERIFY(widget<QPushButton>(*w, "procSaveButton")->isEnabled());
    QCOMPARE(warningsSeen(*answerer), QStringList());
}

void TestProcessingActive::refusedProcessingFileStaysAtStartUp_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rawLength");
    QTest::addColumn<QString>("warning");   // empty: no box
    QTest::addColumn<QString>("logLine");

    TdcCorrection c;
    TdcCorrection perPixel;
    {
        CerrCapture quiet;
        c.compute(unevenDensity(baseRaw), baseRaw, 1, baseOut, false);
        perPixel.compute(unevenDensity(baseRaw), baseRaw, 1, baseOut, true);
    }
    const QByteArray saved = savedText(c);
    const QString rawText = "The length of the raw histogram does not match the correction.";
    QTest::newRow("raw length changed in the settings")
        << saved << 600 << "Wrong raw setting. / " + rawText
        << "processing.txt not used: " + rawText;
    const std::vector<std::string> lines = linesOf(saved);   // 703 lines per channel
    const std::vector<std::string> cut(lines.begin(), lines.begin() + 1 + 703 * 10 + 50);
    QTest::newRow("cut file")
        << QByteArray::fromStdString(joined(cut)) << int(baseRaw)
        << "Wrong correction file. / The file does not hold a correction: line 7082 cannot be "
           "read."
        << "processing.txt not used: The file does not hold a correction: line 7082 cannot be "
           "read.";
    TdcCorrection big = perPixel;
    {
        CerrCapture quiet;
        big.generateProgram();
    }
    QTest::newRow("program too large")
        << savedText(perPixel) << int(baseRaw) << QString()
        << "processing.txt not used: Its program of " + QString::number(big.programSize())
               + " entries exceeds the 12288 the FPGA holds.";
}

// The user's only copy of the correction: refused at start-up, it stays
// byte for byte, the board receives the same words as a start that resets
// the correction (the identity program: a board that keeps its program
// memory must not go on with one an earlier run wrote), the Debug log says
// why it was not used, and the settings keep Processing/Reset false, so
// that the next start tries the file again and says so again.
void TestProcessingActive::refusedProcessingFileStaysAtStartUp()
{
    QFETCH(QByteArray, file);
    QFETCH(int, rawLength);
    QFETCH(QString, warning);
    QFETCH(QString, logLine);
    const Keys keys = withKeys(baseSettings(), {{"Processing/Reset", false},
                                                {"Histogram/MemCount", rawLength}});
    std::vector<Words> identityStart;
    QStringList identityPage;
    {
        auto w = build(withKeys(keys, {{"Processing/Reset", true}}));
        identityStart = boardWords();
        identityPage = pageState(*w);
    }
    QCOMPARE(programBlocks(0).size(), size_t(1));
    writeFile(path("processing.txt"), file.toStdString());
    for (int start = 0; start < 2; ++start) {
        if (!warning.isEmpty())
            answerer->press(QMessageBox::Ok);
        std::unique_ptr<MainWindow> w;
        {
            CerrCapture quiet;   // the engine's own lines
            // The second start reads the settings the first one wrote.
            w = start == 0 ? build(keys)
                           : std::make_unique<MainWindow>(QStringLiteral("settings.txt"), QString());
        }
        QCOMPARE(answerer->pending(), 0);
        QCOMPARE(warningsSeen(*answerer), warning.isEmpty() ? QStringList() : QStringList{warning});
        answerer->seen.clear();
        if (start == 0)
            QVERIFY(boardWords() == identityStart);
        QCOMPARE(readFile(path("processing.txt")), file);
        QVERIFY2(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText().split('\n').contains(logLine),
                 qPrintable(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText()));
        QCOMPARE(pageState(*w), identityPage);
        QCOMPARE(displayText(*w, "procLength"), QString("N/A"));
        // The settings written at the end leave the file alone too.
        w.reset();
        QCOMPARE(readFile(path("processing.txt")), file);
        QSettings written(path("settings.txt"), QSettings::IniFormat);
        QCOMPARE(written.value("Processing/Reset").toBool(), false);
    }
}

QTEST_MAIN(TestProcessingActive)

#include "test_processing_active.moc"
