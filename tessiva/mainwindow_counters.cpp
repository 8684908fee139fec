// Intensity counters: the read-out of both counter units for the status
// poll, the multi-cycle intensity run and its file.
#include "mainwindow.h"

#include <iostream>

#include <QFileDialog>
#include <QPushButton>

#include "acquisitionfile.h"
#include "acquisitionrun.h"
#include "countermath.h"
#include "failurecause.h"
#include "filewriter.h"
#include "filenames.h"
#include "intensitybar.h"
#include "ui_mainwindow.h"
#include "savedialog.h"
#include "warningmark.h"

namespace {

constexpr uint32_t readTimeoutMs = 2000;
constexpr uint32_t runTimeoutMs = 20000;
constexpr uint32_t counterRead = 0x10000000;
constexpr size_t auxChannels = 8;

}  // namespace

void MainWindow::readIntensities()
{
    std::vector<uint32_t> sums(counters::pixels);
    std::vector<uint32_t> counts(counters::pixels);
    uint32_t cycleWord = 0;

    link.writeRegister(fpga::Intensity, counterRead, readTimeoutMs);
    if (link.readWords(int64_t(sums.size()), sums.data(), readTimeoutMs) < int64_t(sums.size())) {
        std::cerr << "Error reading intensities 1." << std::endl;
        return;
    }
    if (link.readWords(int64_t(counts.size()), counts.data(), readTimeoutMs)
        < int64_t(counts.size())) {
        std::cerr << "Error reading intensities 2." << std::endl;
        return;
    }
    if (link.readWords(1, &cycleWord, readTimeoutMs) < 1) {
        std::cerr << "Error reading intensity cycle count." << std::endl;
        return;
    }
    ui->intensityBar->dataChanged(counts);
    const counters::Medians medians = counters::readoutMedians(sums.data(), counts.data());
    averagePulseLength = medians.pulseLength;
    meanIntensity = medians.intensity;

    // The second unit answers 8 sums and 8 counts; the counts are shown.
    std::vector<uint32_t> aux(auxChannels);
    link.writeRegister(fpga::IntensityAux, counterRead, readTimeoutMs);
    if (link.readWords(int64_t(aux.size()), aux.data(), readTimeoutMs) < int64_t(aux.size())) {
        std::cerr << "Error reading intensities 1." << std::endl;
        return;
    }
    if (link.readWords(int64_t(aux.size()), aux.data(), readTimeoutMs) < int64_t(aux.size())) {
        std::cerr << "Error reading intensities 2." << std::endl;
        return;
    }
    if (link.readWords(1, &cycleWord, readTimeoutMs) < 1) {
        std::cerr << "Error reading intensity cycle count." << std::endl;
        return;
    }
    ui->verticalIntensity->dataChanged(aux);
}

void MainWindow::on_intRunButton_clicked()
{
    intensityRunProblem();
}

QString MainWindow::intensityRunProblem()
{
    const UsbLink::OperationMark mark = link.mark();
    applySettings();
    intensityRunComplete = false;

    const uint32_t cycles = uint32_t(ui->intCycles->value());
    const uint64_t expected = counters::runAnswerWords(cycles);
    if (!acquisition::zeroFill(intensityRunWords, expected)) {
        const std::string line = "Error: Not enough memory for an intensity run of "
                                 + std::to_string(expected) + " words.";
        std::cerr << line << std::endl;
        ui->USBlist->appendPlainText(QString::fromStdString(line));
        showWarningMark(ui->intRunButton, true);
        ui->intSaveButton->setEnabled(false);
        applySettings();
        return QString::fromStdString(line.substr(7));
    }

    // Settings the board did not take whole would make the run another one
    // than asked for: it is not started.
    const std::vector<uint32_t> block = counters::runBlock(cycles);
    const bool blockSent =
        !link.failedSince(mark)
        && link.writeWords(int64_t(block.size()), block.data(), readTimeoutMs)
               == int64_t(block.size());
    // Words read after an exchange that failed may be an earlier answer's:
    // nothing of them is kept. A run that only came back short keeps the
    // cycles that arrived whole.
    const bool inStepBeforeRead = blockSent && !link.failedSince(mark);
    const int64_t received =
        blockSent ? link.readWords(int64_t(expected), intensityRunWords.data(), runTimeoutMs) : 0;

    const size_t kept = counters::stripRun(intensityRunWords, cycles,
                                           inStepBeforeRead ? uint64_t(received) : 0);
    intensityRunComplete =
        received == int64_t(expected) && link.isOk() && !link.failedSince(mark);
    QString problem;
    if (!intensityRunComplete) {
        std::cerr << acquisition::shortReadMessage(received, expected) << std::endl;
        // What is kept has the layout of a whole run, only fewer cycles.
        if (kept > 0)
            std::cerr << "Kept the first " << kept << " of " << cycles
                      << " cycles, the ones that arrived whole." << std::endl;
        else
            std::cerr << "No cycle arrived whole: nothing kept, nothing to save." << std::endl;
        problem = QString::fromStdString(
            counters::incompleteRunText(received, expected, kept, cycles,
                                        link.isOk() && !link.deviceMissing()
                                                && received < int64_t(expected)
                                            ? std::string("words are missing")
                                            : failureCause(link)));
        // Shown where the user looks, as the acquisition run does.
        ui->USBlist->appendPlainText(QStringLiteral("Error: ") + problem
                                     + (kept > 0 ? QStringLiteral("; only those are kept for saving.")
                                                 : QStringLiteral("; nothing to save.")));
    }
    showWarningMark(ui->intRunButton, !intensityRunComplete);
    ui->intSaveButton->setEnabled(kept > 0);

    // The run changed the counter unit's mode; the read-out of the status
    // poll needs the configuration back.
    applySettings();
    return problem;
}

void MainWindow::on_intSaveButton_clicked()
{
    const bool binary = ui->checkIntBinary->isChecked();
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("int"),
                                            binary ? QStringLiteral("dat") : QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    reportFileProblem(saveIntensities(fileName), FileReport::WarningBox);
}

QString MainWindow::saveIntensities(const QString &fileName)
{
    const bool binary = ui->checkIntBinary->isChecked();
    // One word per line in text: the counters have no 16-bit halves.
    return writeWholeFile(fileName, !binary, [&](QIODevice &file) {
        return writeAcquisitionFile(file, intensityRunWords, binary, false);
    });
}
