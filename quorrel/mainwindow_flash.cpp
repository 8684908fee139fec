// SPI flash operations: identification, status, erase, image write, short
// reads, reset, and the "Erase flash", "Write image" and "Reset flash"
// buttons.
#include "mainwindow.h"

#include <QMessageBox>

#include <iostream>

#include "failurecause.h"
#include "flashblocks.h"
#include "flashlink.h"
#include "hextext.h"
#include "ui_mainwindow.h"

void MainWindow::beginStep()
{
    stepMark = link.mark();
}

flash::StepLink MainWindow::stepLink()
{
    return flash::StepLink(link, stepMark);
}

void MainWindow::runStep(const std::function<void()>& body)
{
    beginStep();
    body();
    endStep();
}

void MainWindow::endStep()
{
    // A short answer on a healthy link is the step's own failure and said
    // by its lines; a lost link is not, and the user must know that every
    // step will fail the same way until the connection is reset.
    const bool missing = link.deviceMissing();
    if (!stepLink().failed() || (link.isOk() && !missing))
        return;
    if (missing)
        showDisconnected();
    std::cout << linkLossLine(missing, "device") << std::endl;
}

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
    uint32_t systemId = 0;
    // Identification ends at its first failed exchange: what follows it
    // could be answered by the answer that did not come in time.
    if (!fetchFpgaTimestamp(systemId))
        return false;
    if (stepLink().failed()) {
        std::cout << "Error receiving data" << std::endl;
        return false;
    }
    std::cout << hexText(systemId, 8) << std::endl;

    flashInfo.clear();
    if (!flash::sendSetupWord(stepLink()) || !flash::sendBlock(stepLink(), flash::identifyBlock()))
        return false;
    flashInfo.assign(flash::kIdBytes, 0);
    if (link.readBytes(flash::kIdBytes, flashInfo.data(), flash::kTimeoutMs) < flash::kIdBytes
        || stepLink().failed()) {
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

bool MainWindow::showFlashStatus()
{
    uint8_t status = 0;
    if (!flash::readStatus(stepLink(), std::cout, status))
        return false;
    std::cout << "Status: 0x" << hexText(status, 2) << std::endl;
    return true;
}

bool MainWindow::failFlashSteps(const flash::PageResult& result)
{
    std::cout << flash::failureText(result) << std::endl;
    return false;
}

bool MainWindow::chipIdle(int64_t limitMs, bool& waited)
{
    const auto tick = [this, &waited] {
        waited = true;
        dot();
    };
    const flash::PageResult idle =
        flash::waitForIdle(stepLink(), std::cout, limitMs, flash::systemPollClock(), tick);
    return idle.ok() || failFlashSteps(idle);
}

bool MainWindow::endFlashSteps(const flash::PageResult& result)
{
    if (!result.ok())
        return failFlashSteps(result);
    if (!flash::sendBlock(stepLink(), flash::commandBlock(flash::WriteDisable)))
        return failFlashSteps({flash::Outcome::LinkFailed, 0});
    std::cout << std::endl;
    return showFlashStatus() || failFlashSteps({flash::Outcome::LinkFailed, 0});
}

void MainWindow::dot()
{
    std::cout << ".";
    std::cout.flush();
    processPending();
}

bool MainWindow::eraseFlash()
{
    if (!identifyOnDemand())
        return false;
    const int64_t limit = flash::parseIdentification(flashInfo).eraseBusyLimitMs();
    // A chip still busy (an erase broken off earlier) ignores the write
    // enable and the erase command; the dots of the wait, if any, get a
    // line of their own.
    bool waited = false;
    if (!chipIdle(limit, waited))
        return false;
    if (waited)
        std::cout << std::endl;
    if (!flash::sendBlock(stepLink(), flash::commandBlock(flash::WriteEnable)))
        return failFlashSteps({flash::Outcome::LinkFailed, 0});
    if (!showFlashStatus())
        return failFlashSteps({flash::Outcome::LinkFailed, 0});
    std::cout << "Erasing: ";
    std::cout.flush();
    processPending();

    const flash::PageResult result =
        flash::eraseChip(stepLink(), std::cout, limit, flash::systemPollClock(), [this] { dot(); });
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
    runStep([this] {
        // Even a failed erase may have cleared part of the chip.
        readbackValid = false;
        erased = eraseFlash();
    });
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
    runStep([this] { writeFlash(image, uint32_t(ui->fwOffset->value())); });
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

    const int64_t limit = flash::parseIdentification(flashInfo).pageBusyLimitMs();
    // The first page goes to an idle chip only: a busy one would ignore it
    // and the poll after it would count it written.
    bool waited = false;
    if (!chipIdle(limit, waited))
        return false;
    const flash::Progress dots = [this](uint64_t, uint64_t) { dot(); };
    const flash::PageResult result = flash::writePages(stepLink(), std::cout, image, offset, pageSize,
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
    const flash::Outcome outcome = flash::readPages(stepLink(), dst, address, pageSize, progress);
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
    // The reset ends at its first block that did not go out; the console
    // says so, where a reset that went out says nothing.
    const flash::StepLink step = stepLink();
    if (!flash::sendSetupWord(step) || !flash::sendBlock(step, flash::commandBlock(flash::ResetFirst))
        || !flash::sendBlock(step, flash::commandBlock(flash::ResetSecond)))
        std::cout << "Error in communication with flash." << std::endl;
}

void MainWindow::on_fwReset_clicked()
{
    runStep([this] { resetFlash(); });
}
