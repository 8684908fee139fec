// Quorrel's flash steps that meet a failed exchange on the simulated board:
// answers that come seconds after their timeout, a chip left busy by an
// erase that was broken off, and a chip that reports a failed erase or page
// program. A step ends at its first failed exchange and nothing it prints
// afterwards claims success; no answer that came late becomes data.
#include "windowtest.h"

using namespace quorreltest;

namespace {

// What a step prints only when it succeeded.
const char* const successTexts[] = {"Erase completed", " bytes written.", " bytes read",
                                    "Verification passed", "FPGA flash id: "};

// Bytes put at 0x10 before a step, so that a read of the wrong answer
// cannot pass for the flash's.
std::vector<uint8_t> markerBytes()
{
    std::vector<uint8_t> bytes(16);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(0xC0 + i);
    return bytes;
}

QString hexOf(const std::vector<uint8_t>& bytes)
{
    QString text;
    for (uint8_t b : bytes)
        text += QString("%1").arg(b, 2, 16, QChar('0'));
    return text;
}

}  // namespace

class TestWindowSteps : public QuorrelWindowTest {
    Q_OBJECT

    // Target-13 blocks that program a page.
    int programBlocks()
    {
        int n = 0;
        for (const Words& b : sim::board().trace().blocks(13))
            n += b.size() > 4;
        return n;
    }

    // A read of 16 bytes at address shows no bytes, or exactly what the
    // chip holds there; a read that shows none names its cause in its last
    // line.
    void expectNothingOrTheFlashsOwn(uint32_t address, const QString& what)
    {
        const std::vector<uint8_t> held(chip().memory().begin() + address,
                                        chip().memory().begin() + address + 16);
        const QString line = QString("%1 : ").arg(address, 8, 16, QChar('0'));
        const QString shown = text();
        if (shown.endsWith(line + hexOf(held) + "\n"))
            return;
        QVERIFY2(withoutCauses(shown).endsWith(line + "\n"), qPrintable(what + shown));
        QVERIFY2(endsWithCause(shown), qPrintable(what + shown));
    }

    // Reads 16 bytes at 0x10 until a read shows bytes: right away, then as
    // a user who waits until what came late has surely come. Every line
    // shows either no bytes (with its cause) or the flash's own, and once
    // they are shown the link counts as connected again.
    void expectOnlyTheFlashsOwnBytes(const QString& what, int lateMs)
    {
        // What the chip holds there now (the step may have changed it).
        const std::vector<uint8_t> held(chip().memory().begin() + 0x10,
                                        chip().memory().begin() + 0x20);
        const QString expected = "00000010 : " + hexOf(held) + "\n";
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0)
                sim::board().clock().advance(lateMs);
            console()->clear();
            click("fwReadAddr");
            if (text().endsWith(expected)) {
                QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Connected"));
                return;
            }
            expectNothingOrTheFlashsOwn(0x10, what);
            if (QTest::currentTestFailed())
                return;
        }
        QFAIL(qPrintable(what + "the flash was never read again"));
    }

    static void lateAnswerColumns()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("answer");   // 1-based, among the step's answers
        QTest::addColumn<int>("lateMs");
    }

    // Where in each step one of its answers comes late: the nth of the
    // step's answers; steps picks the identification's rows, the other
    // steps' or all.
    enum class Steps { All, Identification, Others };
    static void lateAnswerRows(std::initializer_list<int> lateness, Steps steps = Steps::All)
    {
        const struct {
            const char* step;
            int answer;
        } positions[] = {
            {"identify", 1},       // the system id
            {"identify", 2},       // the identification bytes
            {"fwReadAddr", 1},
            {"fwRead", 3},         // the third page
            {"fwErase", 1},        // the status before anything is sent
            {"fwErase", 2},        // the status after write enable
            {"fwErase", 4},        // a poll of the erase
            {"fwErase", 7},        // the status after write disable
            {"fwWrite", 1},        // the status before the first page
            {"fwWrite", 5},        // a poll of the second page
            {"fwWrite", 10},       // the status after write disable
            {"fwVerify", 1},       // the re-read of a differing byte
            {"usbResetButton", 1}, // the timestamp of the connection
        };
        for (int lateMs : lateness)
            for (const auto& p : positions) {
                const bool identification = QString(p.step) == "identify";
                if ((steps == Steps::Identification && !identification)
                    || (steps == Steps::Others && identification))
                    continue;
                QTest::addRow("%s answer %d, %d ms", p.step, p.answer, lateMs)
                    << QString(p.step) << p.answer << lateMs;
            }
    }

    // The window on a fresh board, the image loaded (and for Verify, a
    // read-back of it, and an image that differs from it in one byte), the
    // marker at 0x10, the flash identified unless the step is the
    // identification; then the step, with its answer-th answer lateMs late.
    void runStepWithALateAnswer(const QString& step, int answer, int lateMs)
    {
        start();
        const std::vector<uint8_t> image = testImage();
        if (step == "fwVerify") {
            // Verify reads the differing byte again.
            writtenAndReadBack(image);
            std::vector<uint8_t> other = image;
            other[20] ^= 0x0F;
            loadImage(other);
        } else {
            loadImage(image);
        }
        const std::vector<uint8_t> marker = markerBytes();
        std::copy(marker.begin(), marker.end(), chip().memory().begin() + 0x10);
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        if (step != "identify")
            click("fwReadAddr");   // identifies the flash
        // "Read 16 bytes" reads elsewhere than the reads after it, so that
        // its late answer cannot pass for theirs.
        if (step == "fwReadAddr") {
            for (int i = 0; i < 16; ++i)
                chip().memory()[0x40 + i] = uint8_t(0x70 + i);
            widget<QSpinBox>("fwAddr")->setValue(0x40);
        }
        sim::board().config().lateAnswerMs = lateMs;
        sim::board().config().lateAnswerAt = sim::board().answersQueued() + answer;
        console()->clear();
        if (step == "fwErase" || step == "fwWrite")
            dialogs->press(QMessageBox::Yes);   // "Erase flash", "Flash not erased"
        click(step == "identify" ? "fwReadAddr" : qPrintable(step));
        // Later answers come on time.
        sim::board().config().lateAnswerAt = 0;
    }

    // A step whose answer came beyond its timeout ends there, says so and
    // why, shows no data, and no later step takes the late answer for its
    // own.
    void lateAnswerEndsTheStep()
    {
        QFETCH(QString, step);
        QFETCH(int, answer);
        QFETCH(int, lateMs);
        runStepWithALateAnswer(step, answer, lateMs);
        const QString console = text();
        const QString what = step + " answer " + QString::number(answer) + ": ";
        QVERIFY2(console.contains("Error receiving data\n"), qPrintable(what + console));
        for (const char* success : successTexts)
            QVERIFY2(!console.contains(success), qPrintable(what + console));
        QVERIFY2(endsWithCause(console), qPrintable(what + console));
        QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Not connected"));
        const QString own = withoutCauses(console);
        if (step == "identify" || step == "fwReadAddr")
            QVERIFY2(own.endsWith(" : \n"), qPrintable(what + console));
        if (step == "fwVerify")
            QVERIFY2(own.endsWith("Verification failed\n"), qPrintable(what + console));
        if (step == "fwErase") {
            // The erase did not complete: Write asks whether to go on.
            dialogs->press(QMessageBox::No);
            click("fwWrite");
            QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
        }

        // The late answer and the answers held behind it are never taken
        // for a later step's.
        expectOnlyTheFlashsOwnBytes(what, lateMs);
    }

    // The first read gives up after its timeout, and before the next
    // request the link waits as long again for the endpoint to stay quiet:
    // an answer later than that, but not later than the second read's own
    // timeout, arrives while the second read awaits its own answer.
    static bool lateBetweenTheSteps(int lateMs, int waitMs)
    {
        const int timeout = int(flash::kTimeoutMs);
        return lateMs > 2 * timeout + waitMs && lateMs <= 3 * timeout + waitMs;
    }

    void twoReadsWithAWaitBetween()
    {
        QFETCH(int, lateMs);
        QFETCH(int, waitMs);
        start();
        for (int i = 0; i < 16; ++i) {
            chip().memory()[0x200 + i] = uint8_t(0x50 + i);
            chip().memory()[0x300 + i] = uint8_t(0x60 + i);
        }
        click("fwReadAddr");   // identifies the flash
        sim::board().config().lateAnswerMs = lateMs;
        sim::board().config().lateAnswerAt = sim::board().answersQueued() + 1;
        widget<QSpinBox>("fwAddr")->setValue(0x200);
        console()->clear();
        click("fwReadAddr");
        sim::board().config().lateAnswerAt = 0;
        if (lateMs < int(flash::kTimeoutMs))
            QCOMPARE(text(), QString("00000200 : 505152535455565758595a5b5c5d5e5f\n"));
        else
            QCOMPARE(withoutCauses(text()), QString("Error receiving data\n00000200 : \n"));

        sim::board().clock().advance(waitMs);
        widget<QSpinBox>("fwAddr")->setValue(0x300);
        console()->clear();
        click("fwReadAddr");
        expectNothingOrTheFlashsOwn(0x300, "the second read: ");
        if (QTest::currentTestFailed())
            return;
        sim::board().clock().advance(lateMs);
        expectOnlyTheFlashsOwnBytes("after the second read: ", lateMs);
    }

    // Clicks "Read 16 bytes" at 0x10 (which identifies the flash when it
    // is not identified): no system id but the board's own is shown and no
    // bytes but the marker; a click that shows none names its cause.
    void readShowsNothingButItsOwn(const QString& what)
    {
        console()->clear();
        click("fwReadAddr");
        const QString shown = text();
        const QRegularExpressionMatch id =
            QRegularExpression("FPGA system ID: 0x(.*)\n").match(shown);
        if (id.hasMatch())
            QVERIFY2(id.captured(1) == "26120100" || id.captured(1) == "Error receiving data",
                     qPrintable(what + shown));
        expectNothingOrTheFlashsOwn(0x10, what);
    }

private slots:
    void initTestCase() { enterTestDirectory(); }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    // Each step with one of its answers coming beyond its 2 s timeout,
    // also beyond the quiet wait after it. (The next step identifies the
    // flash again after a failed identification, which finds an answer
    // that comes while it runs.)
    void lateAnswersEndEveryStep_data()
    {
        lateAnswerColumns();
        lateAnswerRows({2300, 4000, 7000, 9000, 20000, 47000});
        lateAnswerRows({4250, 4500, 5000, 6000}, Steps::Identification);
    }
    void lateAnswersEndEveryStep() { lateAnswerEndsTheStep(); }

    // Answers 4 to 6 s late reach the endpoint after the link has waited a
    // read's timeout for them and while the next step awaits its own: only
    // the link's proof that it is back in step, before the next step's
    // first request, keeps them from that step.
    void lateAnswersEndEveryStepAfterProof_data()
    {
        lateAnswerColumns();
        lateAnswerRows({4250, 4500, 5000, 6000}, Steps::Others);
    }
    void lateAnswersEndEveryStepAfterProof() { lateAnswerEndsTheStep(); }

    // An answer that comes late but within its timeout is the step's own:
    // the step ends as on time.
    void answersLateWithinTheirTimeoutAreTheirOwn_data()
    {
        lateAnswerColumns();
        lateAnswerRows({300, 1100});
    }
    void answersLateWithinTheirTimeoutAreTheirOwn()
    {
        QFETCH(QString, step);
        QFETCH(int, answer);
        QFETCH(int, lateMs);
        runStepWithALateAnswer(step, answer, lateMs);
        const QString console = text();
        QVERIFY2(!console.contains("Error"), qPrintable(console));
        QVERIFY2(!causeLine().match(console).hasMatch(), qPrintable(console));
        const QMap<QString, QString> endings = {
            {"identify", "00000010 : " + hexOf(markerBytes()) + "\n"},
            {"fwReadAddr", "00000040 : 707172737475767778797a7b7c7d7e7f\n"},
            {"fwRead", "16777216 bytes read\n"},
            {"fwErase", "Erase completed\n"},
            {"fwWrite", "1000 bytes written.\n"},
            // The re-read finds the flash's byte, not the changed image's.
            {"fwVerify", "1 byte errors counted\nVerification failed\n"},
            {"usbResetButton", "FPGA timestamp: 26120100\n"},
        };
        QVERIFY2(console.endsWith(endings.value(step)), qPrintable(console));
        QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Connected"));
    }

    // "Read 16 bytes" whose answer comes late, and a user who waits a while
    // before the next "Read 16 bytes" at another address: the second read
    // shows that address's bytes or none, never the first one's.
    void aUserWhoWaitsBetweenTwoReads_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("waitMs");
        const int lateness[] = {300, 1100, 2300, 4250, 4500, 5000, 6000, 9000, 20000, 47000};
        for (int waitMs : {0, 1000, 5000, 30000})
            for (int lateMs : lateness) {
                if (lateBetweenTheSteps(lateMs, waitMs))
                    continue;
                QTest::addRow("%d ms late, %d ms wait", lateMs, waitMs) << lateMs << waitMs;
            }
    }
    void aUserWhoWaitsBetweenTwoReads() { twoReadsWithAWaitBetween(); }

    // The rows whose late answer comes after the quiet wait before the
    // second read's request and while that read awaits its own answer.
    void aUserWhoWaitsBetweenTwoReadsAfterProof_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("waitMs");
        const int lateness[] = {300, 1100, 2300, 4250, 4500, 5000, 6000, 9000, 20000, 47000};
        for (int waitMs : {0, 1000, 5000, 30000})
            for (int lateMs : lateness)
                if (lateBetweenTheSteps(lateMs, waitMs))
                    QTest::addRow("%d ms late, %d ms wait", lateMs, waitMs) << lateMs << waitMs;
    }
    void aUserWhoWaitsBetweenTwoReadsAfterProof() { twoReadsWithAWaitBetween(); }

    // Surplus bytes after every answer: the next request of the step drops
    // them, which shows its answers out of step, and the step ends there,
    // its cause in the console and not only on standard error. (A step of
    // one request, "Read 16 bytes", leaves them over at its end:
    // surplusNeverBecomesDataAfterProof.)
    void inputDroppedWithinAStepEndsIt_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("identify") << "identify";
        QTest::newRow("read flash") << "fwRead";
        QTest::newRow("erase") << "fwErase";
        QTest::newRow("write") << "fwWrite";
        QTest::newRow("verify") << "fwVerify";   // reads the flash first
    }

    void inputDroppedWithinAStepEndsIt()
    {
        QFETCH(QString, step);
        start();
        loadImage(testImage());
        const std::vector<uint8_t> marker = markerBytes();
        std::copy(marker.begin(), marker.end(), chip().memory().begin() + 0x10);
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        if (step != "identify")
            click("fwReadAddr");   // identifies the flash
        sim::board().config().surplusInBytes = 4;
        console()->clear();
        if (step == "fwErase" || step == "fwWrite")
            dialogs->press(QMessageBox::Yes);
        CerrCapture err;
        click(step == "identify" ? "fwReadAddr" : qPrintable(step));
        const QString console = text();
        QVERIFY2(err.has("Dropped 4 bytes of input that no request asked for."), err.text().c_str());
        QVERIFY2(console.contains("Error"), qPrintable(console));
        for (const char* success : successTexts)
            QVERIFY2(!console.contains(success), qPrintable(step + ": " + console));
        // Verify names the cause of its read-back's failure, then fails.
        QVERIFY2(endsWithCause(step == "fwVerify" ? console.chopped(QString("Verification failed\n").size())
                                                  : console),
                 qPrintable(step + ": " + console));
        QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Not connected"));
        if (step == "identify")
            QCOMPARE(withoutCauses(console), QString("FPGA system ID: 0xError receiving data\n"
                                                     "Error in communication with flash.\n"
                                                     "00000010 : \n"));
    }

    // Surplus of a few bytes to several packets after every answer, and
    // "Read 16 bytes" three times (the first identifying the flash): a
    // 512-byte transfer takes an answer and part of the surplus, the rest
    // waits in the endpoint as if it were the next answer. No click shows
    // a system id or bytes that are not the board's, and each one that
    // fails says why.
    static void surplusRows(const char* step)
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("surplus");
        for (int surplus : {4, 512, 4096, 10000})
            QTest::addRow("%s, %d bytes", step, surplus) << QString(step) << surplus;
    }

    void surplusAfterEveryAnswer()
    {
        QFETCH(QString, step);
        QFETCH(int, surplus);
        start();
        const std::vector<uint8_t> marker = markerBytes();
        std::copy(marker.begin(), marker.end(), chip().memory().begin() + 0x10);
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        if (step != "identify")
            click("fwReadAddr");   // identifies the flash
        sim::board().config().surplusInBytes = surplus;
        for (int i = 1; i <= 3; ++i) {
            readShowsNothingButItsOwn(QString("click %1: ").arg(i));
            if (QTest::currentTestFailed())
                return;
            // Every answer of these steps comes with input nobody asked
            // for: none of them is in step.
            QVERIFY2(endsWithCause(text()), qPrintable(text()));
        }
    }

    void surplusNeverBecomesData_data() { surplusRows("identify"); }
    void surplusNeverBecomesData() { surplusAfterEveryAnswer(); }

    // "Read 16 bytes" of an identified flash is one request: what it leaves
    // over is found only at the end of its operation, and the surplus that
    // waits in the endpoint only by the link's proof before the next.
    void surplusNeverBecomesDataAfterProof_data() { surplusRows("fwReadAddr"); }
    void surplusNeverBecomesDataAfterProof() { surplusAfterEveryAnswer(); }

    // "Reset flash" reads nothing, but an answer that comes after it (the
    // late answer of the read before) is no later step's: the next step,
    // after a user's wait, identifies the flash from its own answers or
    // fails, saying why.
    static void resetFlashRows()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("waitMs");
        const int rows[][2] = {{5000, 0}, {5000, 30000}, {9000, 1000}, {20000, 0},
                               {20000, 30000}, {47000, 60000}};
        for (const auto& row : rows)
            QTest::addRow("%d ms late, %d ms wait", row[0], row[1]) << row[0] << row[1];
    }

    void lateAnswerAfterResetFlash(bool nextStepSucceeds)
    {
        QFETCH(int, lateMs);
        QFETCH(int, waitMs);
        start();
        const std::vector<uint8_t> marker = markerBytes();
        std::copy(marker.begin(), marker.end(), chip().memory().begin() + 0x10);
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        click("fwReadAddr");   // identifies the flash
        sim::board().config().lateAnswerMs = lateMs;
        sim::board().config().lateAnswerAt = sim::board().answersQueued() + 1;
        click("fwReadAddr");
        sim::board().config().lateAnswerAt = 0;
        click("fwReset");
        sim::board().clock().advance(waitMs);
        readShowsNothingButItsOwn("after the reset: ");
        if (nextStepSucceeds) {
            QVERIFY2(text().contains("FPGA system ID: 0x26120100\n"), qPrintable(text()));
            QVERIFY2(text().endsWith("00000010 : " + hexOf(marker) + "\n"), qPrintable(text()));
        }
    }

    void aLateAnswerAfterResetFlashIsNoLaterStepsData_data() { resetFlashRows(); }
    void aLateAnswerAfterResetFlashIsNoLaterStepsData() { lateAnswerAfterResetFlash(false); }

    // Once the late answer has come before the next step, the link shows
    // it is back in step and the step identifies the flash.
    void aLateAnswerAfterResetFlashIsNoLaterStepsDataAfterProof_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("5000 ms late, 5000 ms wait") << 5000 << 5000;
        QTest::newRow("20000 ms late, 30000 ms wait") << 20000 << 30000;
    }
    void aLateAnswerAfterResetFlashIsNoLaterStepsDataAfterProof() { lateAnswerAfterResetFlash(true); }

    // A chip that stays busy after the erase began: the erase waits the
    // chip's own maximum erase time, not longer, and ends with an erase's
    // words; the next erase waits for the chip to become idle, saying so,
    // as long at most, and sends nothing to a chip that stays busy.
    void anEraseOfAChipThatStaysBusyEndsAtTheChipsMaximum()
    {
        sim::SimConfig config;
        config.flashStaysBusy = true;
        start(config);
        useBoardTimeForPolls();
        loadImage(testImage());
        click("fwReadAddr");   // identifies the flash
        const sim::FlashChip& type = chip().chip();
        const int64_t maximumMs = int64_t(1) << (type.chipEraseLog2Ms + type.chipEraseMaxLog2);
        const QString ending = QString("Error while erasing flash, status 03, flash still busy after "
                                       "%1 ms\n").arg(maximumMs);
        struct Erase {
            const char* what;
            QString start;
        };
        const Erase erases[] = {
            {"the erase", "^Status: 0x02\nErasing: \\.+"},
            {"the next erase", "^Waiting for the flash to become idle: \\.+"},
        };
        for (const Erase& e : erases) {
            console()->clear();
            sim::board().trace().clear();
            const int64_t began = sim::board().clock().nowMs();
            dialogs->press(QMessageBox::Yes);
            click("fwErase");
            const int64_t waited = sim::board().clock().nowMs() - began;
            QVERIFY2(text().contains(QRegularExpression(e.start + QRegularExpression::escape(ending) + "$")),
                     qPrintable(QString(e.what) + ": " + text().left(200) + " ... " + text().right(200)));
            QVERIFY2(waited >= maximumMs && waited <= maximumMs + 1000,
                     qPrintable(QString("%1 waited %2 ms").arg(e.what).arg(waited)));
        }
        // The chip never became idle: no write enable, no erase command.
        QCOMPARE(blocksLike(flash::commandBlock(flash::WriteEnable)), 0);
        QCOMPARE(blocksLike(flash::commandBlock(flash::ChipErase)), 0);
        dialogs->press(QMessageBox::No);
        click("fwWrite");
        QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
    }

    // An erase broken off by its link leaves the chip erasing. Write first
    // waits for the chip to be idle: a chip that gets idle within a page's
    // time is written whole, one that stays busy ends the write with "flash
    // still busy" and not a single page sent.
    void writeAfterAnEraseCutShortWaitsForAnIdleChip_data()
    {
        QTest::addColumn<int>("eraseBusyReads");
        QTest::addColumn<bool>("written");
        QTest::newRow("erase ends soon") << 6 << true;
        QTest::newRow("erase goes on") << 100000000 << false;
    }

    void writeAfterAnEraseCutShortWaitsForAnIdleChip()
    {
        QFETCH(int, eraseBusyReads);
        QFETCH(bool, written);
        sim::SimConfig config;
        config.flashEraseBusyReads = eraseBusyReads;
        start(config);
        const std::vector<uint8_t> image = testImage();
        loadImage(image);
        click("fwReadAddr");   // identifies the flash
        // The second poll of the erase comes too late.
        sim::board().config().lateAnswerMs = 2300;
        sim::board().config().lateAnswerAt = sim::board().answersQueued() + 4;
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        QVERIFY2(withoutCauses(text()).endsWith("Erasing: Error receiving data\n"
                                                "Error while erasing flash, USB link failed\n"),
                 qPrintable(text()));
        QVERIFY2(endsWithCause(text()), qPrintable(text()));
        QVERIFY(chip().status() & 0x01);   // still erasing
        sim::board().config().lateAnswerAt = 0;

        console()->clear();
        sim::board().trace().clear();
        dialogs->press(QMessageBox::Yes);   // "Flash not erased"
        click("fwWrite");
        QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
        if (written) {
            QVERIFY2(text().endsWith("Status: 0x00\n1000 bytes written.\n"), qPrintable(text()));
            for (size_t i = 0; i < image.size(); ++i)
                QCOMPARE(chip().memory()[i], image[i]);
            // No page went out before a status showed the chip idle.
            const std::vector<Words> blocks = sim::board().trace().blocks(13);
            const auto firstProgram = std::find_if(blocks.begin(), blocks.end(),
                                                   [](const Words& b) { return b.size() > 4; });
            QVERIFY(firstProgram != blocks.end());
            QVERIFY(firstProgram - blocks.begin() >= 2);
        } else {
            QVERIFY2(text().contains(QRegularExpression(
                         "^Writing: \\.*Error while writing flash, status 03, flash still busy "
                         "after \\d+ ms\n$")),
                     qPrintable(text()));
            QCOMPARE(programBlocks(), 0);
            QCOMPARE(blocksLike(flash::commandBlock(flash::WriteEnable)), 0);
            QCOMPARE(blocksLike(flash::commandBlock(flash::WriteDisable)), 0);
        }
    }

    // The chip itself reports that the erase or a page program failed: the
    // step ends there, named with the chip's status.
    void aChipReportingAFailureEndsTheStep_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("failsAt");   // page program; 0: the erase fails
        QTest::addColumn<QString>("ending");
        QTest::newRow("failed erase") << "fwErase" << 0
                                      << "Erasing: Error while erasing flash, status 22\n";
        QTest::newRow("failed first page") << "fwWrite" << 1
                                           << "Writing: Error while writing flash, status 42\n";
        QTest::newRow("failed third page") << "fwWrite" << 3
                                           << "Writing: Error while writing flash, status 42\n";
    }

    void aChipReportingAFailureEndsTheStep()
    {
        QFETCH(QString, button);
        QFETCH(int, failsAt);
        QFETCH(QString, ending);
        sim::SimConfig config;
        config.flashEraseFails = failsAt == 0;
        config.flashProgramFailsAt = failsAt;
        start(config);
        loadImage(testImage());
        click("fwReadAddr");   // identifies the flash
        chip().memory()[0x5000] = 0x00;
        console()->clear();
        sim::board().trace().clear();
        dialogs->press(QMessageBox::Yes);
        click(qPrintable(button));
        QVERIFY2(text().endsWith(ending), qPrintable(text()));
        QVERIFY(!text().contains("Erase completed"));
        QVERIFY(!text().contains(" bytes written."));
        QCOMPARE(blocksLike(flash::commandBlock(flash::WriteDisable)), 0);
        if (button == "fwErase") {
            QCOMPARE(chip().memory()[0x5000], uint8_t(0x00));
            dialogs->press(QMessageBox::No);
            click("fwWrite");
            QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
        } else {
            QCOMPARE(programBlocks(), failsAt);   // none after the failed page
        }
    }

    // A camera that went away (every call then fails "no device") or a link
    // that stalls: each step ends with its own lines and one more that names
    // the cause; nothing claims success, the window shows "Not connected",
    // and "Reset connection" brings the link back once the fault is gone.
    void aLostLinkIsNamed_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("fault");
        const char* const steps[] = {"identify", "fwReadAddr", "fwRead",  "fwErase",
                                     "fwWrite",  "fwVerify",   "fwReset", "usbResetButton"};
        for (const char* fault : {"lost", "stallIn", "stallOut"})
            for (const char* step : steps) {
                const QString name(step);
                // A board reset lifts a stall; the flash reset only sends.
                if (QString(fault) != "lost"
                    && (name == "usbResetButton" || (name == "fwReset" && QString(fault) == "stallIn")))
                    continue;
                QTest::addRow("%s, %s", step, fault) << name << QString(fault);
            }
    }

    void aLostLinkIsNamed()
    {
        QFETCH(QString, step);
        QFETCH(QString, fault);
        start();
        loadImage(testImage());
        if (step != "identify")
            click("fwReadAddr");   // identifies the flash
        QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Connected"));
        sim::SimConfig& config = sim::board().config();
        config.lostDevice = fault == "lost";
        config.stallIn = fault == "stallIn";
        config.stallOut = fault == "stallOut";
        console()->clear();
        if (step == "fwErase" || step == "fwWrite")
            dialogs->press(QMessageBox::Yes);   // "Erase flash", "Flash not erased"
        CerrCapture err;
        click(step == "identify" ? "fwReadAddr" : qPrintable(step));
        const QString shown = text();
        const QString cause =
            fault == "lost"
                ? "The device is missing; \"Reset connection\" opens it again once it is plugged in.\n"
                : "The link to the device is blocked; \"Reset connection\" opens it again.\n";
        // Verify names the cause after its read-back, then fails.
        QVERIFY2(shown.endsWith(step == "fwVerify" ? cause + "Verification failed\n" : cause),
                 qPrintable(shown));
        QCOMPARE(shown.count(cause), 1);
        QVERIFY2(shown.size() > cause.size() || step == "usbResetButton", qPrintable(shown));
        for (const char* success : successTexts)
            QVERIFY2(!shown.contains(success), qPrintable(shown));
        QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Not connected"));

        config.lostDevice = false;
        config.stallIn = false;
        config.stallOut = false;
        click("usbResetButton");
        QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Connected"));
        console()->clear();
        widget<QSpinBox>("fwAddr")->setValue(0x100);
        click("fwReadAddr");
        QVERIFY2(text().endsWith("00000100 : 000102030405060708090a0b0c0d0e0f\n")
                     || text().endsWith("00000100 : ffffffffffffffffffffffffffffffff\n"),
                 qPrintable(text()));
        QVERIFY(!text().contains("Reset connection"));
    }
};

QTEST_MAIN(TestWindowSteps)

#include "test_window_steps.moc"
