// TDC engine and counter configuration: the whole device configuration in
// one pass, the module block, the counter timing, the histogram rotation
// words and the memory-buffer switch.
#include "mainwindow.h"

#include <algorithm>
#include <iostream>

#include "enginewords.h"
#include "ui_mainwindow.h"
#include "warningmark.h"

namespace {

constexpr uint32_t writeTimeoutMs = 2000;

// A word that cannot be built is not sent; its reason is one line on
// standard error.
bool report(const enginewords::Word &word)
{
    if (!word.ok)
        std::cerr << word.problem << std::endl;
    return word.ok;
}

}  // namespace

void MainWindow::applySettings()
{
    using namespace enginewords;

    writeClockConfig();
    const int r = ui->refClkCombo->currentIndex();
    if (r < 0 || r >= int(systemClockMHz.size()))
        return;

    const int64_t acqTime = ui->acqTime->value();
    writeIntensityTiming(uint32_t(acqTime / systemClockMHz[size_t(r)]));

    const Word counterWords[] = {
        {true, 0x30000006u, {}},
        fieldWord(0x50000000u, ui->intDelay->value(), 28, "Counting window delay"),
        fieldWord(0x60000000u, int64_t(ui->intTime->value()) - 2, 28, "Counting window length"),
    };
    for (const Word &word : counterWords) {
        if (!report(word))
            continue;
        link.writeRegister(FpgaTarget::Intensity, word.value, writeTimeoutMs);
        link.writeRegister(FpgaTarget::IntensityAux, word.value, writeTimeoutMs);
    }

    const int m = ui->memoryModeCombo->currentIndex();
    const uint32_t rawLength = uint32_t(ui->rawHistLength->value());
    if (m == 0) {
        if (!processingReset && rawLength != correction.rawLength())
            on_procResetButton_clicked();
    } else {
        // Timestamps are neither corrected nor rotated.
        if (!processingReset)
            on_procResetButton_clicked();
        if (std::any_of(rotationShifts.begin(), rotationShifts.end(),
                        [](uint16_t s) { return s != 0; })) {
            std::fill(rotationShifts.begin(), rotationShifts.end(), 0);
            sendRotations();
            rotationReset = true;
        }
    }

    FrameInputs frame;
    frame.memoryMode = m;
    frame.rawHistLength = rawLength;
    frame.correctionActive = !processingReset;
    frame.correctionOutLength = correction.outLength();

    EngineSettings engine;
    engine.clockCode = systemClockCode[size_t(r)];
    engine.lengthBins = uint64_t(rawLength) * (m != 0 ? 2 : 1);
    engine.segments = engineSegments(correction.segments());
    engine.tdcTrigger = ui->refCombo->currentIndex() != 0;
    engine.sync = ui->acqSync->isChecked();
    engine.multiplexerSwitches = ui->acqMuxSwitch->isChecked();
    engine.memorySwitches = ui->acqMemSwitch->isChecked();
    engine.readsMemory = ui->acqReadMem->isChecked();
    engine.syncOnTdcTrigger = ui->syncSigCombo->currentIndex() != 0;
    const Word engineValue = engineWord(engine);
    if (report(engineValue))
        link.writeRegister(FpgaTarget::Tdc, engineValue.value, writeTimeoutMs);
    if (!engineLengthFits(engine.lengthBins))
        showWarningMark(ui->rawHistLengthWarning, true);
    if (!segmentsFit(engine.segments))
        showWarningMark(ui->procSegmentsWarning, true);

    const Word delay = fieldWord(0xC0000000u, ui->acqDelay->value(), 28, "Acquisition delay");
    if (report(delay))
        link.writeRegister(FpgaTarget::Tdc, delay.value, writeTimeoutMs);

    updateMask();
    programTdcModules(uint32_t(ui->globalOffset->value()), m, ui->histCompCheck->isChecked());

    const uint32_t muxInit = uint32_t(ui->acqMuxInit->value());
    frame.histogramCount = histogramCountFor(ui->acqMuxSwitch->isChecked(), activePixels,
                                             activePixelsPerGroup, muxInit);
    const FramePlan plan = planFrame(frame);
    if (plan.fits) {
        link.writeRegister(FpgaTarget::Tdc, plan.lengthWord.value, writeTimeoutMs);
        histogramCount = frame.histogramCount;
        frameWords = uint32_t(plan.frameWords);
        ui->histField->setMaximum(pixelChoiceMaximum(histogramCount));
    } else {
        // The frame geometry keeps its last values, but never more words
        // than the frame buffer holds: a switch of the correction may have
        // set them from the refused length already.
        frameWords = uint32_t(std::min<uint64_t>(frameWords, frameBufferWords));
        std::cerr << plan.problem << std::endl;
        showWarningMark(plan.correctionCaused ? ui->procSegmentsWarning : ui->rawHistLengthWarning,
                        true);
    }

    const Word mux = fieldWord(0x20000000u, muxInit, 2, "Multiplexer setting");
    if (report(mux))
        link.writeRegister(FpgaTarget::Tdc, mux.value, writeTimeoutMs);
    const Word time = fieldWord(0x60000000u, acqTime - 1, 28, "Acquisition time");
    if (report(time))
        link.writeRegister(FpgaTarget::Tdc, time.value, writeTimeoutMs);
}

void MainWindow::programTdcModules(uint32_t globalOffset, int memoryMode, bool compress)
{
    if (!report(enginewords::fieldWord(0, globalOffset, 16, "Global code offset")))
        return;
    const std::vector<uint32_t> block =
        enginewords::moduleBlock(globalOffset, memoryMode, compress, maskBits);
    const int64_t words = int64_t(block.size());
    if (link.writeWords(words, block.data(), writeTimeoutMs) != words)
        std::cerr << "Failed to program TDC modules" << std::endl;
}

void MainWindow::writeIntensityTiming(uint32_t value)
{
    const enginewords::TimingWords timing = enginewords::intensityTimingWords(value);
    if (!timing.ok) {
        std::cerr << timing.problem << std::endl;
        return;
    }
    link.writeRegister(FpgaTarget::Intensity, timing.target5, writeTimeoutMs);
    link.writeRegister(FpgaTarget::IntensityAux, timing.target6, writeTimeoutMs);
}

void MainWindow::sendRotation(uint8_t pixel, uint32_t shift)
{
    for (uint32_t word : enginewords::rotationWords(pixel, shift))
        link.writeRegister(FpgaTarget::Tdc, word, writeTimeoutMs);
}

void MainWindow::sendRotations()
{
    rotationReset = false;
    const size_t pixels = std::min<size_t>(rotationShifts.size(), enginewords::moduleCount);
    for (size_t p = 0; p < pixels; ++p)
        sendRotation(uint8_t(p), rotationShifts[p]);
    const size_t shown = size_t(ui->rotHistField->value());
    if (shown < rotationShifts.size())
        ui->rotField->setValue(rotationShifts[shown]);
}

void MainWindow::on_acqMemSwitchButton_clicked()
{
    const enginewords::Word word =
        enginewords::fieldWord(0x20000004u, ui->acqMuxInit->value(), 2, "Multiplexer setting");
    if (report(word))
        link.writeRegister(FpgaTarget::Tdc, word.value, writeTimeoutMs);
}
