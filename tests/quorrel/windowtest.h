// What Quorrel's window tests share: the test image and its file, a window
// on a fresh board in a working directory whose settings ask no question,
// and the console and trace readers.
#pragma once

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
#include "flashlink.h"
#include "intelhex.h"
#include "mainwindow.h"
#include "namedpipe.h"
#include "operationscope.h"
#include "qdebugstream.h"
#include "settingsfile.h"
#include "streamcapture.h"
#include "unit_spiflash.h"

namespace quorreltest {

using Words = std::vector<uint32_t>;

// The image of the tests: 1000 bytes without 0xFF, at offset 0x100.
inline std::vector<uint8_t> testImage()
{
    std::vector<uint8_t> image(1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i % 251);
    return image;
}

inline sim::SpiFlashUnit& chip()
{
    return *static_cast<sim::SpiFlashUnit*>(sim::board().unit(13));
}

// One data record of bytes at a 16-bit address.
inline std::string dataRecord(uint16_t address, const std::vector<uint8_t>& bytes)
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

inline int count(const QString& text, const QString& part)
{
    return text.count(part);
}

// The line a step ends with when its answers went out of step on a link
// that is still open, with one of the causes the link names.
inline const QRegularExpression& causeLine()
{
    static const QRegularExpression line(
        "An exchange with the device failed \\((the answers were out of step|the answers are out "
        "of step|words of an answer were missing)\\)\\.\n");
    return line;
}

// text ends with a cause line.
inline bool endsWithCause(const QString& text)
{
    static const QRegularExpression atEnd("(" + causeLine().pattern() + ")\\z");
    return atEnd.match(text).hasMatch();
}

// text without its cause lines.
inline QString withoutCauses(QString text)
{
    return text.remove(causeLine());
}

// A poll clock on the simulated board's virtual time: every pause moves it
// by 100 ms, so a flash that stays busy for minutes costs no wall time.
inline void useBoardTimeForPolls()
{
    flash::setProgramPollClockForTesting(
        {[] { return sim::board().clock().nowMs(); }, [] { sim::board().clock().advance(100); }});
}

class QuorrelWindowTest : public QObject {
protected:
    QTemporaryDir dir;
    QString startDir;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalAnswerer> dialogs;
    OperationScopeCheck scope;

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

    // Called by each test's initTestCase(), cleanup() and cleanupTestCase().
    void enterTestDirectory()
    {
        QVERIFY(dir.isValid());
        startDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void closeWindow()
    {
        window.reset();
        dialogs.reset();
        flash::setProgramPollClockForTesting({});
        // The window is gone: the check covers its whole life, the end
        // included.
        scope.verifyNoneOutside();
    }
    void leaveTestDirectory() { QDir::setCurrent(startDir); }
};

}  // namespace quorreltest
