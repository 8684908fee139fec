// Quorrel's main window on the simulated board: the console, image write,
// read-back and verification, the busy flash, the log and the settings.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "board.h"
#include "filewriter.h"
#include "fullfolder.h"
#include "modalanswerer.h"
#include "flashblocks.h"
#include "intelhex.h"
#include "mainwindow.h"
#include "namedpipe.h"
#include "qdebugstream.h"
#include "settingsfile.h"
#include "streamcapture.h"
#include "unit_spiflash.h"

namespace {

using Words = std::vector<uint32_t>;

// The image of the tests: 1000 bytes without 0xFF, at offset 0x100.
std::vector<uint8_t> testImage()
{
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i % 251);
    return image;
}

sim::SpiFlashUnit& chip()
{
    return *static_cast<sim::SpiFlashUnit*>(sim::board().unit(13));
}

// One data record of bytes at a 16-bit address.
std::string dataRecord(uint16_t address, const std::vector<uint8_t>& bytes)
{
    char field[16];
    std::string line = ":";
    unsigned sum = unsigned(bytes.size()) + (address >> 8) + (address & 0xFF);
    std::snprintf(field, sizeof field, "%02X%04X00", unsigned(bytes.size()), unsigned(address));
    line += field;
    for (uint8_t b : bytes) {
        std::snprintf(field, sizeof field, "%02X", unsigned(b));
        line += field;
        sum += b;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field + "\n";
}

int count(const QString& text, const QString& part)
{
    return text.count(part);
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString startDir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalAnswerer> dialogs;

    // A window on a fresh board, in a working directory whose settings.txt
    // holds saved state, so that no question is asked at start.
    void start(sim::SimConfig config = sim::SimConfig())
    {
        window.reset();
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        {
            QSettings s(dir.filePath("settings.txt"), QSettings::IniFormat);
            s.setValue("MainWindow/Size", QSize(1000, 750));
            s.setValue("MainWindow/LastPath", dir.path());
        }
        dialogs = std::make_unique<ModalAnswerer>();
        window = std::make_unique<MainWindow>();
        window->show();
        console()->clear();
        sim::board().trace().clear();
    }

    template <class T> T* widget(const char* name)
    {
        T* w = window->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QPlainTextEdit* console() { return widget<QPlainTextEdit>("console"); }
    QString text() { return console()->toPlainText(); }
    void click(const char* name) { QTest::mouseClick(widget<QPushButton>(name), Qt::LeftButton); }

    // An image file of data; unlike the writer's output, it keeps the
    // trailing 0xFF bytes (records of 16 bytes, all below 64 KiB).
    QString hexFile(const std::vector<uint8_t>& data)
    {
        std::string text;
        for (size_t i = 0; i < data.size(); i += 16)
            text += dataRecord(uint16_t(i), std::vector<uint8_t>(data.begin() + i,
                                                                 data.begin() + std::min(data.size(), i + 16)));
        text += ":00000001FF\n";
        const QString name = dir.filePath("image.hex");
        QFile f(name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(text));
        return name;
    }

    void loadImage(const std::vector<uint8_t>& data)
    {
        dialogs->choose(hexFile(data));
        click("fwLoad");
    }

    // A file of the given text, for the load tests.
    QString textFile(const char* name, const std::string& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(content));
        return path;
    }

    // The image loaded, the flash erased and written, and read back whole:
    // a read-back that matches the flash.
    void writtenAndReadBack(const std::vector<uint8_t>& image)
    {
        loadImage(image);
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        click("fwWrite");
        QVERIFY2(text().contains(QString::number(image.size()) + " bytes written."), qPrintable(text()));
        click("fwRead");
        QVERIFY(text().endsWith("16777216 bytes read\n"));
        console()->clear();
    }

    // Target-13 blocks of one kind in the trace.
    int blocksLike(const Words& block)
    {
        int n = 0;
        for (const Words& b : sim::board().trace().blocks(13))
            n += b == block;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        startDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }

    void cleanup()
    {
        window.reset();
        dialogs.reset();
    }

    void cleanupTestCase() { QDir::setCurrent(startDir); }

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
             false, "Error in communication with flash.\nVerification failed\n"},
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

    void saveFlashSavesWhatTheFlashHoldsNow()
    {
        start();
        writtenAndReadBack(testImage());
        dialogs->press(QMessageBox::Yes);
        click("fwErase");
        const QString saved = dir.filePath("after_erase.ihex");
        dialogs->choose(saved);
        click("fwSave");   // reads the erased flash first
        QVERIFY(text().contains("16777216 bytes read\n"));
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(":00000001FF\n"));

        // After a read that broke off, the flash is read again, from the
        // first byte of each answer.
        chip().memory()[0x20] = 0x12;
        sim::board().config().inTimeoutAfterBytes = sim::board().inDelivered() + 4096;
        click("fwRead");
        sim::board().config().inTimeoutAfterBytes = -1;
        const QString again = dir.filePath("after_broken_read.ihex");
        dialogs->choose(again);
        click("fwSave");
        QFile g(again);
        QVERIFY(g.open(QIODevice::ReadOnly));
        std::vector<uint8_t> back;
        QVERIFY(intelhex::readIntelHex(g.readAll().toStdString(), back).ok());
        QCOMPARE(back, std::vector<uint8_t>(chip().memory().begin(), chip().memory().begin() + 0x21));

        // A read that cannot be made saves nothing and asks for no file.
        click("fwReset");
        sim::board().config().stallIn = true;
        const int dialogsBefore = dialogs->seen.size();
        console()->clear();
        click("fwSave");
        QVERIFY2(text().endsWith("Error in communication with flash.\nFlash not saved\n"), qPrintable(text()));
        QCOMPARE(dialogs->seen.size(), dialogsBefore);
    }

    void failedLoadKeepsThePreviousImage()
    {
        // 100 good records of 0x33, then a damaged one.
        std::string damaged;
        for (int i = 0; i < 100; ++i)
            damaged += dataRecord(uint16_t(16 * i), std::vector<uint8_t>(16, 0x33));
        std::string bad = dataRecord(0x640, std::vector<uint8_t>(16, 0x33));
        bad[9] = '4';   // a data digit: the checksum no longer fits
        damaged += bad + ":00000001FF\n";
        struct Case {
            const char* what;
            QString path;
            QString message;
        };
        const Case cases[] = {
            {"damaged at line 101", textFile("damaged.hex", damaged), "Checksum error at line 101\n"},
            {"not hexadecimal", textFile("zz.hex", ":03000000ZZ0203F8\n:00000001FF\n"),
             "Invalid data at line 1\n"},
            {"a line of a megabyte", textFile("long.hex", ":" + std::string(1 << 20, '0') + "\n"),
             "Invalid byte count at line 1\n"},
            {"beyond 16 MiB", textFile("big.hex", ":020000040100F9\n:0100000099" "66\n"),
             "Data beyond the flash size at line 2\n"},
        };
        for (const Case& c : cases) {
            start();
            // Without an image, a failed load leaves Write and Verify off.
            dialogs->choose(c.path);
            click("fwLoad");
            QVERIFY2(text().endsWith(c.message), qPrintable(QString(c.what) + ": " + text()));
            QVERIFY(!text().contains("bytes image loaded."));
            QVERIFY(!widget<QPushButton>("fwWrite")->isEnabled());
            QVERIFY(!widget<QPushButton>("fwVerify")->isEnabled());

            // With one, the previous image stays and is what gets written.
            const std::vector<uint8_t> image = testImage();
            loadImage(image);
            dialogs->choose(c.path);
            click("fwLoad");
            dialogs->press(QMessageBox::Yes);
            click("fwErase");
            console()->clear();
            click("fwWrite");
            QVERIFY2(text().endsWith("\n1000 bytes written.\n"), qPrintable(QString(c.what) + ": " + text()));
            QVERIFY(std::equal(image.begin(), image.end(), chip().memory().begin()));
            QCOMPARE(chip().memory()[1000], uint8_t(0xFF));
            click("fwVerify");
            QVERIFY(text().endsWith("Verification passed\n"));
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

    void savesThatCannotBeWrittenAreReported()
    {
        struct Case {
            const char* button;
            const char* file;
        };
        const Case cases[] = {{"saveLog", "log.txt"}, {"fwSave", "flash.ihex"}};
        for (const Case& c : cases) {
            start();
            click("fwRead");
            const QString path = dir.filePath(QString("no_such_folder/") + c.file);
            dialogs->choose(path);
            console()->clear();
            click(c.button);
            const ModalAnswerer::Seen& warning = dialogs->seen.last();
            QCOMPARE(warning.title, QString("Write error"));
            const QString line = path + " could not be written: No such file or directory.";
            QCOMPARE(warning.text, line);
            QVERIFY2(text().endsWith(line + "\n"), qPrintable(text()));
            QVERIFY(!text().contains(path + " written."));
        }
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

    // The user saves over an older file on a full disk: the box and the
    // console name the file and the cause, and the older file is what it
    // was, with nothing beside it (no HEX file without its end record).
    void savesOnAFullDiskKeepTheOlderFile()
    {
        // One read-back serves the three saves: reading the whole flash is
        // the slow part.
        start();
        click("fwRead");
        const char* const buttons[] = {"saveLog", "fwSave", "saveSettings"};
        for (const char* button : buttons) {
            FullFolder folder;
            QVERIFY(folder.isValid());
            const QByteArray older = "[Older]\nName=old.txt\n";
            QVERIFY(folder.put("old.txt", older));
            folder.fill();
            const bool settings = QByteArray(button) == "saveSettings";
            if (!folder.isFull()) {
                // Qt writes the settings itself: only a real full disk fails them.
                if (settings)
                    continue;
                failNextWritesForTesting(1, "No space left on device");
            }
            const QString file = folder.filePath("old.txt");
            dialogs->choose(file);
            // The dialog may ask whether to replace the file; the warning
            // box then takes what is left.
            dialogs->press(QMessageBox::Yes);
            dialogs->press(QMessageBox::Ok);
            console()->clear();
            click(button);
            failNextWritesForTesting(0, QString());
            const QString line = file + " could not be written: "
                                 + (settings ? "the settings were not stored" : "No space left on device") + ".";
            QCOMPARE(dialogs->seen.last().title, QString("Write error"));
            QCOMPARE(dialogs->seen.last().text, line);
            QVERIFY2(text().endsWith(line + "\n"), qPrintable(text()));
            QFile kept(file);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), older);
            QCOMPARE(folder.entries(), QStringList{"old.txt"});
        }
    }

    // "settings.txt" that cannot be written at exit is named on standard
    // error: the window and its console are gone by then.
    void settingsThatCannotBeStoredAtExitAreReported()
    {
        start();
        QVERIFY(QFile::remove(dir.filePath("settings.txt")));
        QVERIFY(QDir().mkpath(dir.filePath("settings.txt")));
        CerrCapture err;
        window.reset();
        const std::string line = "Error: Could not write \"" + dir.filePath("settings.txt").toStdString()
                                 + "\": the settings were not stored\n";
        const std::string seen = err.text();
        QVERIFY(QDir().rmdir(dir.filePath("settings.txt")));
        QCOMPARE(seen, line);

        // A named pipe of that name is not opened at the exit: it would
        // wait on it.
        start();
        QVERIFY(QFile::remove(dir.filePath("settings.txt")));
        if (!makeNamedPipe(dir.filePath("settings.txt")))
            QSKIP("no named pipes here");
        CerrCapture pipeErr;
        window.reset();
        const std::string pipeSeen = pipeErr.text();
        QVERIFY(QFile::remove(dir.filePath("settings.txt")));
        QCOMPARE(pipeSeen, std::string("Error: Could not write \"settings.txt\": not a regular file\n"));
    }

    // A named pipe or a device given to Load settings or Load image is not
    // opened (a pipe would hold the window until another process writes to
    // it): one console line, and the window goes on with what it had.
    void loadsRefuseWhatIsNoRegularFile()
    {
        const QString fifo = dir.filePath("fifo");
        if (!QFileInfo::exists(fifo) && !makeNamedPipe(fifo))
            QSKIP("no named pipes here");
        {
            QFile big(dir.filePath("big.ini"));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write(QByteArray(1024 * 1024 + 1, ';'));
        }
        start();
        const struct {
            const char* button;
            QString file;
            QString line;
        } cases[] = {
            {"loadSettings", fifo, "Settings file cannot be read: \"" + fifo + "\" is not a regular file"},
            {"loadSettings", "/dev/zero", "Settings file cannot be read: \"/dev/zero\" is not a regular file"},
            {"loadSettings", dir.filePath("big.ini"),
             "Settings file too large: \"" + dir.filePath("big.ini") + "\" holds more than 1048576 bytes"},
            {"fwLoad", fifo, "\"" + fifo + "\" is not a regular file"},
            {"fwLoad", "/dev/zero", "\"/dev/zero\" is not a regular file"},
        };
        for (const auto& c : cases) {
            dialogs->choose(c.file);
            console()->clear();
            click(c.button);
            QCOMPARE(text(), c.line + "\n");
        }
        QCOMPARE(dialogs->pending(), 0);
        QVERIFY(!widget<QPushButton>("fwWrite")->isEnabled());
        QVERIFY(QFile::remove(dir.filePath("big.ini")));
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

    void logFileHoldsTheConsole()
    {
        start();
        std::cout << "first" << std::endl << "second" << std::endl;
        const QString log = dir.filePath("log.txt");
        dialogs->choose(log);
        click("saveLog");
        QVERIFY(dialogs->seen.last().proposedFile.contains("/Quorrel_log_"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first\nsecond\n\n"));
        QVERIFY(console()->toPlainText().endsWith(log + " written.\n"));
    }

    void settingsWrittenOnExit()
    {
        start();
        window->resize(1100, 800);
        window.reset();
        QSettings s(dir.filePath("settings.txt"), QSettings::IniFormat);
        QCOMPARE(s.value("MainWindow/Size").toSize(), QSize(1100, 800));
        QCOMPARE(s.value("MainWindow/QuitOnEsc").toBool(), false);
        QCOMPARE(s.value("MainWindow/LastPath").toString(), dir.path());
        QVERIFY(s.contains("MainWindow/Pos"));
    }

    void lastPathSurvivesCancelAndStartsInTheWorkingDirectory()
    {
        start();
        // A cancelled "Load settings" keeps the last path.
        dialogs->cancel();
        click("loadSettings");
        dialogs->cancel();
        click("saveSettings");
        QCOMPARE(QFileInfo(dialogs->seen.last().proposedFile).path(), dir.path());

        // A first start answered No to the reset question has no last path:
        // the proposals lie in the working directory, not in the root folder.
        window.reset();
        QFile::remove(dir.filePath("settings.txt"));
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        dialogs = std::make_unique<ModalAnswerer>();
        dialogs->press(QMessageBox::No);
        window = std::make_unique<MainWindow>();
        for (const char* button : {"saveSettings", "saveLog"}) {
            const int before = dialogs->seen.size();
            dialogs->cancel();
            click(button);
            QVERIFY2(dialogs->seen.size() == before + 1, button);
            QCOMPARE(QFileInfo(dialogs->seen.last().proposedFile).path(), QDir::currentPath());
        }
    }

    void settingsAreUtf8AndGeometryStaysOnScreen()
    {
        // A UTF-8 path typed into the file, a window stored far off screen.
        window.reset();
        {
            QFile f(dir.filePath("settings.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[MainWindow]\nSize=@Size(1000 750)\nPos=@Point(-99999 -99999)\nLastPath="
                    + QStringLiteral("/data/Mess\u00e9_\u6e2c\u5b9a").toUtf8() + "\n");
        }
        sim::SimConfig config;
        config.program = sim::Program::Quorrel;
        sim::reset(config);
        dialogs = std::make_unique<ModalAnswerer>();
        window = std::make_unique<MainWindow>();
        QVERIFY(dialogs->seen.isEmpty());
        QVERIFY(QApplication::primaryScreen()->availableGeometry().contains(window->pos()));
        window.reset();
        QCOMPARE(SettingsFile(dir.filePath("settings.txt")).value("MainWindow/LastPath").toString(),
                 QStringLiteral("/data/Mess\u00e9_\u6e2c\u5b9a"));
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
        // The system id line is continued by the failed timestamp query.
        QCOMPARE(console()->toPlainText(),
                 QString("FPGA system ID: 0xError receiving data\n00000000\n"
                         "Error receiving data\nError in communication with flash.\n"));
        QVERIFY(!widget<QPushButton>("fwSave")->isEnabled());
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
