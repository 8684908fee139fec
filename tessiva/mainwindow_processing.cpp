// Post-processing page: the code-density correction computed from the
// density data, its program in the FPGA, the switch between raw and
// corrected histograms, and the correction, program and density files.
#include "mainwindow.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include <qcustomplot.h>

#include "densityfile.h"
#include "filewriter.h"
#include "pathcheck.h"
#include "filenames.h"
#include "processingmath.h"
#include "ui_mainwindow.h"
#include "warningmark.h"
#include "savedialog.h"

namespace {

constexpr uint32_t programTimeoutMs = 2000;
const char *const activeCorrectionFile = "processing.txt";
// How much of a density file is read at a time.
constexpr int densityChunkBytes = 1 << 16;

// Sends the whole program block within op; a short write is reported
// (and puts the operation out of step, which the caller checks).
void sendProgram(LinkOperation &op, const TdcCorrection &correction)
{
    const std::vector<uint32_t> &words = correction.programWords();
    const int64_t count = int64_t(words.size());
    if (op.writeWords(count, words.data(), programTimeoutMs) != count)
        std::cerr << "Error on program write" << std::endl;
}

// A batch run reads "processing.txt" too, and nobody is there to close a
// box: it gets the warning as one line on standard error.
void warn(QWidget *parent, bool batchMode, const processingmath::Warning &warning)
{
    if (batchMode)
        std::cerr << warning.title << " " << warning.text << std::endl;
    else
        QMessageBox::warning(parent, QString::fromStdString(warning.title),
                             QString::fromStdString(warning.text));
}

// Whether the histograms, as the controls and the frame now hold them, can
// carry the correction's output.
processingmath::Warning outputFitOf(const TdcCorrection &correction, uint32_t histogramCount,
                                    const Ui_MainWindow &ui)
{
    return processingmath::outputFit(correction.segments(), correction.outBinsPerSegment,
                                     histogramCount, uint32_t(ui.procInSegments->maximum()),
                                     uint32_t(ui.endHistLength->maximum()));
}

}  // namespace

void MainWindow::on_procButton_clicked()
{
    // With a correction on, the density data stay empty: a computation
    // would give the identity, which the next configuration would take for
    // a correction that no longer fits and switch off unseen.
    const processingmath::Warning pointless = processingmath::processRefusal(
        !processingReset, densityHistogram, uint32_t(ui->rawHistLength->value()));
    if (!pointless.title.empty()) {
        warn(this, batchMode, pointless);
        return;
    }
    const bool perPixel = ui->procPerPixel->isChecked();
    const TdcCorrection::ComputeResult result =
        correction.compute(densityHistogram, uint32_t(ui->rawHistLength->value()),
                           uint32_t(ui->procInSegments->value()),
                           uint32_t(ui->procOutLength->value()), perPixel);
    // A refused computation left the correction as it was: nothing new to
    // show, and the user must see why.
    const processingmath::Warning refusal = processingmath::computeRefusal(result);
    if (!refusal.title.empty()) {
        warn(this, batchMode, refusal);
        return;
    }
    const QString line =
        QString::fromStdString(processingmath::largestBinSizeLine(correction.largestBinSize));
    updateProgram();
    ui->statsChoose->setMaximum(perPixel ? 255 : 63);
    showStatistics(ui->statsChoose->value());
    ui->USBlist->appendPlainText(line);
}

void MainWindow::updateProgram()
{
    correction.generateProgram();
    const size_t entries = correction.programSize();
    ui->procLength->setText(QString::number(entries));
    const bool writable = processingmath::programWritable(entries);
    showWarningMark(ui->procLengthWarning, !writable);
    ui->procWriteButton->setEnabled(writable);
    ui->procProgSaveButton->setEnabled(writable);
    // A correction saved without a usable program would not load back.
    ui->procSaveButton->setEnabled(writable);
}

void MainWindow::on_procWriteButton_clicked()
{
    // A program whose histograms the frame cannot carry would run in the
    // engine while its histogram length is never sent.
    const processingmath::Warning fit = outputFitOf(correction, histogramCount, *ui);
    if (!fit.title.empty()) {
        warn(this, batchMode, fit);
        return;
    }
    // Without a usable program the block from before would go out (the
    // identity, say) and processing.txt would be overwritten with a
    // correction the board does not run.
    if (!processingmath::programWritable(correction.programSize()))
        return;
    // A program the board did not take whole is not running there: the
    // correction is not switched on, nor stored as the one in use.
    LinkOperation op(link);
    sendProgram(op, correction);
    if (!endOperation(op)) {
        ui->USBlist->appendPlainText(
            QStringLiteral("Error: The correction program did not reach the board (%1); "
                           "the correction was not switched on.")
                .arg(QString::fromStdString(lastOperationCause)));
        return;
    }
    correctionProgramSent = true;
    activeShape = processingmath::shapeOf(correction);
    applyProcessing(false);
}

void MainWindow::on_procResetButton_clicked()
{
    LinkOperation op(link);
    const bool reset = resetCorrection(op);
    endOperation(op);
    if (!reset)
        return;
    settingsChanged();
    applySettings();
    showStatistics(ui->statsChoose->value());
}

bool MainWindow::resetCorrection(LinkOperation &op)
{
    // The identity program is built apart from the correction in use: a
    // board that did not take it whole still runs that one, and the window
    // must go on saying so (and the settings on storing it).
    TdcCorrection identity;
    identity.reset();
    identity.generateProgram();
    const bool linkWasOk = link.isOk();
    sendProgram(op, identity);
    if (op.failed()) {
        // A link blocked before has said so already.
        if (linkWasOk && !processingReset)
            ui->USBlist->appendPlainText(
                QStringLiteral("Error: The identity program did not reach the board (%1); "
                               "the correction in use stays as it was.")
                    .arg(QString::fromStdString(op.cause())));
        // A window that shows no correction goes on showing none, with the
        // layout of the raw histograms the settings now give.
        if (processingReset)
            applyProcessingState(true);
        return false;
    }
    correction.reset();
    correction.generateProgram();
    correctionProgramSent = true;
    ui->procSaveButton->setEnabled(processingmath::programWritable(correction.programSize()));
    applyProcessingState(true);
    return true;
}

void MainWindow::applyProcessing(bool reset)
{
    applyProcessingState(reset);
    settingsChanged();
    applySettings();
}

void MainWindow::applyProcessingState(bool reset)
{
    densityHistogram.assign(processingmath::densityEntries, 0);
    ui->statsDisplay->setValue(0);
    // A switch is the user's word on the correction: the settings store it.
    processingFileRefused = false;

    if (reset) {
        processingReset = true;
        showWarningMark(ui->procLengthWarning, false);
        ui->procLength->setText(QStringLiteral("N/A"));
        ui->procProgSaveButton->setEnabled(false);
        ui->procWriteButton->setEnabled(false);
    } else {
        processingReset = false;
        // The correction switched on last is the one the next start brings
        // back; a start without it would quietly run uncorrected.
        std::ostringstream text;
        correction.save(text);
        reportFileProblem(writeWholeFile(QLatin1String(activeCorrectionFile), true, text.str()),
                          FileReport::WarningBox);
    }
    const processingmath::Layout l = processingmath::layout(
        reset, histogramCount, uint32_t(ui->rawHistLength->value()),
        ui->memoryModeCombo->currentIndex() != 0, correction.outLength());
    frameWords = l.frameWords;

    const int length = int(l.histogramLength);
    ui->endHistLength->setValue(length);
    // A maximum below 0 would drag the minimum down with it.
    ui->rotField->setMaximum(std::max(length - 1, 0));
    ui->rotPosField->setMaximum(std::max(length - 1, 0));
    ui->histogramPlot->xAxis->setRange(0, length);
    // The status poll pauses while the preview runs; the switch shows now.
    processingLabel->setText(
        QLatin1String(processingmath::processingLabelText(processingReset, rotationReset)));
}

processingmath::Warning MainWindow::loadProcessing(std::istream &in)
{
    // The file is read into a copy: a refused one leaves the correction in
    // use, its program and the page exactly as they were. The copy keeps
    // what a load keeps (the largest bin size and the program block).
    TdcCorrection loaded = correction;
    const TdcCorrection::LoadResult read = loaded.load(in);
    processingmath::Warning refusal;
    if (!read.ok)
        refusal = processingmath::loadRefusal(read);
    else if (loaded.rawLength() != uint32_t(ui->rawHistLength->value()))
        refusal = {"Wrong raw setting.",
                   "The length of the raw histogram does not match the correction."};
    else
        refusal = outputFitOf(loaded, histogramCount, *ui);
    if (!refusal.title.empty()) {
        // A remote "LOADCONFIG" has nobody at the window to close a box:
        // the Debug log and the client's reply carry the text instead.
        if (!remoteCommandRunning)
            warn(this, batchMode, refusal);
        return refusal;
    }
    correction = std::move(loaded);
    updateProgram();
    ui->procPerPixel->setChecked(correction.perPixel);
    const uint32_t segments = correction.segments();
    ui->procInSegments->setValue(int(segments));
    // A correction without segments has no length per segment.
    ui->procOutLength->setValue(segments > 0 ? int(correction.outLength() / segments) : 0);
    showStatistics(ui->statsChoose->value());
    return {};
}

void MainWindow::on_procSaveButton_clicked()
{
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("proc"),
                                            QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    std::ostringstream text;
    correction.save(text);
    reportFileProblem(writeWholeFile(fileName, true, text.str()), FileReport::WarningBox);
}

void MainWindow::on_procLoadButton_clicked()
{
    std::ifstream in;
    QString fileName;
    if (openChosenFile(in, fileName, "File not found."))
        loadProcessing(in);
}

void MainWindow::on_procProgSaveButton_clicked()
{
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("prog"),
                                            QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    std::ostringstream text;
    correction.writeProgram(text);
    reportFileProblem(writeWholeFile(fileName, true, text.str()), FileReport::WarningBox);
}

void MainWindow::on_procDataSaveButton_clicked()
{
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("dens"),
                                            QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    // One value per bin of the current frame layout, in frame order.
    const std::string text = densityfile::text(densityHistogram, size_t(frameWords) * 2);
    reportFileProblem(writeWholeFile(fileName, true, text), FileReport::WarningBox);
}

void MainWindow::on_procDataLoadButton_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose load file name"), lastPath);
    if (fileName.isEmpty())
        return;
    // A pipe or a device would hold the window until another process writes.
    if (isSpecialFile(fileName)) {
        QMessageBox::warning(this, QStringLiteral("Error"), specialFileProblem(fileName));
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Could not open file."));
        return;
    }
    // Read as it comes, piece by piece: the file may hold any number of
    // blocks, and memory stays at the entries it fills and one line.
    const size_t blockEntries = size_t(histogramCount) * size_t(ui->rawHistLength->value());
    densityfile::Reader reader(blockEntries);
    QByteArray chunk(densityChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) {
            QMessageBox::warning(this, QStringLiteral("Error"),
                                 QStringLiteral("Could not read file: %1").arg(file.errorString()));
            return;
        }
        if (got == 0)
            break;
        reader.add(std::string_view(chunk.constData(), size_t(got)));
    }
    file.close();
    if (reader.looksOdd())
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Odd file format. Possibly binary format?"));

    densityfile::LoadResult loaded = reader.finish();
    densityHistogram = std::move(loaded.density);
    // The counter stops at its maximum rather than wrapping to a small number.
    const uint64_t shown = std::min<uint64_t>(loaded.blocks, uint64_t(ui->statsDisplay->maximum()));
    ui->statsDisplay->setValue(int(shown));
    if (loaded.partial)
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Partial histogram read."));
}
