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

namespace {

// The line after a step whose answers went out of step on a link that is
// still open: the step's own lines say what failed, this one why, which
// otherwise only standard error would tell.
std::string exchangeFailureLine(const std::string& cause)
{
    return "An exchange with the device failed (" + cause + ").";
}

}  // namespace

void MainWindow::runStep(const std::function<void()>& body)
{
    LinkOperation op(link);
    operation = &op;
    body();
    endStep(op);
    operation = nullptr;
}

LinkOperation& MainWindow::step()
{
    return *operation;
}

void MainWindow::endStep(LinkOperation& op)
{
    if (op.finish()) {
        if (connected)
            showConnected();
        return;
    }
    // No read-back of the step is kept: its answers may be other requests'.
    readbackValid = false;
    showDisconnected();
    // A lost link fails every step the same way until the connection is
    // reset: the line says how it comes back.
    const bool missing = link.deviceMissing();
    if (missing || !link.isOk()) {
        connected = false;
        std::cout << linkLossLine(missing, "device") << std::endl;
        return;
    }
    std::cout << exchangeFailureLine(op.cause()) << std::endl;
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
    flashInfo.clear();
    if (!fetchFpgaTimestamp(systemId))
        return false;
    // The system id is shown once the identification after it came in
    // step too: input found before the next request (a surplus, an answer
    // of an earlier step that came late) means the id was another
    // request's bytes.
    std::vector<uint8_t> info(flash::kIdBytes, 0);
    flash::sendSetupWord(step());
    flash::sendBlock(step(), flash::identifyBlock());
    step().readBytes(flash::kIdBytes, info.data(), flash::kTimeoutMs);
    if (step().failed()) {
        std::cout << "Error receiving data" << std::endl;
        return false;
    }
    std::cout << hexText(systemId, 8) << std::endl;
    flashInfo = info;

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
    if (!flash::readStatus(step(), std::cout, status))
        return false;
    std::cout << "Status: 0x" << hexText(status, 2) << std::endl;
    return true;
}

bool MainWindow::failFlashSteps(const flash::PageResult& result, flash::Work work)
{
    std::cout << flash::failureText(result, work) << std::endl;
    return false;
}

bool MainWindow::chipIdle(int64_t limitMs, flash::Work work, bool& waited)
{
    // A chip busy from before can take minutes (an erase broken off): the
    // dots say what they wait for.
    const auto tick = [this, &waited] {
        if (!waited)
            std::cout << "Waiting for the flash to become idle: ";
        waited = true;
        dot();
    };
    const flash::PageResult idle =
        flash::waitForIdle(step(), std::cout, limitMs, flash::programPollClock(), tick);
    return idle.ok() || failFlashSteps(idle, work);
}

bool MainWindow::endFlashSteps(const flash::PageResult& result, flash::Work work)
{
    if (!result.ok())
        return failFlashSteps(result, work);
    if (!flash::sendBlock(step(), flash::commandBlock(flash::WriteDisable)))
        return failFlashSteps({flash::Outcome::LinkFailed, 0}, work);
    std::cout << std::endl;
    if (!showFlashStatus())
        return failFlashSteps({flash::Outcome::LinkFailed, 0}, work);
    // Input left over after the last status means that status, and maybe
    // more, was another request's answer.
    return step().finish();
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
    if (!chipIdle(limit, flash::Work::Erasing, waited))
        return false;
    if (waited)
        std::cout << std::endl;
    if (!flash::sendBlock(step(), flash::commandBlock(flash::WriteEnable)))
        return failFlashSteps({flash::Outcome::LinkFailed, 0}, flash::Work::Erasing);
    if (!showFlashStatus())
        return failFlashSteps({flash::Outcome::LinkFailed, 0}, flash::Work::Erasing);
    std::cout << "Erasing: ";
    std::cout.flush();
    processPending();

    const flash::PageResult result = flash::eraseChip(step(), std::cout, limit,
                                                      flash::programPollClock(), [this] { dot(); });
    if (!endFlashSteps(result, flash::Work::Erasing))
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
    if (!chipIdle(limit, flash::Work::Writing, waited))
        return false;
    const flash::Progress dots = [this](uint64_t, uint64_t) { dot(); };
    const flash::PageResult result = flash::writePages(step(), std::cout, image, offset, pageSize,
                                                       dots, limit, flash::programPollClock());
    if (!endFlashSteps(result, flash::Work::Writing))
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
    const flash::Outcome outcome = flash::readPages(step(), dst, address, pageSize, progress);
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
    // The reset ends at its first block that did not go out (the step then
    // moves nothing more); the console says so, where a reset that went
    // out says nothing. It reads nothing,
    // yet its operation is closed like any other: an answer that arrives
    // after it is no later step's.
    flash::sendSetupWord(step());
    flash::sendBlock(step(), flash::commandBlock(flash::ResetFirst));
    flash::sendBlock(step(), flash::commandBlock(flash::ResetSecond));
    if (step().failed())
        std::cout << "Error in communication with flash." << std::endl;
}

void MainWindow::on_fwReset_clicked()
{
    runStep([this] { resetFlash(); });
}
