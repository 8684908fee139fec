// Tessiva's post-processing page on the simulated board: the correction
// computed from density data, its program written to the TDC engine, the
// switch back to the identity correction, the correction, program and
// density files, "processing.txt" across two windows, and frames without
// histograms.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numeric>

#include <qcustomplot.h>

#include "framegen.h"
#include "modalanswerer.h"
#include "pixelmodel.h"
#include "proctestsupport.h"
#include "test_config_fixture.h"

using namespace configtest;
using namespace proctest;

namespace {

constexpr uint32_t baseRaw = 700;   // Histogram/MemCount of baseSettings
constexpr uint32_t baseOut = 480;   // Processing/Bins

// The identity correction's program: 1728 entries.
constexpr uint32_t identityWords = 5188;

bool hasLine(const std::string &text, const std::string &line)
{
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (l == line)
            return true;
    }
    return false;
}

}  // namespace

class TestProcessing : public TessivaWindowTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void processThenWriteSendsTheComputedProgram();
    void resetWritesTheIdentityAndSwitchesOff_data();
    void resetWritesTheIdentityAndSwitchesOff();
    void zeroDensityIsRefusedAndAShortWriteIsReported();
    void previewsFeedTheDensityOnlyWhileTheCorrectionIsOff();
    void correctionAndProgramFilesRoundTrip();
    void correctionForAnotherRawLengthIsRejected();
    void unreadableCorrectionFileIsReported();
    void emptyProgramCannotBeWritten();
    void densityDataSaveWritesTheFrameLayout();
    void densityDataLoadWarnings_data();
    void densityDataLoadWarnings();
    void densityFileOfAHundredBlocksLoads();
    void processingFileCarriesTheCorrectionToTheNextStart();
    void framesWithoutHistogramsDivideByNothing();
    void writtenCorrectionFlattensTheBoardsHistograms();
    void refusedComputationKeepsTheCorrection_data();
    void refusedComputationKeepsTheCorrection();
    void correctionTheHistogramsCannotCarryIsRefused_data();
    void correctionTheHistogramsCannotCarryIsRefused();

private:
    // "Load data" with the given file, pressing OK on that many warnings.
    void loadDensity(MainWindow &w, const QString &fileName, int warnings = 0);
    // Loads uneven density data for the current raw length and presses
    // "Process"; returns what an engine of its own computes from it.
    TdcCorrection process(MainWindow &w, uint32_t raw, uint32_t segments, uint32_t out,
                          bool perPixel);
    void click(MainWindow &w, const QString &button)
    {
        widget<QPushButton>(w, button)->click();
    }
};

void TestProcessing::init()
{
    QVERIFY(enterWorkspace());
}

void TestProcessing::cleanup()
{
    leaveWorkspace();
}

void TestProcessing::loadDensity(MainWindow &w, const QString &fileName, int warnings)
{
    answerer->choose(fileName);
    for (int i = 0; i < warnings; ++i)
        answerer->press(QMessageBox::Ok);
    click(w, "procDataLoadButton");
    QCOMPARE(answerer->pending(), 0);
}

TdcCorrection TestProcessing::process(MainWindow &w, uint32_t raw, uint32_t segments,
                                      uint32_t out, bool perPixel)
{
    setControls(w, {{"rawHistLength", int(raw)},
                    {"procInSegments", int(segments)},
                    {"procOutLength", int(out)},
                    {"procPerPixel", perPixel}});
    const std::vector<uint64_t> density = unevenDensity(raw);
    const std::string text = densityText(density);
    // Not a length that the format check takes for binary data.
    if (text.size() % 256 == 0)
        qFatal("density fixture of a length that is a multiple of 256");
    writeFile(path("uneven.txt"), text);
    loadDensity(w, path("uneven.txt"));
    click(w, "procButton");
    return reference(density, raw, segments, out, perPixel);
}

void TestProcessing::processThenWriteSendsTheComputedProgram()
{
    auto w = build(baseSettings());
    const size_t before = traceSize();
    const TdcCorrection ref = process(*w, baseRaw, 1, baseOut, false);
    QVERIFY(ref.programSize() > 0 && ref.programSize() <= TdcCorrection::maxProgramSize);
    QCOMPARE(warningsSeen(*answerer), QStringList());
    QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), 1);

    // Computed and shown, but nothing written yet.
    QCOMPARE(displayText(*w, "procLength"), QString::number(ref.programSize()));
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    QVERIFY(widget<QPushButton>(*w, "procProgSaveButton")->isEnabled());
    QVERIFY(!warns(*w, "procLengthWarning"));
    QVERIFY(programBlocks(before).empty());
    const QStringList log =
        widget<QPlainTextEdit>(*w, "USBlist")->toPlainText().split('\n');
    std::ostringstream expectedLine;
    expectedLine << "Largest bin size: " << ref.largestBinSize << " ps";
    QCOMPARE(log.last(), QString::fromStdString(expectedLine.str()));
    QVERIFY(ref.largestBinSize > 0);

    const size_t beforeWrite = traceSize();
    click(*w, "procWriteButton");
    const auto blocks = programBlocks(beforeWrite);
    QCOMPARE(blocks.size(), size_t(1));
    QCOMPARE(blocks[0], ref.programWords());
    const uint32_t entries = uint32_t(ref.programSize());
    QCOMPARE(blocks[0].size(), size_t(3 * entries + 4));
    QCOMPARE(blocks[0][0], 0x04000000u | (3 * entries + 3));
    QCOMPARE(blocks[0][2], 0x90010000u | (entries - 1));
    QCOMPARE(boardProgram().size(), size_t(3 * entries));

    // Corrected histograms from now on: 240 words each.
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), int(baseOut));
    QCOMPARE(widget<QSpinBox>(*w, "rotField")->maximum(), int(baseOut) - 1);
    QCOMPARE(widget<QSpinBox>(*w, "rotPosField")->maximum(), int(baseOut) - 1);
    QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), 0);
    const Words lengths = registerValues(blocksSince(beforeWrite), 4);
    QVERIFY(std::find(lengths.begin(), lengths.end(), 0xB0000000u | (baseOut / 2 - 1))
            != lengths.end());
    QCOMPARE(readFile(path("processing.txt")), savedText(ref));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "statusTimeout"));
    QStringList status;
    for (QLabel *label : w->statusBar()->findChildren<QLabel *>())
        status << label->text();
    QVERIFY2(status.contains("Processing on"), qPrintable(status.join('|')));
}

void TestProcessing::resetWritesTheIdentityAndSwitchesOff_data()
{
    QTest::addColumn<int>("memoryMode");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("length");
    QTest::newRow("histogram") << 0 << int(baseRaw) << int(baseRaw);
    QTest::newRow("last timestamps double the length") << 1 << 300 << 600;
}

void TestProcessing::resetWritesTheIdentityAndSwitchesOff()
{
    QFETCH(int, memoryMode);
    QFETCH(int, raw);
    QFETCH(int, length);
    auto w = build(baseSettings());
    const TdcCorrection ref = process(*w, baseRaw, 1, baseOut, false);
    click(*w, "procWriteButton");
    const QByteArray active = readFile(path("processing.txt"));
    QCOMPARE(active, savedText(ref));

    // A timestamp mode disables the page; its reset still runs.
    setControls(*w, {{"memoryModeCombo", memoryMode}, {"rawHistLength", raw}});
    const size_t before = traceSize();
    QVERIFY(QMetaObject::invokeMethod(w.get(), "on_procResetButton_clicked"));

    const auto blocks = programBlocks(before);
    QVERIFY(!blocks.empty());
    QCOMPARE(blocks.back().size(), size_t(identityWords));
    QCOMPARE(blocks.back()[0], 0x04001443u);
    QCOMPARE(blocks.back()[2], 0x900106BFu);
    QCOMPARE(boardProgram().size(), size_t(identityWords - 4));

    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), length);
    QCOMPARE(widget<QSpinBox>(*w, "rotField")->maximum(), length - 1);
    QCOMPARE(displayText(*w, "procLength"), QString("N/A"));
    QVERIFY(!widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    QVERIFY(!widget<QPushButton>(*w, "procProgSaveButton")->isEnabled());
    QVERIFY(!warns(*w, "procLengthWarning"));
    QCOMPARE(widget<QTableWidget>(*w, "statsTable")->rowCount(), 140);
    // Switching off leaves the last active correction in the file.
    QCOMPARE(readFile(path("processing.txt")), active);
}

void TestProcessing::zeroDensityIsRefusedAndAShortWriteIsReported()
{
    // No device: every transfer moves nothing.
    sim::SimConfig config;
    config.devicePresent = false;
    answerer->press(QMessageBox::Yes);
    auto w = build(withKeys(baseSettings(), {{"Histogram/MemCount", 140}}), config);
    QCOMPARE(warningsSeen(*answerer).size(), 1);

    // All-zero density data give no calibration: refused, nothing shown.
    answerer->press(QMessageBox::Ok);
    click(*w, "procButton");
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(warningsSeen(*answerer).last(),
             QString("Wrong density data. / The density data hold no counts: run the preview "
                     "or load density data first."));
    QCOMPARE(displayText(*w, "procLength"), QString("N/A"));
    QVERIFY(!widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    const TdcCorrection ref = process(*w, 140, 1, 140, false);
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());

    std::string messages;
    const int lengthBefore = widget<QSpinBox>(*w, "endHistLength")->value();
    const QString processingBefore = readFile(path("processing.txt"));
    {
        CerrCapture capture;
        click(*w, "procWriteButton");
        messages = capture.text();
    }
    QVERIFY2(hasLine(messages, "Error on program write"), messages.c_str());
    // A program the board did not take is not switched on, nor stored as
    // the correction in use; the window says why.
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), lengthBefore);
    QCOMPARE(readFile(path("processing.txt")), processingBefore);
    QVERIFY(readFile(path("processing.txt")) != savedText(ref));
    QVERIFY(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText().contains(
        "Error: The correction program did not reach the board (the device is missing); the "
        "correction was not switched on."));
}

void TestProcessing::previewsFeedTheDensityOnlyWhileTheCorrectionIsOff()
{
    sim::SimConfig config;
    config.uniformLight = true;
    auto w = build(baseSettings(), config);
    QVERIFY(!widget<QCheckBox>(*w, "checkAutoUpdate")->isChecked());
    auto *frames = widget<QSpinBox>(*w, "statsDisplay");
    for (int i = 1; i <= 3; ++i) {
        click(*w, "startPreviewButton");
        QCOMPARE(frames->value(), i);
    }
    click(*w, "procButton");
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    QVERIFY(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText().contains("Largest bin size: "));
    click(*w, "procWriteButton");
    QCOMPARE(frames->value(), 0);
    click(*w, "startPreviewButton");
    QCOMPARE(frames->value(), 0);
}

void TestProcessing::correctionAndProgramFilesRoundTrip()
{
    auto w = build(withKeys(baseSettings(), {{"MainWindow/LastPath", work->path()}}));
    const TdcCorrection ref = process(*w, 280, 2, 100, true);
    QCOMPARE(ref.channels.size(), size_t(256));
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());

    QDir().mkdir(path("out"));
    answerer->choose(path("out/correction.txt"));
    click(*w, "procSaveButton");
    answerer->choose(path("out/program.txt"));
    click(*w, "procProgSaveButton");
    QCOMPARE(readFile(path("out/correction.txt")), savedText(ref));
    QCOMPARE(readFile(path("out/program.txt")), programText(ref));

    // Proposals: the last directory, a prefix and the time stamp; the second
    // dialog proposes the directory the first one chose.
    const auto &seen = answerer->seen;
    QCOMPARE(seen.size(), 3);   // load data, save correction, save program
    const QRegularExpression proc("^" + QRegularExpression::escape(work->path())
                                  + "/proc_\\d{6}_\\d{6}\\.txt$");
    const QRegularExpression prog("^" + QRegularExpression::escape(path("out"))
                                  + "/prog_\\d{6}_\\d{6}\\.txt$");
    QVERIFY2(proc.match(seen[1].proposedFile).hasMatch(), qPrintable(seen[1].proposedFile));
    QVERIFY2(prog.match(seen[2].proposedFile).hasMatch(), qPrintable(seen[2].proposedFile));
    QCOMPARE(seen[1].title, QString("Choose save file name"));

    // Reset, other controls, then load the saved correction back.
    click(*w, "procResetButton");
    setControls(*w, {{"procInSegments", 1}, {"procOutLength", 333}, {"procPerPixel", false}});
    answerer->choose(path("out/correction.txt"));
    click(*w, "procLoadButton");
    QCOMPARE(answerer->seen.last().title, QString("Choose load file name"));
    QCOMPARE(answerer->seen.last().directory, path("out"));
    QCOMPARE(warningsSeen(*answerer), QStringList());
    QCOMPARE(widget<QSpinBox>(*w, "procInSegments")->value(), 2);
    QCOMPARE(widget<QSpinBox>(*w, "procOutLength")->value(), 100);
    QVERIFY(widget<QCheckBox>(*w, "procPerPixel")->isChecked());
    QCOMPARE(displayText(*w, "procLength"), QString::number(ref.programSize()));
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());

    // Loading writes nothing; "Write" sends the loaded program.
    const size_t before = traceSize();
    click(*w, "procWriteButton");
    const auto blocks = programBlocks(before);
    QCOMPARE(blocks.size(), size_t(1));
    QCOMPARE(blocks[0], ref.programWords());
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), 200);
}

void TestProcessing::correctionForAnotherRawLengthIsRejected()
{
    auto w = build(baseSettings());
    process(*w, baseRaw, 1, baseOut, false);
    answerer->choose(path("c700.txt"));
    click(*w, "procSaveButton");
    click(*w, "procResetButton");

    const Keys controls = {{"rawHistLength", 600}, {"procInSegments", 3},
                           {"procOutLength", 77}, {"procPerPixel", true}};
    setControls(*w, controls);
    answerer->choose(path("c700.txt"));
    answerer->press(QMessageBox::Ok);
    const size_t before = traceSize();
    click(*w, "procLoadButton");
    QCOMPARE(warningsSeen(*answerer),
             QStringList{"Wrong raw setting. / The length of the raw histogram does not match "
                         "the correction."});
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(widget<QSpinBox>(*w, "rawHistLength")->value(), 600);
    QCOMPARE(widget<QSpinBox>(*w, "procInSegments")->value(), 3);
    QCOMPARE(widget<QSpinBox>(*w, "procOutLength")->value(), 77);
    QVERIFY(widget<QCheckBox>(*w, "procPerPixel")->isChecked());
    // The identity correction is shown, and nothing reached the board.
    auto *table = widget<QTableWidget>(*w, "statsTable");
    QCOMPARE(table->rowCount(), 140);
    QCOMPARE(rowTexts(table, 1).first(), QString("17.857"));
    QVERIFY(programBlocks(before).empty());
    QVERIFY(!widget<QPushButton>(*w, "procWriteButton")->isEnabled());
}

void TestProcessing::unreadableCorrectionFileIsReported()
{
    auto w = build(baseSettings());
    // A socket exists but is no file: it is refused before any open (a
    // named pipe would hold the window there).
    QLocalServer socket;
    QVERIFY(socket.listen(path("socket")));
    answerer->choose(path("socket"));
    std::string messages;
    {
        CerrCapture capture;
        click(*w, "procLoadButton");
        messages = capture.text();
    }
    QCOMPARE(messages,
             "Error: \"" + path("socket").toStdString() + "\" is not a regular file\n");
    QCOMPARE(displayText(*w, "procLength"), QString("N/A"));
}

void TestProcessing::emptyProgramCannotBeWritten()
{
    // Structurally sound, but no channel has input bins: no program.
    writeFile(path("empty.txt"), noProgramCorrectionText());
    auto w = build(baseSettings());
    answerer->choose(path("empty.txt"));
    {
        CerrCapture capture;   // the engine's own messages
        click(*w, "procLoadButton");
    }
    QCOMPARE(warningsSeen(*answerer), QStringList());
    QCOMPARE(displayText(*w, "procLength"), QString("0"));
    QVERIFY(warns(*w, "procLengthWarning"));
    QVERIFY(!widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    QVERIFY(!widget<QPushButton>(*w, "procProgSaveButton")->isEnabled());
}

void TestProcessing::densityDataSaveWritesTheFrameLayout()
{
    auto w = build(baseSettings());
    // Two blocks of 256 x 700 values add up; the data then holds 1048576
    // entries, but a save writes the frame's 2 x frameWords bins only.
    const std::vector<uint64_t> density = unevenDensity(baseRaw);
    const std::string two = densityText(density) + densityText(density);
    QVERIFY(two.size() % 256 != 0);
    writeFile(path("two.txt"), two);
    loadDensity(*w, path("two.txt"));
    QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), 2);

    answerer->choose(path("saved.txt"));
    click(*w, "procDataSaveButton");
    QVERIFY2(QRegularExpression("/dens_\\d{6}_\\d{6}\\.txt$")
                 .match(answerer->seen.last().proposedFile)
                 .hasMatch(),
             qPrintable(answerer->seen.last().proposedFile));
    std::vector<uint64_t> doubled = density;
    for (uint64_t &v : doubled)
        v *= 2;
    QCOMPARE(readFile(path("saved.txt")), QByteArray::fromStdString(densityText(doubled)));

    // After a switch the data is empty again, in the same layout.
    click(*w, "procResetButton");
    answerer->choose(path("empty.txt"));
    click(*w, "procDataSaveButton");
    QCOMPARE(readFile(path("empty.txt")),
             QByteArray::fromStdString(densityText(std::vector<uint64_t>(256 * baseRaw, 0))));
}

void TestProcessing::densityDataLoadWarnings_data()
{
    QTest::addColumn<QByteArray>("contents");   // empty name: no file to read
    QTest::addColumn<bool>("socket");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("frames");
    QTest::addColumn<qint64>("zeros");          // above 0: a file of that many zero bytes
    // Lines of one width would make the length a multiple of 256 as well.
    const std::string block = "10\n" + densityText(std::vector<uint64_t>(256 * baseRaw - 1, 1));
    QTest::newRow("one block") << QByteArray::fromStdString(block) << false << QStringList()
                               << 1 << qint64(0);
    // Five lines more are no longer a multiple of 256 lines either.
    QTest::newRow("five lines more")
        << QByteArray::fromStdString(block + "1\n1\n1\n1\n1\n") << false
        << QStringList{"Warning / Odd file format. Possibly binary format?",
                       "Warning / Partial histogram read."}
        << 1 << qint64(0);
    QTest::newRow("empty file") << QByteArray() << false
                                << QStringList{"Warning / Odd file format. Possibly binary format?"}
                                << 0 << qint64(0);
    QTest::newRow("binary-looking file ending inside a block")
        << QByteArray(512, '7') << false
        << QStringList{"Warning / Odd file format. Possibly binary format?",
                       "Warning / Partial histogram read."}
        << 0 << qint64(0);
    QTest::newRow("not a regular file")
        << QByteArray() << true
        << QStringList{"Error / \"%1\" is not a regular file"} << 5 << qint64(0);
    // Read as it comes, a file of any size costs no more than one bounded
    // line in memory: a sparse file of 1.9 GB is one endless line of zero
    // bytes, a value that does not convert.
    QTest::newRow("1.9 GB without a newline")
        << QByteArray() << false
        << QStringList{"Warning / Odd file format. Possibly binary format?",
                       "Warning / Partial histogram read."}
        << 0 << qint64(1900000000);
    QTest::newRow("as large as density data can be")
        << QByteArray() << false
        << QStringList{"Warning / Odd file format. Possibly binary format?",
                       "Warning / Partial histogram read."}
        << 0 << qint64(23068672);
}

void TestProcessing::densityDataLoadWarnings()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, socket);
    QFETCH(QStringList, warnings);
    QFETCH(int, frames);
    QFETCH(qint64, zeros);
    warnings.replaceInStrings("%1", path("data.txt"));
    auto w = build(baseSettings());
    widget<QSpinBox>(*w, "statsDisplay")->setValue(5);
    QLocalServer server;
    if (socket) {
        QVERIFY(server.listen(path("data.txt")));
    } else if (zeros > 0) {
        QFile sparse(path("data.txt"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(zeros));
    } else {
        writeFile(path("data.txt"), contents.toStdString());
    }
    loadDensity(*w, path("data.txt"), warnings.size());
    QCOMPARE(warningsSeen(*answerer), warnings);
    QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), frames);
}

// Any number of blocks loads, adding block after block: here 100 blocks of
// 256 x 700 values, 35.8 MB, well beyond what four frames of the longest
// lines take.
void TestProcessing::densityFileOfAHundredBlocksLoads()
{
    const std::string block = "10\n" + densityText(std::vector<uint64_t>(256 * baseRaw - 1, 1));
    {
        QFile file(path("hundred.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int b = 0; b < 100; ++b)
            QCOMPARE(file.write(block.data(), qint64(block.size())), qint64(block.size()));
    }
    auto w = build(baseSettings());
    loadDensity(*w, path("hundred.txt"));
    QVERIFY(QFile::remove(path("hundred.txt")));
    QCOMPARE(warningsSeen(*answerer), QStringList());
    QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), 100);

    answerer->choose(path("sum.txt"));
    click(*w, "procDataSaveButton");
    std::vector<uint64_t> sum(256 * baseRaw, 100);
    sum[0] = 1000;
    QCOMPARE(readFile(path("sum.txt")), QByteArray::fromStdString(densityText(sum)));
}

void TestProcessing::processingFileCarriesTheCorrectionToTheNextStart()
{
    std::vector<uint32_t> program;
    {
        auto w = build(baseSettings());
        const TdcCorrection ref = process(*w, baseRaw, 1, baseOut, false);
        click(*w, "procWriteButton");
        program = ref.programWords();
    }
    QSettings saved(path("settings.txt"), QSettings::IniFormat);
    QCOMPARE(saved.value("Processing/Reset").toBool(), false);

    // The next start reads the file and writes the program on its own; the
    // loaded correction decides the controls.
    auto w = build(withKeys(baseSettings(), {{"Processing/Reset", false},
                                             {"Processing/Bins", 100},
                                             {"Processing/Segments", 1}}));
    const auto blocks = programBlocks(0);
    QCOMPARE(blocks.size(), size_t(1));
    QCOMPARE(blocks[0], program);
    QCOMPARE(widget<QSpinBox>(*w, "procOutLength")->value(), int(baseOut));
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), int(baseOut));
    QCOMPARE(warningsSeen(*answerer), QStringList());
    w.reset();

    // Without the file nothing is loaded or written.
    QVERIFY(QFile::remove(path("processing.txt")));
    auto again = build(withKeys(baseSettings(), {{"Processing/Reset", false}}));
    QVERIFY(programBlocks(0).empty());
    QCOMPARE(displayText(*again, "procLength"), QString("N/A"));
}

void TestProcessing::framesWithoutHistogramsDivideByNothing()
{
    auto w = build(withKeys(baseSettings(), {{"Histogram/MemCount", 140}}));
    for (int i = 0; i < 256; ++i)
        widget<QListWidget>(*w, "maskList")->item(i)->setCheckState(Qt::Checked);
    // The first switch sends the mask, which leaves no histogram in the
    // frame; the second is computed with that frame.
    click(*w, "procResetButton");
    click(*w, "procResetButton");
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), 140);

    answerer->choose(path("none.txt"));
    click(*w, "procDataSaveButton");
    QCOMPARE(readFile(path("none.txt")), QByteArray());

    writeFile(path("ten.txt"), densityText(std::vector<uint64_t>(10, 1)));
    loadDensity(*w, path("ten.txt"), 2);
    QCOMPARE(warningsSeen(*answerer),
             (QStringList{"Warning / Odd file format. Possibly binary format?",
                          "Warning / Partial histogram read."}));
    QCOMPARE(widget<QSpinBox>(*w, "statsDisplay")->value(), 0);

    // Switched on without a histogram in the frame.
    {
        CerrCapture capture;   // the engine's own messages on so few counts
        click(*w, "procButton");
    }
    click(*w, "procWriteButton");
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), 140);
    QVERIFY(QFile::exists(path("processing.txt")));
}

namespace {

// The histogram the plot shows, one value per bin.
std::vector<double> plottedValues(QWidget &w)
{
    std::vector<double> values;
    QCPGraph *graph = widget<QCustomPlot>(w, "histogramPlot")->graph(0);
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        values.push_back(it->value);
    return values;
}

struct Flatness {
    double mean = 0;          // counts per bin
    double chi2PerDof = 0;    // against a flat histogram of that mean, Poisson errors
};

Flatness flatness(const std::vector<double> &bins)
{
    Flatness f;
    f.mean = std::accumulate(bins.begin(), bins.end(), 0.0) / double(bins.size());
    double chi2 = 0;
    for (double b : bins)
        chi2 += (b - f.mean) * (b - f.mean) / f.mean;
    f.chi2PerDof = chi2 / double(bins.size() - 1);
    return f;
}

}  // namespace

void TestProcessing::writtenCorrectionFlattensTheBoardsHistograms()
{
    // Uniform light, 1 s windows at 80 MHz: a few hundred counts per bin in
    // the brightest pixel.
    sim::SimConfig config;
    config.uniformLight = true;
    auto w = build(withKeys(baseSettings(), {{"Acquisition/Length", 80000000}}), config);
    const sim::PixelModel model(config.seed);
    int pixel = 0;
    for (int p = 1; p < 256; ++p)
        if (model.intensity(p) > model.intensity(pixel))
            pixel = p;
    setControl(*w, "histField", pixel);

    // Density data from a few frames of the raw histograms.
    const int frames = 8;
    std::vector<double> raw;
    for (int i = 0; i < frames; ++i) {
        click(*w, "startPreviewButton");
        if (i == 0)
            raw = plottedValues(*w);
    }
    QCOMPARE(raw.size(), size_t(baseRaw));
    const Flatness before = flatness(raw);
    QVERIFY2(before.mean > 100, qPrintable(QString::number(before.mean)));

    click(*w, "procButton");
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    click(*w, "procWriteButton");
    QCOMPARE(warningsSeen(*answerer), QStringList());
    click(*w, "startPreviewButton");
    const std::vector<double> corrected = plottedValues(*w);
    QCOMPARE(corrected.size(), size_t(baseOut));
    const Flatness after = flatness(corrected);

    // A flat histogram of Poisson counts gives 1 per degree of freedom,
    // spread by sqrt(2 / dof). On top: the 8-bit fractions may move an
    // output bin's mean by eps of it (two steps of 1/256 of the widest
    // input bin, against an output bin), and the widths were measured from
    // the density counts, each input bin known to 1 / sqrt(its count).
    const double dof = double(corrected.size() - 1);
    double widest = 0;
    for (int b = 0; b < int(baseRaw); ++b)
        widest = std::max(widest, sim::rawBinWidth(config.seed, pixel % 64, b));
    const double eps = 2.0 * widest / 256.0 / (double(baseRaw) / baseOut);
    double tdcLight = 0;   // the light of the TDC's four pixels, in units of this one's
    for (int q = pixel % 64; q < 256; q += 64)
        tdcLight += model.eventsPerStep(q) / model.eventsPerStep(pixel);
    const double densityPerBin = frames * before.mean * tdcLight;
    const double allowed =
        1.0 + 6.0 * std::sqrt(2.0 / dof) + after.mean * (eps * eps + 1.0 / densityPerBin);
    QVERIFY2(after.chi2PerDof < allowed,
             qPrintable(QString("corrected %1 per bin, allowed %2, mean %3")
                            .arg(after.chi2PerDof).arg(allowed).arg(after.mean)));
    QVERIFY2(before.chi2PerDof > 10 * allowed,
             qPrintable(QString("raw %1 per bin, allowed %2").arg(before.chi2PerDof).arg(allowed)));

    // "Reset" brings the raw bins back.
    click(*w, "procResetButton");
    click(*w, "startPreviewButton");
    const std::vector<double> again = plottedValues(*w);
    QCOMPARE(again.size(), size_t(baseRaw));
    QVERIFY(flatness(again).chi2PerDof > 10 * allowed);
}

void TestProcessing::refusedComputationKeepsTheCorrection_data()
{
    QTest::addColumn<QByteArray>("density");   // empty: the ordinary data again
    QTest::addColumn<int>("outLength");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("message");

    // Ordinary data with a few lines replaced, the way a damaged or
    // hand-edited file has them: two values of 2^63 - 1 in one TDC's data
    // make its total wrap; "-1" is added as 2^64 - 1 and wraps the sums too.
    const std::vector<uint64_t> ordinary = unevenDensity(baseRaw);
    std::vector<std::string> lines;
    for (uint64_t v : ordinary)
        lines.push_back(std::to_string(v));
    auto fileWith = [&lines](const std::vector<std::pair<size_t, std::string>> &changes) {
        std::vector<std::string> changed = lines;
        for (const auto &[at, text] : changes)
            changed[at] = text;
        // Not a length that the format check takes for binary data: a
        // blank after a number is allowed.
        std::string text;
        for (const std::string &l : changed)
            text += l + "\n";
        if (text.size() % 256 == 0)
            text.insert(text.size() - 1, " ");
        return QByteArray::fromStdString(text);
    };
    const QString wrongDensity =
        "Wrong density data. / The density data cannot be processed: its sums exceed 64 bits.";
    const QString wraps = "Error: density sums exceed 64 bits\n";
    QTest::newRow("two lines of 2^63 - 1")
        << fileWith({{0, "9223372036854775807"}, {1, "9223372036854775807"}}) << int(baseOut)
        << wrongDensity << wraps;
    QTest::newRow("-1 lines")
        << fileWith({{5, "-1"}, {700 * 64 + 5, "-1"}, {700 * 200, "-1"}}) << int(baseOut)
        << wrongDensity << wraps;
    QTest::newRow("no output bins")
        << QByteArray() << 0
        << "Wrong output setting. / An output length of 0 bins per segment gives no corrected "
           "histogram."
        << "Error: too few commits\n";
}

void TestProcessing::refusedComputationKeepsTheCorrection()
{
    QFETCH(QByteArray, density);
    QFETCH(int, outLength);
    QFETCH(QString, warning);
    QFETCH(QString, message);
    auto w = build(baseSettings());
    const TdcCorrection ref = process(*w, baseRaw, 1, baseOut, false);
    auto *table = widget<QTableWidget>(*w, "statsTable");
    const QList<QStringList> rows = allRows(table);
    const QString log = widget<QPlainTextEdit>(*w, "USBlist")->toPlainText();

    if (!density.isEmpty()) {
        writeFile(path("damaged.txt"), density.toStdString());
        loadDensity(*w, path("damaged.txt"));
    }
    setControl(*w, "procOutLength", outLength);
    answerer->press(QMessageBox::Ok);
    std::string messages;
    {
        CerrCapture capture;
        click(*w, "procButton");
        messages = capture.text();
    }
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(warningsSeen(*answerer), QStringList{warning});
    QCOMPARE(QString::fromStdString(messages), message);
    // Nothing new is shown, and the correction computed before is the one
    // "Write" sends.
    QCOMPARE(displayText(*w, "procLength"), QString::number(ref.programSize()));
    QCOMPARE(allRows(table), rows);
    QCOMPARE(widget<QPlainTextEdit>(*w, "USBlist")->toPlainText(), log);
    const size_t before = traceSize();
    click(*w, "procWriteButton");
    const auto blocks = programBlocks(before);
    QCOMPARE(blocks.size(), size_t(1));
    QCOMPARE(blocks[0], ref.programWords());
}

void TestProcessing::correctionTheHistogramsCannotCarryIsRefused_data()
{
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("outBins");
    QTest::addColumn<QString>("warning");
    const QString title = "Wrong output setting. / ";
    QTest::newRow("2 segments of 600 bins")
        << 2 << 600
        << title + "The corrected histogram of 1200 bins cannot be shown: it must have 2 to 1024 "
                   "bins.";
    QTest::newRow("one output bin")
        << 1 << 1
        << title + "The corrected histogram of 1 bin cannot be shown: it must have 2 to 1024 "
                   "bins.";
}

// Such a correction, loaded, is refused like one for another raw length:
// the correction in use (here the identity) stays and the controls stay. Computed
// on the page, "Write" refuses it: its program would run in the engine
// while the histogram length could not be sent.
void TestProcessing::correctionTheHistogramsCannotCarryIsRefused()
{
    QFETCH(int, segments);
    QFETCH(int, outBins);
    QFETCH(QString, warning);
    {
        TdcCorrection c;
        CerrCapture quiet;   // the engine's messages on so few output bins
        c.compute(unevenDensity(baseRaw), baseRaw, uint32_t(segments), uint32_t(outBins), false);
        std::ofstream out(path("wide.txt").toStdString());
        c.save(out);
    }
    auto w = build(baseSettings());
    answerer->choose(path("wide.txt"));
    answerer->press(QMessageBox::Ok);
    const size_t before = traceSize();
    click(*w, "procLoadButton");
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(warningsSeen(*answerer), QStringList{warning});
    QCOMPARE(widget<QSpinBox>(*w, "procInSegments")->value(), 1);
    QCOMPARE(widget<QSpinBox>(*w, "procOutLength")->value(), int(baseOut));
    QCOMPARE(widget<QTableWidget>(*w, "statsTable")->rowCount(), 140);
    QVERIFY(!widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    QVERIFY(programBlocks(before).empty());

    {
        CerrCapture quiet;
        process(*w, baseRaw, uint32_t(segments), uint32_t(outBins), false);
    }
    QVERIFY(widget<QPushButton>(*w, "procWriteButton")->isEnabled());
    answerer->press(QMessageBox::Ok);
    click(*w, "procWriteButton");
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(warningsSeen(*answerer), (QStringList{warning, warning}));
    QVERIFY(programBlocks(before).empty());
    QCOMPARE(widget<QSpinBox>(*w, "endHistLength")->value(), int(baseRaw));
    QVERIFY(!QFile::exists(path("processing.txt")));
}

QTEST_MAIN(TestProcessing)

#include "test_processing.moc"
