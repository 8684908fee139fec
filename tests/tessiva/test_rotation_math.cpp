// Histogram rotation and pixel mask without a window: the peak search, the
// aligned shift, the pixels of a frame, the rotation file and the mask words.
#include <QTest>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "rotationmath.h"

using namespace rotation;

// Checks the rotation functions with QtTest and no application object. The functions covered are
// the peak search over a histogram, the shift that moves that peak to a chosen position, the
// write-back of shifts from a frame of histograms to its pixels, the list of unmasked pixels, the
// text format for 256 shifts and the mask words built from checked pixels. Each slot ending in
// _data fills a table whose rows are run through the slot of the same name without the suffix. The
// three vector types are declared as metatypes so QFETCH can take them as table columns.
Q_DECLARE_METATYPE(std::vector<uint32_t>)
Q_DECLARE_METATYPE(std::vector<uint16_t>)
Q_DECLARE_METATYPE(std::vector<bool>)

class TestRotationMath : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs the private slots in this declared order, each one as a separate test.
    void peakBinFindsFirstLargest_data();
    void peakBinFindsFirstLargest();
    void alignedShiftMovesPeakToPosition_data();
    void alignedShiftMovesPeakToPosition();
    void alignWritesEachHistogramToItsPixel();
    void alignWithoutHistogramsChangesNothing();
    void alignNeverReadsPastTheDisplayedData();
    void framePixelsFollowMaskAndMultiplexer();
    void rotationFileRoundTrip();
    void rotationFileReading_data();
    void rotationFileReading();
    void endlessRotationFileIsGivenUpEarly_data();
    void endlessRotationFileIsGivenUpEarly();
    void boardTakesTheLowTenBits();
    void maskWordsAndCounts();
};

void TestRotationMath::peakBinFindsFirstLargest_data()
{
    QTest::addColumn<std::vector<uint32_t>>("bins");
    QTest::addColumn<qint64>("peak");
    // An all-zero histogram and an empty one both report -1, which alignedShift reads as having no
    // peak.
    QTest::newRow("all zero: no peak") << std::vector<uint32_t>{0, 0, 0, 0} << qint64(-1);
    QTest::newRow("empty") << std::vector<uint32_t>{} << qint64(-1);
    QTest::newRow("single maximum") << std::vector<uint32_t>{1, 9, 3, 2} << qint64(1);
    QTest::newRow("tie: lower bin wins") << std::vector<uint32_t>{0, 5, 7, 2, 7} << qint64(2);
    QTest::newRow("last bin") << std::vector<uint32_t>{1, 2, 3, 4} << qint64(3);
    // As int32, 0x80000000 would be negative and bin 2 would win; bin 1 wins only if the counts
    // are compared unsigned.
    QTest::newRow("counts are unsigned")
        << std::vector<uint32_t>{5, 0x80000000u, 0x7FFFFFFFu} << qint64(1);
}

void TestRotationMath::peakBinFindsFirstLargest()
{
    QFETCH(std::vector<uint32_t>, bins);
    QFETCH(qint64, peak);
    QCOMPARE(peakBin(bins.data(), bins.size()), int64_t(peak));
}

void TestRotationMath::alignedShiftMovesPeakToPosition_data()
{
    QTest::addColumn<uint>("oldShift");
    QTest::addColumn<qint64>("peak");
    QTest::addColumn<uint>("length");
    QTest::addColumn<uint>("position");
    QTest::addColumn<uint>("shift");
    // With a peak, the result is (oldShift + peak + length - position) % length. For the next row
    // that is (5 + 37 + 700 - 50) % 700 = 692.
    QTest::newRow("peak 37 under 5, position 0") << 5u << qint64(37) << 700u << 0u << 42u;
    QTest::newRow("peak 37 under 5, position 50") << 5u << qint64(37) << 700u << 50u << 692u;
    // Without a peak, the old shift is dropped and the result is (length - position) % length: 650
    // here, and 0 in the next row.
    QTest::newRow("empty histogram, position 50") << 123u << qint64(-1) << 700u << 50u << 650u;
    QTest::newRow("empty histogram, position 0") << 123u << qint64(-1) << 700u << 0u << 0u;
    QTest::newRow("peak already at position") << 10u << qint64(0) << 560u << 10u << 0u;
    QTest::newRow("wraps past the length") << 690u << qint64(30) << 700u << 0u << 20u;
    // 65535 + 1023 = 66558 does not fit in 16 bits, so the expected 1022 needs the sum formed in a
    // wider type.
    QTest::newRow("loaded shift above the length") << 65535u << qint64(1023) << 1024u << 0u
                                                   << uint((65535u + 1023u) % 1024u);
}

void TestRotationMath::alignedShiftMovesPeakToPosition()
{
    QFETCH(uint, oldShift);
    QFETCH(qint64, peak);
    QFETCH(uint, length);
    QFETCH(uint, position);
    QFETCH(uint, shift);
    QCOMPARE(uint(alignedShift(oldShift, peak, length, position)), shift);
}

void TestRotationMath::alignWritesEachHistogramToItsPixel()
{
    // Three histograms of 4 bins (2 words each) from pixels 0, 2 and 3
    // (pixel 1 masked), peaks at bins 1, 3 and none.
    const std::vector<uint32_t> data = {0, 8, 1, 0, /**/ 0, 0, 2, 6, /**/ 0, 0, 0, 0};
    // frameWords 6 shared by 3 histograms gives 2 words, and so 4 bins, to each. pixels names the
    // pixel each histogram belongs to, in order.
    AlignFrame frame;
    frame.histograms = &data;
    frame.histogramCount = 3;
    frame.frameWords = 6;
    frame.pixels = {0, 2, 3};
    // One entry per pixel. Entries for pixels that frame.pixels does not name must keep their
    // values.
    std::vector<uint16_t> shifts(pixelCount, 0);
    shifts[0] = 2;
    shifts[1] = 77;
    shifts[2] = 1;
    shifts[3] = 3;
    shifts[4] = 99;

    // Position 6 is 2 modulo the histogram length.
    QVERIFY(alignShifts(shifts, frame, 6));
    // Pixel 0 has peak 1, old shift 2 and position 6 % 4 = 2, so the result is (2 + 1 + 4 - 2) % 4
    // = 1.
    QCOMPARE(shifts[0], uint16_t((2 + 1 + 4 - 2) % 4));
    QCOMPARE(shifts[1], uint16_t(77));   // masked: not in the frame
    QCOMPARE(shifts[2], uint16_t((1 + 3 + 4 - 2) % 4));
    QCOMPARE(shifts[3], uint16_t((0 + 4 - 2) % 4));   // no peak
    QCOMPARE(shifts[4], uint16_t(99));   // beyond the frame
}

void TestRotationMath::alignWithoutHistogramsChangesNothing()
{
    const std::vector<uint32_t> data(16, 5);
    std::vector<uint16_t> shifts(pixelCount, 7);
    const std::vector<uint16_t> before = shifts;

    AlignFrame none;   // every pixel of the frame masked
    none.histograms = &data;
    none.histogramCount = 0;
    none.frameWords = 0;
    // With no histograms, alignShifts returns false and leaves every shift as it was.
    QVERIFY(!alignShifts(shifts, none, 0));
    QCOMPARE(shifts, before);

    AlignFrame empty;  // histograms of no bins
    empty.histograms = &data;
    empty.histogramCount = 4;
    // 3 words cannot give each of 4 histograms a whole word, so the histograms have no bins and
    // the result is false again.
    empty.frameWords = 3;
    empty.pixels = {0, 1, 2, 3};
    QVERIFY(!alignShifts(shifts, empty, 0));
    QCOMPARE(shifts, before);
}

void TestRotationMath::alignNeverReadsPastTheDisplayedData()
{
    // The geometry claims 4 histograms of 4 bins, the data hold 2.
    const std::vector<uint32_t> data = {0, 0, 9, 0, 9, 0, 0, 0};
    AlignFrame frame;
    frame.histograms = &data;
    frame.histogramCount = 4;
    frame.frameWords = 8;
    frame.pixels = {0, 1, 2, 3};
    std::vector<uint16_t> shifts(pixelCount, 1);
    QVERIFY(alignShifts(shifts, frame, 0));
    // Pixel 0's {0,0,9,0} peaks at 2, giving (1 + 2 + 4 - 0) % 4 = 3. Pixel 1's {9,0,0,0} peaks at
    // 0, giving 1 again. Pixels 2 and 3 have no data and keep 1; aligning them with no peak would
    // have given 0.
    QCOMPARE(shifts[0], uint16_t(3));
    QCOMPARE(shifts[1], uint16_t(1));
    QCOMPARE(shifts[2], uint16_t(1));
    QCOMPARE(shifts[3], uint16_t(1));
}

void TestRotationMath::framePixelsFollowMaskAndMultiplexer()
{
    // A set bit masks pixel group * 64 + bit, so an all-zero mask leaves every pixel in.
    std::array<uint64_t, groupCount> mask{};
    // With true, the unmasked pixels of the whole frame come back in ascending order, here and
    // below regardless of the group passed.
    std::vector<uint16_t> all = framePixels(mask, true, 0);
    QCOMPARE(all.size(), pixelCount);
    for (size_t p = 0; p < all.size(); ++p)
        QCOMPARE(all[p], uint16_t(p));

    mask[0] = uint64_t(1) << 1;
    mask[2] = (uint64_t(1) << 2) | (uint64_t(1) << 3);   // pixels 130, 131
    all = framePixels(mask, true, 2);
    QCOMPARE(all.size(), pixelCount - 3);
    QCOMPARE(all[1], uint16_t(2));
    QCOMPARE(all[128], uint16_t(129));   // one index back for pixel 1 ...
    QCOMPARE(all[129], uint16_t(132));   // ... and then past 130 and 131

    // With false, only group 2's pixels 128 to 191 are returned, less the masked 130 and 131: 64 -
    // 2 = 62.
    const std::vector<uint16_t> group2 = framePixels(mask, false, 2);
    QCOMPARE(group2.size(), size_t(62));
    QCOMPARE(group2.front(), uint16_t(128));
    QCOMPARE(group2[2], uint16_t(132));
    QCOMPARE(group2.back(), uint16_t(191));

    mask[3] = ~uint64_t(0);
    // A fully masked group yields no pixels.
    QVERIFY(framePixels(mask, false, 3).empty());
}

namespace {

// The 256 lines a saved file holds, shift p = p * 4 (0 .. 1020).
std::string savedLines()
{
    std::string text;
    for (size_t p = 0; p < pixelCount; ++p)
        text += std::to_string(p * 4) + "\n";
    return text;
}

// savedLines with line `line` (from 1) replaced by `text`.
std::string withLine(size_t line, const std::string &text)
{
    std::istringstream in(savedLines());
    std::string out, l;
    for (size_t n = 1; std::getline(in, l); ++n)
        out += (n == line ? text : l) + "\n";
    return out;
}

// A stream of `length` characters made up as it is read, so that the test
// holds none of it; it counts what was taken.
class MadeUpStream : public std::streambuf {
public:
    MadeUpStream(char c, uint64_t length) : c(c), left(length) {}
    // Total characters handed out. It grows by up to 4096 per refill, so the test can bound how
    // far the reader went.
    uint64_t taken = 0;

protected:
    // Refills the one chunk each time the reader runs dry, so a 20 GiB stream costs only this
    // buffer. Returns eof once length characters have been given.
    int_type underflow() override
    {
        if (left == 0)
            return traits_type::eof();
        // The last refill may be shorter than the chunk.
        const size_t n = size_t(std::min<uint64_t>(left, sizeof chunk));
        std::fill(chunk, chunk + n, c);
        left -= n;
        taken += n;
        // setg lets the following reads come straight from chunk until it is used up.
        setg(chunk, chunk, chunk + n);
        return traits_type::to_int_type(chunk[0]);
    }

private:
    char c;
    uint64_t left;
    char chunk[4096];
};

}  // namespace

void TestRotationMath::rotationFileRoundTrip()
{
    std::vector<uint16_t> shifts(pixelCount);
    for (size_t p = 0; p < shifts.size(); ++p)
        shifts[p] = uint16_t(p * 4 + p % 4);   // 0 .. 1023
    std::ostringstream out;
    writeRotationLines(out, shifts);
    const std::string text = out.str();
    // rfind at position 0 acts as a prefix test.
    QVERIFY(text.rfind("0\n5\n10\n", 0) == 0);
    QVERIFY(text.size() >= 5 && text.compare(text.size() - 5, 5, "1023\n") == 0);
    // Exactly one newline per pixel, so every value, the last included, ends its own line.
    QCOMPARE(size_t(std::count(text.begin(), text.end(), '\n')), pixelCount);

    std::istringstream in(text);
    const RotationFileRead read = readRotationFile(in);
    QCOMPARE(read.problem, std::string());
    QCOMPARE(read.shifts, shifts);
}

// savedLines with every newline replaced by `end`.
std::string withLineEnds(std::string text, const std::string &end)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += end;
        else
            out += c;
    }
    return out;
}

// A file is used only when it gives all 256 shifts; else nothing of it is,
// and the refusal names the line.
void TestRotationMath::rotationFileReading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");   // empty: read
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("last");          // the 256th shift read
    auto bytes = [](const std::string &text) { return QByteArray::fromStdString(text); };
    const std::string saved = savedLines();
    QTest::newRow("saved file") << bytes(saved) << "" << 0 << 1020;
    std::string spaced = saved;
    // Only the newlines in the first 40 characters become spaces, so several values share a line.
    std::replace(spaced.begin(), spaced.begin() + 40, '\n', ' ');
    QTest::newRow("any white space") << bytes("\t\r\n\n " + spaced) << "" << 0 << 1020;
    QTest::newRow("all on one line, spaces")
        << bytes(withLineEnds(saved.substr(0, saved.size() - 1), " ") + "\n") << "" << 0 << 1020;
    QTest::newRow("all on one line, tabs, no line end")
        << bytes(withLineEnds(saved.substr(0, saved.size() - 1), "\t")) << "" << 0 << 1020;
    QTest::newRow("CR line ends") << bytes(withLineEnds(saved, "\r")) << "" << 0 << 1020;
    // 60 spaces plus four digits make a 64-character line, which is accepted together with CR LF
    // ends.
    QTest::newRow("CR LF line ends, a 64-character line")
        << bytes(withLineEnds(withLine(5, std::string(60, ' ') + "1000"), "\r\n")) << "" << 0
        << 1020;
    QTest::newRow("64 characters are a line")
        << bytes(withLine(5, std::string(60, ' ') + "1000")) << "" << 0 << 1020;
    QTest::newRow("leading zeros") << bytes(withLine(8, "000028")) << "" << 0 << 1020;
    // 40 zeros before 1023 are still read as 1023.
    QTest::newRow("many leading zeros")
        << bytes(withLine(256, std::string(40, '0') + "1023")) << "" << 0 << 1023;
    QTest::newRow("byte order mark") << bytes("\xEF\xBB\xBF" + saved) << "" << 0 << 1020;
    QTest::newRow("a long run of white space within the bound")
        << bytes(withLine(5, std::string(60000, ' ') + "16")) << "" << 0 << 1020;
    QTest::newRow("anything after the 256th value is not read")
        << bytes(saved + "abc\n" + std::string(100000, 'x')) << "" << 0 << 1020;
    QTest::newRow("last line without a newline")
        << bytes(saved.substr(0, saved.size() - 1)) << "" << 0 << 1020;
    // The refusal quotes the bad token with its line number and the allowed range.
    QTest::newRow("a word") << bytes(withLine(4, "abc"))
                            << "line 4 holds \"abc\", not a shift of 0 to 1023" << 4 << 0;
    QTest::newRow("beyond the ten bits")
        << bytes(withLine(1, "65535")) << "line 1 holds \"65535\", not a shift of 0 to 1023" << 1
        << 0;
    QTest::newRow("1024") << bytes(withLine(9, "1024"))
                          << "line 9 holds \"1024\", not a shift of 0 to 1023" << 9 << 0;
    // The range is checked on the value, not on the number of digits.
    QTest::newRow("1024 after leading zeros")
        << bytes(withLine(9, "0001024")) << "line 9 holds \"0001024\", not a shift of 0 to 1023"
        << 9 << 0;
    QTest::newRow("1023 is the largest") << bytes(withLine(256, "1023")) << "" << 0 << 1023;
    QTest::newRow("a sign") << bytes(withLine(2, "+4"))
                            << "line 2 holds \"+4\", not a shift of 0 to 1023" << 2 << 0;
    // Only the bad token is quoted, not the whole line.
    QTest::newRow("two on a line, the second bad")
        << bytes(withLine(3, "8 9x")) << "line 3 holds \"9x\", not a shift of 0 to 1023" << 3 << 0;
    // A lone CR ends a line.
    QTest::newRow("lines counted at CR") << bytes("7\r8\rx\r")
                                         << "line 3 holds \"x\", not a shift of 0 to 1023" << 3 << 0;
    QTest::newRow("lines counted once at CR LF")
        << bytes("7\r\n8\r\n\r\nx\r\n") << "line 4 holds \"x\", not a shift of 0 to 1023" << 4 << 0;
    // Bytes that do not show, or would garble the line, are written out.
    QTest::newRow("NUL in a value")
        << bytes(withLine(3, std::string("8\0", 2)))
        << "line 3 holds \"8\\x00\", not a shift of 0 to 1023" << 3 << 0;
    // The no-break space is not white space to the reader. Bytes outside printable ASCII are
    // quoted as \xHH in upper-case hex and the backslash is doubled, so the quote stays on one
    // line and cannot be misread.
    QTest::newRow("no-break space, escape and backslash")
        << bytes(withLine(2, "\xC2\xA0" "4\x1B\\"))
        << "line 2 holds \"\\xC2\\xA04\\x1B\\\\\", not a shift of 0 to 1023" << 2 << 0;
    // Only one leading byte order mark is skipped; a second one becomes part of the first token.
    QTest::newRow("a second byte order mark")
        << bytes("\xEF\xBB\xBF\xEF\xBB\xBF" + saved)
        << "line 1 holds \"\\xEF\\xBB\\xBF0\", not a shift of 0 to 1023" << 1 << 0;
    // A long token is quoted as its first 32 characters followed by "...".
    QTest::newRow("long value")
        << bytes(withLine(5, std::string(65, '1')))
        << "line 5 holds \"" + QString(32, '1') + "...\", not a shift of 0 to 1023" << 5 << 0;
    // line gives the last line reached, with the count of shifts read.
    QTest::newRow("short file") << bytes("7\n8\n9\n")
                                << "the file ends after line 3 with 3 of 256 shifts" << 3 << 0;
    QTest::newRow("short file without a newline")
        << bytes("7\n8") << "the file ends after line 2 with 2 of 256 shifts" << 2 << 0;
    QTest::newRow("short file, CR LF")
        << bytes("7\r\n8\r\n") << "the file ends after line 2 with 2 of 256 shifts" << 2 << 0;
    QTest::newRow("blank lines") << bytes("1\n" + std::string(5000, '\n'))
                                 << "the file ends after line 5001 with 1 of 256 shifts" << 5001
                                 << 0;
    QTest::newRow("empty file") << QByteArray() << "the file is empty" << 1 << 0;
    // A file holding only the byte order mark counts as empty, and line is 1.
    QTest::newRow("a byte order mark only") << bytes("\xEF\xBB\xBF") << "the file is empty" << 1
                                            << 0;
    // The 256 values must come within the first 64 KiB.
    QTest::newRow("values beyond the bound")
        << bytes("1\n" + std::string(70000, ' ') + saved)
        << "the first 65536 bytes hold 1 of 256 shifts" << 2 << 0;
    // 65535 spaces put the first digit on the last byte within 65536. The value's end lies past
    // the bound, so it is not counted. In the row above, 70000 spaces likewise leave only one
    // value inside the bound.
    QTest::newRow("a value cut by the bound")
        << bytes(std::string(65535, ' ') + saved)
        << "the first 65536 bytes hold 0 of 256 shifts" << 1 << 0;
}

void TestRotationMath::rotationFileReading()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QFETCH(int, line);
    QFETCH(int, last);
    // toStdString keeps embedded NUL bytes, which the NUL row needs.
    std::istringstream in(text.toStdString());
    const RotationFileRead read = readRotationFile(in);
    QCOMPARE(QString::fromStdString(read.problem), problem);
    // line is 0 when the file is read, as every accepted row gives.
    QCOMPARE(read.line, size_t(line));
    if (problem.isEmpty()) {
        QCOMPARE(read.shifts.size(), pixelCount);
        QCOMPARE(read.shifts[7], uint16_t(28));
        QCOMPARE(int(read.shifts.back()), last);
    } else {
        // On refusal, no shift is kept.
        QVERIFY(read.shifts.empty());
    }
}

// A file with no white space in it (a 20 GB sparse file reads as zero
// bytes), or of blank lines only, is given up after 64 KiB.
void TestRotationMath::endlessRotationFileIsGivenUpEarly_data()
{
    QTest::addColumn<char>("c");
    QTest::addColumn<QString>("problem");
    // NUL and '7' form one endless token and '\n' forms endless blank lines. Each ends with the
    // byte-bound message rather than a token or end-of-file message.
    QTest::newRow("zero bytes") << '\0' << "the first 65536 bytes hold 0 of 256 shifts";
    QTest::newRow("digits") << '7' << "the first 65536 bytes hold 0 of 256 shifts";
    QTest::newRow("newlines") << '\n' << "the first 65536 bytes hold 0 of 256 shifts";
}

void TestRotationMath::endlessRotationFileIsGivenUpEarly()
{
    QFETCH(char, c);
    QFETCH(QString, problem);
    // 20 << 30 characters, that is 20 GiB.
    MadeUpStream endless(c, uint64_t(20) << 30);
    std::istream in(&endless);
    const RotationFileRead read = readRotationFile(in);
    QCOMPARE(QString::fromStdString(read.problem), problem);
    // The reader may take up to two 4096-byte refills past the bound through buffering. On
    // failure, the amount taken is printed.
    QVERIFY2(endless.taken <= maxRotationFileBytes + 2 * 4096,
             qPrintable(QString::number(endless.taken)));
}

void TestRotationMath::boardTakesTheLowTenBits()
{
    // 1024 becomes 0 and 65535 becomes 1023.
    for (uint32_t s : {0u, 1u, 1023u, 1024u, 65535u})
        QCOMPARE(uint32_t(appliedShift(s)), s % 1024);
}

void TestRotationMath::maskWordsAndCounts()
{
    // Checked means masked, so with nothing checked all 256 pixels are active and no bit is set.
    MaskState none = maskFromChecked(std::vector<bool>(pixelCount, false));
    QCOMPARE(none.activePixels, 256u);
    QCOMPARE(none.bits, (std::array<uint64_t, 4>{0, 0, 0, 0}));
    QCOMPARE(none.activePerGroup, (std::array<uint32_t, 4>{64, 64, 64, 64}));

    std::vector<bool> checked(pixelCount, false);
    // Pixel p sets bit p % 64 of word p / 64: 70 sets group 1 bit 6, and 255 sets group 3 bit 63.
    for (size_t p : {0, 63, 64, 70, 255})
        checked[p] = true;
    const MaskState some = maskFromChecked(checked);
    QCOMPARE(some.activePixels, 251u);
    QCOMPARE(some.bits, (std::array<uint64_t, 4>{1 | (uint64_t(1) << 63), 1 | (uint64_t(1) << 6),
                                                 0, uint64_t(1) << 63}));
    // 62 is 64 less pixels 0 and 63 in group 0, and less 64 and 70 in group 1.
    QCOMPARE(some.activePerGroup, (std::array<uint32_t, 4>{62, 62, 64, 63}));

    const MaskState all = maskFromChecked(std::vector<bool>(pixelCount, true));
    QCOMPARE(all.activePixels, 0u);
    QCOMPARE(all.bits, (std::array<uint64_t, 4>{~uint64_t(0), ~uint64_t(0), ~uint64_t(0),
                                                ~uint64_t(0)}));
    QCOMPARE(all.activePerGroup, (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

// No QApplication is created, which fits tests that need no window. The moc include supplies the
// Q_OBJECT code for a class defined in this source file.
QTEST_APPLESS_MAIN(TestRotationMath)
#include "test_rotation_math.moc"
