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
#include "enginerun.h"
#include "filenames.h"
#include "previewmath.h"
#include "ui_mainwindow.h"
#include "windowtimes.h"
#include "savedialog.h"
#include "warningmark.h"

namespace {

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
    // One operation from the settings to the wait-cycle word: a run whose
    // settings the board did not take whole is not started, and words read
    // after any failed exchange of it are never data.
    acquisition::RunOutcome outcome;
    ui->acqSaveButton->setEnabled(false);
    LinkOperation op(link);
    sendSettings(op);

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
        outcome.refused = true;
        outcome.inStep = endOperation(op);
        outcome.linkOk = link.isOk();
        return outcome;
    }
    showWarningMark(ui->acqRunButton, false);
    outcome.requested = words;

    const std::vector<uint32_t> block =
        acquisition::runBlock(uint32_t(words), cycles, ui->acqMuxSwitch->isChecked());
    const enginerun::EngineAnswer answer =
        enginerun::runEngine(op, block, words, acquisitionWords.data(), dataTimeoutMs);
    outcome.blockSent = answer.blockSent;
    outcome.received = answer.received;
    outcome.waitWordRead = answer.waitWordRead;
    outcome.inStep = endOperation(op);
    outcome.linkOk = link.isOk();
    outcome.deviceMissing = link.deviceMissing();
    if (!outcome.inStep)
        outcome.cause = lastOperationCause;
    // Nothing of a run that did not complete is kept: its words may be
    // another answer's, and the missing ones are not stored as zeros.
    if (!acquisition::complete(outcome)) {
        acquisitionWords.clear();
        return outcome;
    }
    waitCycles = answer.waitWord;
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

    // The settings and the read-back are one operation: a frame read after
    // settings the board did not take is not this frame.
    LinkOperation op(link);
    sendSettings(op);

    // The frame buffer holds 131072 words; a longer frame would be read
    // past its end.
    const uint64_t capacityWords = frameBuffer.size() / 2;
    if (frameWords > capacityWords) {
        std::cerr << "Error: A frame of " << frameWords << " words does not fit the "
                  << capacityWords << " words of the frame buffer." << std::endl;
        endOperation(op);
        return;
    }

    const std::vector<uint32_t> block =
        acquisition::readBackBlock(frameWords, uint32_t(ui->acqMuxInit->value()));
    // Read into a buffer of its own: a frame that does not arrive whole
    // and in step must leave the last frame as it was.
    std::vector<uint16_t> frame(size_t(frameWords) * 2, 0);
    const enginerun::EngineAnswer answer =
        enginerun::runEngine(op, block, frameWords, frame.data(), dataTimeoutMs);
    const bool whole = endOperation(op) && answer.received == int64_t(frameWords);
    showWarningMark(ui->acqReadMemButton, !whole);
    if (!whole) {
        ui->USBlist->appendPlainText(
            QStringLiteral("Error: Incomplete read-back (%1): %2 of %3 words arrived%4; "
                           "nothing is shown.")
                .arg(QString::fromStdString(lastOperationCause))
                .arg(answer.received)
                .arg(frameWords)
                .arg(answer.received == int64_t(frameWords) && !answer.waitWordRead
                         ? QStringLiteral(", the wait-cycle word did not")
                         : QString()));
        return;
    }
    std::copy(frame.begin(), frame.end(), frameBuffer.begin());
    waitCycles = answer.waitWord;

    const uint32_t clockMHz = previewmath::systemClockMHzAt(ui->refClkCombo->currentIndex());
    if (clockMHz == 0)
        return;
    ui->waitCyclesDisp->setText(
        QString::number(previewmath::waitMilliseconds(waitCycles, clockMHz), 'f', 3));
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
