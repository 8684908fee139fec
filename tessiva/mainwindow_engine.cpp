// TDC engine and counter configuration: the whole device configuration in
// one pass, the module block, the counter timing, the histogram rotation
// words and the memory-buffer switch.
#include "mainwindow.h"

#include <algorithm>
#include <iostream>

#include "enginewords.h"
#include "failurecause.h"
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
    // Settings that did not reach the board leave it running others than
    // the window shows. A link blocked before says so already ("Blocked",
    // the connection display); one that fails here is news for the log.
    const bool wasOk = link.isOk();
    LinkOperation op(link);
    sendSettings(op);
    if (!endOperation(op) && wasOk)
        ui->USBlist->appendPlainText(
            QStringLiteral("Error: The settings did not reach the board (%1).")
                .arg(QString::fromStdString(lastOperationCause)));
}

void MainWindow::logFailedTransfer(const LinkOperation &op, const QString &what)
{
    ui->USBlist->appendPlainText(QStringLiteral("Error: %1 did not reach the board (%2).")
                                     .arg(what, QString::fromStdString(op.cause())));
}

void MainWindow::sendSettings(LinkOperation &op)
{
    writeClockConfig(op);
    const int r = ui->refClkCombo->currentIndex();
    if (r < 0 || r >= int(enginewords::systemClockMHz.size()))
        return;
    writeCounterConfig(op, r);

    // Nothing is sent for the mask; it only counts the histograms the plan
    // puts in the frame. The plan is taken before a correction it excludes
    // is switched off, and already counts on what that leaves: the raw
    // frame and 1 segment.
    updateMask();
    const enginewords::FramePlan plan = framePlan();
    switchOffExcludedProcessing(op, plan);
    writeEngineConfig(op, plan, r);
    programTdcModules(op, uint32_t(ui->globalOffset->value()), ui->memoryModeCombo->currentIndex(),
                      ui->histCompCheck->isChecked());
    applyFramePlan(op, plan);
    writeAcquisitionTiming(op);
}

enginewords::FramePlan MainWindow::framePlan() const
{
    enginewords::FrameSettings s;
    s.memoryMode = ui->memoryModeCombo->currentIndex();
    s.rawHistLength = uint32_t(ui->rawHistLength->value());
    s.correctionOn = !processingReset;
    // While a correction runs, the frame follows it, not one loaded since.
    const processingmath::CorrectionShape shape =
        processingReset ? processingmath::shapeOf(correction) : activeShape;
    s.correctionRawLength = shape.rawLength;
    s.correctionSegments = shape.segments;
    s.correctionOutLength = shape.outLength;
    s.multiplexerSwitches = ui->acqMuxSwitch->isChecked();
    s.multiplexerInit = uint32_t(ui->acqMuxInit->value());
    s.activePixels = activePixels;
    std::copy(std::begin(activePixelsPerGroup), std::end(activePixelsPerGroup),
              s.activePixelsPerGroup.begin());
    return enginewords::planFrame(s);
}

void MainWindow::writeCounterConfig(LinkOperation &op, int referenceIndex)
{
    using enginewords::Word;
    const int64_t acqTime = ui->acqTime->value();
    writeIntensityTiming(op, 
        uint32_t(acqTime / enginewords::systemClockMHz[size_t(referenceIndex)]));

    const Word counterWords[] = {
        {true, 0x30000006u, {}},
        enginewords::fieldWord(0x50000000u, ui->intDelay->value(), 28, "Counting window delay"),
        enginewords::fieldWord(0x60000000u, int64_t(ui->intTime->value()) - 2, 28,
                               "Counting window length"),
    };
    for (const Word &word : counterWords) {
        if (!report(word))
            continue;
        op.writeRegister(FpgaTarget::Intensity, word.value, writeTimeoutMs);
        op.writeRegister(FpgaTarget::IntensityAux, word.value, writeTimeoutMs);
    }
}

void MainWindow::switchOffExcludedProcessing(LinkOperation &op,
                                             const enginewords::FramePlan &plan)
{
    // The correction switched off brings back the identity correction the
    // plan counts on; the rest of these settings configure the board for
    // it. A program the board did not take whole ends the settings there.
    if (!processingReset && !plan.correctionApplies && resetCorrection(op)) {
        settingsChanged();
        showStatistics(ui->statsChoose->value());
    }
    // Timestamps are not rotated either.
    if (ui->memoryModeCombo->currentIndex() != 0
        && std::any_of(rotationShifts.begin(), rotationShifts.end(),
                       [](uint16_t s) { return s != 0; })) {
        std::fill(rotationShifts.begin(), rotationShifts.end(), 0);
        sendRotations(op);
        rotationReset = true;
    }
}

void MainWindow::writeEngineConfig(LinkOperation &op, const enginewords::FramePlan &plan,
                                   int referenceIndex)
{
    enginewords::EngineSettings engine;
    engine.clockCode = enginewords::systemClockCode[size_t(referenceIndex)];
    engine.lengthBins = plan.lengthBins;
    engine.segments = plan.segments;
    engine.tdcTrigger = ui->refCombo->currentIndex() != 0;
    engine.sync = ui->acqSync->isChecked();
    engine.multiplexerSwitches = ui->acqMuxSwitch->isChecked();
    engine.memorySwitches = ui->acqMemSwitch->isChecked();
    engine.readsMemory = ui->acqReadMem->isChecked();
    engine.syncOnTdcTrigger = ui->syncSigCombo->currentIndex() != 0;
    const enginewords::Word engineValue = enginewords::engineWord(engine);
    if (report(engineValue))
        op.writeRegister(FpgaTarget::Tdc, engineValue.value, writeTimeoutMs);

    const enginewords::Word delay =
        enginewords::fieldWord(0xC0000000u, ui->acqDelay->value(), 28, "Acquisition delay");
    if (report(delay))
        op.writeRegister(FpgaTarget::Tdc, delay.value, writeTimeoutMs);
}

void MainWindow::applyFramePlan(LinkOperation &op, const enginewords::FramePlan &plan)
{
    showFramePlanWarnings(plan);
    if (plan.fits) {
        op.writeRegister(FpgaTarget::Tdc, plan.lengthWord.value, writeTimeoutMs);
        histogramCount = plan.histogramCount;
        frameWords = uint32_t(plan.frameWords);
        ui->histField->setMaximum(enginewords::pixelChoiceMaximum(histogramCount));
    } else {
        // The frame geometry keeps its last values, which fit the frame
        // buffer: every plan taken fitted, and a correction's layout is
        // applied only after the same check (the readers guard their
        // buffers on their own as well).
        std::cerr << plan.problem << std::endl;
    }
}

void MainWindow::writeAcquisitionTiming(LinkOperation &op)
{
    const enginewords::Word mux = enginewords::fieldWord(
        0x20000000u, ui->acqMuxInit->value(), 2, "Multiplexer setting");
    if (report(mux))
        op.writeRegister(FpgaTarget::Tdc, mux.value, writeTimeoutMs);
    const enginewords::Word time =
        enginewords::fieldWord(0x60000000u, int64_t(ui->acqTime->value()) - 1, 28,
                               "Acquisition time");
    if (report(time))
        op.writeRegister(FpgaTarget::Tdc, time.value, writeTimeoutMs);
}

void MainWindow::programTdcModules(LinkOperation &op, uint32_t globalOffset, int memoryMode,
                                   bool compress)
{
    if (!report(enginewords::fieldWord(0, globalOffset, 16, "Global code offset")))
        return;
    const std::vector<uint32_t> block =
        enginewords::moduleBlock(globalOffset, memoryMode, compress, maskBits);
    const int64_t words = int64_t(block.size());
    // An operation that failed before sends nothing; its failure is named.
    const bool inStepBefore = op.inStep();
    if (op.writeWords(words, block.data(), writeTimeoutMs) != words && inStepBefore)
        std::cerr << "Failed to program TDC modules" << std::endl;
}

void MainWindow::writeIntensityTiming(LinkOperation &op, uint32_t value)
{
    const enginewords::TimingWords timing = enginewords::intensityTimingWords(value);
    if (!timing.ok) {
        std::cerr << timing.problem << std::endl;
        return;
    }
    op.writeRegister(FpgaTarget::Intensity, timing.target5, writeTimeoutMs);
    op.writeRegister(FpgaTarget::IntensityAux, timing.target6, writeTimeoutMs);
}

void MainWindow::sendRotation(uint8_t pixel, uint32_t shift)
{
    const bool wasOk = link.isOk();
    LinkOperation op(link);
    sendRotation(op, pixel, shift);
    if (!endOperation(op) && wasOk)
        logFailedTransfer(op, QStringLiteral("The rotation of histogram %1").arg(pixel));
}

void MainWindow::sendRotation(LinkOperation &op, uint8_t pixel, uint32_t shift)
{
    for (uint32_t word : enginewords::rotationWords(pixel, shift))
        op.writeRegister(FpgaTarget::Tdc, word, writeTimeoutMs);
}

void MainWindow::sendRotations()
{
    const bool wasOk = link.isOk();
    LinkOperation op(link);
    sendRotations(op);
    if (!endOperation(op) && wasOk)
        logFailedTransfer(op, QStringLiteral("The rotation shifts"));
}

void MainWindow::sendRotations(LinkOperation &op)
{
    rotationReset = false;
    keepRotationFile = false;
    const size_t pixels = std::min<size_t>(rotationShifts.size(), enginewords::moduleCount);
    for (size_t p = 0; p < pixels; ++p)
        sendRotation(op, uint8_t(p), rotationShifts[p]);
    const size_t shown = size_t(ui->rotHistField->value());
    if (shown < rotationShifts.size())
        ui->rotField->setValue(rotationShifts[shown]);
}

void MainWindow::on_acqMemSwitchButton_clicked()
{
    const enginewords::Word word =
        enginewords::fieldWord(0x20000004u, ui->acqMuxInit->value(), 2, "Multiplexer setting");
    if (!report(word))
        return;
    const bool wasOk = link.isOk();
    LinkOperation op(link);
    op.writeRegister(FpgaTarget::Tdc, word.value, writeTimeoutMs);
    if (!endOperation(op) && wasOk)
        logFailedTransfer(op, QStringLiteral("The buffer switch"));
}
