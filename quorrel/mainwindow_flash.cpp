// SPI flash operations: identification, status, erase, short reads, reset,
// and the "Erase flash" and "Reset flash" buttons.
#include "mainwindow.h"

#include <QMessageBox>

#include <iostream>

#include "flashblocks.h"
#include "flashlink.h"
#include "hextext.h"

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

bool MainWindow::eraseFlash()
{
    if (!identifyOnDemand())
        return false;
    flash::sendBlock(link, flash::commandBlock(flash::WriteEnable));
    std::cout << "Status: 0x" << hexText(readFlashStatus(), 2) << std::endl;
    std::cout << "Erasing: ";
    std::cout.flush();
    processPending();

    int64_t t0 = flash::steadyMs();
    const int64_t start = t0;
    const bool sent = flash::sendBlock(link, flash::commandBlock(flash::ChipErase));
    uint8_t s = 0;
    bool answered = sent;
    while (answered) {
        if (flash::steadyMs() - t0 > 500) {
            std::cout << ".";
            std::cout.flush();
            processPending();
            t0 = flash::steadyMs();
        }
        answered = flash::readStatus(link, std::cout, s);
        if (!flash::statusBusy(s) || flash::steadyMs() - start > flash::kEraseBusyLimitMs)
            break;
    }
    // A status that never came, or a flash still busy at the limit, is no
    // completed erase, whatever the last status byte says.
    if (!answered || flash::statusFailed(s) || flash::statusBusy(s)) {
        std::cout << "Error while writing flash, status " << hexText(s, 2) << std::endl;
        return false;
    }
    flash::sendBlock(link, flash::commandBlock(flash::WriteDisable));
    std::cout << std::endl;
    std::cout << "Status: 0x" << hexText(readFlashStatus(), 2) << std::endl;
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
    eraseFlash();
    erased = true;
}

bool MainWindow::readFlash(std::vector<uint8_t>& dst, uint32_t address, uint32_t length)
{
    if (!identifyOnDemand())
        return false;
    length = (length + 3) / 4 * 4;
    dst.assign(length, 0);
    uint32_t offset = 0;
    for (; offset + pageSize <= length; offset += pageSize) {
        if (!flash::readTransaction(link, address + offset, pageSize, dst.data() + offset)) {
            std::cout << "Error receiving data" << std::endl;
            return false;
        }
    }
    if (offset < length
        && !flash::readTransaction(link, address + offset, length - offset, dst.data() + offset)) {
        std::cout << "Error receiving data" << std::endl;
        return false;
    }
    return true;
}

void MainWindow::resetFlash()
{
    flashInfo.clear();
    link.writeRegister(FpgaTarget::SpiFlash, flash::kSetupWord, flash::kTimeoutMs);
    flash::sendBlock(link, flash::commandBlock(flash::ResetFirst));
    flash::sendBlock(link, flash::commandBlock(flash::ResetSecond));
}

void MainWindow::on_fwReset_clicked()
{
    resetFlash();
}
