// TDC data acquisition: runs of many cycles, the read-back of the inactive
// memory buffer, and the Save button of the acquisition file.
#include "mainwindow.h"

#include <algorithm>
#include <iostream>

#include <QCheckBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "acquisitionrun.h"
#include "filenames.h"
#include "previewmath.h"
#include "ui_mainwindow.h"
#include "windowtimes.h"
#include "savedialog.h"
#include "warningmark.h"

namespace {

constexpr uint32_t blockTimeoutMs = 2000;
constexpr uint32_t dataTimeoutMs = 20000;

}  // namespace

void MainWindow::on_acqRunButton_clicked()
{
    acquisitionRunProblem();
}

QString MainWindow::acquisitionRunProblem()
{
    // A run that came back incomplete is shown where the user looks, not
    // only on standard error; its missing words are not kept as zeros.
    const acquisition::RunOutcome run = runAcquisition();
    acquisitionComplete = acquisition::complete(run);
    const std::string incomplete = acquisition::incompleteRunLog(run);
    if (!incomplete.empty()) {
        ui->USBlist->appendPlainText(QString::fromStdString(incomplete));
        showWarningMark(ui->acqRunButton, true);
    }
    return QString::fromStdString(acquisition::incompleteRunReply(run));
}

acquisition::RunOutcome MainWindow::runAcquisition()
{
    acquisition::RunOutcome outcome;
    const UsbLink::OperationMark mark = link.mark();
    applySettings();

    const uint32_t cycles = uint32_t(ui->acqCycles->value());
    const uint64_t words =
        acquisition::runWordCount(cycles, frameWords, ui->acqReadMem->isChecked());
    // A count too large for the request field would go out cut to its low
    // 28 bits, as a different command; one that cannot be held in memory
    // would end the program. Neither is sent.
    std::string problem = acquisition::requestProblem(words);
    if (problem.empty() && !acquisition::zeroFill(acquisitionWords, words))
        problem = "Error: Not enough memory for an acquisition of " + std::to_string(words)
                  + " words.";
    if (!problem.empty()) {
        std::cerr << problem << std::endl;
        acquisitionWords.clear();
        showWarningMark(ui->acqRunButton, true);
        ui->acqSaveButton->setEnabled(false);
        outcome.refused = true;
        outcome.linkOk = link.isOk();
        return outcome;
    }
    showWarningMark(ui->acqRunButton, false);
    outcome.requested = words;

    // Settings the board did not take whole would make the run another
    // one than asked for: it is not started.
    if (!link.failedSince(mark)) {
        const std::vector<uint32_t> block =
            acquisition::runBlock(uint32_t(words), cycles, ui->acqMuxSwitch->isChecked());
        outcome.blockSent =
            link.writeWords(int64_t(block.size()), block.data(), blockTimeoutMs)
            == int64_t(block.size());
    }

    if (words != 0 && outcome.blockSent) {
        const int64_t received =
            link.readWords(int64_t(words), acquisitionWords.data(), dataTimeoutMs);
        outcome.received = std::max<int64_t>(received, 0);
        if (received < int64_t(words))
            std::cerr << acquisition::shortReadMessage(received, words) << std::endl;
    } else if (words != 0) {
        std::cerr << acquisition::shortReadMessage(0, words) << std::endl;
    }
    // After a failed exchange the word read here may be part of a late
    // answer: it is not shown as the waiting time.
    const bool inStepBefore = !link.failedSince(mark);
    uint32_t word = 0;
    if (link.readWords(1, &word, waitCycleTimeoutMs) == 1) {
        if (inStepBefore)
            waitCycles = word;
    } else {
        std::cerr << "Error: Could not read wait cycles." << std::endl;
    }
    outcome.linkOk = link.isOk();
    outcome.deviceMissing = link.deviceMissing();
    outcome.inStep = !link.failedSince(mark);
    // What did arrive is kept, and only that: the words that never came are
    // not stored as zeros that look like data.
    if (!acquisition::complete(outcome))
        acquisitionWords.resize(size_t(outcome.received));
    ui->acqSaveButton->setEnabled(!acquisitionWords.empty());

    const uint32_t clockMHz = previewmath::systemClockMHzAt(ui->refClkCombo->currentIndex());
    if (clockMHz == 0)
        return outcome;
    ui->waitCyclesDisp->setText(QStringLiteral("%1 ms").arg(
        previewmath::waitMilliseconds(waitCycles, clockMHz), 0, 'f', 3));
    return outcome;
}

void MainWindow::on_acqReadMemButton_clicked()
{
    // The read-back configures the frame of one multiplexer group; the
    // user's choice comes back whichever way the read-back ends.
    const bool muxSwitch = ui->acqMuxSwitch->isChecked();
    ui->acqMuxSwitch->setChecked(false);
    struct RestoreMuxSwitch {
        QCheckBox *box;
        bool checked;
        ~RestoreMuxSwitch() { box->setChecked(checked); }
    } restore{ui->acqMuxSwitch, muxSwitch};

    applySettings();

    // The frame buffer holds 131072 words; a longer frame would be read
    // past its end.
    const uint64_t capacityWords = frameBuffer.size() / 2;
    if (frameWords > capacityWords) {
        std::cerr << "Error: A frame of " << frameWords << " words does not fit the "
                  << capacityWords << " words of the frame buffer." << std::endl;
        return;
    }

    const std::vector<uint32_t> block =
        acquisition::readBackBlock(frameWords, uint32_t(ui->acqMuxInit->value()));
    link.writeWords(int64_t(block.size()), block.data(), blockTimeoutMs);

    const int64_t received = link.readWords(frameWords, frameBuffer.data(), dataTimeoutMs);
    const bool wholeFrame = received == int64_t(frameWords);
    if (!wholeFrame)
        std::cerr << acquisition::shortReadMessage(received, frameWords) << std::endl;
    uint32_t word = 0;
    if (link.readWords(1, &word, waitCycleTimeoutMs) == 1)
        waitCycles = word;
    else
        std::cerr << "Error: Could not read wait cycles." << std::endl;

    const uint32_t clockMHz = previewmath::systemClockMHzAt(ui->refClkCombo->currentIndex());
    if (clockMHz == 0)
        return;
    ui->waitCyclesDisp->setText(
        QString::number(previewmath::waitMilliseconds(waitCycles, clockMHz), 'f', 3));
    // A short frame still holds words of an older one in its tail: adding
    // it to the display would count those twice.
    if (wholeFrame)
        accumulateFrame();
    ui->histField->setMaximum(63);
    drawHistogram(unsigned(ui->histField->value()));
}

void MainWindow::on_acqSaveButton_clicked()
{
    const bool binary = ui->checkBinary->isChecked();
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("acq"),
                                            binary ? QStringLiteral("dat") : QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    reportFileProblem(saveAcquisition(fileName, binary), FileReport::WarningBox);
}
