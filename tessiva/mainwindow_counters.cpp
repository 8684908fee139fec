// Intensity counters: the read-out of both counter units for the status
// poll, the multi-cycle intensity run and its file.
#include "mainwindow.h"

#include <algorithm>
#include <iostream>

#include <QFileDialog>
#include <QPushButton>

#include "acquisitionfile.h"
#include "acquisitionrun.h"
#include "countermath.h"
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

bool MainWindow::readIntensities(LinkOperation &op, CounterReadout &readout)
{
    if (op.failed())
        return false;
    std::vector<uint32_t> &sums = readout.sums;
    std::vector<uint32_t> &counts = readout.counts;
    uint32_t cycleWord = 0;

    op.writeRegister(fpga::Intensity, counterRead, readTimeoutMs);
    if (op.readWords(int64_t(sums.size()), sums.data(), readTimeoutMs) < int64_t(sums.size())) {
        std::cerr << "Error reading intensities 1." << std::endl;
        return false;
    }
    if (op.readWords(int64_t(counts.size()), counts.data(), readTimeoutMs)
        < int64_t(counts.size())) {
        std::cerr << "Error reading intensities 2." << std::endl;
        return false;
    }
    if (op.readWords(1, &cycleWord, readTimeoutMs) < 1) {
        std::cerr << "Error reading intensity cycle count." << std::endl;
        return false;
    }

    // The second unit answers 8 sums and 8 counts; the counts are shown.
    std::vector<uint32_t> &aux = readout.aux;
    aux.assign(auxChannels, 0);
    op.writeRegister(fpga::IntensityAux, counterRead, readTimeoutMs);
    if (op.readWords(int64_t(aux.size()), aux.data(), readTimeoutMs) < int64_t(aux.size())) {
        std::cerr << "Error reading intensities 1." << std::endl;
        return false;
    }
    if (op.readWords(int64_t(aux.size()), aux.data(), readTimeoutMs) < int64_t(aux.size())) {
        std::cerr << "Error reading intensities 2." << std::endl;
        return false;
    }
    if (op.readWords(1, &cycleWord, readTimeoutMs) < 1) {
        std::cerr << "Error reading intensity cycle count." << std::endl;
        return false;
    }
    return op.inStep();
}

void MainWindow::showIntensities(const CounterReadout &readout)
{
    ui->intensityBar->dataChanged(readout.counts);
    const counters::Medians medians =
        counters::readoutMedians(readout.sums.data(), readout.counts.data());
    averagePulseLength = medians.pulseLength;
    meanIntensity = medians.intensity;
    ui->verticalIntensity->dataChanged(readout.aux);
}

void MainWindow::on_intRunButton_clicked()
{
    intensityRunProblem();
}

QString MainWindow::intensityRunProblem()
{
    // The run is one operation from its settings to its closing settings:
    // it is complete only once its last exchange went well, and nothing of
    // it is kept otherwise.
    intensityRunComplete = false;
    ui->intSaveButton->setEnabled(false);
    LinkOperation op(link);
    sendSettings(op);

    const uint32_t cycles = uint32_t(ui->intCycles->value());
    const uint64_t expected = counters::runAnswerWords(cycles);
    if (!acquisition::zeroFill(intensityRunWords, expected)) {
        const std::string line = "Error: Not enough memory for an intensity run of "
                                 + std::to_string(expected) + " words.";
        std::cerr << line << std::endl;
        ui->USBlist->appendPlainText(QString::fromStdString(line));
        showWarningMark(ui->intRunButton, true);
        endOperation(op);
        return QString::fromStdString(line.substr(7));
    }

    // Settings the board did not take whole would make the run another one
    // than asked for: the operation ends there, and the run is not sent.
    const std::vector<uint32_t> block = counters::runBlock(cycles);
    op.writeWords(int64_t(block.size()), block.data(), readTimeoutMs);
    const int64_t received =
        std::max<int64_t>(op.readWords(int64_t(expected), intensityRunWords.data(), runTimeoutMs), 0);
    // The run changed the counter unit's mode; the read-out of the status
    // poll needs the configuration back.
    sendSettings(op);
    intensityRunComplete = endOperation(op) && received == int64_t(expected);

    QString problem;
    if (intensityRunComplete) {
        counters::stripRun(intensityRunWords, cycles, uint64_t(received));
    } else {
        // Words of an operation that failed may be another answer's, and a
        // short run's layout is not a run's: nothing is kept to save.
        const uint64_t arrivedWhole =
            uint64_t(received) >= counters::groupWords
                ? (uint64_t(received) - counters::groupWords) / counters::groupWords
                : 0;
        intensityRunWords.clear();
        std::cerr << acquisition::shortReadMessage(received, expected) << std::endl;
        std::cerr << "Nothing of the intensity run is kept: nothing to save." << std::endl;
        problem = QString::fromStdString(counters::incompleteRunText(
            received, expected, size_t(arrivedWhole), cycles, lastOperationCause));
        // Shown where the user looks, as the acquisition run does.
        ui->USBlist->appendPlainText(QStringLiteral("Error: ") + problem
                                     + QStringLiteral("; nothing to save."));
        // The closing settings of a run that failed before them did not go
        // out: the configuration comes back in an operation of its own.
        applySettings();
    }
    showWarningMark(ui->intRunButton, !intensityRunComplete);
    ui->intSaveButton->setEnabled(intensityRunComplete);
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
