// Histogram rotation (editing, alignment, reset, shift files) and the pixel
// mask list.
#include "mainwindow.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <sstream>

#include <QFileDialog>
#include <QMessageBox>
#include <QListWidgetItem>

#include "filewriter.h"
#include "pathcheck.h"
#include "filenames.h"
#include "rotationmath.h"
#include "ui_mainwindow.h"
#include "savedialog.h"

void MainWindow::on_rotHistField_valueChanged(int channel)
{
    if (channel >= 0 && size_t(channel) < rotationShifts.size())
        ui->rotField->setValue(rotationShifts[size_t(channel)]);
}

void MainWindow::on_rotField_valueChanged(int shift)
{
    const int p = ui->rotHistField->value();
    if (p < 0 || size_t(p) >= rotationShifts.size() || shift < 0)
        return;
    // The field shows the stored shift, clamped to its range: showing a
    // pixel whose loaded shift lies above the range, or narrowing the range,
    // must not overwrite that shift with the clamped value.
    const int shown = std::min<int>(rotationShifts[size_t(p)], ui->rotField->maximum());
    if (rotationShifts[size_t(p)] == shift || shown == shift)
        return;
    rotationShifts[size_t(p)] = uint16_t(shift);
    keepRotationFile = false;
    sendRotation(uint8_t(p), uint32_t(shift));
    ui->USBlist->appendPlainText(QStringLiteral("Rotate histogram %1 by %2 bins.").arg(p).arg(shift));
}

void MainWindow::on_rotAlignButton_clicked()
{
    // Frame histogram i belongs to the i-th unmasked pixel of the pixels the
    // frame was read from, and its shift goes to that pixel: with masked
    // pixels, or one multiplexer group read, histogram i is not pixel i.
    std::array<uint64_t, rotation::groupCount> mask{};
    std::copy(std::begin(maskBits), std::end(maskBits), mask.begin());
    rotation::AlignFrame frame;
    frame.histograms = &previewHistograms;
    frame.histogramCount = histogramCount;
    frame.frameWords = frameWords;
    frame.pixels = rotation::framePixels(mask, ui->acqMuxSwitch->isChecked(),
                                         uint32_t(ui->acqMuxInit->value()));
    rotation::alignShifts(rotationShifts, frame, uint32_t(ui->rotPosField->value()));
    sendRotations();
}

void MainWindow::on_rotResetButton_clicked()
{
    std::fill(rotationShifts.begin(), rotationShifts.end(), 0);
    sendRotations();
    rotationReset = true;
}

void MainWindow::on_rotSaveButton_clicked()
{
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("rot"),
                                            QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    std::ostringstream text;
    saveRotation(text);
    reportFileProblem(writeWholeFile(fileName, true, text.str()), FileReport::WarningBox);
}

void MainWindow::on_rotLoadButton_clicked()
{
    std::ifstream in;
    QString fileName;
    if (!openChosenFile(in, fileName, "Shift file not found."))
        return;
    const std::string problem = loadRotation(in);
    if (problem.empty())
        return;
    // Sending what was read up to the fault would put zeros or wrapped
    // values on the board in place of the user's shifts.
    const QString line = QStringLiteral("%1 not used: %2.")
                             .arg(quotedPath(fileName), QString::fromStdString(problem));
    ui->USBlist->appendPlainText(line);
    QMessageBox::warning(this, QStringLiteral("Wrong shift file."), line);
}

void MainWindow::saveRotation(std::ostream &out)
{
    rotation::writeRotationLines(out, rotationShifts);
}

std::string MainWindow::loadRotation(std::istream &in)
{
    // Read whole before anything changes: a file refused part-way leaves
    // the shifts in use as they were.
    rotation::RotationFileRead read = rotation::readRotationFile(in);
    if (!read.problem.empty())
        return read.problem;
    rotationShifts = std::move(read.shifts);
    sendRotations();
    return {};
}

void MainWindow::on_maskResetButton_clicked()
{
    for (QListWidgetItem *item : maskItems)
        item->setCheckState(Qt::Unchecked);
    updateMask();
}

void MainWindow::updateMask()
{
    std::vector<bool> checked(maskItems.size());
    for (size_t p = 0; p < maskItems.size(); ++p)
        checked[p] = maskItems[p]->checkState() == Qt::Checked;
    const rotation::MaskState mask = rotation::maskFromChecked(checked);
    std::copy(mask.bits.begin(), mask.bits.end(), std::begin(maskBits));
    activePixels = mask.activePixels;
    std::copy(mask.activePerGroup.begin(), mask.activePerGroup.end(),
              std::begin(activePixelsPerGroup));
    ui->maskResetButton->setEnabled(activePixels != rotation::pixelCount);
}
