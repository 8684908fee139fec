// The plain helpers beside Tessiva's window: the bounded drain and the
// acquisition file.
#include <QBuffer>
#include <QTest>

#include "acquisitionfile.h"
#include "drain.h"

// Tests two helpers that need no window. drainInput is fed by a lambda that replays a list of read
// results, and the tests check how many words it took, whether it stopped at a limit, and how many
// reads it made. writeAcquisitionFile writes words to any QIODevice: a QBuffer shows its exact
// bytes, and FillingDevice acts as a disk that fills up. The metatype declaration lets
// std::vector<uint32_t> serve as a QTest data column.
Q_DECLARE_METATYPE(std::vector<uint32_t>)

namespace {

// A device that takes only a given number of bytes, like a full disk.
class FillingDevice : public QIODevice {
public:
    explicit FillingDevice(qint64 room) : room(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Takes at most room bytes and returns how many it took. With room 10 and len 4096 it returns
    // 10; the next write finds room 0 and returns -1, QIODevice's error value.
    qint64 writeData(const char *, qint64 len) override
    {
        const qint64 taken = qMin(len, room);
        room -= taken;
        return taken == 0 && len > 0 ? -1 : taken;
    }

private:
    qint64 room;
};

QByteArray fileBytes(const std::vector<uint32_t> &words, bool binary, bool histogramMode)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A QBuffer has no size limit, so a refusal here stops the whole run instead of failing one
    // check.
    if (!writeAcquisitionFile(buffer, words, binary, histogramMode))
        qFatal("a buffer refused the acquisition file");
    return buffer.data();
}

}  // namespace

class TestHelpers : public QObject {
    Q_OBJECT

private slots:
    void drainStopsWhenNothingComesOrTheBudgetIsSpent();
    void acquisitionFileForms_data();
    void acquisitionFileForms();
    void largeAcquisitionKeepsEveryWordInOrder();
    void acquisitionFileReportsAShortWrite();
};

void TestHelpers::drainStopsWhenNothingComesOrTheBudgetIsSpent()
{
    struct Case {
        const char *name;
        std::vector<int64_t> reads;   // what each read returns; then the last again
        int64_t wordLimit;
        std::chrono::milliseconds timeLimit;
        int64_t words;
        bool limited;
        size_t calls;
    };
    const std::chrono::milliseconds noTimeLimit{3600000};
    // Each read adds its count. In the data budget case three reads of 40 make 120, which is at
    // least the limit of 100. In the exactly the budget case 50+50 reaches 100 after two calls, so
    // it counts as limited and the trailing 0 is never read. With no time left, one read happens
    // before the stop.
    const Case cases[] = {
        {"empty at once", {0}, 100, noTimeLimit, 0, false, 1},
        {"until empty", {5, 3, 0}, 100, noTimeLimit, 8, false, 3},
        {"read error ends it", {7, -1}, 100, noTimeLimit, 7, false, 2},
        {"keeps sending: data budget", {40}, 100, noTimeLimit, 120, true, 3},
        {"exactly the budget", {50, 50, 0}, 100, noTimeLimit, 100, true, 2},
        {"keeps sending: no time left", {40}, 1000000, std::chrono::milliseconds{0}, 40, true, 1},
    };
    for (const Case &c : cases) {
        size_t calls = 0;
        const DrainResult r = drainInput(
            [&] {
                // The index is clamped to the last entry, so {40} returns 40 on every read after
                // the first.
                const int64_t got = c.reads[std::min(calls, c.reads.size() - 1)];
                ++calls;
                return got;
            },
            c.wordLimit, c.timeLimit);
        QVERIFY2(r.words == c.words, c.name);
        QVERIFY2(r.stoppedAtLimit == c.limited, c.name);
        QVERIFY2(calls == c.calls, c.name);
    }
}

void TestHelpers::acquisitionFileForms_data()
{
    QTest::addColumn<std::vector<uint32_t>>("words");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("histogramMode");
    QTest::addColumn<QByteArray>("bytes");
    // 0x00050003 is written as its low half, 3, then its high half, 5; the next row writes the
    // same word whole as 327683.
    QTest::newRow("text, histogram: low bin first")
        << std::vector<uint32_t>{0x00050003, 0xFFFF0000} << false << true
        << QByteArray("3\n5\n0\n65535\n");
    QTest::newRow("text, timestamps: whole word, bit 31 too")
        << std::vector<uint32_t>{0x00050003, 0x80000001} << false << false
        << QByteArray("327683\n2147483649\n");
    // 258 is 0x0102, which gives the bytes 02 01 00 00.
    QTest::newRow("binary: least significant byte first")
        << std::vector<uint32_t>{1, 258} << true << true
        << QByteArray("\x01\x00\x00\x00\x02\x01\x00\x00", 8);
    QTest::newRow("no words: empty file") << std::vector<uint32_t>{} << true << false
                                          << QByteArray();
}

void TestHelpers::acquisitionFileForms()
{
    QFETCH(std::vector<uint32_t>, words);
    QFETCH(bool, binary);
    QFETCH(bool, histogramMode);
    QFETCH(QByteArray, bytes);
    QCOMPARE(fileBytes(words, binary, histogramMode), bytes);
}

void TestHelpers::largeAcquisitionKeepsEveryWordInOrder()
{
    // More words than one chunk of the writer.
    std::vector<uint32_t> words(200003);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(i * 2654435761u);
    const QByteArray bytes = fileBytes(words, true, true);
    QCOMPARE(bytes.size(), int(words.size() * 4));
    for (size_t i = 0; i < words.size(); ++i) {
        const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData() + 4 * i);
        // b[3] is widened first because a byte promoted to int and shifted left by 24 can overflow
        // int.
        const uint32_t w = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
        if (w != words[i])
            QFAIL(qPrintable(QString("word %1 differs").arg(i)));
    }
    const QByteArray text = fileBytes(words, false, false);
    QCOMPARE(text.count('\n'), int(words.size()));
    QVERIFY(text.endsWith(QByteArray::number(words.back()) + '\n'));
}

void TestHelpers::acquisitionFileReportsAShortWrite()
{
    const std::vector<uint32_t> words(100000, 7);
    // Needs 400000 bytes: no room, a little room, and one byte short must each return false.
    for (qint64 room : {qint64(0), qint64(10), qint64(4 * 100000 - 1)}) {
        FillingDevice device(room);
        QVERIFY2(!writeAcquisitionFile(device, words, true, true), qPrintable(QString::number(room)));
    }
    FillingDevice roomy(4 * 100000);
    QVERIFY(writeAcquisitionFile(roomy, words, true, true));
}

QTEST_GUILESS_MAIN(TestHelpers)

#include "test_helpers.moc"
