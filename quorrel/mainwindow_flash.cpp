// SPI flash operations: identification, status, erase, image write, short
// reads, reset, and the "Erase flash", "Write image" and "Reset flash"
// buttons.
#include "mainwindow.h"

#include <QMessageBox>

#include <iostream>

#include "flashblocks.h"
#include "flashlink.h"
#include "hextext.h"
#include "ui_mainwindow.h"

void MainWindow::processPending()
{
    eventLoop.processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool MainWindow::identifyOnDemand()
{
    if (!flashInfo.empty())
        return true;
    if (identifyFlash())
        return true;
    std::cout << "Error in communication with flash." << std::endl;
    return false;
}

bool MainWindow::identifyFlash()
{
    std::cout << "FPGA system ID: 0x";
    std::cout.flush();
    std::cout << hexText(queryFpgaTimestamp(), 8) << std::endl;

    link.writeRegister(FpgaTarget::SpiFlash, flash::kSetupWord, flash::kTimeoutMs);
    flashInfo.assign(flash::kIdBytes, 0);
    flash::sendBlock(link, flash::identifyBlock());
    if (link.readBytes(flash::kIdBytes, flashInfo.data(), flash::kTimeoutMs) < flash::kIdBytes) {
        std::cout << "Error receiving data" << std::endl;
        flashInfo.clear();
        return false;
    }

    const flash::FlashIdentity id = flash::parseIdentification(flashInfo);
    flashId = id.flashId;
    for (const std::string& line : flash::identityLines(id))
        std::cout << line << std::endl;
    if (flashId != flash::kAcceptedId) {
        std::cout << "Flash ID check failed" << std::endl;
        flashInfo.clear();
        return false;
    }
    flashSize = id.flashSize();
    pageSize = id.pageSize();
    if (flashSize != flash::kAcceptedSize || pageSize != flash::kAcceptedPage) {
        std::cout << "Wrong flash size reported" << std::endl;
        flashInfo.clear();
        return false;
    }
    return true;
}

uint8_t MainWindow::readFlashStatus()
{
    uint8_t status = 0;
    flash::readStatus(link, std::cout, status);
    return status;
}

void MainWindow::showFlashStatus()
{
    uint8_t status = 0;
    if (flash::readStatus(link, std::cout, status))
        std::cout << "Status: 0x" << hexText(status, 2) << std::endl;
    else
        std::cout << "Status: USB link failed" << std::endl;
}

bool MainWindow::endFlashSteps(const flash::PageResult& result)
{
    if (!result.ok()) {
        std::cout << flash::failureText(result) << std::endl;
        return false;
    }
    flash::sendBlock(link, flash::commandBlock(flash::WriteDisable));
    std::cout << std::endl;
    showFlashStatus();
    return true;
}

bool MainWindow::eraseFlash()
{
    if (!identifyOnDemand())
        return false;
    const bool enabled = flash::sendBlock(link, flash::commandBlock(flash::WriteEnable));
    showFlashStatus();
    std::cout << "Erasing: ";
    std::cout.flush();
    processPending();

    const auto dot = [this] {
        std::cout << ".";
        std::cout.flush();
        processPending();
    };
    const int64_t limit = flash::parseIdentification(flashInfo).eraseBusyLimitMs();
    const flash::PageResult result =
        enabled ? flash::eraseChip(link, std::cout, limit, flash::systemPollClock(), dot)
                : flash::PageResult{flash::Outcome::LinkFailed, 0};
    if (!endFlashSteps(result))
        return false;
    std::cout << "Erase completed" << std::endl;
    return true;
}

void MainWindow::on_fwErase_clicked()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("Erase flash"),
                                              QStringLiteral("Continue?"),
                                              QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Even a failed erase may have cleared part of the chip.
    readbackValid = false;
    erased = eraseFlash();
}

void MainWindow::on_fwWrite_clicked()
{
    if (!erased) {
        const auto answer = QMessageBox::question(this, QStringLiteral("Flash not erased"),
                                                  QStringLiteral("Continue?"),
                                                  QMessageBox::Yes | QMessageBox::No,
                                                  QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    writeFlash(image, uint32_t(ui->fwOffset->value()));
    erased = false;
    readbackValid = false;
}

bool MainWindow::writeFlash(const std::vector<uint8_t>& image, uint32_t offset)
{
    if (!identifyOnDemand())
        return false;
    if (uint64_t(image.size()) + offset > flashSize) {
        std::cout << "Image size too large for flash size" << std::endl;
        return false;
    }
    if ((offset & (pageSize - 1)) != 0) {
        std::cout << "Address offset not aligned to page boundary" << std::endl;
        return false;
    }
    std::cout << "Writing: ";
    std::cout.flush();
    processPending();

    const flash::Progress dots = [this](uint64_t, uint64_t) {
        std::cout << ".";
        std::cout.flush();
        processPending();
    };
    const int64_t limit = flash::parseIdentification(flashInfo).pageBusyLimitMs();
    const flash::PageResult result = flash::writePages(link, std::cout, image, offset, pageSize,
                                                       dots, limit, flash::systemPollClock());
    if (!endFlashSteps(result))
        return false;
    std::cout << image.size() << " bytes written." << std::endl;
    return true;
}

bool MainWindow::readFlash(std::vector<uint8_t>& dst, uint32_t address, uint32_t length)
{
    if (!identifyOnDemand())
        return false;
    dst.assign((uint64_t(length) + 3) / 4 * 4, 0);
    return readFlashPages(dst, address, flash::Progress());
}

bool MainWindow::readFlashPages(std::vector<uint8_t>& dst, uint32_t address,
                                const flash::Progress& progress)
{
    const flash::Outcome outcome = flash::readPages(link, dst, address, pageSize, progress);
    if (outcome == flash::Outcome::Done)
        return true;
    std::cout << (outcome == flash::Outcome::NoPageSize ? "Wrong flash size reported"
                                                        : "Error receiving data")
              << std::endl;
    // A read that broke off says the link, or the board, changed.
    readbackValid = false;
    return false;
}

void MainWindow::resetFlash()
{
    flashInfo.clear();
    readbackValid = false;
    link.writeRegister(FpgaTarget::SpiFlash, flash::kSetupWord, flash::kTimeoutMs);
    flash::sendBlock(link, flash::commandBlock(flash::ResetFirst));
    flash::sendBlock(link, flash::commandBlock(flash::ResetSecond));
}

void MainWindow::on_fwReset_clicked()
{
    resetFlash();
}
