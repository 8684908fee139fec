// The post-processing page's plain helpers without a window: the density
// data file (writing, the format check, reading into blocks), the frame
// layout on both sides of the correction switch, the program limit and the
// log line of a computation.
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "densityfile.h"
#include "processingmath.h"

namespace {

// Builds count copies of line, each ending in a newline, so a row's byte length is easy to count:
// lines(255, "1") is 510 bytes, and a count of 0 gives the empty string.
std::string lines(size_t count, const std::string &line)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += line + "\n";
    return out;
}

}  // namespace

// Checks the helpers straight through their functions, so no window, board or settings file is
// involved.
class TestProcessingLogic : public QObject {
    Q_OBJECT

private slots:
    void textWritesExactlyTheRequestedLines();
    void oddFormat_data();
    void oddFormat();
    void readCountsBlocks_data();
    void readCountsBlocks();
    void readValuesAddUpWithWrapAround();
    void readWithoutBlocksStaysInsideTheData();
    void writtenDataReadsBack();
    void readerTakesTheFileInAnyPieces();
    void readerTakesAnyNumberOfBlocks();
    void layoutOnBothSidesOfTheSwitch_data();
    void layoutOnBothSidesOfTheSwitch();
    void programLimit();
    void outputFit_data();
    void outputFit();
    void computeRefusals();
    void largestBinSizeLine_data();
    void largestBinSizeLine();
};

void TestProcessingLogic::textWritesExactlyTheRequestedLines()
{
    // The largest 64-bit value checks that a full 20-digit decimal is written without sign or
    // truncation.
    const std::vector<uint64_t> density = {0, 7, std::numeric_limits<uint64_t>::max()};
    // Fewer lines than entries: the rest is not written.
    QCOMPARE(densityfile::text(density, 2), std::string("0\n7\n"));
    // More lines than entries: zeros, so the count follows the frame layout.
    QCOMPARE(densityfile::text(density, 5),
             std::string("0\n7\n18446744073709551615\n0\n0\n"));
    // With zero lines requested, nothing is written, even though entries exist.
    QCOMPARE(densityfile::text(density, 0), std::string());
}

// Taken together, the rows give false only when the newline count is a multiple of 256 and the
// byte length is not. Example: 513 bytes and 256 newlines give false, while 511 bytes and 255
// newlines give true.
void TestProcessingLogic::oddFormat_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("odd");
    QTest::newRow("empty: length 0 is a multiple of 256") << QByteArray() << true;
    // Lines of one width give a multiple of 256 bytes as well.
    QTest::newRow("256 lines of one width") << QByteArray::fromStdString(lines(256, "12"))
                                            << true;
    QTest::newRow("256 lines, 513 bytes")
        << QByteArray::fromStdString("10\n" + lines(255, "1")) << false;
    QTest::newRow("512 lines, 1025 bytes")
        << QByteArray::fromStdString("10\n" + lines(511, "1")) << false;
    QTest::newRow("255 lines") << QByteArray::fromStdString("10\n" + lines(254, "1")) << true;
    // Only the two counts are looked at: no newline at all is 0 x 256 lines.
    QTest::newRow("300 bytes without newline") << QByteArray(300, '\x01') << false;
}

void TestProcessingLogic::oddFormat()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, odd);
    QCOMPARE(densityfile::looksOdd(std::string_view(contents.constData(), size_t(contents.size()))),
             odd);
}

// Each row feeds blocks of 40 values. A block counts only when all 40 arrive, and partial marks a
// started block left unfinished.
void TestProcessingLogic::readCountsBlocks_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("blockEntries");
    QTest::addColumn<quint64>("blocks");
    QTest::addColumn<bool>("partial");
    const int block = 4 * 10;
    QTest::newRow("empty file") << QByteArray() << block << quint64(0) << false;
    QTest::newRow("exactly one block")
        << QByteArray::fromStdString(lines(40, "3")) << block << quint64(1) << false;
    QTest::newRow("one block and five values")
        << QByteArray::fromStdString(lines(45, "3")) << block << quint64(1) << true;
    QTest::newRow("two blocks") << QByteArray::fromStdString(lines(80, "3")) << block
                                << quint64(2) << false;
    QTest::newRow("blank lines do not advance")
        << QByteArray::fromStdString(lines(20, "3") + "\n\n\n" + lines(20, "3")) << block
        << quint64(1) << false;
    QTest::newRow("last line without newline")
        << QByteArray::fromStdString(lines(39, "3") + "3") << block << quint64(1) << false;
    QTest::newRow("a piece that does not convert still counts")
        << QByteArray::fromStdString(lines(39, "3") + "x\n") << block << quint64(1) << false;
    QTest::newRow("carriage-return line endings")
        << QByteArray::fromStdString(lines(40, "3\r")) << block << quint64(1) << false;
}

// Called without an entry count, read always returns loadedEntries entries, whatever the file
// holds.
void TestProcessingLogic::readCountsBlocks()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, blockEntries);
    QFETCH(quint64, blocks);
    QFETCH(bool, partial);
    const densityfile::LoadResult r = densityfile::read(
        std::string_view(contents.constData(), size_t(contents.size())), size_t(blockEntries));
    QCOMPARE(r.density.size(), densityfile::loadedEntries);
    QCOMPARE(quint64(r.blocks), blocks);
    QCOMPARE(r.partial, partial);
}

void TestProcessingLogic::readValuesAddUpWithWrapAround()
{
    // Block of 3: values of block 2 add onto those of block 1; the partial
    // third block stays added.
    const std::string text = "5\n  7 \n+2\n"       // block 1
                             "-1\n9\t\r\nabc\n"    // block 2: -1 wraps, abc is 0
                             "100\n";              // partial block 3
    // Traced with blocks of 3: entry 0 is 5, plus -1 taken modulo 2^64, plus 100, giving 104.
    // Entry 2 gets 2 plus 0 for abc. Entry 3 is never reached, and the lone 100 makes partial
    // true.
    const densityfile::LoadResult r = densityfile::read(text, 3, 8);
    QCOMPARE(r.density.size(), size_t(8));
    QCOMPARE(r.density[0], uint64_t(5 - 1 + 100));
    QCOMPARE(r.density[1], uint64_t(7 + 9));
    QCOMPARE(r.density[2], uint64_t(2));
    QCOMPARE(r.density[3], uint64_t(0));
    QCOMPARE(r.blocks, uint64_t(2));
    QVERIFY(r.partial);

    // A value out of the 64-bit range does not convert: 0.
    const densityfile::LoadResult big = densityfile::read("99999999999999999999\n1\n", 2, 2);
    // The 20-digit value overflows 64 bits and counts as 0, but it still takes its place, so the 1
    // lands in entry 1.
    QCOMPARE(big.density[0], uint64_t(0));
    QCOMPARE(big.density[1], uint64_t(1));

    // The largest values wrap around when added.
    const densityfile::LoadResult wrap =
        densityfile::read("9223372036854775807\n9223372036854775807\n2\n", 1, 1);
    QCOMPARE(wrap.density[0], uint64_t(0));
    QCOMPARE(wrap.blocks, uint64_t(3));
}

void TestProcessingLogic::readWithoutBlocksStaysInsideTheData()
{
    // A frame without histograms gives blocks of 0 values: k never restarts
    // and must not run past the data.
    const densityfile::LoadResult none = densityfile::read(lines(20, "1"), 0, 8);
    // The 20 values only reach entries 0 to 7, each once, and the 12 beyond are dropped. No block
    // completes, so blocks is 0 and partial is true.
    QCOMPARE(none.density, std::vector<uint64_t>(8, 1));
    QCOMPARE(none.blocks, uint64_t(0));
    QVERIFY(none.partial);

    // Blocks larger than the data: values past the end are dropped, and the
    // next block starts at entry 0 again.
    const densityfile::LoadResult large = densityfile::read(lines(12, "2"), 10, 4);
    // Values 0 to 3 of the first block of 10 fill the four entries and values 4 to 9 are dropped.
    // Values 10 and 11 start the second block at entry 0, giving 4, 4, 2, 2.
    QCOMPARE(large.density, (std::vector<uint64_t>{4, 4, 2, 2}));
    QCOMPARE(large.blocks, uint64_t(1));
    QVERIFY(large.partial);
}

void TestProcessingLogic::writtenDataReadsBack()
{
    // i × 1000003 stays below 6 × 10^8 for i < 600, so the round trip checks the decimal text and
    // not any wrap-around.
    std::vector<uint64_t> density(600);
    for (size_t i = 0; i < density.size(); ++i)
        density[i] = i * 1000003u;
    const std::string text = densityfile::text(density, 600);
    const densityfile::LoadResult r = densityfile::read(text, 600, 1024);
    QCOMPARE(r.blocks, uint64_t(1));
    QVERIFY(!r.partial);
    QCOMPARE(std::vector<uint64_t>(r.density.begin(), r.density.begin() + 600), density);
    // The 424 entries beyond the one block of 600 are never touched and stay 0.
    QCOMPARE(std::vector<uint64_t>(r.density.begin() + 600, r.density.end()),
             std::vector<uint64_t>(424, 0));
}

// The file comes from the disk piece by piece: lines cut anywhere between
// two pieces give what the whole file gives. A line beyond the bound is a
// value that does not convert, whatever its end holds.
void TestProcessingLogic::readerTakesTheFileInAnyPieces()
{
    // Traced with blocks of 3, blank lines skipped: block 1 is 5, 7, 2 and block 2 is -1, the
    // over-long line as 0, and 9. The unfinished third block is abc as 0, then 100 without a
    // newline, adding 0 to entry 0 and 100 to entry 1.
    const std::string text = "5\n  7 \r\n+2\n\n-1\n" + std::string(densityfile::maxLineBytes, ' ')
                             + "3\n9\t\r\nabc\n100";
    const densityfile::LoadResult whole = densityfile::read(text, 3, 8);
    QCOMPARE(whole.density, (std::vector<uint64_t>{5 - 1 + 0, 7 + 0 + 100, 2 + 9, 0, 0, 0, 0, 0}));
    QCOMPARE(whole.blocks, uint64_t(2));
    QVERIFY(whole.partial);
    // Piece sizes of 1 to 7 split the short lines at every offset, while 4096 and 4097 split the
    // long line of spaces at different points.
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096), size_t(4097)}) {
        // A fresh Reader each pass, so no sums carry over from the previous piece size.
        densityfile::Reader reader(3, 8);
        for (size_t at = 0; at < text.size(); at += piece)
            reader.add(std::string_view(text).substr(at, piece));
        // The reader must reach the whole-text format verdict from its pieces alone.
        QCOMPARE(reader.looksOdd(), densityfile::looksOdd(text));
        const densityfile::LoadResult r = reader.finish();
        QCOMPARE(r.density, whole.density);
        QCOMPARE(r.blocks, whole.blocks);
        QCOMPARE(r.partial, whole.partial);
    }
    // A line just within the bound still converts.
    const std::string within = std::string(densityfile::maxLineBytes - 1, ' ') + "3\n";
    // This line is exactly maxLineBytes bytes before its newline, one fewer than the refused line
    // above, so the bound itself is allowed.
    QCOMPARE(densityfile::read(within, 1, 1).density[0], uint64_t(3));
}

// Blocks add up however many there are: 100 blocks of 256 x 560 values,
// made up as they are read.
void TestProcessingLogic::readerTakesAnyNumberOfBlocks()
{
    // 143360 values per block, so 100 blocks are over 14 million lines. They are added one block
    // at a time and never held as one string.
    const size_t blockEntries = 256 * 560;
    const std::string block = lines(blockEntries, "1");
    densityfile::Reader reader(blockEntries);
    for (int b = 0; b < 100; ++b)
        reader.add(block);
    const densityfile::LoadResult r = reader.finish();
    QCOMPARE(r.blocks, uint64_t(100));
    QVERIFY(!r.partial);
    QCOMPARE(r.density.size(), densityfile::loadedEntries);
    QCOMPARE(size_t(std::count(r.density.begin(), r.density.end(), uint64_t(100))), blockEntries);
    // Entries past the first block stay 0, which needs loadedEntries to be at least 143360.
    QCOMPARE(size_t(std::count(r.density.begin(), r.density.end(), uint64_t(0))),
             densityfile::loadedEntries - blockEntries);
}

// The rows imply that length is the raw length (doubled with timestamps) while off, and the output
// length once on, rounded down to even. frameWords is histograms × the unrounded length / 2,
// rounded down: 256 × 481 / 2 = 61568.
void TestProcessingLogic::layoutOnBothSidesOfTheSwitch_data()
{
    QTest::addColumn<bool>("off");
    QTest::addColumn<uint>("histograms");
    QTest::addColumn<uint>("raw");
    QTest::addColumn<bool>("timestamps");
    QTest::addColumn<uint>("out");
    QTest::addColumn<uint>("frameWords");
    QTest::addColumn<uint>("length");
    QTest::newRow("off, histogram") << true << 256u << 700u << false << 480u << 89600u << 700u;
    QTest::newRow("off, timestamps double") << true << 256u << 512u << true << 480u
                                            << 131072u << 1024u;
    QTest::newRow("on, corrected length") << false << 256u << 700u << false << 480u
                                          << 61440u << 480u;
    QTest::newRow("on, odd length counts whole words")
        << false << 256u << 700u << false << 481u << 61568u << 480u;
    QTest::newRow("on, timestamps do not matter") << false << 64u << 700u << true << 480u
                                                  << 15360u << 480u;
    QTest::newRow("odd product rounds the frame down")
        << true << 3u << 17u << false << 480u << 25u << 16u;
    QTest::newRow("no histogram, off") << true << 0u << 700u << false << 480u << 0u << 700u;
    QTest::newRow("no histogram, timestamps") << true << 0u << 300u << true << 480u << 0u
                                              << 600u;
    QTest::newRow("no histogram, on") << false << 0u << 700u << false << 481u << 0u << 480u;
    // 256 × 8192 / 2 = 1048576 checks that the product keeps every bit at this size.
    QTest::newRow("large corrected frame stays exact")
        << false << 256u << 1024u << false << 8192u << 1048576u << 8192u;
}

void TestProcessingLogic::layoutOnBothSidesOfTheSwitch()
{
    QFETCH(bool, off);
    QFETCH(uint, histograms);
    QFETCH(uint, raw);
    QFETCH(bool, timestamps);
    QFETCH(uint, out);
    QFETCH(uint, frameWords);
    QFETCH(uint, length);
    const processingmath::Layout l = processingmath::layout(off, histograms, raw, timestamps, out);
    QCOMPARE(uint(l.frameWords), frameWords);
    QCOMPARE(uint(l.histogramLength), length);
}

void TestProcessingLogic::programLimit()
{
    // Zero entries is not writable; 1 up to 12288 are, and one more is refused.
    QVERIFY(!processingmath::programWritable(0));
    QVERIFY(processingmath::programWritable(1));
    QVERIFY(processingmath::programWritable(12288));
    QVERIFY(!processingmath::programWritable(12289));
}

// The rows put segments × bins between 2 and 1024. The frame needs histograms × total bins / 2
// words, at most 131072: 256 × 1024 / 2 fits exactly, but 257 × 1024 / 2 = 131584 does not.
void TestProcessingLogic::outputFit_data()
{
    QTest::addColumn<uint32_t>("segments");
    QTest::addColumn<uint32_t>("outBins");
    QTest::addColumn<uint32_t>("histogramCount");
    QTest::addColumn<QString>("problem");   // empty: it fits
    QTest::newRow("one segment of 480") << 1u << 480u << 256u << QString();
    QTest::newRow("8 segments of 128, the longest shown") << 8u << 128u << 256u << QString();
    QTest::newRow("one word") << 1u << 2u << 256u << QString();
    QTest::newRow("no frame at all") << 1u << 480u << 0u << QString();
    QTest::newRow("no segments")
        << 0u << 480u << 256u << "The correction has 0 segments; 1 to 8 can be set.";
    QTest::newRow("9 segments")
        << 9u << 10u << 256u << "The correction has 9 segments; 1 to 8 can be set.";
    QTest::newRow("1025 bins")
        << 1u << 1025u << 64u
        << "The corrected histogram of 1025 bins cannot be shown: it must have 2 to 1024 bins.";
    QTest::newRow("less than a word")
        << 1u << 1u << 256u
        << "The corrected histogram of 1 bin cannot be shown: it must have 2 to 1024 bins.";
    // 8 x 2^29 wraps to 0 in 32 bits.
    QTest::newRow("a product that wraps in 32 bits")
        << 8u << (1u << 29) << 256u
        << "The corrected histogram of 4294967296 bins cannot be shown: it must have 2 to 1024 "
           "bins.";
    // Zero histograms never overflow the frame, so only the bin count is checked in the no-frame
    // row.
    QTest::newRow("more histograms than the frame buffer holds")
        << 1u << 1024u << 257u
        << "The corrected histograms of 1024 bins do not fit the frame: 131584 words, the frame "
           "buffer holds 131072.";
}

void TestProcessingLogic::outputFit()
{
    QFETCH(uint32_t, segments);
    QFETCH(uint32_t, outBins);
    QFETCH(uint32_t, histogramCount);
    QFETCH(QString, problem);
    const processingmath::Warning w =
        processingmath::outputFit(segments, outBins, histogramCount, 8, 1024);
    QCOMPARE(QString::fromStdString(w.text), problem);
    // A title appears exactly when a problem text does, so an empty result means no box.
    QCOMPARE(QString::fromStdString(w.title),
             problem.isEmpty() ? QString() : QString("Wrong output setting."));
}

void TestProcessingLogic::computeRefusals()
{
    using Result = TdcCorrection::ComputeResult;
    // A calibrated result and a too-short one both give an empty title, which no box follows.
    QVERIFY(processingmath::computeRefusal(Result::Calibrated).title.empty());
    QVERIFY(processingmath::computeRefusal(Result::TooShort).title.empty());
    QCOMPARE(processingmath::computeRefusal(Result::NoOutputBins).title,
             std::string("Wrong output setting."));
    QCOMPARE(processingmath::computeRefusal(Result::SumsOverflow).title,
             std::string("Wrong density data."));
}

void TestProcessingLogic::largestBinSizeLine_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("line");
    // 2500 / 140 is 17.857142..., kept to six significant digits; 1234567 switches to exponent
    // form at the same precision.
    QTest::newRow("six significant digits") << 2500.0 / 140 << "Largest bin size: 17.8571 ps";
    QTest::newRow("integer") << 42.0 << "Largest bin size: 42 ps";
    QTest::newRow("zero") << 0.0 << "Largest bin size: 0 ps";
    QTest::newRow("large value in exponent form") << 1234567.0
                                                  << "Largest bin size: 1.23457e+06 ps";
}

void TestProcessingLogic::largestBinSizeLine()
{
    QFETCH(double, size);
    QFETCH(QString, line);
    QCOMPARE(QString::fromStdString(processingmath::largestBinSizeLine(size)), line);
}

// QTEST_MAIN supplies main and runs the private slots. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestProcessingLogic)

#include "test_processing_logic.moc"
