// Settings: the INI file that carries the window's state between runs, and
// the "Load settings", "Save settings" and "Reset settings" buttons.
#include "mainwindow.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>

#include <qcustomplot.h>

#include "controlbindings.h"
#include "enginewords.h"
#include "filenames.h"
#include "filewriter.h"
#include "pathcheck.h"
#include "ui_mainwindow.h"
#include "savedialog.h"
#include "settingsfile.h"
#include "triggerdisplay.h"
#include "windowgeometry.h"

namespace {

using controlbindings::Binding;
using controlbindings::Bindings;
using controlbindings::ControlValues;

void append(ControlValues &values, ControlValues more)
{
    values.insert(values.end(), more.begin(), more.end());
}

// A missing key reads as 0 or false, which the widget then clamps.
void readKeys(QSettings *settings, const std::vector<Binding> &keys)
{
    for (const auto &v : controlbindings::storedValues(*settings, keys))
        controlbindings::setControl(v.widget, v.value);
}

void writeKeys(QSettings *settings, const std::vector<Binding> &keys)
{
    controlbindings::writeValues(*settings, keys);
}

// The keys of each group, in the order they are read and written.
struct SettingsKeys {
    std::vector<Binding> preview;      // before the axis ranges
    std::vector<Binding> previewLast;  // after the axis ranges
    std::vector<Binding> intensity;
    std::vector<Binding> acquisition;  // before the pixel mask
    std::vector<Binding> clocking;
    std::vector<Binding> histogram;
    std::vector<Binding> processing;   // reset before the correction reset
    std::vector<Binding> processingLast;
    std::vector<Binding> network;      // never reset
};

SettingsKeys settingsKeys(Ui_MainWindow *ui)
{
    SettingsKeys k;
    k.preview = {
        {"Persistence", ui->persistenceField, 1},
        {"Frequency", ui->prevFrequency, 5},
        {"AutoRepeat", ui->checkAutoUpdate, false},
        {"Histogram", ui->histField, 0},
        {"FollowMouse", ui->checkMouseOver, false},
        {"FixX", ui->checkFixX, true},
        {"FixY", ui->checkFixY, false},
    };
    k.previewLast = {{"Binary", ui->checkBinary, false}};
    k.intensity = {
        {"Cycles", ui->intCycles, 1},
        {"Delay", ui->intDelay, 0},
        {"Length", ui->intTime, 5000000},
        {"Binary", ui->checkIntBinary, false},
    };
    k.acquisition = {
        {"Cycles", ui->acqCycles, 1},
        {"Sync", ui->acqSync, false},
        {"SyncSig", ui->syncSigCombo, 0},
        {"Delay", ui->acqDelay, 0},
        {"Length", ui->acqTime, 5000000},
        {"SwitchMux", ui->acqMuxSwitch, true},
        {"Mux", ui->acqMuxInit, 0},
        {"SwitchMem", ui->acqMemSwitch, true},
        {"Read", ui->acqReadMem, true},
    };
    k.clocking = {
        {"IntRef", ui->refClkCombo, 7},
        {"UseExt", ui->checkExternalClock, false},
        {"Divider", ui->clkDiv, 50},
        {"HighTime", ui->clkHigh, 25},
        {"TrigSrc", ui->checkTrigSrc, true},
    };
    k.histogram = {
        {"RefSignal", ui->refCombo, 0},
        {"CodeOffset", ui->globalOffset, 0},
        {"Compress", ui->histCompCheck, false},
        {"MemMode", ui->memoryModeCombo, 0},
        {"MemCount", ui->rawHistLength, 560},
    };
    k.processing = {
        {"PerPixel", ui->procPerPixel, false},
        {"Segments", ui->procInSegments, 1},
        {"Bins", ui->procOutLength, 400},
    };
    k.processingLast = {{"RotPos", ui->rotPosField, 200}};
    k.network = {{"Port", ui->netPort, QVariant()}};
    return k;
}

const char *const processingFile = "processing.txt";
const char *const rotationFile = "rotation.txt";
// Why a side file of either name was not read at all.
const char *const notRegularSideFile = "it is not a regular file.";
const char *const cannotOpenSideFile = "it cannot be opened.";

constexpr double resetXMax = 560;
constexpr double resetYMax = 65536;

}  // namespace

// Everything a settings read or "Reset settings" asks of the window, taken
// in whole before any of it is applied: applied key by key, a value would be
// clamped by the ranges of the state before.
struct StoredSettings {
    ControlValues controls;            // every widget key but the four below
    ControlValues processingControls;  // PerPixel, Segments, Bins
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool unmaskAll = false;            // reset: no pixel stays masked
    uint64_t masks[4] = {0, 0, 0, 0};  // pixels to mask (a read never unmasks)
    bool processingReset = false;      // identity correction, else processing.txt
    bool rotationReset = false;        // all shifts 0, else rotation.txt
};

void MainWindow::restoreSettings(StoredSettings &stored)
{
    // Firmware without pixel masks or sync signals keeps every pixel
    // unmasked and the first sync signal, whatever a file says: the controls
    // are hidden, but their values would still reach the board.
    if (!firmwareHasMask) {
        stored.unmaskAll = true;
        std::fill(std::begin(stored.masks), std::end(stored.masks), 0);
    }
    if (!firmwareHasSyncSignal) {
        for (auto &v : stored.controls) {
            if (v.widget == ui->syncSigCombo)
                v.value = 0;
        }
    }

    // The mask first: the pixel counts bound the pixel choice.
    if (stored.unmaskAll)
        on_maskResetButton_clicked();
    // The stored words, not maskBits, decide: every tick runs the coupling,
    // which rebuilds maskBits from the items ticked so far.
    for (int g = 0; g < 4; ++g) {
        for (int i = 0; i < 64; ++i) {
            if (stored.masks[g] & (uint64_t(1) << i))
                maskItems[64 * g + i]->setCheckState(Qt::Checked);
        }
    }
    updateMask();

    ControlValues all = stored.controls;
    append(all, stored.processingControls);
    controlbindings::restoreControls(all, [this] {
        settingsChanged();
        ui->histField->setMaximum(enginewords::pixelChoiceMaximum(framePlan().histogramCount));
    });

    // The correction and the rotations of the working directory (or none).
    sideFilesRefused.clear();
    bool correctionLoaded = false;
    if (stored.processingReset) {
        on_procResetButton_clicked();
    } else if (QFileInfo::exists(QLatin1String(processingFile))) {
        // A pipe of that name would hold the start until someone writes to
        // it; a folder would read as a file that holds no correction.
        std::string problem;
        if (!QFileInfo(QLatin1String(processingFile)).isFile()) {
            problem = notRegularSideFile;
        } else {
            std::ifstream in(processingFile);
            // A refused file stays as it is, the user's only copy of the
            // correction: writing anything now would overwrite it.
            problem = in ? loadProcessing(in).text : std::string(cannotOpenSideFile);
            if (problem.empty())
                problem = processingmath::programProblem(correction.programSize());
        }
        if (problem.empty()) {
            on_procWriteButton_clicked();
            correctionLoaded = true;
        } else {
            const QString line = QStringLiteral("%1 not used: %2")
                                     .arg(QLatin1String(processingFile),
                                          QString::fromStdString(problem));
            ui->USBlist->appendPlainText(line);
            sideFilesRefused << line;
            // A board that keeps its program memory would otherwise go
            // on applying the correction an earlier run wrote, while the
            // page says "Processing off".
            if (!correctionProgramSent)
                on_procResetButton_clicked();
            processingFileRefused = true;
        }
    }
    if (stored.rotationReset) {
        std::fill(rotationShifts.begin(), rotationShifts.end(), 0);
        sendRotations();
        rotationReset = true;
    } else if (QFileInfo::exists(QLatin1String(rotationFile))) {
        std::string problem;
        if (!QFileInfo(QLatin1String(rotationFile)).isFile()) {
            problem = notRegularSideFile;
        } else {
            std::ifstream in(rotationFile);
            problem = in ? loadRotation(in) : std::string(cannotOpenSideFile);
        }
        if (!problem.empty()) {
            // The problems of the reader end without a full stop.
            if (problem.back() != '.')
                problem += '.';
            const QString line = QStringLiteral("%1 not used: %2")
                                     .arg(QLatin1String(rotationFile),
                                          QString::fromStdString(problem));
            ui->USBlist->appendPlainText(line);
            std::cerr << line.toStdString() << std::endl;
            sideFilesRefused << line;
            // Zero shifts written over the file at the next settings write
            // would lose every shift the user has in it; shifts of the
            // user's own are written as always.
            keepRotationFile = std::all_of(rotationShifts.begin(), rotationShifts.end(),
                                           [](uint16_t s) { return s == 0; });
        }
    }
    // The correction step showed its switch before the rotations were known.
    processingLabel->setText(
        QLatin1String(processingmath::processingLabelText(processingReset, rotationReset)));

    // Switching the correction sets the x axis, the rotation ranges and the
    // pixel choice's range of its own: the stored values come last. A loaded
    // correction decides its own segments and lengths.
    for (const auto &v : correctionLoaded ? stored.controls : all)
        controlbindings::setControl(v.widget, v.value);
    // The clamps of the axes follow the memory mode, which is in place now.
    // They run also when the range does not change, so that the result does
    // not depend on the range shown before.
    ui->histogramPlot->xAxis->setRange(stored.xMin, stored.xMax);
    ui->histogramPlot->yAxis->setRange(stored.yMin, stored.yMax);
    onXRangeChanged();
    onYRangeChanged();
    applyAxisFix();
    // The intensity bar shows the restored pixel as selected from the start.
    if (ui->histField->value() >= 0)
        ui->intensityBar->setActiveElem(uint32_t(ui->histField->value()));
}

void MainWindow::readSettings(QSettings *settings)
{
    // A file without saved state (also a missing or unreadable one) counts
    // as empty: the defaults are offered instead.
    settings->beginGroup(QStringLiteral("MainWindow"));
    if (!settings->contains(QStringLiteral("Tab"))) {
        settings->endGroup();
        on_resetSettings_clicked();
        return;
    }
    windowgeometry::restore(this, settings->value(QStringLiteral("Size"), QSize(400, 400)).toSize(),
                            settings->value(QStringLiteral("Pos"), QPoint(200, 200)).toPoint());
    ui->tabWidget->setCurrentIndex(controlbindings::storedInt(settings->value(QStringLiteral("Tab"))));
    lastPath = settings->value(QStringLiteral("LastPath")).toString();
    settings->endGroup();

    const SettingsKeys keys = settingsKeys(ui);
    StoredSettings stored;

    settings->beginGroup(QStringLiteral("Preview"));
    append(stored.controls, controlbindings::storedValues(*settings, keys.preview));
    stored.xMax = settings->value(QStringLiteral("Xmax"), 0).toDouble();
    stored.xMin = settings->value(QStringLiteral("Xmin"), 0).toDouble();
    stored.yMax = settings->value(QStringLiteral("Ymax"), 0).toDouble();
    stored.yMin = settings->value(QStringLiteral("Ymin"), 0).toDouble();
    append(stored.controls, controlbindings::storedValues(*settings, keys.previewLast));
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Intensity"));
    append(stored.controls, controlbindings::storedValues(*settings, keys.intensity));
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Acquisition"));
    append(stored.controls, controlbindings::storedValues(*settings, keys.acquisition));
    for (int g = 0; g < 4; ++g)
        stored.masks[g] = settings->value(QStringLiteral("Mask%1").arg(g), 0).toULongLong();
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Clocking"));
    append(stored.controls, controlbindings::storedValues(*settings, keys.clocking));
    keepReadableDivider(stored.controls, ui->clkDiv);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Histogram"));
    append(stored.controls, controlbindings::storedValues(*settings, keys.histogram));
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Processing"));
    stored.processingControls = controlbindings::storedValues(*settings, keys.processing);
    append(stored.controls, controlbindings::storedValues(*settings, keys.processingLast));
    stored.processingReset = settings->value(QStringLiteral("Reset"), false).toBool();
    stored.rotationReset = settings->value(QStringLiteral("RotReset"), false).toBool();
    settings->endGroup();

    restoreSettings(stored);

    settings->beginGroup(QStringLiteral("Network"));
    // The port box shows the port in use while listening; the listen
    // address is read by the callers that may change it (readListenAddress).
    if (!server.isListening())
        readKeys(settings, keys.network);
    settings->endGroup();
}

void MainWindow::writeSettings(QSettings *settings)
{
    settings->beginGroup(QStringLiteral("MainWindow"));
    settings->setValue(QStringLiteral("Size"), size());
    settings->setValue(QStringLiteral("Pos"), pos());
    settings->setValue(QStringLiteral("Tab"), ui->tabWidget->currentIndex());
    settings->setValue(QStringLiteral("LastPath"), lastPath);
    settings->endGroup();

    const SettingsKeys keys = settingsKeys(ui);

    settings->beginGroup(QStringLiteral("Preview"));
    writeKeys(settings, keys.preview);
    const QCPRange x = ui->histogramPlot->xAxis->range();
    const QCPRange y = ui->histogramPlot->yAxis->range();
    settings->setValue(QStringLiteral("Xmin"), x.lower);
    settings->setValue(QStringLiteral("Xmax"), x.upper);
    settings->setValue(QStringLiteral("Ymin"), y.lower);
    settings->setValue(QStringLiteral("Ymax"), y.upper);
    writeKeys(settings, keys.previewLast);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Intensity"));
    writeKeys(settings, keys.intensity);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Acquisition"));
    writeKeys(settings, keys.acquisition);
    updateMask();
    for (int g = 0; g < 4; ++g)
        settings->setValue(QStringLiteral("Mask%1").arg(g), quint64(maskBits[g]));
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Clocking"));
    writeKeys(settings, keys.clocking);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Histogram"));
    writeKeys(settings, keys.histogram);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Processing"));
    writeKeys(settings, keys.processing);
    writeKeys(settings, keys.processingLast);
    // A refused processing.txt is tried again at the next start.
    settings->setValue(QStringLiteral("Reset"), processingReset && !processingFileRefused);
    settings->setValue(QStringLiteral("RotReset"), rotationReset);
    settings->endGroup();
    if (!keepRotationFile) {
        std::ostringstream shifts;
        saveRotation(shifts);
        reportFileProblem(writeWholeFile(QLatin1String(rotationFile), true, shifts.str()),
                          FileReport::Log);
    }

    settings->beginGroup(QStringLiteral("Network"));
    writeKeys(settings, keys.network);
    settings->setValue(QStringLiteral("Address"), listenAddress);
    settings->endGroup();
}

void MainWindow::on_saveSettings_clicked()
{
    const QString fileName = chooseSaveFile(this, lastPath, QStringLiteral("settings"),
                                            QStringLiteral("txt"));
    if (fileName.isEmpty())
        return;
    // The user chose the file: one too large to read is replaced.
    const SettingsWrite stored = storeSettingsFile(
        fileName, [this](QSettings &settings) { writeSettings(&settings); },
        OversizedSettings::Replace);
    if (!stored.cause.isEmpty())
        reportFileProblem(notWrittenLine(fileName, stored.cause), FileReport::WarningBox);
}

void MainWindow::on_loadSettings_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose settings file"), lastPath);
    if (fileName.isEmpty())
        return;
    // A pipe or a device would hold the window until another process
    // writes to it, and a huge file would stay in memory: neither is read.
    BoundedSettingsFile stored(fileName);
    if (!reportFileProblem(stored.problem(), FileReport::Log))
        return;
    readSettings(&stored.settings());
    readListenAddress(&stored.settings());
}

void MainWindow::on_resetSettings_clicked()
{
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Reset settings"), QStringLiteral("Are you sure?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    // Window geometry, page, lastPath and the network port stay as they are.
    const SettingsKeys keys = settingsKeys(ui);
    StoredSettings stored;
    for (const Bindings *group : {&keys.preview, &keys.previewLast, &keys.intensity,
                                  &keys.acquisition, &keys.clocking, &keys.histogram,
                                  &keys.processingLast})
        append(stored.controls, controlbindings::resetValues(*group));
    stored.processingControls = controlbindings::resetValues(keys.processing);
    stored.xMin = 0;
    stored.xMax = resetXMax;
    stored.yMin = 0;
    stored.yMax = resetYMax;
    stored.unmaskAll = true;
    stored.processingReset = true;
    stored.rotationReset = true;
    restoreSettings(stored);
}
