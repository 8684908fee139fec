// The acquisition's plain helpers without a window: the word count and its
// limit, the run and read-back blocks, and the acquisition file's layouts.
#include <QBuffer>
#include <QTest>

#include <cstring>
#include <limits>

#include "acquisitionfile.h"
#include "acquisitionrun.h"

using namespace acquisition;

// Registers the word vector with Qt's meta-type system, which QTest needs before a data column
// (fileLayouts_data) can hold a std::vector<uint32_t> and QFETCH can read it back.
Q_DECLARE_METATYPE(std::vector<uint32_t>)

namespace {

// Renders an acquisition file into memory by pointing writeAcquisitionFile at a QBuffer over a
// byte array. A false return stops the whole test binary through qFatal, because any comparison
// against a partly written buffer would mislead.
QByteArray fileOf(const std::vector<uint32_t> &words, bool binary, bool histogramMode)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!writeAcquisitionFile(buffer, words, binary, histogramMode))
        qFatal("the buffer refused the acquisition file");
    return bytes;
}

}  // namespace

// Each slot with a _data twin is table-driven: QTest runs it once per row added there, and the row
// name appears in any failure.
class TestAcqLogic : public QObject {
    Q_OBJECT

private slots:
    void wordCountIsCheckedAgainstTheRequestField_data();
    void wordCountIsCheckedAgainstTheRequestField();
    void runBlockCarriesCountAndCycles_data();
    void runBlockCarriesCountAndCycles();
    void readBackBlockReadsTheInactiveBuffer();
    void zeroFillRefusesWhatCannotBeHeld();
    void fileLayouts_data();
    void fileLayouts();
    void binaryFileIsTheWordsAsTheyLieInMemory();
    void deviceThatRefusesBytesIsReported();
    void runOutcomeTellsAnIncompleteAcquisition_data();
    void runOutcomeTellsAnIncompleteAcquisition();
};

// words is cycles times frameWords with read-back, and 0 without it. For example, 2048 * 131072 =
// 2^28 = 268435456, one past the largest count 268435455 that the request field takes.
void TestAcqLogic::wordCountIsCheckedAgainstTheRequestField_data()
{
    QTest::addColumn<uint>("cycles");
    QTest::addColumn<uint>("frameWords");
    QTest::addColumn<bool>("readMemory");
    QTest::addColumn<quint64>("words");
    QTest::addColumn<bool>("fits");
    QTest::newRow("one full frame") << 1u << 131072u << true << quint64(131072) << true;
    QTest::newRow("no read-back") << 16383u << 131072u << false << quint64(0) << true;
    QTest::newRow("largest count that fits") << 1u << 268435455u << true
                                             << quint64(268435455) << true;
    QTest::newRow("2^28 spills into the sub-command") << 2048u << 131072u << true
                                                      << quint64(268435456) << false;
    // 0x7FFE0000: ORed into the request word it would turn sub-command 0xA
    // into 0xF.
    QTest::newRow("largest controls") << 16383u << 131072u << true
                                      << quint64(2147352576) << false;
    // 16383 * 4294967295 is about 7.0e13. Here runWordCount has to return the full 64-bit product,
    // so a count that wraps in 32 bits cannot slip under the limit.
    QTest::newRow("product beyond 32 bits") << 16383u << 4294967295u << true
                                            << quint64(16383) * 4294967295ull << false;
}

void TestAcqLogic::wordCountIsCheckedAgainstTheRequestField()
{
    QFETCH(uint, cycles);
    QFETCH(uint, frameWords);
    QFETCH(bool, readMemory);
    QFETCH(quint64, words);
    QFETCH(bool, fits);
    // Both sides are widened to quint64, so a truncated count shows up as a mismatch and not as a
    // coincidental fit.
    QCOMPARE(quint64(runWordCount(cycles, frameWords, readMemory)), words);
    // An empty string means the count fits. Any refusal text has to quote the count and stay on
    // one line, because it is printed as a single error line.
    const std::string problem = requestProblem(words);
    QCOMPARE(problem.empty(), fits);
    if (!fits) {
        QVERIFY2(problem.find(std::to_string(words)) != std::string::npos, problem.c_str());
        QVERIFY(problem.find('\n') == std::string::npos);
    }
}

// In these rows the cycle word is cycles * 4 when the multiplexer switches and cycles otherwise: 3
// gives 12, 7 gives 28 and 16383 gives 65532. The request word is 0xA0000000 ORed with the count,
// so 268435455 gives 0xAFFFFFFF.
void TestAcqLogic::runBlockCarriesCountAndCycles_data()
{
    QTest::addColumn<uint>("words");
    QTest::addColumn<uint>("cycles");
    QTest::addColumn<bool>("muxSwitch");
    QTest::addColumn<uint>("requestWord");
    QTest::addColumn<uint>("cycleWord");
    QTest::newRow("3 cycles switching the multiplexer") << 3u * 71680 << 3u << true
                                                        << (0xA0000000u | 215040) << 12u;
    QTest::newRow("3 cycles of one group") << 3u * 17920 << 3u << false
                                           << (0xA0000000u | 53760) << 3u;
    QTest::newRow("nothing read back") << 0u << 7u << true << 0xA0000000u << 28u;
    QTest::newRow("largest request") << 268435455u << 16383u << true << 0xAFFFFFFFu << 65532u;
}

void TestAcqLogic::runBlockCarriesCountAndCycles()
{
    QFETCH(uint, words);
    QFETCH(uint, cycles);
    QFETCH(bool, muxSwitch);
    QFETCH(uint, requestWord);
    QFETCH(uint, cycleWord);
    // Only the second and fourth words vary with the arguments; the other three are fixed in every
    // row.
    const std::vector<uint32_t> expected{0x04000004u, requestWord, 0x10000000u, cycleWord,
                                         0x30000000u};
    QCOMPARE(runBlock(words, cycles, muxSwitch), expected);
}

void TestAcqLogic::readBackBlockReadsTheInactiveBuffer()
{
    // 17920 is 0x4600, so it lands in the request word's low bits. The third word is 0x20000008
    // for group 0 and 0x2000000A for group 2.
    QCOMPARE(readBackBlock(17920, 2),
             (std::vector<uint32_t>{0x04000003u, 0xA0004600u, 0x2000000Au, 0x30000000u}));
    QCOMPARE(readBackBlock(0, 0),
             (std::vector<uint32_t>{0x04000003u, 0xA0000000u, 0x20000008u, 0x30000000u}));
}

// zeroFill replaces the contents with n zero words and reports whether it could.
void TestAcqLogic::zeroFillRefusesWhatCannotBeHeld()
{
    std::vector<uint32_t> words{7, 8, 9};
    QVERIFY(zeroFill(words, 5));
    QCOMPARE(words, std::vector<uint32_t>(5, 0));

    // More than a vector can ever hold: refused without trying, and the
    // old contents are gone rather than mistaken for the new ones.
    QVERIFY(!zeroFill(words, std::numeric_limits<uint64_t>::max()));
    QVERIFY(words.empty());
    // 2^62 words of 4 bytes each is 2^64 bytes, more than a 64-bit size_t can count. The fill is
    // refused just like the uint64 maximum, and it still leaves the vector empty.
    QVERIFY(!zeroFill(words, uint64_t(1) << 62));
    QVERIFY(words.empty());
}

// In histogram mode each word becomes two decimal lines, low 16 bits first: 0x00050003 gives 3
// then 5. Timestamp mode prints the whole word unsigned: 5 * 65536 + 3 = 327683, and 0x80000001 =
// 2147483649.
void TestAcqLogic::fileLayouts_data()
{
    QTest::addColumn<std::vector<uint32_t>>("words");
    QTest::addColumn<bool>("histogramMode");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("histogram: low bin first") << std::vector<uint32_t>{0x00050003u} << true
                                              << QByteArray("3\n5\n");
    QTest::newRow("timestamps: the whole word") << std::vector<uint32_t>{0x00050003u} << false
                                                << QByteArray("327683\n");
    QTest::newRow("histogram: full halves")
        << std::vector<uint32_t>{0xFFFF0000u, 0x0000FFFFu} << true
        << QByteArray("0\n65535\n65535\n0\n");
    QTest::newRow("timestamps: bit 31 is kept")
        << std::vector<uint32_t>{0x80000001u, 0xFFFFFFFFu, 0u} << false
        << QByteArray("2147483649\n4294967295\n0\n");
    QTest::newRow("no words, no lines") << std::vector<uint32_t>{} << true << QByteArray();
}

void TestAcqLogic::fileLayouts()
{
    QFETCH(std::vector<uint32_t>, words);
    QFETCH(bool, histogramMode);
    QFETCH(QByteArray, text);
    // Only the text form is checked here, so binary is false and histogramMode picks the layout.
    QCOMPARE(fileOf(words, false, histogramMode), text);
}

void TestAcqLogic::binaryFileIsTheWordsAsTheyLieInMemory()
{
    // 258 is 0x0102, so its bytes 02 01 00 00 are the little-endian layout. The memcmp below
    // compares against host memory in the same way.
    QCOMPARE(fileOf({1, 258}, true, true), QByteArray("\x01\x00\x00\x00\x02\x01\x00\x00", 8));

    // Larger than one chunk of the writer, with a different value in every
    // word, so a lost, doubled or reordered chunk shows.
    std::vector<uint32_t> words(3 * 65536 + 5);
    // The multiplier is odd, so the product truncated to 32 bits is different for every index
    // below 2^32. As a result, two equal chunks cannot hide each other.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(i * 2654435761u);
    const QByteArray bytes = fileOf(words, true, false);
    // Four bytes per word: (3 * 65536 + 5) * 4 = 786452 bytes, with no header and nothing
    // trailing.
    QCOMPARE(bytes.size(), int(4 * words.size()));
    QVERIFY(std::memcmp(bytes.constData(), words.data(), size_t(bytes.size())) == 0);

    // The text form of the same words, histogram mode: two lines per word.
    const QByteArray text = fileOf(words, false, true);
    // Every line ends in '\n', so split also yields one empty element after the last line.
    // Indexing from the front is unaffected by it.
    QCOMPARE(text.count('\n'), int(2 * words.size()));
    const QList<QByteArray> lines = text.split('\n');
    const size_t probe = 2 * 65536 + 3;
    QCOMPARE(lines[int(2 * probe)].toUInt(), words[probe] & 0xFFFFu);
    QCOMPARE(lines[int(2 * probe + 1)].toUInt(), words[probe] >> 16);
}

void TestAcqLogic::deviceThatRefusesBytesIsReported()
{
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    // Writing to a read-only QBuffer fails with this Qt warning. Declaring it expected keeps the
    // log clean, and the test then asserts that the writer reports the failure.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!writeAcquisitionFile(readOnly, {1, 2, 3}, true, true));
}

// The rows show which cause each line names. Device missing is named over a blocked link. Out of
// step is named over a block that was not sent. A blocked link counts as incomplete even when
// every word arrived.
void TestAcqLogic::runOutcomeTellsAnIncompleteAcquisition_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("blockSent");
    QTest::addColumn<bool>("linkOk");
    QTest::addColumn<bool>("deviceMissing");
    QTest::addColumn<bool>("inStep");
    QTest::addColumn<qulonglong>("requested");
    QTest::addColumn<qlonglong>("received");
    QTest::addColumn<QString>("line");   // empty: complete
    QTest::newRow("all words") << false << true << true << false << true << 71680ull << 71680ll << "";
    QTest::newRow("no read-back") << false << true << true << false << true << 0ull << 0ll << "";
    QTest::newRow("refused") << true << false << true << false << true << 0ull << 0ll
                             << "Error: Acquisition refused, nothing acquired; \"out\" was "
                                "not written.";
    QTest::newRow("short") << false << true << true << false << true << 71680ull << 100ll
                           << "Error: Incomplete acquisition (words are missing): 100 of 71680 "
                              "words arrived; \"out\" was not written.";
    QTest::newRow("all words, link lost after them")
        << false << true << false << false << true << 71680ull << 71680ll
        << "Error: Incomplete acquisition (the link is blocked): 71680 of 71680 words arrived; "
           "\"out\" was not written.";
    QTest::newRow("no read-back, block not sent")
        << false << false << true << false << true << 0ull << 0ll
        << "Error: Incomplete acquisition (the run block did not reach the board): 0 of 0 "
           "words arrived; \"out\" was not written.";
    QTest::newRow("link blocked, no word arrived")
        << false << true << false << false << true << 71680ull << 0ll
        << "Error: Incomplete acquisition (the link is blocked): 0 of 71680 words arrived; "
           "\"out\" was not written.";
    // A camera that went away is named as missing, not as a blocked link.
    QTest::newRow("device gone during the run")
        << false << true << false << true << true << 71680ull << 100ll
        << "Error: Incomplete acquisition (the device is missing): 100 of 71680 words "
           "arrived; \"out\" was not written.";
    // Every word came, but an exchange of the run failed or input was
    // dropped between its requests: the words may be an earlier answer's.
    QTest::newRow("all words, answers out of step")
        << false << true << true << false << false << 71680ull << 71680ll
        << "Error: Incomplete acquisition (the answers were out of step): 71680 of 71680 "
           "words arrived; \"out\" was not written.";
    // The block was not sent and the answers were out of step. The line blames the answers, not
    // the run block.
    QTest::newRow("settings failed, run not started")
        << false << false << true << false << false << 71680ull << 0ll
        << "Error: Incomplete acquisition (the answers were out of step): 0 of 71680 "
           "words arrived; \"out\" was not written.";
}

void TestAcqLogic::runOutcomeTellsAnIncompleteAcquisition()
{
    QFETCH(bool, refused);
    QFETCH(bool, blockSent);
    QFETCH(bool, linkOk);
    QFETCH(bool, deviceMissing);
    QFETCH(bool, inStep);
    QFETCH(qulonglong, requested);
    QFETCH(qlonglong, received);
    QFETCH(QString, line);
    // RunOutcome is filled field by field. complete() and incompleteRunLine have to agree: the
    // line is empty exactly when the run is complete, and "out" is the file name quoted in it.
    RunOutcome run;
    run.refused = refused;
    run.blockSent = blockSent;
    run.linkOk = linkOk;
    run.deviceMissing = deviceMissing;
    run.inStep = inStep;
    run.requested = requested;
    run.received = received;
    QCOMPARE(complete(run), line.isEmpty());
    QCOMPARE(QString::fromStdString(incompleteRunLine(run, "out")), line);
}

QTEST_GUILESS_MAIN(TestAcqLogic)

#include "test_acq_logic.moc"
