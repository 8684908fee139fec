// Histogram rotation (editing, alignment, reset, shift files) and the pixel
// mask list.
#include "mainwindow.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <QFileDialog>
#include <QListWidgetItem>

#include "filewriter.h"
#include "pathcheck.h"
#include "filenames.h"
#include "rotationmath.h"
#include "ui_mainwindow.h"
#include "savedialog.h"

namespace {

// A file name from a dialog as the standard streams take it on every
// platform (a narrow UTF-8 string would be misread on Windows).
std::filesystem::path streamPath(const QString &fileName)
{
    return std::filesystem::path(fileName.toStdU16String());
}

}  // namespace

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
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose load file name"), lastPath);
    if (fileName.isEmpty())
        return;
    // A pipe or a device would hold the window until another process writes.
    if (!reportFileProblem(specialFileProblem(fileName), FileReport::Log))
        return;
    std::ifstream in(streamPath(fileName));
    if (!in) {
        std::cerr << "Shift file not found." << std::endl;
        return;
    }
    loadRotation(in);
}

void MainWindow::saveRotation(std::ostream &out)
{
    rotation::writeRotationLines(out, rotationShifts);
}

void MainWindow::loadRotation(std::istream &in)
{
    // A file may hold any 16-bit shift; the board takes the low 10 bits.
    rotation::loadRotationShifts(in, rotationShifts);
    sendRotations();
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
