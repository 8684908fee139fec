// Read-backs: "Read flash", "Read 16 bytes from address" and "Verify
// image".
#include "mainwindow.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <iomanip>
#include <iostream>

#include "flashblocks.h"
#include "flashlink.h"
#include "hextext.h"
#include "ui_mainwindow.h"

namespace {

// Length of data without its trailing 0xFF bytes: an erased flash reads
// 0xFF, so those bytes hold nothing that was written.
size_t significantLength(const std::vector<uint8_t>& data)
{
    size_t n = data.size();
    while (n > 0 && data[n - 1] == 0xFF)
        --n;
    return n;
}

}  // namespace

void MainWindow::on_fwRead_clicked()
{
    runStep([this] { readBack(); });
}

void MainWindow::readBack()
{
    // Only a read that ran to the end is a read-back; a partial one still
    // enables "Save flash", which then reads again.
    readbackValid = readWholeFlash(readback);
    if (!readback.empty())
        ui->fwSave->setEnabled(true);
}

bool MainWindow::readWholeFlash(std::vector<uint8_t>& dst)
{
    if (!identifyOnDemand())
        return false;
    std::cout << "Reading: ";
    std::cout.flush();
    processPending();

    dst.clear();
    dst.resize(flashSize, 0);
    const flash::Progress dots = [this](uint64_t, uint64_t) {
        std::cout << ".";
        std::cout.flush();
        processPending();
    };
    if (!readFlashPages(dst, 0, dots))
        return false;
    // The read-back is the step: input left over after its last page
    // means the pages were read out of step.
    if (!step().finish())
        return false;
    std::cout << std::endl;
    std::cout << flashSize << " bytes read" << std::endl;
    return true;
}

void MainWindow::on_fwReadAddr_clicked()
{
    runStep([this] {
        const uint32_t a = uint32_t(ui->fwAddr->value());
        std::vector<uint8_t> bytes;
        // What did not arrive, or came with input left over after it, is
        // no flash data.
        if (!readFlash(bytes, a, 16) || !step().finish())
            bytes.clear();
        std::string line = hexText(a, 8) + " : ";
        for (uint8_t b : bytes)
            line += hexText(b, 2);
        std::cout << line << std::endl;
    });
}

void MainWindow::on_fwVerify_clicked()
{
    // The read-back is a step of its own, as "Read flash"; the re-reads of
    // the comparison are the next. Never compare with a read-back the flash
    // may no longer hold.
    if (!readbackValid)
        runStep([this] { readBack(); });
    if (!readbackValid) {
        std::cout << "Verification failed" << std::endl;
        return;
    }
    runStep([this] { verifyImage(); });
}

void MainWindow::verifyImage()
{
    const uint64_t offset = uint32_t(ui->fwOffset->value());
    const uint64_t end = image.size() + offset;
    uint64_t r = significantLength(readback);

    const auto sizeLines = [&] {
        std::cout << "Flash image size:    " << std::setw(8) << end << " bytes" << std::endl;
        std::cout << "Flash readback size: " << std::setw(8) << r << " bytes" << std::endl;
    };
    if (r > end) {
        std::cout << "Flash image size smaller than readback data." << std::endl;
        sizeLines();
        r = end;    // compare only the image's range
    } else if (r < end) {
        std::cout << "Flash data shorter than image size." << std::endl;
        sizeLines();
    }

    std::cout << "Verify: ";
    std::cout.flush();
    processPending();
    uint64_t errors = 0;
    uint64_t differences = 0;
    std::vector<uint8_t> again;
    for (uint64_t f = offset; f < r; ++f) {
        const uint8_t expected = image[size_t(f - offset)];
        if (readback[size_t(f)] == expected)
            continue;
        ++differences;
        std::cout << ".";
        std::cout.flush();
        processPending();
        if (differences % 1024 == 0) {
            const auto answer = QMessageBox::question(
                this, QStringLiteral("Many single byte verifications"), QStringLiteral("Continue?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                std::cout << "aborted" << std::endl;
                return;
            }
        }
        // Verification ends at a re-read that failed: the bytes after it
        // could be read from answers out of step.
        if (!readFlash(again, uint32_t(f), 4)) {
            std::cout << "Verification failed" << std::endl;
            return;
        }
        if (again.empty() || again[0] != expected) {
            ++errors;
            processPending();
        }
    }
    std::cout << std::endl;
    // A re-read with input left over after it may have counted another
    // request's byte.
    if (!step().finish()) {
        std::cout << "Verification failed" << std::endl;
        return;
    }
    std::cout << errors << " byte errors counted" << std::endl;
    std::cout << (errors == 0 && end <= r ? "Verification passed" : "Verification failed")
              << std::endl;
}
