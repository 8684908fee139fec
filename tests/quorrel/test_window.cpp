// Quorrel's main window on the simulated board: the console, image write,
// read-back and verification, and the busy flash.
#include "windowtest.h"

using namespace quorreltest;

// Each slot builds its own window through start(); cleanup closes it so the next slot begins
// fresh, and all slots run in the directory entered by initTestCase.
class TestWindow : public QuorrelWindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { enterTestDirectory(); }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() { leaveTestDirectory(); }

    void consoleShowsStandardOutput()
    {
        // start() must swap cout's buffer for one that feeds the console, and destroying the
        // window must put this one back, as checked at the end.
        std::streambuf* before = std::cout.rdbuf();
        start();
        QVERIFY(std::cout.rdbuf() != before);
        std::cout << "A" << std::endl << "B" << std::endl;
        QCOMPARE(console()->toPlainText(), QString("A\nB\n"));
        console()->clear();
        std::cout << "Erasing: ";
        for (int i = 0; i < 3; ++i)
            std::cout << ".";
        // The endl after the dots ends the "Erasing: " line; "\xc2\xb5s" is the UTF-8 form of
        // "µs", which the console must decode to U+00B5.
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
            // The buffer stays installed on the stream only while it lives; the inner scope ends
            // it before the restore is checked.
            QDebugStream buffer(stream, &edit);
            stream << "one" << std::endl << "two";
            QCOMPARE(stream.rdbuf(), static_cast<std::streambuf*>(&buffer));
        }
        QCOMPARE(stream.rdbuf(), before);
        // "two" had no final newline, yet it reaches the edit by the time the buffer is gone.
        QCOMPARE(edit.toPlainText(), QString("one\ntwo"));
        stream << "after";
        // Only text written after the restore reaches the string stream; "one" and "two" went to
        // the edit alone.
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
        // 0x100 is 256, one page of 256 bytes, so the write starts on a page boundary.
        widget<QSpinBox>("fwOffset")->setValue(0x100);

        // 0x50 lies below the write offset, so only the erase can return it to 0xFF.
        chip().memory()[0x50] = 0x00;   // erase must clear this
        // The answer is queued before the click because the erase asks a modal question.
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
        // The flash was just erased, so the write asks no "Flash not erased" question.
        QCOMPARE(dialogs->seen.size(), questions);   // erased: no question
        text = console()->toPlainText();
        QCOMPARE(text, QString("Writing: \nStatus: 0x00\n1000 bytes written.\n"));
        for (size_t i = 0; i < image.size(); ++i)
            QCOMPARE(chip().memory()[0x100 + i], image[i]);
        // The bytes just before and just after the written range stay erased.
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
        // 58 is the last chunk's 232 bytes counted in four-byte words; the first word's low bits
        // carry that count plus four.
        QCOMPARE(programs[3][0], 0x0D000000u | (58 + 4));
        const Words disable = {0x0D000002, 0x10001000, 0x00000004};
        // The disable block must occur once and be the second-to-last block, right after the last
        // page.
        QCOMPARE(blocksLike(disable), 1);
        QCOMPARE(blocks[blocks.size() - 2], disable);

        console()->clear();
        click("fwVerify");   // reads the whole flash first
        text = console()->toPlainText();
        // Verify reads the whole 128 Mb device, 16777216 bytes, not just the image.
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
        // The file holds data up to the image's end, 0x100 + 1000 = 1256 bytes, and none of the
        // erased flash after it.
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
        // Clearing bits only, as flash can; byte 500 now differs from the image.
        chip().memory()[500] &= 0xF0;    // a byte the flash lost
        // With the image at offset 0, index 1000 is its first byte past the end, so the read-back
        // data grows to 1001 bytes.
        chip().memory()[1000] = 0x00;    // beyond the image: flash longer than image
        console()->clear();
        click("fwVerify");
        const QString text = console()->toPlainText();
        QVERIFY2(text.contains("Flash image size smaller than readback data.\n"
                               "Flash image size:        1000 bytes\n"
                               "Flash readback size:     1001 bytes\n"),
                 qPrintable(text));
        // One dot and one error, for byte 500; the extra byte 1000 is reported as a size mismatch
        // but not counted as an error.
        QVERIFY(text.endsWith("Verify: .\n1 byte errors counted\nVerification failed\n"));

        // A byte that differs only in the read-back is read again and passes.
        chip().memory()[500] = image[500];
        // Byte 1000 is still 0x00 here, so a read-back longer than the image does not fail
        // verification by itself.
        console()->clear();
        click("fwVerify");
        QVERIFY(console()->toPlainText().endsWith("Verify: .\n0 byte errors counted\nVerification passed\n"));
    }

    void shortFlashDataFailsVerification()
    {
        start();
        std::vector<uint8_t> image = testImage();
        // The image grows to 1008 bytes, while the flash read-back without its trailing 0xFF bytes
        // is 1000 bytes, so verification fails with no byte errors.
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
        // 0x80 (128) is not a multiple of the 256-byte page; 0xFFFF00 is aligned, but 0xFFFF00 +
        // 1000 = 0x10002E8 passes the device end at 0x1000000.
        const Case cases[] = {
            {0x80, "Address offset not aligned to page boundary\n"},
            {0xFFFF00, "Image size too large for flash size\n"},
        };
        for (const Case& c : cases) {
            widget<QSpinBox>("fwOffset")->setValue(c.offset);
            // Yes is answered each time, so it is the offset check, not the question, that stops
            // the write.
            dialogs->press(QMessageBox::Yes);   // "Flash not erased"
            console()->clear();
            sim::board().trace().clear();
            click("fwWrite");
            QCOMPARE(dialogs->seen.last().title, QString("Flash not erased"));
            QVERIFY2(console()->toPlainText().endsWith(c.message), qPrintable(console()->toPlainText()));
            // No block longer than four words means no page data was sent.
            for (const Words& b : sim::board().trace().blocks(13))
                QVERIFY(b.size() <= 4);   // no page went out
        }
        // Answering No leaves the flash alone.
        dialogs->press(QMessageBox::No);
        sim::board().trace().clear();
        click("fwWrite");
        // After No, not even a command block reaches the board.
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
        // The status and the elapsed milliseconds vary, so a pattern is used; "$" requires the
        // error to be the console's last line.
        QVERIFY2(text.contains(QRegularExpression(
                     "Writing: Error while writing flash, status 03, flash still busy after \\d+ ms\n$")),
                 qPrintable(text));
        QVERIFY(!text.contains("bytes written."));
        // The failed write never sends the write-disable block seen after a good write.
        QCOMPARE(blocksLike({0x0D000002, 0x10001000, 0x00000004}), 0);
    }
};

// QTEST_MAIN creates a full QApplication, which the window and its widgets need.
QTEST_MAIN(TestWindow)

#include "test_window.moc"
