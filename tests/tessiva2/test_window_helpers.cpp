// The plain functions beside Tessiva2's window: derived texts, the preview's
// folding and axis limits, frame interval and run timeout.
#include <QtTest>

#include <vector>

#include "previewmath.h"
#include "windowtext.h"

// Each slot ending in _data builds a table of columns and rows; QtTest then runs the slot of the
// same name once per row, with QFETCH reading that row's values, so a failure names its row.
class WindowHelpers : public QObject {
    Q_OBJECT

private slots:
    // The expected texts count one step as 10 ns, so 99 steps are 990 ns. The unit moves up to us
    // at 100 steps and to ms at 100000 steps, with three decimals in every row.
    void steps_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("text");
        QTest::newRow("99") << 99 << "990.000 ns";
        QTest::newRow("100") << 100 << "1.000 us";
        QTest::newRow("99999") << 99999 << "999.990 us";
        QTest::newRow("100000") << 100000 << "1.000 ms";
        QTest::newRow("5000000") << 5000000 << "50.000 ms";
        QTest::newRow("0") << 0 << "0.000 ns";
        // Milliseconds stay the largest unit: 268435455 steps are 2684354550 ns, shown rounded as
        // 2684.355 ms.
        QTest::newRow("form maximum") << 268435455 << "2684.355 ms";
    }
    void steps()
    {
        QFETCH(int, steps);
        QFETCH(QString, text);
        QCOMPARE(stepsText(steps), text);
    }

    // Each byte count is 4 × (windows × 257 + 1), or 513 words a window with active time. One
    // window is therefore 4 × 258 = 1032 bytes, and no window still leaves the closing word, 4
    // bytes. The text divides by 1024 for each unit, so 1032 / 1024 ≈ 1.008 shows as 1.01 kB.
    void dataSize_data()
    {
        QTest::addColumn<qint64>("windows");
        QTest::addColumn<bool>("activeTime");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1 window") << qint64(1) << false << quint64(1032) << "1.01 kB";
        QTest::newRow("1 window, active time") << qint64(1) << true << quint64(2056) << "2.01 kB";
        QTest::newRow("255 windows") << qint64(255) << false << quint64(262144) << "256.00 kB";
        QTest::newRow("0 windows") << qint64(0) << false << quint64(4) << "4 B";
        // 1048564 / 1024 = 1023.988 rounds to 1023.99 kB, because MB starts only at 1048576 bytes;
        // 8404996 / 1048576 ≈ 8.016 gives 8.02 MB.
        QTest::newRow("1 MiB less 1 stays kB") << qint64(1020) << false << quint64(1048564) << "1023.99 kB";
        QTest::newRow("MB") << qint64(4096) << true << quint64(8404996) << "8.02 MB";
        // The form allows one more window than the device takes; the size is
        // that of what the device is sent, beyond 32 bits.
        QTest::newRow("form maximum is limited")
            << qint64(268435456) << true << quint64(4) * (quint64(268435455) * 513 + 1) << "525312.00 MB";
    }
    void dataSize()
    {
        QFETCH(qint64, windows);
        QFETCH(bool, activeTime);
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(quint64(runBytes(windows, activeTime)), bytes);
        QCOMPARE(dataSizeText(bytes), text);
    }

    // A frame here has windows × per + 1 words. The fold reads blocks of 257 or 513 words, as
    // readAsActive says, and takes only whole blocks before the last word. For example, 515 words
    // leave 514 before the end, which is one 513-word block; 258 words hold none; 514 words hold
    // one 257-word block, since two would need 514.
    void foldsWholeBlocksOnly_data()
    {
        QTest::addColumn<int>("windows");
        QTest::addColumn<bool>("activeTime");     // layout of the frame
        QTest::addColumn<bool>("readAsActive");   // layout the fold assumes
        QTest::addColumn<int>("blocksRead");
        QTest::newRow("2 windows") << 2 << false << false << 2;
        QTest::newRow("2 windows, active time") << 2 << true << true << 2;
        // The box was toggled since the device was configured: only blocks
        // that fit before the last word are read, never past the end.
        QTest::newRow("257-word frame read as 513") << 2 << false << true << 1;
        QTest::newRow("1 window read as 513") << 1 << false << true << 0;
        QTest::newRow("513-word frame read as 257") << 1 << true << false << 1;
    }
    void foldsWholeBlocksOnly()
    {
        QFETCH(int, windows);
        QFETCH(bool, activeTime);
        QFETCH(bool, readAsActive);
        QFETCH(int, blocksRead);
        const size_t per = activeTime ? 513 : 257;
        // Word k holds k + 1, so every word read shows in the totals.
        std::vector<uint32_t> frame(windows * per + 1);
        for (size_t k = 0; k < frame.size(); ++k)
            frame[k] = uint32_t(k + 1);
        const std::vector<double> totals = foldFrame(frame, readAsActive);
        QCOMPARE(int(totals.size()), 256);
        const size_t d = readAsActive ? 513 : 257;
        for (int i = 0; i < 256; ++i) {
            double expected = 0;
            for (int b = 0; b < blocksRead; ++b)
                expected += double(b * d + 1 + i + 1);
            QCOMPARE(totals[i], expected);
        }
    }

    // Two pixel-0 words of 0xFFFFFFFF sum to 8589934590, more than 32 bits hold, so the totals
    // must not wrap. Pixel 255 reads words 256 and 513, both zero, and the 7 in word 514 stays
    // out.
    void foldAddsFullWordsAndEmptyFrames()
    {
        std::vector<uint32_t> frame(2 * 257 + 1, 0);
        frame[1] = 0xFFFFFFFFu;
        frame[258] = 0xFFFFFFFFu;
        frame[514] = 7;   // the closing word is not a count
        const std::vector<double> totals = foldFrame(frame, false);
        QCOMPARE(totals[0], 2.0 * 4294967295.0);
        QCOMPARE(largestTotal(totals), 2.0 * 4294967295.0);
        QCOMPARE(totals[255], 0.0);

        // An empty frame still gives 256 totals, all zero, with a largest total of 0.
        const std::vector<double> none = foldFrame({}, false);
        QCOMPARE(int(none.size()), 256);
        QCOMPARE(largestTotal(none), 0.0);
    }

    // The rows expect 1.1 × largest when largest is above upper / 1.05 or below 0.8 × upper, and
    // no change otherwise. 1050 × 1.05 = 1102.5 > 1100 grows to 1155; 1040 × 1.05 = 1092 fits; 880
    // equals 0.8 × 1100 and stays; a largest of 0 keeps the range.
    void autoscale_data()
    {
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("largest");
        QTest::addColumn<double>("newUpper");   // -1: unchanged
        QTest::newRow("shrinks to the data") << 65536.0 << 1000.0 << 1100.0;
        QTest::newRow("fits: 1092 not above 1100") << 1100.0 << 1040.0 << -1.0;
        QTest::newRow("grows") << 1100.0 << 1050.0 << 1155.0;
        QTest::newRow("880 is not below 880") << 1100.0 << 880.0 << -1.0;
        QTest::newRow("all zero keeps the range") << 65536.0 << 0.0 << -1.0;
    }
    void autoscale()
    {
        QFETCH(double, upper);
        QFETCH(double, largest);
        QFETCH(double, newUpper);
        const auto result = autoscaledUpper(upper, largest);
        // A -1 marks rows where autoscaledUpper returns no value; otherwise qFuzzyCompare is used,
        // since 1.1 × 1050 is not exact in binary.
        if (newUpper < 0) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QVERIFY(qFuzzyCompare(*result, newUpper));
        }
    }

    // X is held within -0.5 and 255.5 and Y within 0 and 268435455, and both must be at least 1
    // wide. A narrow range widens upward (100–100.5 becomes 100–101); a range past the top ends as
    // the last unit below it (300–400 becomes 254.5–255.5).
    void axisLimits_data()
    {
        QTest::addColumn<bool>("xAxis");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("newLower");
        QTest::addColumn<double>("newUpper");
        QTest::newRow("x dragged left") << true << -3.0 << 10.0 << -0.5 << 10.0;
        QTest::newRow("x zoomed in") << true << 100.0 << 100.5 << 100.0 << 101.0;
        QTest::newRow("x zoomed out") << true << -100.0 << 400.0 << -0.5 << 255.5;
        QTest::newRow("x dragged past the end") << true << 300.0 << 400.0 << 254.5 << 255.5;
        QTest::newRow("x inside") << true << 3.0 << 50.0 << 3.0 << 50.0;
        QTest::newRow("y dragged down") << false << -20.0 << 80.0 << 0.0 << 80.0;
        QTest::newRow("y too high") << false << 10.0 << 1e12 << 10.0 << 268435455.0;
        QTest::newRow("y too narrow") << false << 5.0 << 5.2 << 5.0 << 6.0;
    }
    void axisLimits()
    {
        QFETCH(bool, xAxis);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, newLower);
        QFETCH(double, newUpper);
        const AxisRange r = xAxis ? limitXRange({lower, upper}) : limitYRange({lower, upper});
        QCOMPARE(r.lower, newLower);
        QCOMPARE(r.upper, newUpper);
        // Limited once is limited for good: the axis signal settles.
        const AxisRange again = xAxis ? limitXRange(r) : limitYRange(r);
        QCOMPARE(again.lower, r.lower);
        QCOMPARE(again.upper, r.upper);
    }

    // The interval is the frame period less the window length in whole ms, and at least 50. At 5
    // Hz that is 200 ms less 5000000 × 10 ns = 50 ms, giving 150. 99999 steps are 0.99999 ms, cut
    // to 0, so 1 Hz stays at 1000. A frequency of 0 is taken as 1 Hz.
    void frameInterval_data()
    {
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("windowLength");
        QTest::addColumn<int>("ms");
        QTest::newRow("5 Hz, 50 ms windows") << 5 << 5000000 << 150;
        QTest::newRow("60 Hz raised to 50") << 60 << 100 << 50;
        QTest::newRow("1 Hz, 1 s windows") << 1 << 100000000 << 50;
        QTest::newRow("1 Hz, 99999 steps is 0 ms") << 1 << 99999 << 1000;
        QTest::newRow("frequency 0 counts as 1") << 0 << 100 << 1000;
    }
    void frameInterval()
    {
        QFETCH(int, frequency);
        QFETCH(int, windowLength);
        QFETCH(int, ms);
        QCOMPARE(frameIntervalMs(frequency, windowLength), ms);
    }

    // A non-zero seconds value gives the timeout directly. A value of 0 gives the run's length
    // plus 5000 ms, rounded up to whole ms: 100 steps are 1 us, giving 5001. Ten 1 s windows plus
    // one 0.5 s delay give 15500, and the longest run is capped at 0xFFFFFFFF.
    void runTimeout_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<qint64>("windows");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<uint>("ms");
        QTest::newRow("10 s") << 10 << qint64(1) << qint64(100) << qint64(0) << 10000u;
        QTest::newRow("120 s") << 120 << qint64(1000) << qint64(1000000000) << qint64(0) << 120000u;
        // 0: never unlimited, the run's own length plus 5 s.
        QTest::newRow("0, short run") << 0 << qint64(1) << qint64(100) << qint64(0) << 5001u;
        QTest::newRow("0, 10 x 1 s plus 0.5 s delay")
            << 0 << qint64(10) << qint64(100000000) << qint64(50000000) << 15500u;
        QTest::newRow("0, longest run still ends")
            << 0 << qint64(268435455) << qint64(268435455) << qint64(268435455) << 0xFFFFFFFFu;
    }
    void runTimeout()
    {
        QFETCH(int, seconds);
        QFETCH(qint64, windows);
        QFETCH(qint64, length);
        QFETCH(qint64, delay);
        QFETCH(uint, ms);
        QCOMPARE(uint(runTimeoutMs(seconds, windows, length, delay)), ms);
    }
};

// QTEST_GUILESS_MAIN makes only a QCoreApplication, since these functions need no widgets.
QTEST_GUILESS_MAIN(WindowHelpers)
#include "test_window_helpers.moc"
