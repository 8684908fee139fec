// The plain functions beside Tessiva's window that build the configuration
// words and the derived display texts, checked without a window.
#include <QTest>

#include <cstdint>
#include <vector>

#include "clockwords.h"
#include "coupling.h"
#include "enginewords.h"

using Words = std::vector<uint32_t>;

// Qt Test runs each private slot below as one test case. None of them builds a window: they call
// the free functions of clockwords, enginewords and coupling directly and compare the results with
// literal words and texts.
class TestConfigWords : public QObject {
    Q_OBJECT

private slots:
    void clockCodeDueOnlyForAnotherSetting();
    void statusLogNumbers();
    void externalClockTolerance();
    void timestampLogLines();
    void engineWordFields();
    void engineWordRefusesCountsOutsideTheirFields();
    void histogramLengthWordLimits();
    void fieldWordLimits();
    void moduleBlockOrderModesAndMask();
    void rotationDataWords();
    void counterTimingWords();
    void framePlans();
    void correctionStaysActiveOnlyWhileItFits();
    void framePlanFromTheWindowsSettings();
    void couplingRules();
};

// In every case that is not due, the status equals the code's low 20 bits shifted up one byte with
// 0x25 below. For example, 0x30040304 & 0xFFFFF = 0x40304, which becomes 0x04030400 | 0x25 =
// 0x04030425. The fourth case shows that neither the top nibble nor the low byte of the status is
// compared: 0xF4030400 is not due. A status of 0 (nothing read yet) is due.
void TestConfigWords::clockCodeDueOnlyForAnotherSetting()
{
    const struct {
        uint32_t code, status;
        bool due;
    } cases[] = {
        {0x30040304, 0x04030425, false},
        {0x30040304, 0x00000000, true},    // nothing read yet
        {0x30010101, 0x04030425, true},
        {0x30040304, 0xF4030400, false},   // bits above the setting are not part of it
        {0x30040304, 0x04030525, true},
    };
    // On failure the message is the status in hex. The nested loop below builds such a status from
    // every reference's code and expects the code to be due on every entry except the diagonal.
    for (const auto &c : cases)
        QVERIFY2(clockwords::clockCodeDue(c.code, c.status) == c.due,
                 qPrintable(QString::number(c.status, 16)));
    // Every reference has its own setting.
    for (int a = 0; a < clockwords::referenceClockCount; ++a)
        for (int b = 0; b < clockwords::referenceClockCount; ++b)
            QCOMPARE(clockwords::clockCodeDue(clockwords::referenceClocks[size_t(a)].codeWord,
                                              (clockwords::referenceClocks[size_t(b)].codeWord &
                                               0xFFFFF) << 8 | 0x25),
                     a != b);
    // referenceClock gives nothing outside 0 to 7. Entry 6 carries the code used in the first
    // table.
    QVERIFY(!clockwords::referenceClock(-1));
    QVERIFY(!clockwords::referenceClock(8));
    QCOMPARE(clockwords::referenceClock(6)->codeWord, 0x30040304u);
}

// The frequency argument is in thousands of hertz. statusLog prints it times 1000 in exponent
// form, so 123456 shows as 1.23456e+08 Hz. In these cases the NOT PROGRAMMED line appears only for
// status 0x04, the one without bit 5. The status itself is printed as eight lowercase hex digits.
void TestConfigWords::statusLogNumbers()
{
    QCOMPARE(clockwords::statusLog({0, 0x20, 0}),
             std::string("External frequency: 0 Hz\nStatus: 0x00000020\nExternal: no\nLocked: no"));
    QCOMPARE(clockwords::statusLog({123456, 0xABCDEF25, 0}),
             std::string("External frequency: 1.23456e+08 Hz\nStatus: 0xabcdef25\n"
                         "External: yes\nLocked: yes"));
    QCOMPARE(clockwords::statusLog({66666, 0x04, 0}),
             std::string("External frequency: 6.6666e+07 Hz\nStatus: 0x00000004\n"
                         "WARNING: NOT PROGRAMMED\nExternal: no\nLocked: yes"));
    // clockFrequencyText shows the same thousands reading divided by 1000: 66666 becomes 66.666.
    QCOMPARE(clockwords::clockFrequencyText(66666), QString("66.666"));
    // Locked needs both bit 0 and bit 2: 0x05 passes, while 0x04 and 0x01 each fail.
    QVERIFY(clockwords::externalLocked(0x05));
    QVERIFY(!clockwords::externalLocked(0x04));
    QVERIFY(!clockwords::externalLocked(0x01));
}

// The limit lies between 0.75 % and 1.5 % of the expected frequency on both sides. At 20000, both
// 20150 and 19850 pass, while 20300 and 19700 fail. A missing clock (0) and a 25 % excess (100000
// against 80000) are both off.
void TestConfigWords::externalClockTolerance()
{
    const struct {
        uint32_t measured, expected;
        bool off;
    } cases[] = {
        {20150, 20000, false}, {20300, 20000, true}, {19850, 20000, false},
        {19700, 20000, true},  {0, 80000, true},     {33333, 33333, false},
        {100000, 80000, true},
    };
    for (const auto &c : cases)
        QVERIFY2(clockwords::externalClockOff(c.measured, c.expected) == c.off,
                 qPrintable(QString("%1 / %2").arg(c.measured).arg(c.expected)));
}

// The word is printed in lowercase hex without leading zeros, so 0x0000ABCD gives abcd.
void TestConfigWords::timestampLogLines()
{
    QCOMPARE(clockwords::timestampLog(0x20150723), QString("FPGA timestamp: 20150723"));
    QCOMPARE(clockwords::timestampLog(0x0000ABCD), QString("FPGA timestamp: abcd"));
}

void TestConfigWords::engineWordFields()
{
    using enginewords::EngineSettings;
    // The helper switches on all three switch flags, so each case only clears what it wants off.
    auto settings = [](uint32_t code, uint64_t bins, uint64_t segments) {
        EngineSettings s;
        s.clockCode = code;
        s.lengthBins = bins;
        s.segments = segments;
        s.multiplexerSwitches = s.memorySwitches = s.readsMemory = true;
        return s;
    };
    // In these expectations the length field, from bit 8 up, holds bins / 4 − 1. For 700 bins that
    // is 174 = 0xAE, as in 0x5000AE83. For 8192 bins it is 2047 = 0x7FF, giving 0x5007FF81.
    EngineSettings all = settings(3, 700, 1);
    EngineSettings none = all;
    none.multiplexerSwitches = none.memorySwitches = none.readsMemory = false;
    // Only this case sets sync. It differs from all solely in the bits above the length field
    // (0x0780 there).
    none.sync = true;
    EngineSettings flags = settings(0, 600, 8);
    flags.tdcTrigger = flags.syncOnTdcTrigger = true;
    const struct {
        const char *name;
        EngineSettings s;
        uint32_t word;
    } cases[] = {
        {"80 MHz, 700 bins, switches on", all, 0x5000AE83},
        {"switches off, sync", none, 0x5780AE83},
        {"133 MHz, 8 segments, TDC trigger", flags, 0x58789580},
        {"largest length", settings(1, 8192, 1), 0x5007FF81},
    };
    // A case must both be accepted and match exactly. The failure message shows the word actually
    // built as eight hex digits.
    for (const auto &c : cases) {
        const enginewords::Word w = enginewords::engineWord(c.s);
        QVERIFY2(w.ok, c.name);
        QVERIFY2(w.value == c.word, qPrintable(QString("%1: %2").arg(c.name)
                                                   .arg(w.value, 8, 16, QChar('0'))));
    }
}

// Segment counts must lie from 1 to 8. Lengths of 0, 1 and 8194 bins are refused. The problem text
// must start with the given reason and stay on a single line.
void TestConfigWords::engineWordRefusesCountsOutsideTheirFields()
{
    const struct {
        uint64_t bins, segments;
        const char *reason;
    } cases[] = {
        {700, 0, "Segment count 0 outside 1 to 8"},
        {700, 9, "Segment count 9 outside 1 to 8"},
        {0, 1, "Histogram length of 0 bins"},
        {1, 1, "Histogram length of 1 bins"},
        {8194, 1, "Histogram length of 8194 bins"},
    };
    for (const auto &c : cases) {
        enginewords::EngineSettings s;
        s.lengthBins = c.bins;
        s.segments = c.segments;
        const enginewords::Word w = enginewords::engineWord(s);
        QVERIFY2(!w.ok, c.reason);
        // find returning 0 means the problem begins with the reason; more text may follow it.
        QVERIFY2(w.problem.find(c.reason) == 0, w.problem.c_str());
        QVERIFY(w.problem.find('\n') == std::string::npos);
    }
    // A correction never set up holds the identity correction of 1 segment.
    QCOMPARE(enginewords::engineSegments(0), uint64_t(1));
    // Counts other than 0 pass through unchanged, even 9, which engineWord refuses. Range checking
    // is therefore left to engineWord.
    QCOMPARE(enginewords::engineSegments(3), uint64_t(3));
    QCOMPARE(enginewords::engineSegments(9), uint64_t(9));
}

// The word is 0xB0000000 with the word count minus one below it. For example, 350 gives 349 =
// 0x15D. 2^28 fills all 28 low bits (0xBFFFFFFF), and one word more is refused.
void TestConfigWords::histogramLengthWordLimits()
{
    const struct {
        uint64_t words;
        bool ok;
        uint32_t value;
    } cases[] = {
        {0, false, 0},   // W - 1 would be 0xFFFFFFFF
        {1, true, 0xB0000000},
        {350, true, 0xB000015D},
        {uint64_t(1) << 28, true, 0xBFFFFFFF},
        {(uint64_t(1) << 28) + 1, false, 0},
        {uint64_t(1) << 33, false, 0},
    };
    for (const auto &c : cases) {
        const enginewords::Word w = enginewords::histogramLengthWord(c.words);
        QCOMPARE(w.ok, c.ok);
        // For a refused count only a non-empty problem is required, not its wording.
        if (c.ok)
            QCOMPARE(w.value, c.value);
        else
            QVERIFY(!w.problem.empty());
    }
}

void TestConfigWords::fieldWordLimits()
{
    using enginewords::fieldWord;
    // The value is ORed into the base word: 499999 = 0x7A11F. 0x0FFFFFFF is the largest value that
    // fits 28 bits, and 0x10000000 is refused.
    QCOMPARE(fieldWord(0x60000000, 499999, 28, "t").value, 0x6007A11Fu);
    QVERIFY(fieldWord(0x60000000, 0x0FFFFFFF, 28, "t").ok);
    QVERIFY(!fieldWord(0x60000000, 0x10000000, 28, "t").ok);
    // A window length of 0 cycles would send -1.
    const enginewords::Word negative = fieldWord(0x60000000, -1, 28, "Acquisition time");
    QVERIFY(!negative.ok);
    // The problem names the field, prints the value as given (−1) and the bit count.
    QCOMPARE(negative.problem, std::string("Acquisition time -1 does not fit in 28 bits: not sent."));
    // Base bits outside the field survive. Here bit 2 of 0x20000004 lies above the 2-bit field, so
    // 3 gives 0x20000007. 4 needs a third bit and is refused.
    QCOMPARE(fieldWord(0x20000004, 3, 2, "m").value, 0x20000007u);
    QVERIFY(!fieldWord(0x20000000, 4, 2, "m").ok);
}

void TestConfigWords::moduleBlockOrderModesAndMask()
{
    const uint64_t none[4] = {0, 0, 0, 0};
    // The block is one leading word followed by one word per module, from module 255 down to
    // module 0, so module m sits at index 256 − m. The first argument, 10, appears in each module
    // word's low bits (0x0A).
    Words block = enginewords::moduleBlock(10, 2, false, none);
    QCOMPARE(block.size(), size_t(257));
    QCOMPARE(block[0], 0x04000100u);
    QCOMPARE(block[1], 0x4000000Au);      // module 255
    QCOMPARE(block[256], 0x4001000Au);    // module 0
    QCOMPARE(block[255], 0x4001000Au);    // module 1
    QCOMPARE(block[254], 0x4000000Au);    // module 2

    // Pixel 70 is bit 6 of the second mask word; pixel 255 bit 63 of the last.
    const uint64_t mask[4] = {0, uint64_t(1) << 6, 0, uint64_t(1) << 63};
    // With mode 0 and the third argument true, module words differ only by bit 16 and by bit 20
    // for each masked pixel.
    block = enginewords::moduleBlock(0, 0, true, mask);
    for (int module = 0; module < 256; ++module) {
        uint32_t expected = 0x40000000;
        // Here bit 16 is set on every fourth module, starting at module 1.
        if (module % 4 == 1)
            expected |= 1u << 16;   // compressed 4:1
        if (module == 70 || module == 255)
            expected |= 1u << 20;
        QVERIFY2(block[size_t(256 - module)] == expected, qPrintable(QString::number(module)));
    }
}

// Each rotation is four words: the pixel under 0x80000000, a fixed 0x90040000, the data word and
// 0x70000000. The shift is taken modulo 1024, so 1025 acts as 1 and 1024 as 0. Residues 0 and 1
// carry 0x400, and the others appear as they are, for example 699 = 0x2BB.
void TestConfigWords::rotationDataWords()
{
    const struct {
        uint8_t pixel;
        uint32_t shift;
        uint32_t data;
    } cases[] = {
        {3, 0, 0x400},  {3, 1, 0x401},   {3, 2, 0x002},   {3, 1025, 0x401},
        {3, 1024, 0x400}, {3, 1023, 0x3FF}, {255, 699, 0x2BB},
    };
    for (const auto &c : cases) {
        const auto words = enginewords::rotationWords(c.pixel, c.shift);
        QCOMPARE(Words(words.begin(), words.end()),
                 (Words{0x80000000u | c.pixel, 0x90040000, c.data, 0x70000000}));
    }
}

// The value is multiplied by 100 and must stay within 32 bits. 42949672 × 100 = 4294967200 fits,
// but one more exceeds 4294967295. The expected target5 field is value × 100 / 256 rounded down,
// so 625000 / 256 gives 2441 = 0x989.
void TestConfigWords::counterTimingWords()
{
    const struct {
        uint32_t value;
        bool ok;
        uint32_t target5, target6;
    } cases[] = {
        {6250, true, 0x20000989, 0x2001312D},
        {0, true, 0x20000000, 0x20000000},
        {42949672, true, 0x20FFFFFF, 0x2FFFFFF4},
        {42949673, false, 0, 0},   // x 100 leaves 32 bits
    };
    for (const auto &c : cases) {
        const enginewords::TimingWords t = enginewords::intensityTimingWords(c.value);
        QCOMPARE(t.ok, c.ok);
        if (!c.ok)
            continue;
        QCOMPARE(t.target5, c.target5);
        QCOMPARE(t.target6, c.target6);
    }
}

void TestConfigWords::framePlans()
{
    using enginewords::FrameInputs;
    // The helper fills only the five inputs planFrame reads in these cases.
    auto inputs = [](int mode, uint32_t raw, bool corrected, uint32_t out, uint32_t count) {
        FrameInputs in;
        in.memoryMode = mode;
        in.rawHistLength = raw;
        in.correctionActive = corrected;
        in.correctionOutLength = out;
        in.histogramCount = count;
        return in;
    };
    const struct {
        const char *name;
        FrameInputs in;
        uint64_t lengthBins, words, frame;
        bool fits;
        uint32_t lengthWord;
    } cases[] = {
        {"raw histogram", inputs(0, 700, false, 0, 256), 700, 350, 89600, true, 0xB000015D},
        {"timestamps count twice", inputs(1, 512, false, 0, 256), 1024, 512, 131072, true,
         0xB00001FF},
        {"one group", inputs(2, 300, false, 0, 62), 600, 300, 18600, true, 0xB000012B},
        {"every pixel masked: an empty frame", inputs(0, 700, false, 0, 0), 700, 350, 0, true,
         0xB000015D},
        {"correction as long as the buffer", inputs(0, 700, true, 1024, 256), 700, 512, 131072,
         true, 0xB00001FF},
        {"correction too long for the buffer", inputs(0, 700, true, 1026, 256), 700, 513, 131328,
         false, 0},
        {"the same correction for one group", inputs(0, 700, true, 1026, 64), 700, 513, 32832,
         true, 0xB0000200},
        {"correction without output bins", inputs(0, 700, true, 0, 256), 700, 0, 0, false, 0},
        {"one output bin is no word", inputs(0, 700, true, 1, 256), 700, 0, 0, false, 0},
    };
    for (const auto &c : cases) {
        const enginewords::FramePlan plan = enginewords::planFrame(c.in);
        QVERIFY2(plan.lengthBins == c.lengthBins, c.name);
        QVERIFY2(plan.wordsPerHistogram == c.words, c.name);
        QVERIFY2(plan.frameWords == c.frame, c.name);
        QVERIFY2(plan.fits == c.fits, c.name);
        // In every case here correctionCaused simply mirrors correctionActive.
        QVERIFY2(plan.correctionCaused == c.in.correctionActive, c.name);
        if (c.fits)
            QVERIFY2(plan.lengthWord.value == c.lengthWord, c.name);
        else
            QVERIFY2(!plan.problem.empty(), c.name);
    }
    // 513 words × 256 histograms = 131328, which is 256 words over the 131072-word buffer. With 64
    // histograms (32832 words) the same correction fits.
    const enginewords::FramePlan big = enginewords::planFrame(inputs(0, 700, true, 1026, 256));
    QCOMPARE(big.problem, std::string("Frame of 131328 words is larger than the frame buffer of "
                                      "131072 words: histogram length not sent."));

    const uint32_t groups[4] = {64, 64, 62, 0};
    // Without the first flag the count is that group's entry, so group 2 gives 62 and the empty
    // group 3 gives 0. With it the total, 190, is used whatever the group.
    QCOMPARE(enginewords::histogramCountFor(false, 190, groups, 2), 62u);
    QCOMPARE(enginewords::histogramCountFor(false, 190, groups, 3), 0u);
    QCOMPARE(enginewords::histogramCountFor(true, 190, groups, 2), 190u);
}

void TestConfigWords::correctionStaysActiveOnlyWhileItFits()
{
    using enginewords::correctionStaysActive;
    // The correction stays active only when it is on, mode 0 is in use and the two lengths are
    // equal. Any one of these failing turns it off.
    QVERIFY(correctionStaysActive(true, 0, 700, 700));
    QVERIFY(!correctionStaysActive(true, 0, 702, 700));
    QVERIFY(!correctionStaysActive(true, 1, 700, 700));
    QVERIFY(!correctionStaysActive(false, 0, 700, 700));
}

// The window's one plan: whether the correction stays on, the segment count
// of the engine word, the frame and which warning marks the controls keep.
// The cases are those where the warnings shown used to be worked out apart
// from the words sent: a correction the raw length or a timestamp mode
// switches off, one computed but never switched on, one never set up.
void TestConfigWords::framePlanFromTheWindowsSettings()
{
    // Warning flags are bits, so a case could expect both at once.
    enum : uint8_t { None = 0, Raw = 1, Segments = 2 };
    // Correction: on now?, its raw length, segments, output length.
    struct Correction {
        bool on;
        uint32_t raw, segments, out;
    };
    // A switched-off identity: it never applies, and the engine gets 1 segment.
    const Correction off = {false, 1024, 1, 1024};   // the identity, switched off
    const struct {
        const char *name;
        int mode;
        uint32_t raw;
        Correction correction;
        bool muxSwitches;
        uint32_t muxInit;
        bool applies;
        uint64_t segments, lengthBins, words, count, frame;
        uint8_t warnings;
    } cases[] = {
        {"no correction", 0, 700, off, true, 0, false, 1, 700, 350, 190, 66500, None},
        {"correction on for this length stays on", 0, 700, {true, 700, 4, 512}, true, 0, true, 4,
         700, 256, 190, 48640, None},
        {"another raw length switches it off", 0, 702, {true, 700, 4, 512}, true, 0, false, 1,
         702, 351, 190, 66690, None},
        {"a timestamp mode switches it off", 1, 350, {true, 350, 2, 512}, true, 0, false, 1, 700,
         350, 190, 66500, None},
        {"computed but not switched on: raw frame, its segments", 0, 700, {false, 700, 4, 512},
         true, 0, false, 4, 700, 350, 190, 66500, None},
        {"never set up: the engine gets 1 segment", 0, 700, {false, 0, 0, 0}, true, 0, false, 1,
         700, 350, 190, 66500, None},
        {"one multiplexer group", 0, 700, {true, 700, 4, 512}, false, 2, true, 4, 700, 256, 62,
         15872, None},
        {"the group is read by the low two bits", 0, 700, off, false, 7, false, 1, 700, 350, 0, 0,
         None},
        {"correction staying on too long for the frame", 0, 700, {true, 700, 2, 2052}, false, 1,
         true, 2, 700, 1026, 64, 65664, None},
        {"the same for every pixel", 0, 700, {true, 700, 2, 2052}, true, 0, true, 2, 700, 1026,
         190, 194940, Segments},
        {"switched off, its frame no longer matters", 0, 702, {true, 700, 2, 2052}, true, 0,
         false, 1, 702, 351, 190, 66690, None},
        {"raw timestamps too long for the frame", 2, 700, off, true, 0, false, 1, 1400, 700, 190,
         133000, Raw},
        {"raw length beyond the engine word", 0, 8194, off, false, 3, false, 1, 8194, 4097, 0, 0,
         Raw},
        {"segment count beyond the engine word", 0, 900, {true, 900, 9, 900}, false, 0, true, 9,
         900, 450, 64, 28800, Segments},
    };
    // Every case shares 190 active pixels split 64, 64, 62 and 0 over the four groups, so only the
    // multiplexer fields change the histogram count.
    for (const auto &c : cases) {
        enginewords::FrameSettings s;
        s.memoryMode = c.mode;
        s.rawHistLength = c.raw;
        s.correctionOn = c.correction.on;
        s.correctionRawLength = c.correction.raw;
        s.correctionSegments = c.correction.segments;
        s.correctionOutLength = c.correction.out;
        s.multiplexerSwitches = c.muxSwitches;
        s.multiplexerInit = c.muxInit;
        s.activePixels = 190;
        s.activePixelsPerGroup = {64, 64, 62, 0};
        const enginewords::FramePlan plan = enginewords::planFrame(s);
        QVERIFY2(plan.correctionApplies == c.applies, c.name);
        QVERIFY2(plan.segments == c.segments, c.name);
        QVERIFY2(plan.lengthBins == c.lengthBins, c.name);
        QVERIFY2(plan.wordsPerHistogram == c.words, c.name);
        QVERIFY2(plan.histogramCount == c.count, c.name);
        QVERIFY2(plan.frameWords == c.frame, c.name);
        // The two warnings are checked separately against the case's bits, so an unexpected extra
        // warning fails the case too.
        QVERIFY2(plan.warnRawLength == bool(c.warnings & Raw), c.name);
        QVERIFY2(plan.warnSegments == bool(c.warnings & Segments), c.name);
        // The length word goes out exactly when no frame warning is kept.
        QVERIFY2(plan.fits == (plan.frameWords <= enginewords::frameBufferWords
                               && plan.lengthWord.ok),
                 c.name);
        QVERIFY2(plan.correctionCaused == c.applies, c.name);
    }
}

void TestConfigWords::couplingRules()
{
    // Row 7 is indexed like referenceClock: rows −1 and 8 give nothing. Its period text is 140 for
    // one setting of the third argument and 560 for the other. Mode 1 has no period text and gives
    // N/A.
    const coupling::ReferenceRow &r100 = *coupling::referenceRow(7);
    QCOMPARE(coupling::periodLengthText(r100, 0, true), QString("140"));
    QCOMPARE(coupling::periodLengthText(r100, 0, false), QString("560"));
    QCOMPARE(coupling::periodLengthText(r100, 1, false), QString("N/A"));
    QVERIFY(!coupling::referenceRow(-1));
    QVERIFY(!coupling::referenceRow(8));

    // For row 7, one cycle is 10 ns: 5000000 cycles give 5e7 ns.
    QCOMPARE(coupling::cyclesToNs(5000000, r100), 50000000.0);
    const struct {
        double ns;
        int limit;
    } limits[] = {{50000000, 5}, {10, 60}, {1000000000, 1}, {5000000, 50}, {4166667, 59}};
    for (const auto &l : limits)
        QCOMPARE(coupling::previewFrequencyLimit(l.ns), l.limit);

    // Mode 0 accepts 16 but refuses 701 and 14. Mode 1 accepts 9, and mode 2 refuses 7.
    QVERIFY(coupling::rawLengthValid(0, 16));
    QVERIFY(!coupling::rawLengthValid(0, 701));
    QVERIFY(!coupling::rawLengthValid(0, 14));
    QVERIFY(coupling::rawLengthValid(1, 9));
    QVERIFY(!coupling::rawLengthValid(2, 7));
    // The result is count × histograms × bins × 2 bytes: 16383 × 256 × 1024 × 2 = 8589410304. Mode
    // 1 doubles that again, and both exceed 32 bits. With zero histograms the result is 0.
    QCOMPARE(coupling::dataBytes(16383, 256, 1024, 0), uint64_t(8589410304ull));
    QCOMPARE(coupling::dataBytes(16383, 256, 1024, 1), uint64_t(17178820608ull));
    QCOMPARE(coupling::dataBytes(5, 0, 700, 0), uint64_t(0));
}

// The slots run in declaration order under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestConfigWords)

#include "test_config_words.moc"
