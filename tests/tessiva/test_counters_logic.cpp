// The intensity counters' plain helpers without a window: the run block,
// stripping a run's answer, and the two medians of a read-out.
#include <QTest>

#include <algorithm>
#include <numeric>
#include <random>

#include "countermath.h"

using namespace counters;

namespace {

// The answer of a run of `cycles` cycles in which every word tells where it
// came from: group g, word i holds g x 1000000 + i.
std::vector<uint32_t> markedAnswer(uint32_t cycles)
{
    std::vector<uint32_t> words(size_t(runAnswerWords(cycles)));
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = uint32_t((k / groupWords) * 1000000 + k % groupWords);
    return words;
}

}  // namespace

class TestCountersLogic : public QObject {
    Q_OBJECT

private slots:
    void runBlockAndAnswerSize();
    void stripKeepsSumsAndCountsOfEachCycle_data();
    void stripKeepsSumsAndCountsOfEachCycle();
    void mediansOfKnownReadouts_data();
    void mediansOfKnownReadouts();
    void mediansAreTakenFromSortedValues();
};

void TestCountersLogic::runBlockAndAnswerSize()
{
    QCOMPARE(runBlock(1), (std::vector<uint32_t>{0x05000004u, 0x30000008u, 0u, 0x40000000u, 0u}));
    QCOMPARE(runBlock(2), (std::vector<uint32_t>{0x05000006u, 0x30000008u, 0u, 0x40000000u, 0u,
                                                 0x40000000u, 0u}));
    const std::vector<uint32_t> largest = runBlock(65535);
    QCOMPARE(largest.size(), size_t(3 + 2 * 65535));
    // 2 + 2 x 65535 words follow: the header still names target 5.
    QCOMPARE(largest.front(), 0x05020000u);
    for (size_t i = 3; i < largest.size(); i += 2) {
        QCOMPARE(largest[i], 0x40000000u);
        QCOMPARE(largest[i + 1], 0u);
    }

    QCOMPARE(runAnswerWords(1), uint64_t(1026));
    QCOMPARE(runAnswerWords(2), uint64_t(1539));
    QCOMPARE(runAnswerWords(65535), uint64_t(65536) * 513);
}

void TestCountersLogic::stripKeepsSumsAndCountsOfEachCycle_data()
{
    QTest::addColumn<uint>("cycles");
    QTest::addColumn<quint64>("received");
    QTest::addColumn<int>("kept");
    const auto whole = [](uint32_t c) { return quint64(runAnswerWords(c)); };
    QTest::newRow("complete, 2 cycles") << 2u << whole(2) << 2;
    QTest::newRow("complete, 1 cycle") << 1u << whole(1) << 1;
    QTest::newRow("last word missing") << 4u << whole(4) - 1 << 3;
    QTest::newRow("one cycle and a part") << 3u << quint64(2 * 513 + 100) << 1;
    QTest::newRow("only the answer to the start") << 3u << quint64(513) << 0;
    QTest::newRow("part of the answer to the start") << 3u << quint64(200) << 0;
    QTest::newRow("nothing") << 5u << quint64(0) << 0;
    QTest::newRow("more claimed than held") << 2u << whole(2) + 50 << 2;
}

void TestCountersLogic::stripKeepsSumsAndCountsOfEachCycle()
{
    QFETCH(uint, cycles);
    QFETCH(quint64, received);
    QFETCH(int, kept);
    std::vector<uint32_t> words = markedAnswer(cycles);
    QCOMPARE(int(stripRun(words, cycles, received)), kept);
    QCOMPARE(words.size(), size_t(kept) * cycleWords);
    // Cycle k of the run is group k + 1 of the answer, without its last word.
    for (size_t k = 0; k < size_t(kept); ++k)
        for (size_t i = 0; i < cycleWords; ++i)
            QCOMPARE(words[k * cycleWords + i], uint32_t((k + 1) * 1000000 + i));
}

void TestCountersLogic::mediansOfKnownReadouts_data()
{
    QTest::addColumn<uint>("sum");
    QTest::addColumn<uint>("count");
    QTest::addColumn<double>("pulseLength");
    QTest::addColumn<double>("intensity");
    QTest::newRow("dark sensor") << 0u << 0u << 0.0 << 1.0;
    QTest::newRow("1000 over 9 + 1") << 1000u << 9u << 100.0 << 10.0;
    QTest::newRow("integer quotient") << 1000u << 10u << 90.0 << 11.0;
    // count + 1 wraps to 0 in 32 bits: neither a division by zero nor an
    // intensity of 0.
    QTest::newRow("largest count") << 4294967295u << 4294967295u << 0.0 << 4294967296.0;
    QTest::newRow("largest sum") << 4294967295u << 0u << 4294967295.0 << 1.0;
}

void TestCountersLogic::mediansOfKnownReadouts()
{
    QFETCH(uint, sum);
    QFETCH(uint, count);
    QFETCH(double, pulseLength);
    QFETCH(double, intensity);
    const std::vector<uint32_t> sums(pixels, sum);
    const std::vector<uint32_t> counts(pixels, count);
    const Medians m = readoutMedians(sums.data(), counts.data());
    QCOMPARE(m.pulseLength, pulseLength);
    QCOMPARE(m.intensity, intensity);
}

void TestCountersLogic::mediansAreTakenFromSortedValues()
{
    // Counts 0..255 and quotients 3 x (255 - count) in shuffled pixel order:
    // the medians are the values at index 128 of each list sorted on its
    // own, not those of pixel 128 or of one common order.
    std::vector<uint32_t> counts(pixels);
    std::iota(counts.begin(), counts.end(), 0u);
    std::mt19937 rng(5);
    std::shuffle(counts.begin(), counts.end(), rng);
    std::vector<uint32_t> sums(pixels);
    for (size_t i = 0; i < pixels; ++i)
        sums[i] = 3 * (255 - counts[i]) * (counts[i] + 1) + counts[i];  // remainder < divisor
    const Medians m = readoutMedians(sums.data(), counts.data());
    QCOMPARE(m.intensity, 129.0);           // sorted count + 1: 1..256
    QCOMPARE(m.pulseLength, 3.0 * 128);     // sorted quotients: 0, 3, ..., 765
}

QTEST_GUILESS_MAIN(TestCountersLogic)

#include "test_counters_logic.moc"
