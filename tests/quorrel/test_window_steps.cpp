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

    // Reads 16 bytes at 0x10 until a read shows bytes (a few tries: the
    // first ones may still meet what came late). Every line shows either no
    // bytes or the flash's own.
    void expectOnlyTheFlashsOwnBytes(const QString& what)
    {
        // What the chip holds there now (the step may have changed it).
        const std::vector<uint8_t> held(chip().memory().begin() + 0x10,
                                        chip().memory().begin() + 0x20);
        const QString expected = "00000010 : " + hexOf(held) + "\n";
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        for (int attempt = 0; attempt < 4; ++attempt) {
            console()->clear();
            click("fwReadAddr");
            if (text().endsWith(expected))
                return;
            QVERIFY2(text().endsWith("00000010 : \n"), qPrintable(what + text()));
        }
        QFAIL(qPrintable(what + "the flash was never read again"));
    }

private slots:
    void initTestCase() { enterTestDirectory(); }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    // Each step with one of its answers coming 2.3, 4 or 7 s after it was
    // asked for, far beyond its 2 s timeout and the drain after it.
    void lateAnswersEndEveryStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("answer");   // 1-based, among the step's answers
        QTest::addColumn<int>("lateMs");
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
        };
        for (int lateMs : {2300, 4000, 7000})
            for (const auto& p : positions)
                QTest::addRow("%s answer %d, %d ms", p.step, p.answer, lateMs)
                    << QString(p.step) << p.answer << lateMs;
    }

    void lateAnswersEndEveryStep()
    {
        QFETCH(QString, step);
        QFETCH(int, answer);
        QFETCH(int, lateMs);
        start();
        const std::vector<uint8_t> image = testImage();
        if (step == "fwVerify") {
            // A read-back of the image, then an image that differs from it
            // in one byte: Verify reads that byte again.
            writtenAndReadBack(image);
            std::vector<uint8_t> other = image;
            other[20] ^= 0x0F;
            loadImage(other);
        } else {
            loadImage(image);
        }
        const std::vector<uint8_t> marker = markerBytes();
        std::copy(marker.begin(), marker.end(), chip().memory().begin() + 0x10);
        if (step != "identify") {
            widget<QSpinBox>("fwAddr")->setValue(0x10);
            click("fwReadAddr");   // identifies the flash
        }
        sim::board().config().lateAnswerMs = lateMs;
        sim::board().config().lateAnswerAt = sim::board().answersQueued() + answer;
        console()->clear();
        if (step == "fwErase" || step == "fwWrite")
            dialogs->press(QMessageBox::Yes);   // "Erase flash", "Flash not erased"
        click(step == "identify" ? "fwReadAddr" : qPrintable(step));
        const QString console = text();
        const QString what = step + " answer " + QString::number(answer) + ": ";
        QVERIFY2(console.contains("Error receiving data\n"), qPrintable(what + console));
        for (const char* success : successTexts)
            QVERIFY2(!console.contains(success), qPrintable(what + console));
        if (step == "identify" || step == "fwReadAddr")
            QVERIFY2(console.endsWith(" : \n"), qPrintable(what + console));
        if (step == "fwVerify")
            QVERIFY2(console.endsWith("Verification failed\n"), qPrintable(what + console));
        if (step == "fwErase") {
            // The erase did not complete: Write asks whether to go on.
            sim::board().config().lateAnswerAt = 0;
            dialogs->press(QMessageBox::No);
            click("fwWrite");
            QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
        }

        // The late answer and the answers held behind it are never taken
        // for a later step's.
        sim::board().config().lateAnswerAt = 0;
        expectOnlyTheFlashsOwnBytes(what);
    }

    // Surplus bytes after every answer: the next request of the step drops
    // them, which shows its answers out of step, and the step ends there.
    // A step of one request reads its own answer whole and shows it.
    void inputDroppedWithinAStepEndsIt_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("ends");
        QTest::newRow("identify") << "identify" << true;
        QTest::newRow("read 16 bytes") << "fwReadAddr" << false;
        QTest::newRow("read flash") << "fwRead" << true;
        QTest::newRow("erase") << "fwErase" << true;
        QTest::newRow("write") << "fwWrite" << true;
        QTest::newRow("verify") << "fwVerify" << true;   // reads the flash first
    }

    void inputDroppedWithinAStepEndsIt()
    {
        QFETCH(QString, step);
        QFETCH(bool, ends);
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
        if (!ends) {
            QCOMPARE(console, "00000010 : " + hexOf(marker) + "\n");
            return;
        }
        QVERIFY2(err.has("Dropped 4 bytes of input that no request asked for."), err.text().c_str());
        QVERIFY2(console.contains("Error"), qPrintable(console));
        for (const char* success : successTexts)
            QVERIFY2(!console.contains(success), qPrintable(step + ": " + console));
        if (step == "identify")
            QVERIFY2(console.endsWith("Error in communication with flash.\n00000010 : \n"),
                     qPrintable(console));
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
        QVERIFY2(text().endsWith("Erasing: Error receiving data\n"
                                 "Error while writing flash, USB link failed\n"),
                 qPrintable(text()));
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
                                      << "Erasing: Error while writing flash, status 22\n";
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
    // the cause; nothing claims success, a missing device shows "Not
    // connected", and "Reset connection" brings the link back once the
    // fault is gone.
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
        QVERIFY2(shown.endsWith(cause), qPrintable(shown));
        QCOMPARE(shown.count(cause), 1);
        QVERIFY2(shown.size() > cause.size() || step == "usbResetButton", qPrintable(shown));
        for (const char* success : successTexts)
            QVERIFY2(!shown.contains(success), qPrintable(shown));
        QCOMPARE(widget<QLabel>("labelOnOff")->text(),
                 QString(fault == "lost" ? "Not connected" : "Connected"));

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
