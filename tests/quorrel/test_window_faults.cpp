// Quorrel's main window on the simulated board: steps that fail or answer
// late, a board with latency, flash bytes that read back wrong, and a
// missing device.
#include "windowtest.h"

using namespace quorreltest;

class TestWindowFaults : public QuorrelWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { enterTestDirectory(); }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    void failuresSayWhatFailedAndPrintNoData()
    {
        start();
        loadImage(testImage());
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        click("fwReadAddr");   // identifies the flash
        QVERIFY(text().endsWith("00000010 : ffffffffffffffffffffffffffffffff\n"));

        // A read that gets no answer shows no bytes; the step's last line
        // names the cause.
        sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered();
        console()->clear();
        click("fwReadAddr");
        QCOMPARE(withoutCauses(text()), QString("Error receiving data\n00000010 : \n"));
        QVERIFY2(endsWithCause(text()), qPrintable(text()));

        // A link lost during the write or the erase is named as such, never
        // shown as a status of 00; a failed erase leaves the flash unerased.
        struct Case {
            const char* button;
            QString expected;
        };
        const Case cases[] = {
            {"fwWrite", "Writing: Error receiving data\nError while writing flash, USB link failed\n"},
            {"fwErase", "Erasing: Error receiving data\nError while erasing flash, USB link failed\n"},
        };
        for (const Case& c : cases) {
            start();
            loadImage(testImage());
            click("fwReadAddr");
            // Two status answers more, then nothing.
            sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 8;
            console()->clear();
            dialogs->press(QMessageBox::Yes);
            click(c.button);
            QVERIFY2(withoutCauses(text()).endsWith(c.expected), qPrintable(text()));
            QVERIFY2(endsWithCause(text()), qPrintable(text()));
            QVERIFY(!text().contains("status 00"));
            QVERIFY(!text().contains("bytes written."));
            QVERIFY(!text().contains("Erase completed"));
        }
        // The erase failed: writing asks again.
        dialogs->press(QMessageBox::No);
        click("fwWrite");
        QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));

        // A page the board does not take whole is named as a block that
        // did not go out, not as an answer that did not come; the link is
        // blocked after it.
        start();
        loadImage(testImage());
        click("fwReadAddr");
        const int64_t statusBlockBytes = 16;
        sim::board().config().outAcceptBytes =
            sim::board().outAcceptedBytes() + statusBlockBytes + 100;
        console()->clear();
        dialogs->press(QMessageBox::Yes);
        click("fwWrite");
        QCOMPARE(text(), QString("Writing: Error while writing flash, USB link failed\n"
                                 "The link to the device is blocked; \"Reset connection\" opens it "
                                 "again.\n"));
    }

    // An answer that came after its read had timed out is never taken for
    // the next transaction's: each step after it works on its own answers.
    void stepsAfterAnAnswerThatCameLate()
    {
        struct Case {
            const char* button;
            bool question;          // "Erase flash" / "Flash not erased"
            const char* console;    // what the console ends with
        };
        const Case cases[] = {
            {"fwReadAddr", false, "00000010 : 101112131415161718191a1b1c1d1e1f\n"},
            {"fwErase", true, "Erase completed\n"},
            {"fwWrite", true, "1000 bytes written.\n"},
            // Verify reads the flash again, from its first byte.
            {"fwVerify", false, "16777216 bytes read\nVerify: \n0 byte errors counted\n"
                                "Verification passed\n"},
        };
        const std::vector<uint8_t> image = testImage();
        for (const Case& c : cases) {
            start();
            loadImage(image);
            dialogs->press(QMessageBox::Yes);
            click("fwErase");
            click("fwWrite");
            QVERIFY2(text().endsWith("1000 bytes written.\n"), qPrintable(text()));

            // "Read 16 bytes" at 0x100 times out; its answer comes 100 ms later.
            widget<QSpinBox>("fwAddr")->setValue(0x100);
            sim::board().config().lateAnswerMs = int(flash::kTimeoutMs) + 100;
            sim::board().config().lateAnswerAt = sim::board().answersQueued() + 1;
            console()->clear();
            click("fwReadAddr");
            QCOMPARE(withoutCauses(text()), QString("Error receiving data\n00000100 : \n"));

            widget<QSpinBox>("fwAddr")->setValue(0x10);
            if (std::string(c.button) == "fwErase")
                chip().memory()[0x50] = 0x00;   // the erase must clear this
            if (c.question)
                dialogs->press(QMessageBox::Yes);
            CerrCapture err;
            console()->clear();
            click(c.button);
            QVERIFY2(text().endsWith(c.console), qPrintable(QString(c.button) + ": " + text()));
            QVERIFY2(err.has("Dropped 16 bytes of input that no request asked for."),
                     err.text().c_str());
            QVERIFY(!text().contains("Error"));
            if (std::string(c.button) == "fwErase")
                QCOMPARE(chip().memory()[0x50], uint8_t(0xFF));
            if (std::string(c.button) == "fwWrite") {
                for (size_t i = 0; i < image.size(); ++i)
                    QCOMPARE(chip().memory()[i], image[i]);
            }
        }
    }

    void writeAndVerifyAtOneMillisecondLatency()
    {
        sim::SimConfig config;
        config.zeroLatency = false;
        config.transferLatencyMs = 1;
        start(config);
        std::vector<uint8_t> image(65000);   // the file helper stays below 64 KiB
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t((i * 31 + 7) % 255);   // never 0xFF
        loadImage(image);
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        QVERIFY2(text().contains("Erase completed\n"), qPrintable(text()));
        console()->clear();
        click("fwWrite");
        QVERIFY2(text().endsWith("Status: 0x00\n65000 bytes written.\n"), qPrintable(text()));
        click("fwVerify");
        QVERIFY2(text().endsWith("Verify: \n0 byte errors counted\nVerification passed\n"), qPrintable(text()));
    }

    void flashBytesThatReadBackWrongFailVerification()
    {
        sim::SimConfig config;
        config.flashCorruptAt = 0x100 + 500;
        config.flashCorruptBytes = 2;
        start(config);
        widget<QSpinBox>("fwOffset")->setValue(0x100);
        loadImage(testImage());
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        click("fwWrite");
        console()->clear();
        click("fwVerify");
        QVERIFY2(text().endsWith("Verify: ..\n2 byte errors counted\nVerification failed\n"), qPrintable(text()));
    }

    void readSixteenBytesAndResetFlash()
    {
        start();
        for (int i = 0; i < 16; ++i)
            chip().memory()[0x10 + i] = uint8_t(0xA0 + i);
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        click("fwReadAddr");
        QVERIFY(console()->toPlainText().endsWith(
            "00000010 : a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n"));
        QVERIFY(blocksLike({0x0D000002, 0x10004010, 0x10000003}) == 1);
        click("fwReadAddr");
        QCOMPARE(count(console()->toPlainText(), "FPGA flash id: "), 1);
        click("fwReset");
        QCOMPARE(blocksLike({0x0D000002, 0x10001000, 0x000000FF}), 1);
        QCOMPARE(blocksLike({0x0D000002, 0x10001000, 0x000000F0}), 1);
        click("fwReadAddr");
        QCOMPARE(count(console()->toPlainText(), "FPGA flash id: "), 2);
    }

    void missingDeviceQuestionAndBlockedFlash()
    {
        sim::SimConfig config;
        config.devicePresent = false;
        config.program = sim::Program::Quorrel;
        window.reset();
        sim::reset(config);
        dialogs = std::make_unique<ModalAnswerer>();
        dialogs->press(QMessageBox::Yes);
        window = std::make_unique<MainWindow>();
        QCOMPARE(dialogs->seen.value(0).title, QString("Device not found"));
        QCOMPARE(dialogs->seen.value(0).text, QString("FX3 device not found. Continue anyway?"));
        QCOMPARE(dialogs->seen.value(0).defaultButton, QMessageBox::No);
        QCOMPARE(widget<QLabel>("labelOnOff")->text(), QString("Not connected"));
        console()->clear();
        click("fwRead");
        // The system id line is continued by the failed timestamp query,
        // where identification ends: no id is shown that did not come. The
        // step's last line names the cause.
        QCOMPARE(console()->toPlainText(),
                 QString("FPGA system ID: 0xError receiving data\n"
                         "Error in communication with flash.\n"
                         "The device is missing; \"Reset connection\" opens it again once it "
                         "is plugged in.\n"));
        QVERIFY(!widget<QPushButton>("fwSave")->isEnabled());
    }
};

QTEST_MAIN(TestWindowFaults)

#include "test_window_faults.moc"
