// Quorrel's main window on the simulated board: the console, image write,
// read-back and verification, the busy flash, steps that fail or answer
// late, and a missing device.
#include "windowtest.h"

using namespace quorreltest;

class TestWindow : public QuorrelWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { enterTestDirectory(); }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    void consoleShowsStandardOutput()
    {
        std::streambuf* before = std::cout.rdbuf();
        start();
        QVERIFY(std::cout.rdbuf() != before);
        std::cout << "A" << std::endl << "B" << std::endl;
        QCOMPARE(console()->toPlainText(), QString("A\nB\n"));
        console()->clear();
        std::cout << "Erasing: ";
        for (int i = 0; i < 3; ++i)
            std::cout << ".";
        std::cout << std::endl << "x\ny\n\nz" << "\xc2\xb5s";
        QCOMPARE(console()->toPlainText(), QString("Erasing: ...\nx\ny\n\nz") + QChar(0xB5) + "s");
        QVERIFY(console()->isReadOnly());
        window.reset();
        QCOMPARE(std::cout.rdbuf(), before);
    }

    void streamBufferRestoresItsStream()
    {
        std::ostringstream text;
        std::ostream& stream = text;
        std::streambuf* before = stream.rdbuf();
        QPlainTextEdit edit;
        {
            QDebugStream buffer(stream, &edit);
            stream << "one" << std::endl << "two";
            QCOMPARE(stream.rdbuf(), static_cast<std::streambuf*>(&buffer));
        }
        QCOMPARE(stream.rdbuf(), before);
        QCOMPARE(edit.toPlainText(), QString("one\ntwo"));
        stream << "after";
        QCOMPARE(QString::fromStdString(text.str()), QString("after"));
    }

    void writeReadBackAndVerify()
    {
        start();
        const std::vector<uint8_t> image = testImage();
        loadImage(image);
        QVERIFY(console()->toPlainText().contains("1000 bytes image loaded."));
        QVERIFY(widget<QPushButton>("fwWrite")->isEnabled());
        QVERIFY(widget<QPushButton>("fwVerify")->isEnabled());
        QVERIFY(!widget<QPushButton>("fwSave")->isEnabled());
        widget<QSpinBox>("fwOffset")->setValue(0x100);

        chip().memory()[0x50] = 0x00;   // erase must clear this
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        QCOMPARE(dialogs->seen.value(1).title, QString("Erase flash"));
        QCOMPARE(dialogs->seen.value(1).defaultButton, QMessageBox::No);
        QCOMPARE(chip().memory()[0x50], uint8_t(0xFF));
        QString text = console()->toPlainText();
        QVERIFY2(text.contains("FPGA flash id: 012018\n"), qPrintable(text));
        QVERIFY(text.contains("Device size: 128 Mb\n"));
        QVERIFY(text.contains("Page size: 256 bytes\n"));
        QVERIFY(text.contains("Status: 0x02\nErasing: "));
        QVERIFY(text.contains("\nStatus: 0x00\nErase completed"));

        const int questions = dialogs->seen.size();
        console()->clear();
        sim::board().trace().clear();
        click("fwWrite");
        QCOMPARE(dialogs->seen.size(), questions);   // erased: no question
        text = console()->toPlainText();
        QCOMPARE(text, QString("Writing: \nStatus: 0x00\n1000 bytes written.\n"));
        for (size_t i = 0; i < image.size(); ++i)
            QCOMPARE(chip().memory()[0x100 + i], image[i]);
        QCOMPARE(chip().memory()[0xFF], uint8_t(0xFF));
        QCOMPARE(chip().memory()[0x100 + image.size()], uint8_t(0xFF));
        // The pages at 0x100, 0x200, 0x300 and the 232 bytes at 0x400, then the
        // write disable.
        const std::vector<Words> blocks = sim::board().trace().blocks(13);
        std::vector<Words> programs;
        for (const Words& b : blocks)
            if (b.size() > 4)
                programs.push_back(b);
        QCOMPARE(programs.size(), size_t(4));
        QCOMPARE(programs[3][4], 0x00040002u);
        QCOMPARE(programs[3][0], 0x0D000000u | (58 + 4));
        const Words disable = {0x0D000002, 0x10001000, 0x00000004};
        QCOMPARE(blocksLike(disable), 1);
        QCOMPARE(blocks[blocks.size() - 2], disable);

        console()->clear();
        click("fwVerify");   // reads the whole flash first
        text = console()->toPlainText();
        QVERIFY2(text.startsWith("Reading: " + QString(163, '.') + "\n16777216 bytes read\n"),
                 qPrintable(text.left(300)));
        QVERIFY(text.endsWith("Verify: \n0 byte errors counted\nVerification passed\n"));
        QVERIFY(widget<QPushButton>("fwSave")->isEnabled());

        // Saved as Intel HEX, the flash content reads back as the image at 0x100.
        const QString saved = dir.filePath("flash.ihex");
        dialogs->choose(saved);
        click("fwSave");
        QVERIFY(dialogs->seen.last().proposedFile.contains("/fw_"));
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        std::vector<uint8_t> back;
        QVERIFY(intelhex::readIntelHex(f.readAll().toStdString(), back).ok());
        QCOMPARE(back.size(), size_t(0x100 + image.size()));
        QVERIFY(std::equal(image.begin(), image.end(), back.begin() + 0x100));
        QVERIFY(console()->toPlainText().endsWith(saved + " written.\n"));
    }

    void verifyDetectsAMismatch()
    {
        start();
        const std::vector<uint8_t> image = testImage();
        loadImage(image);
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        click("fwWrite");
        chip().memory()[500] &= 0xF0;    // a byte the flash lost
        chip().memory()[1000] = 0x00;    // beyond the image: flash longer than image
        console()->clear();
        click("fwVerify");
        const QString text = console()->toPlainText();
        QVERIFY2(text.contains("Flash image size smaller than readback data.\n"
                               "Flash image size:        1000 bytes\n"
                               "Flash readback size:     1001 bytes\n"),
                 qPrintable(text));
        QVERIFY(text.endsWith("Verify: .\n1 byte errors counted\nVerification failed\n"));

        // A byte that differs only in the read-back is read again and passes.
        chip().memory()[500] = image[500];
        console()->clear();
        click("fwVerify");
        QVERIFY(console()->toPlainText().endsWith("Verify: .\n0 byte errors counted\nVerification passed\n"));
    }

    void shortFlashDataFailsVerification()
    {
        start();
        std::vector<uint8_t> image = testImage();
        image.insert(image.end(), 8, 0xFF);   // trailing 0xFF do not count as data
        loadImage(image);
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        click("fwWrite");
        console()->clear();
        click("fwVerify");
        const QString text = console()->toPlainText();
        QVERIFY2(text.contains("Flash data shorter than image size.\n"
                              "Flash image size:        1008 bytes\n"
                              "Flash readback size:     1000 bytes\n"), qPrintable(text));
        QVERIFY(text.endsWith("Verify: \n0 byte errors counted\nVerification failed\n"));
    }

    void writeRefusesBadOffsets()
    {
        start();
        loadImage(testImage());
        struct Case {
            int offset;
            const char* message;
        };
        const Case cases[] = {
            {0x80, "Address offset not aligned to page boundary\n"},
            {0xFFFF00, "Image size too large for flash size\n"},
        };
        for (const Case& c : cases) {
            widget<QSpinBox>("fwOffset")->setValue(c.offset);
            dialogs->press(QMessageBox::Yes);   // "Flash not erased"
            console()->clear();
            sim::board().trace().clear();
            click("fwWrite");
            QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
            QVERIFY2(console()->toPlainText().endsWith(c.message), qPrintable(console()->toPlainText()));
            for (const Words& b : sim::board().trace().blocks(13))
                QVERIFY(b.size() <= 4);   // no page went out
        }
        // Answering No leaves the flash alone.
        dialogs->press(QMessageBox::No);
        sim::board().trace().clear();
        click("fwWrite");
        QVERIFY(sim::board().trace().blocks(13).empty());
    }

    void busyFlashStopsTheWrite()
    {
        sim::SimConfig config;
        config.flashStaysBusy = true;
        start(config);
        loadImage(testImage());
        dialogs->press(QMessageBox::Yes);   // "Flash not erased"
        console()->clear();
        click("fwWrite");
        const QString text = console()->toPlainText();
        QVERIFY2(text.contains(QRegularExpression(
                     "Writing: Error while writing flash, status 03, flash still busy after \\d+ ms\n$")),
                 qPrintable(text));
        QVERIFY(!text.contains("bytes written."));
        QCOMPARE(blocksLike({0x0D000002, 0x10001000, 0x00000004}), 0);
    }

    void staleReadBackIsNeverTrusted()
    {
        // After each of these the read-back may no longer be what the flash
        // (or the board now connected) holds: Verify reads again, or fails
        // when it cannot, and never passes on the old read-back.
        const QString reread = "16777216 bytes read\nVerify: .\n1 byte errors counted\n"
                               "Verification failed\n";
        struct Case {
            const char* what;
            std::function<void()> operation;
            bool flashChangesItself;   // otherwise the test changes a byte
            QString ending;
        };
        const Case cases[] = {
            {"erase", [&] { dialogs->press(QMessageBox::Yes); click("fwErase"); }, true,
             "Flash readback size:        0 bytes\nVerify: \n0 byte errors counted\nVerification failed\n"},
            {"write", [&] { dialogs->press(QMessageBox::Yes); click("fwWrite"); }, false, reread},
            {"reset connection", [&] { click("usbResetButton"); }, false, reread},
            {"reset flash", [&] { click("fwReset"); }, false, reread},
            // The stall leaves the link blocked: Verify cannot read.
            {"failed identification",
             [&] {
                 click("fwReset");
                 sim::board().config().stallIn = true;
                 click("fwReadAddr");
                 QVERIFY(text().contains("Error in communication with flash.\n"));
                 sim::board().config().stallIn = false;
             },
             false,
             "Error in communication with flash.\nVerification failed\n"
             "The link to the device is blocked; \"Reset connection\" opens it again.\n"},
            // The late answer of the broken read is dropped before reading again.
            {"partial read",
             [&] {
                 sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 4096;
                 click("fwRead");
                 QVERIFY(text().contains("Error receiving data\n"));
                 sim::board().config().inTimeoutAfterBytes = -1;
             },
             false, reread},
        };
        for (const Case& c : cases) {
            start();
            writtenAndReadBack(testImage());
            c.operation();
            if (!c.flashChangesItself)
                chip().memory()[10] ^= 0xFF;   // within the image at offset 0
            console()->clear();
            click("fwVerify");
            QVERIFY2(text().endsWith(c.ending), qPrintable(QString(c.what) + ": " + text().right(300)));
        }
    }

    void failuresSayWhatFailedAndPrintNoData()
    {
        start();
        loadImage(testImage());
        widget<QSpinBox>("fwAddr")->setValue(0x10);
        click("fwReadAddr");   // identifies the flash
        QVERIFY(text().endsWith("00000010 : ffffffffffffffffffffffffffffffff\n"));

        // A read that gets no answer shows no bytes.
        sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered();
        console()->clear();
        click("fwReadAddr");
        QCOMPARE(text(), QString("Error receiving data\n00000010 : \n"));

        // A link lost during the write or the erase is named as such, never
        // shown as a status of 00; a failed erase leaves the flash unerased.
        struct Case {
            const char* button;
            QString expected;
        };
        const Case cases[] = {
            {"fwWrite", "Writing: Error receiving data\nError while writing flash, USB link failed\n"},
            {"fwErase", "Erasing: Error receiving data\nError while writing flash, USB link failed\n"},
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
            QVERIFY2(text().endsWith(c.expected), qPrintable(text()));
            QVERIFY(!text().contains("status 00"));
            QVERIFY(!text().contains("bytes written."));
            QVERIFY(!text().contains("Erase completed"));
        }
        // The erase failed: writing asks again.
        dialogs->press(QMessageBox::No);
        click("fwWrite");
        QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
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
            QCOMPARE(text(), QString("Error receiving data\n00000100 : \n"));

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

QTEST_MAIN(TestWindow)

#include "test_window.moc"
