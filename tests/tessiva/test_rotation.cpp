// Tessiva's histogram rotation and pixel mask on the simulated board: the
// rotation words of an edit, alignment on known and on simulated histograms,
// reset, the shift files and "rotation.txt" across two windows, and the mask
// list down to the module words and the frame size.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "modalanswerer.h"
#include "namedpipe.h"
#include "streamcapture.h"
#include "test_config_fixture.h"

using namespace configtest;

namespace {

// bins is the histogram length of the base settings. Two 16-bit entries share a 32-bit word, so
// one histogram takes 350 words.
constexpr int bins = 700;          // histogram length of the base settings
constexpr uint32_t wordsPerHistogram = bins / 2;

// Target 4 answering preview starts with frames from a function: entry j of
// histogram h is binOf(h, j); the configuration words are taken silently.
class FrameScript : public sim::Unit {
public:
    // By default every bin is 0, so a frame is answered even before a test sets binOf.
    std::function<uint16_t(size_t h, size_t j)> binOf = [](size_t, size_t) { return 0; };
    // histogramLength splits a flat entry index into its histogram and bin. With 700, entry 701 is
    // bin 1 of histogram 1.
    uint32_t histogramLength = bins;

    // Only five-word blocks are answered. A word with top nibble 0xA gives the requested word
    // count in its low 28 bits, and the word at index 4 being 0x30000000 triggers the answer.
    // Every other block is taken without reply.
    void onBlock(const std::vector<uint32_t> &block, sim::Board &board) override
    {
        uint32_t requested = 0;
        for (size_t i = 1; i < block.size(); ++i) {
            if (block[i] >> 28 == 0xA && block.size() == 5)
                requested = block[i] & 0x0FFFFFFF;
            // The answer holds the requested words plus one trailing wait-cycle word. Word w packs
            // entry 2w in its low half and entry 2w+1 in its high half. For example, word 350
            // carries bins 0 and 1 of histogram 1.
            if (block[i] == 0x30000000u && block.size() == 5 && i == 4) {
                std::vector<uint32_t> words(requested + 1, 0);
                for (uint32_t w = 0; w < requested; ++w) {
                    const size_t e = 2 * size_t(w);
                    words[w] = uint32_t(entry(e)) | uint32_t(entry(e + 1)) << 16;
                }
                words[requested] = 1000;   // wait cycles
                board.answerWords(words);
            }
        }
    }

private:
    // entry maps flat entry index e to binOf(e / histogramLength, e % histogramLength).
    uint16_t entry(size_t e) const { return binOf(e / histogramLength, e % histogramLength); }
};

FrameScript *scriptFrames()
{
    // The board takes ownership of the unit on target 4. The raw pointer returned lets the test
    // change binOf while the board keeps the unit.
    auto unit = std::make_unique<FrameScript>();
    FrameScript *raw = unit.get();
    sim::board().setUnit(4, std::move(unit));
    return raw;
}

// The device's data word for a shift: the low 10 bits, bit 10 added for 0 and 1.
uint32_t rotationData(uint32_t shift)
{
    // Shifts 0 and 1 get bit 10 added: 0 gives 0x400, 1 gives 0x401, and 2 gives 0x002. Bits above
    // 10 of the shift are dropped.
    return (shift & 0x3FF) | ((shift & 0x3FE) == 0 ? 0x400 : 0);
}

// The rotations loaded since trace entry `from`: (pixel, data word) per
// complete four-word sequence to target 4.
std::vector<std::pair<uint32_t, uint32_t>> rotationsSince(size_t from)
{
    // A rotation is four values to target 4: a word with top nibble 8 holding the pixel in its low
    // 8 bits, then 0x90040000, then the data word, then 0x70000000. Values that do not form this
    // pattern are skipped.
    const Words values = registerValues(blocksSince(from), 4);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t i = 0; i + 3 < values.size(); ++i) {
        if (values[i] >> 28 == 0x8 && values[i + 1] == 0x90040000u && values[i + 3] == 0x70000000u) {
            out.emplace_back(values[i] & 0xFF, values[i + 2]);
            // After a match, the loop skips the three words of that sequence so they are not read
            // again.
            i += 3;
        }
    }
    return out;
}

// All 256 pixels in order, with these shifts.
void verifyAllRotations(const std::vector<std::pair<uint32_t, uint32_t>> &sent,
                        const std::vector<uint32_t> &shifts)
{
    // Exactly 256 rotations are expected, in pixel order. Each data word is compared with the
    // encoded shift, and a mismatch is reported in hex.
    QCOMPARE(sent.size(), size_t(256));
    for (uint32_t p = 0; p < 256; ++p) {
        QCOMPARE(sent[p].first, p);
        if (sent[p].second != rotationData(shifts[p]))
            QFAIL(qPrintable(QString("pixel %1: data word %2, expected shift %3")
                                 .arg(p).arg(sent[p].second, 0, 16).arg(shifts[p])));
    }
}

// The module words of the last module block since `from`, indexed by module.
Words lastModuleWords(size_t from)
{
    Words modules;
    for (const Words &b : blocksSince(from)) {
        // A module block has 257 words and starts with 0x04000100. Its words come in reverse, so
        // b[1] is module 255 and b[256] is module 0. A later block overwrites an earlier one, and
        // with no block the result is empty.
        if (b.size() == 257 && b[0] == 0x04000100u) {
            modules.assign(256, 0);
            for (size_t k = 1; k <= 256; ++k)
                modules[256 - k] = b[k];
        }
    }
    return modules;
}

// The frame size of the last preview block since `from`.
uint32_t lastFrameWords(size_t from)
{
    uint32_t words = 0;
    for (const Words &b : blocksSince(from)) {
        // This matches the five-word preview block that FrameScript answers: the low 28 bits of
        // word 1 give the frame size in words. With no such block the result is 0.
        if (b.size() == 5 && b[0] == 0x04000004u && b[4] == 0x30000000u)
            words = b[1] & 0x0FFFFFFF;
    }
    return words;
}

QString processingText(MainWindow &window)
{
    // statusTimeout is invoked directly so the status labels are current without waiting for a
    // timer. The first label starting with "Processing" is returned, or an empty string if there
    // is none.
    QMetaObject::invokeMethod(&window, "statusTimeout", Qt::DirectConnection);
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>())
        if (label->text().startsWith("Processing"))
            return label->text();
    return QString();
}

QString lastLogLine(MainWindow &window)
{
    const QString log = widget<QPlainTextEdit>(window, "USBlist")->toPlainText();
    // This is the text after the final line break of the log.
    return log.split('\n').last();
}

QStringList fileLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Empty lines are dropped, so a trailing line feed adds no entry. A file that cannot be opened
    // gives an empty list, which the size checks then reject.
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void writeShiftFile(const QString &fileName, const std::vector<uint32_t> &shifts)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream out(&file);
    for (uint32_t s : shifts)
        out << s << '\n';
}

void click(MainWindow &window, const char *button)
{
    widget<QPushButton>(window, button)->click();
}

void setMasked(MainWindow &window, std::initializer_list<int> pixels, bool masked = true)
{
    // The list items are indexed by pixel number.
    QListWidget *list = widget<QListWidget>(window, "maskList");
    for (int p : pixels)
        list->item(p)->setCheckState(masked ? Qt::Checked : Qt::Unchecked);
}

// Saves the displayed histograms of `length` bins and checks that every
// pixel's peak lies within 4 bins (cyclically) of `position`.
void verifyDisplayedPeaksAt(MainWindow &window, ModalAnswerer &answerer, int length,
                            int position)
{
    // The saved file holds 256 * length values, pixel by pixel. The peak is the first maximum,
    // because the comparison is strict.
    const QString histFile = QDir::current().filePath("aligned.txt");
    answerer.choose(histFile);
    click(window, "savePreviewButton");
    const QStringList values = fileLines(histFile);
    QCOMPARE(values.size(), 256 * length);
    for (int p = 0; p < 256; ++p) {
        int peak = 0;
        double largest = -1;
        for (int j = 0; j < length; ++j) {
            const double v = values[p * length + j].toDouble();
            if (v > largest) {
                largest = v;
                peak = j;
            }
        }
        // Distance is measured cyclically. For length 700 and position 699, a peak at bin 2 is off
        // by 697, but min(697, 3) = 3 passes.
        const int off = std::abs(peak - position);
        if (std::min(off, length - off) > 4)
            QFAIL(qPrintable(QString("pixel %1 peaks at %2").arg(p).arg(peak)));
    }
}

}  // namespace

class TestRotation : public TessivaWindowTest {
    Q_OBJECT

private slots:
    // Each test runs in its own work directory, so the rotation.txt and settings.txt written at
    // one window's exit do not reach the next test.
    void init() { QVERIFY(enterWorkDirectory()); }
    void cleanup() { leaveWorkDirectory(); }

    void editingOneShiftSendsOnlyThatPixel();
    void loadedShiftAboveTheRangeIsKept();
    void alignMovesKnownPeaksToThePosition();
    void alignAddressesThePixelOfEachHistogram_data();
    void alignAddressesThePixelOfEachHistogram();
    void alignLinesUpSimulatedPeaks();
    void loadedShiftsAreKeptAsTheBoardAppliesThem();
    void damagedShiftFileIsNotUsed_data();
    void damagedShiftFileIsNotUsed();
    void rotationFileThatIsNoFileIsNamed_data();
    void rotationFileThatIsNoFileIsNamed();
    void resetZeroesAllShifts();
    void shiftFilesThroughTheDialogs();
    void rotationFileCarriesShiftsToTheNextWindow();
    void maskReachesModulesFrameAndSettings();
    void maskOfOneMultiplexerGroup();
};

void TestRotation::editingOneShiftSendsOnlyThatPixel()
{
    auto window = build(baseSettings());
    QSpinBox *pixel = widget<QSpinBox>(*window, "rotHistField");
    QSpinBox *shift = widget<QSpinBox>(*window, "rotField");
    const QString logBefore = widget<QPlainTextEdit>(*window, "USBlist")->toPlainText();

    size_t from = traceSize();
    // Choosing another pixel sends no rotation and writes nothing to the log.
    pixel->setValue(3);
    QVERIFY(rotationsSince(from).empty());
    QCOMPARE(widget<QPlainTextEdit>(*window, "USBlist")->toPlainText(), logBefore);

    // Setting the shift sends the four-word sequence for pixel 3 with data word 2. Shift 1 then
    // carries bit 10 (0x401).
    shift->setValue(2);
    QCOMPARE(hexWords(registerValues(blocksSince(from), 4)),
             hexWords({0x80000003, 0x90040000, 0x00000002, 0x70000000}));
    QCOMPARE(lastLogLine(*window), QString("Rotate histogram 3 by 2 bins."));

    from = traceSize();
    shift->setValue(1);
    QCOMPARE(hexWords(registerValues(blocksSince(from), 4)),
             hexWords({0x80000003, 0x90040000, 0x00000401, 0x70000000}));

    // Showing other pixels only shows their shifts.
    from = traceSize();
    // The shift field shows the stored shift of the chosen pixel: 0 for pixel 4 and 1 again for
    // pixel 3.
    pixel->setValue(4);
    QCOMPARE(shift->value(), 0);
    pixel->setValue(3);
    QCOMPARE(shift->value(), 1);
    QVERIFY(rotationsSince(from).empty());
    QCOMPARE(lastLogLine(*window), QString("Rotate histogram 3 by 1 bins."));

    // A single edit does not count as rotation being switched on.
    QCOMPARE(processingText(*window), QString("Processing off"));
}

void TestRotation::loadedShiftAboveTheRangeIsKept()
{
    std::vector<uint32_t> shifts(256, 0);
    // Shift 800 is above the field's maximum of 699 (bins - 1). RotReset false lets the
    // construction load rotation.txt.
    shifts[5] = 800;
    writeShiftFile(work->filePath("rotation.txt"), shifts);
    auto window = build(withKeys(baseSettings(), {{"Processing/RotReset", false}}));
    QSpinBox *shift = widget<QSpinBox>(*window, "rotField");
    QCOMPARE(shift->maximum(), 699);

    const size_t from = traceSize();
    widget<QSpinBox>(*window, "rotHistField")->setValue(5);
    // The field clamps its display to 699, but showing it sends nothing. At exit rotation.txt
    // still holds 800, so the stored shift is not replaced by the clamped value.
    QCOMPARE(shift->value(), 699);
    QVERIFY(rotationsSince(from).empty());

    window.reset();
    QCOMPARE(fileLines(work->filePath("rotation.txt")).value(5), QString("800"));
}

void TestRotation::alignMovesKnownPeaksToThePosition()
{
    auto window = build(baseSettings());
    FrameScript *frames = scriptFrames();
    // Histogram h peaks at bin (7 h + 3) mod 700; histogram 0 has two equal
    // maxima (bins 10 and 20, the lower wins); histogram 1 is empty.
    frames->binOf = [](size_t h, size_t j) -> uint16_t {
        if (h == 0)
            return (j == 10 || j == 20) ? 500 : 2;
        if (h == 1)
            return 0;
        return j == (7 * h + 3) % bins ? 400 : 3;
    };
    widget<QSpinBox>(*window, "rotHistField")->setValue(2);
    // Pixel 2 gets old shift 5 and the position is set to 50. Pixel 9 is left on display, so after
    // aligning the field shows its new shift.
    widget<QSpinBox>(*window, "rotField")->setValue(5);      // old shift of pixel 2
    widget<QSpinBox>(*window, "rotPosField")->setValue(50);
    widget<QSpinBox>(*window, "rotHistField")->setValue(9);
    click(*window, "startPreviewButton");

    const size_t from = traceSize();
    click(*window, "rotAlignButton");

    std::vector<uint32_t> expected(256);
    for (uint32_t h = 0; h < 256; ++h) {
        const uint32_t old = h == 2 ? 5 : 0;
        const uint32_t peak = h == 0 ? 10 : h == 1 ? 0 : (7 * h + 3) % bins;
        // The new shift is (old + peak - position) mod 700, with bins added to keep the unsigned
        // value positive. For pixel 2 the peak is 17, so (5 + 17 + 700 - 50) % 700 = 672. For
        // pixel 9 the peak is 66, so the shift is 16.
        expected[h] = (old + peak + bins - 50) % bins;
    }
    QCOMPARE(expected[1], 650u);   // an empty histogram: (L - pos) mod L
    verifyAllRotations(rotationsSince(from), expected);
    QCOMPARE(widget<QSpinBox>(*window, "rotField")->value(), int(expected[9]));
    // Aligning switches processing on, unlike a single edit.
    QCOMPARE(processingText(*window), QString("Processing on"));
}

void TestRotation::alignAddressesThePixelOfEachHistogram_data()
{
    QTest::addColumn<Keys>("settings");
    QTest::addColumn<QList<int>>("masked");
    QTest::addColumn<QList<int>>("framePixels");   // pixel of each frame histogram
    QList<int> all, without1, group2;
    for (int p = 0; p < 256; ++p) {
        all << p;
        if (p != 1)
            without1 << p;
        if (p >= 128 && p < 192)
            group2 << p;
    }
    QList<int> group2Masked;
    for (int p = 128; p < 192; ++p)
        group2Masked << p;
    // With multiplexer switching off and group 2 fixed, only pixels 128 to 191 are read. Masked
    // pixels are left out of the frame.
    const Keys oneGroup = withKeys(baseSettings(), {{"Acquisition/SwitchMux", false},
                                                     {"Acquisition/Mux", 2}});
    QTest::newRow("all pixels") << baseSettings() << QList<int>{} << all;
    QTest::newRow("pixel 1 masked") << baseSettings() << QList<int>{1} << without1;
    QTest::newRow("group 2 read") << oneGroup << QList<int>{} << group2;
    QTest::newRow("group 2 all masked") << oneGroup << group2Masked << QList<int>{};
}

void TestRotation::alignAddressesThePixelOfEachHistogram()
{
    QFETCH(Keys, settings);
    QFETCH(QList<int>, masked);
    QFETCH(QList<int>, framePixels);
    auto window = build(settings);
    QListWidget *list = widget<QListWidget>(*window, "maskList");
    for (int p : masked)
        list->item(p)->setCheckState(Qt::Checked);
    FrameScript *frames = scriptFrames();
    // Frame histogram h peaks at bin h + 10.
    frames->binOf = [](size_t h, size_t j) -> uint16_t { return j == h + 10 ? 90 : 1; };
    click(*window, "startPreviewButton");
    // The frame holds one histogram per listed pixel, at 350 words each. All of group 2 masked
    // gives a frame of 0 words.
    QCOMPARE(lastFrameWords(0), uint32_t(framePixels.size()) * wordsPerHistogram);

    const size_t from = traceSize();
    click(*window, "rotAlignButton");
    std::vector<uint32_t> expected(256, 0);   // position 0; pixels not in the frame keep 0
    // Frame histogram h belongs to framePixels[h] and peaks at bin h + 10, and the base position
    // gives shift h + 10. With pixel 1 masked, frame histogram 1 is pixel 2 and gets 11.
    for (int h = 0; h < framePixels.size(); ++h)
        expected[size_t(framePixels[h])] = uint32_t(h + 10);
    verifyAllRotations(rotationsSince(from), expected);
}

void TestRotation::alignLinesUpSimulatedPeaks()
{
    // The simulated board shows bin j of the raw histogram j + shift: after
    // aligning, every pixel's laser peak sits at the position.
    auto window = build(withKeys(baseSettings(), {{"MainWindow/LastPath", work->path()}}));
    // A second preview after aligning makes the displayed histograms reflect the new shifts before
    // they are saved.
    widget<QSpinBox>(*window, "rotPosField")->setValue(100);
    click(*window, "startPreviewButton");
    click(*window, "rotAlignButton");
    click(*window, "startPreviewButton");

    ModalAnswerer answerer;
    verifyDisplayedPeaksAt(*window, answerer, bins, 100);
}

void TestRotation::loadedShiftsAreKeptAsTheBoardAppliesThem()
{
    // Shifts at and beyond the histogram length, up to the largest the
    // device word carries: the board rotates by them modulo nothing, so they
    // are kept as they are, and aligning then puts every peak at the
    // position.
    constexpr int length = 560;
    std::vector<uint32_t> loaded(256);
    for (uint32_t p = 0; p < 256; ++p) {
        // The loaded shifts cycle by p % 4 through 1023, 700 + p, 560 + p and 1000 + p % 24. All
        // lie between 560 and 1023, so all fit the ten data bits. Pixel 6 takes 566.
        const uint32_t choices[] = {1023, 700 + p, length + p, 1000 + p % 24};
        loaded[p] = choices[p % 4];
    }
    const QString shiftFile = work->filePath("beyond.txt");
    writeShiftFile(shiftFile, loaded);
    auto window = build(withKeys(baseSettings(), {{"MainWindow/LastPath", work->path()},
                                                  {"Histogram/MemCount", length},
                                                  {"Processing/RotPos", 69}}));
    ModalAnswerer answerer;
    answerer.choose(shiftFile);
    const size_t from = traceSize();
    click(*window, "rotLoadButton");
    verifyAllRotations(rotationsSince(from), loaded);
    // Pixel 6 keeps 566 (not below the length): the field shows its maximum.
    widget<QSpinBox>(*window, "rotHistField")->setValue(6);
    // The field's maximum is length - 1 = 559.
    QCOMPARE(widget<QSpinBox>(*window, "rotField")->value(), length - 1);

    click(*window, "startPreviewButton");
    click(*window, "rotAlignButton");
    click(*window, "startPreviewButton");
    verifyDisplayedPeaksAt(*window, answerer, length, 69);

    // "rotation.txt" keeps them as loaded.
    click(*window, "rotResetButton");
    answerer.choose(shiftFile);
    click(*window, "rotLoadButton");
    window.reset();
    const QStringList written = fileLines(work->filePath("rotation.txt"));
    QCOMPARE(written.size(), 256);
    for (int p = 0; p < 4; ++p)
        QCOMPARE(written[p], QString::number(loaded[size_t(p)]));
}

void TestRotation::damagedShiftFileIsNotUsed_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("problem");
    QByteArray saved;
    for (int p = 0; p < 256; ++p)
        saved += QByteArray::number(p + 3) + '\n';
    QByteArray word = saved;
    word.replace("6\n", "abc\n");   // line 4
    QTest::newRow("a word on line 4") << word << "line 4 holds \"abc\", not a shift of 0 to 1023";
    // mid(2) drops the first line "3\n", so 65535 takes its place and the file keeps 256 lines.
    QTest::newRow("beyond the ten bits")
        << "65535\n" + saved.mid(2) << "line 1 holds \"65535\", not a shift of 0 to 1023";
    QTest::newRow("cut short") << saved.left(saved.indexOf("10\n"))
                               << "the file ends after line 7 with 7 of 256 shifts";
    // Two megabytes of digits with no separator, and one megabyte of NUL bytes, are both judged on
    // their first 65536 bytes.
    QTest::newRow("no white space in 2 MB") << QByteArray(2 << 20, '7')
                                            << "the first 65536 bytes hold 0 of 256 shifts";
    QTest::newRow("zero bytes") << QByteArray(1 << 20, '\0')
                                << "the first 65536 bytes hold 0 of 256 shifts";
    // The log line shows what the editor does not.
    QTest::newRow("NUL in a value") << QByteArray("8\0\n", 3) + saved.mid(2)
                                    << "line 1 holds \"8\\x00\", not a shift of 0 to 1023";
    QTest::newRow("empty") << QByteArray() << "the file is empty";
}

// Something of that name that is no file (a folder, a named pipe) is not
// opened, and is named so at start-up; the settings written at exit leave
// it in place.
void TestRotation::rotationFileThatIsNoFileIsNamed_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("folder") << false;
    QTest::newRow("named pipe") << true;
}

void TestRotation::rotationFileThatIsNoFileIsNamed()
{
    QFETCH(bool, pipe);
    const QString name = work->filePath("rotation.txt");
    if (pipe) {
        // Where no named pipe can be made, the test is skipped.
        if (!makeNamedPipe(name))
            QSKIP("no named pipes here");
    } else {
        QVERIFY(QDir(work->path()).mkdir("rotation.txt"));
    }
    // CerrCapture gathers standard error, so the start-up line is checked both there and in the
    // log.
    CerrCapture err;
    auto window = build(withKeys(baseSettings(), {{"Processing/RotReset", false}}));
    const QString line = "rotation.txt not used: it is not a regular file.";
    const QString log = widget<QPlainTextEdit>(*window, "USBlist")->toPlainText();
    QVERIFY2(log.split('\n').contains(line), qPrintable(log));
    QVERIFY2(err.text().find(line.toStdString()) != std::string::npos, err.text().c_str());
    // Only the zeros of the construction reach the board.
    verifyAllRotations(rotationsSince(0), std::vector<uint32_t>(256, 0));
    window.reset();
    // At exit, the folder or the pipe is left in place and is still no regular file.
    QCOMPARE(QFileInfo(name).isDir(), !pipe);
    QCOMPARE(QFileInfo(name).isFile(), false);
}

// A shift file that does not give 256 shifts of 0 to 1023 is not used,
// neither at start-up nor by "Load": nothing of it reaches the board, the
// shifts stay as they were, the Debug log (and for "Load" a box) names the
// file and the line, and rotation.txt stays byte for byte, also after the
// settings written at exit; the next start reads it again.
void TestRotation::damagedShiftFileIsNotUsed()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, problem);
    const QString name = work->filePath("rotation.txt");
    {
        QFile out(name);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), qint64(file.size()));
    }
    const Keys keys = withKeys(baseSettings(), {{"MainWindow/LastPath", work->path()},
                                               {"Processing/RotReset", false}});
    const QString startLine = "rotation.txt not used: " + problem + ".";
    // The window starts twice: the file and RotReset false must survive the first exit, so the
    // second start reports the same problem.
    for (int start = 0; start < 2; ++start) {
        CerrCapture err;
        auto window = build(keys);
        // The zeros of the construction, and nothing of the file.
        verifyAllRotations(rotationsSince(0), std::vector<uint32_t>(256, 0));
        const QString log = widget<QPlainTextEdit>(*window, "USBlist")->toPlainText();
        QVERIFY2(log.split('\n').contains(startLine), qPrintable(log));
        QVERIFY2(err.text().find(startLine.toStdString()) != std::string::npos, err.text().c_str());
        window.reset();
        QFile in(name);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QVERIFY(in.readAll() == file);
        QSettings written(work->filePath("settings.txt"), QSettings::IniFormat);
        QCOMPARE(written.value("Processing/RotReset").toBool(), false);
    }

    auto window = build(withKeys(baseSettings(), {{"MainWindow/LastPath", work->path()}}));
    // Pixel 7 gets shift 123 before the failed load, so the test can show that the shifts are
    // unchanged after it.
    widget<QSpinBox>(*window, "rotHistField")->setValue(7);
    widget<QSpinBox>(*window, "rotField")->setValue(123);
    ModalAnswerer answerer;
    answerer.choose(name);
    const size_t from = traceSize();
    click(*window, "rotLoadButton");
    QVERIFY(rotationsSince(from).empty());
    // Two dialogs are answered, the file choice and then the warning box.
    QCOMPARE(answerer.seen.size(), 2);
    const QString loadLine = "\"" + name + "\" not used: " + problem + ".";
    QCOMPARE(answerer.seen[1].title, QString("Wrong shift file."));
    QCOMPARE(answerer.seen[1].text, loadLine);
    QVERIFY(widget<QPlainTextEdit>(*window, "USBlist")->toPlainText().split('\n').contains(loadLine));
    QCOMPARE(widget<QSpinBox>(*window, "rotField")->value(), 123);
    widget<QSpinBox>(*window, "rotHistField")->setValue(8);
    QCOMPARE(widget<QSpinBox>(*window, "rotField")->value(), 0);
}

void TestRotation::resetZeroesAllShifts()
{
    auto window = build(baseSettings());
    FrameScript *frames = scriptFrames();
    // Histogram h peaks at bin h, so pixel 40 aligns to 40.
    frames->binOf = [](size_t h, size_t j) -> uint16_t { return j == h ? 50 : 0; };
    widget<QSpinBox>(*window, "rotHistField")->setValue(40);
    click(*window, "startPreviewButton");
    click(*window, "rotAlignButton");
    QCOMPARE(widget<QSpinBox>(*window, "rotField")->value(), 40);
    QCOMPARE(processingText(*window), QString("Processing on"));

    const size_t from = traceSize();
    click(*window, "rotResetButton");
    // Reset sends 256 zeros, clears the field and switches processing off. RotReset true is
    // written at exit.
    verifyAllRotations(rotationsSince(from), std::vector<uint32_t>(256, 0));
    QCOMPARE(widget<QSpinBox>(*window, "rotField")->value(), 0);
    QCOMPARE(processingText(*window), QString("Processing off"));

    window.reset();
    QSettings written(work->filePath("settings.txt"), QSettings::IniFormat);
    QCOMPARE(written.value("Processing/RotReset").toBool(), true);
}

void TestRotation::shiftFilesThroughTheDialogs()
{
    QVERIFY(QDir(work->path()).mkpath("saved"));
    const QString savedDir = work->filePath("saved");
    auto window = build(withKeys(baseSettings(), {{"MainWindow/LastPath", work->path()}}));
    QSpinBox *pixel = widget<QSpinBox>(*window, "rotHistField");
    QSpinBox *shift = widget<QSpinBox>(*window, "rotField");
    // Pixels 7 and 255 get shifts 123 and 5, and every other pixel keeps 0. Pixel 255 is left on
    // display.
    pixel->setValue(7);
    shift->setValue(123);
    pixel->setValue(255);
    shift->setValue(5);

    ModalAnswerer answerer;
    const QString saved = savedDir + "/shifts.txt";
    answerer.choose(saved);
    click(*window, "rotSaveButton");
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QString("Choose save file name"));
    // The proposed name is rot_, six digits, an underscore, six more digits and .txt, in the
    // LastPath directory.
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(work->path())
                                + "/rot_\\d{6}_\\d{6}\\.txt$")
                 .match(answerer.seen[0].proposedFile).hasMatch(),
             qPrintable(answerer.seen[0].proposedFile));
    QStringList lines = fileLines(saved);
    QCOMPARE(lines.size(), 256);
    for (int p = 0; p < 256; ++p)
        QCOMPARE(lines[p], QString::number(p == 7 ? 123 : p == 255 ? 5 : 0));

    // A cancelled save writes nothing and keeps the directory.
    answerer.cancel();
    click(*window, "rotSaveButton");
    QCOMPARE(answerer.seen.size(), 2);
    // After a save, the next proposal is in the directory of that save.
    QVERIFY(answerer.seen[1].proposedFile.startsWith(savedDir + "/rot_"));

    // Loading opens in the directory of the last save and sends every shift.
    std::vector<uint32_t> other(256, 0);
    other[9] = 44;
    other[255] = 600;
    const QString otherFile = savedDir + "/other.txt";
    writeShiftFile(otherFile, other);
    answerer.choose(otherFile);
    size_t from = traceSize();
    click(*window, "rotLoadButton");
    QCOMPARE(answerer.seen.size(), 3);
    QCOMPARE(answerer.seen[2].title, QString("Choose load file name"));
    QCOMPARE(answerer.seen[2].directory, savedDir);
    verifyAllRotations(rotationsSince(from), other);
    // Pixel 255 is on display, so after the load the field shows its new shift, 600.
    QCOMPARE(shift->value(), 600);

    // A cancelled load sends nothing.
    answerer.cancel();
    from = traceSize();
    click(*window, "rotLoadButton");
    QVERIFY(rotationsSince(from).empty());
    // pending() of 0 shows every queued answer was used.
    QCOMPARE(answerer.pending(), 0);
}

void TestRotation::rotationFileCarriesShiftsToTheNextWindow()
{
    std::vector<uint32_t> shifts(256);
    // Pixel p gets (p * 13) % 700, so pixel 13 has 169 and pixel 20 has 260.
    for (uint32_t p = 0; p < 256; ++p)
        shifts[p] = (p * 13) % 700;
    const QString shiftFile = work->filePath("mine.txt");
    writeShiftFile(shiftFile, shifts);
    {
        auto first = build(withKeys(baseSettings(), {{"MainWindow/LastPath", work->path()}}));
        ModalAnswerer answerer;
        answerer.choose(shiftFile);
        click(*first, "rotLoadButton");
        QCOMPARE(answerer.seen.size(), 1);
    }
    QStringList written = fileLines(work->filePath("rotation.txt"));
    QCOMPARE(written.size(), 256);
    QCOMPARE(written[13], QString::number(shifts[13]));
    QSettings saved(work->filePath("settings.txt"), QSettings::IniFormat);
    QCOMPARE(saved.value("Processing/RotReset").toBool(), false);

    sim::SimConfig config;
    config.program = sim::Program::Tessiva;
    // sim::reset clears the trace, so rotationsSince(0) sees only the second construction.
    sim::reset(config);
    MainWindow second(QStringLiteral("settings.txt"), QString());
    // The construction first loads zeros, then the shifts of "rotation.txt".
    const auto sent = rotationsSince(0);
    // The 512 rotations are 256 zeros followed by the 256 shifts from rotation.txt.
    QCOMPARE(sent.size(), size_t(512));
    verifyAllRotations({sent.begin(), sent.begin() + 256}, std::vector<uint32_t>(256, 0));
    verifyAllRotations({sent.begin() + 256, sent.end()}, shifts);
    widget<QSpinBox>(second, "rotHistField")->setValue(20);
    QCOMPARE(widget<QSpinBox>(second, "rotField")->value(), int(shifts[20]));
}

void TestRotation::maskReachesModulesFrameAndSettings()
{
    {
        auto window = build(baseSettings());
        QPushButton *reset = widget<QPushButton>(*window, "maskResetButton");
        // The reset button is enabled only while at least one pixel is checked.
        QVERIFY(!reset->isEnabled());
        setMasked(*window, {0, 70, 255});
        QVERIFY(reset->isEnabled());

        const size_t from = traceSize();
        click(*window, "startPreviewButton");
        const Words modules = lastModuleWords(from);
        QCOMPARE(modules.size(), size_t(256));
        for (uint32_t p = 0; p < 256; ++p) {
            const bool masked = p == 0 || p == 70 || p == 255;
            // A masked pixel's module word has bit 20 set. The frame then holds 253 histograms.
            QCOMPARE(bool(modules[p] & (1u << 20)), masked);
        }
        QCOMPARE(lastFrameWords(from), 253 * wordsPerHistogram);
    }
    QSettings saved(work->filePath("settings.txt"), QSettings::IniFormat);
    // Pixel p lands in Mask(p / 64) at bit p % 64: pixel 70 is bit 6 of Mask1, and pixel 255 is
    // bit 63 of Mask3.
    QCOMPARE(saved.value("Acquisition/Mask0").toULongLong(), quint64(1));
    QCOMPARE(saved.value("Acquisition/Mask1").toULongLong(), quint64(1) << 6);
    QCOMPARE(saved.value("Acquisition/Mask2").toULongLong(), quint64(0));
    QCOMPARE(saved.value("Acquisition/Mask3").toULongLong(), quint64(1) << 63);

    sim::SimConfig config;
    config.program = sim::Program::Tessiva;
    sim::reset(config);
    // The second window reads the mask back from settings.txt and checks the same three pixels.
    MainWindow second(QStringLiteral("settings.txt"), QString());
    QListWidget *list = widget<QListWidget>(second, "maskList");
    for (int p = 0; p < 256; ++p)
        QCOMPARE(list->item(p)->checkState() == Qt::Checked, p == 0 || p == 70 || p == 255);
    QPushButton *reset = widget<QPushButton>(second, "maskResetButton");
    QVERIFY(reset->isEnabled());
    // Reset unchecks every pixel and disables itself. The board gets the cleared mask only with
    // the next preview.
    reset->click();
    QVERIFY(!reset->isEnabled());
    for (int p = 0; p < 256; ++p)
        QCOMPARE(list->item(p)->checkState(), Qt::Unchecked);

    // The mask goes out with the next configuration, not before.
    size_t from = traceSize();
    click(second, "startPreviewButton");
    const Words modules = lastModuleWords(from);
    QCOMPARE(modules.size(), size_t(256));
    for (uint32_t p = 0; p < 256; ++p)
        QCOMPARE(modules[p] & (1u << 20), 0u);
    QCOMPARE(lastFrameWords(from), 256 * wordsPerHistogram);

    // Checking any one pixel enables the reset again.
    setMasked(second, {128});
    QVERIFY(reset->isEnabled());
    setMasked(second, {128}, false);
    QVERIFY(!reset->isEnabled());
}

void TestRotation::maskOfOneMultiplexerGroup()
{
    auto window = build(withKeys(baseSettings(), {{"Acquisition/SwitchMux", false},
                                                   {"Acquisition/Mux", 2}}));
    // Pixels 130 and 131 are in group 2, so 62 of its 64 pixels remain. Pixel 10 lies outside the
    // group and does not change the count.
    setMasked(*window, {130, 131, 10});
    const size_t from = traceSize();
    click(*window, "startPreviewButton");
    QCOMPARE(lastFrameWords(from), 62 * wordsPerHistogram);
}

// QTEST_MAIN creates the application object that the windows and widgets need.
QTEST_MAIN(TestRotation)
#include "test_rotation.moc"
