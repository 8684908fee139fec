// The values derived from the controls, and the settings file: reading,
// writing, "Load settings", "Save settings" and "Reset settings".
#include "mainwindow.h"

#include <algorithm>

#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>

#include <iostream>

#include "controlbindings.h"
#include "filewriter.h"
#include "pathcheck.h"
#include "previewmath.h"
#include "runsettings.h"
#include "savedialog.h"
#include "sensorcontrol.h"
#include "settingsfile.h"
#include "triggerdisplay.h"
#include "triggerwords.h"
#include "ui_mainwindow.h"
#include "warningmark.h"
#include "windowgeometry.h"
#include "windowtext.h"

void MainWindow::settingsChanged()
{
    // The page shows the trigger the board produces, from the 100 MHz clock.
    showTriggerCoupling(ui->clkDiv, ui->clkHigh, ui->clkDivWarning, ui->outLabel, 100000000.0);
    ui->trigSrcButton->setIcon(QIcon(ui->checkTrigSrc->isChecked() ? ":/ExtClock.svg" : ":/IntClock.svg"));
    ui->intTimeLabel->setText(stepsText(ui->intTime->value()));
    ui->intDelayLabel->setText(stepsText(ui->intDelay->value()));
    ui->datasizeLabel->setText(dataSizeText(runBytes(ui->intCycles->value(), ui->acqReadHigh->isChecked())));
}

namespace {

using controlbindings::Binding;
using controlbindings::ControlValue;
using controlbindings::Bindings;
using controlbindings::ControlValues;

// The keys bound to one control each, per group in the order of the file,
// with the values "Reset settings" restores (none: the control keeps its
// value).
struct SettingsKeys {
    Bindings preview;  // before the axis ranges
    Bindings acquisition;
    Bindings trigger;
};

SettingsKeys settingsKeys(Ui_MainWindow* ui)
{
    SettingsKeys k;
    k.preview = {
        {"Frequency", ui->prevFrequency, 5},
        {"AutoRepeat", ui->checkAutoUpdate, false},
        {"FixX", ui->checkFixX, true},
        {"FixY", ui->checkFixY, false},
        {"AutoY", ui->checkAutoY, QVariant()},
    };
    k.acquisition = {
        {"WindowCount", ui->intCycles, 1},
        {"WindowLength", ui->intTime, 5000000},
        {"StartDelay", ui->intDelay, 0},
        {"SyncStart", ui->acqSync, false},
        {"RestartOnTrigger", ui->acqRetrigger, false},
        {"ReadActiveTime", ui->acqReadHigh, false},
        {"Binary", ui->checkIntBinary, true},
        {"InternalInputDelay", ui->acqInputDelay, 1},
        {"InternalTriggerDelay", ui->acqTriggerDelay, 0},
        {"AcqRepeat", ui->checkRepeat, QVariant()},
        {"RepeatCount", ui->repeatCount, QVariant()},
        {"AcqTimeout", ui->acqTimeout, QVariant()},
    };
    k.trigger = {
        {"Divider", ui->clkDiv, 50},
        {"HighTime", ui->clkHigh, 25},
        {"ExtTrig", ui->checkTrigSrc, false},
    };
    return k;
}

void append(ControlValues& values, const ControlValues& more)
{
    values.insert(values.end(), more.begin(), more.end());
}

// The values of the trigger and the counting windows as the headless run
// reads them, in place of what the bindings read for those controls.
void putRunValues(ControlValues& values, Ui_MainWindow* ui, const RunSettings& run)
{
    const ControlValue runValues[] = {
        {ui->clkDiv, run.divider},
        {ui->clkHigh, run.highTime},
        {ui->checkTrigSrc, run.extTrig},
        {ui->intCycles, run.windowCount},
        {ui->intTime, run.windowLength},
        {ui->intDelay, run.startDelay},
        {ui->acqInputDelay, run.inputDelay},
        {ui->acqTriggerDelay, run.triggerDelay},
        {ui->acqSync, run.syncStart},
        {ui->acqRetrigger, run.restartOnTrigger},
        {ui->acqReadHigh, run.readActiveTime},
    };
    for (ControlValue& v : values) {
        for (const ControlValue& r : runValues) {
            if (v.widget == r.widget)
                v.value = r.value;
        }
    }
}

}  // namespace

void MainWindow::restoreSettings(const ControlValues& controls, const AxisRange& x, const AxisRange& y)
{
    // The high time's limit follows the divider: the values go in whole, so
    // that neither the order of the keys nor the state before clamps them.
    controlbindings::restoreControls(controls, [this] { settingsChanged(); });
    ui->histogramPlot->xAxis->setRange(x.lower, x.upper);
    ui->histogramPlot->yAxis->setRange(y.lower, y.upper);
    // The axes' limits hold for a stored range as for a dragged one, also
    // before the range signals are wired at start-up.
    onXRangeChanged(ui->histogramPlot->xAxis->range());
    onYRangeChanged(ui->histogramPlot->yAxis->range());
    updateAxisDragZoom();
}

void MainWindow::readSettings(QSettings& settings)
{
    settings.beginGroup("MainWindow");
    if (!settings.contains("Tab")) {
        settings.endGroup();
        on_resetSettings_clicked();
        return;
    }
    windowgeometry::restore(this, settings.value("Size", QSize(400, 400)).toSize(),
                            settings.value("Pos", QPoint(200, 200)).toPoint());
    ui->tabWidget->setCurrentIndex(controlbindings::storedInt(settings.value("Tab")));
    lastPath = settings.value("LastPath").toString();
    settings.endGroup();

    const SettingsKeys keys = settingsKeys(ui);
    ControlValues controls;
    settings.beginGroup("Preview");
    append(controls, controlbindings::storedValues(settings, keys.preview));
    AxisRange x, y;
    x.upper = settings.value("Xmax").toDouble();
    x.lower = settings.value("Xmin").toDouble();
    y.upper = settings.value("Ymax").toDouble();
    y.lower = settings.value("Ymin").toDouble();
    settings.endGroup();

    settings.beginGroup("Acquisition");
    append(controls, controlbindings::storedValues(settings, keys.acquisition));
    settings.endGroup();

    settings.beginGroup("Trigger");
    append(controls, controlbindings::storedValues(settings, keys.trigger));
    settings.endGroup();

    // An unreadable divider keeps the one on the form: the form's own at
    // start-up, as in a headless run of the same file.
    const RunSettings run = readRunSettings(settings, uint32_t(ui->clkDiv->value()), std::cerr);
    putRunValues(controls, ui, run);
    restoreSettings(controls, x, y);

    heldTrigger = HeldTrigger();
    if (run.dividerKept) {
        heldTrigger.active = true;
        heldTrigger.divider = settings.value("Trigger/Divider");
        heldTrigger.highTime = settings.value("Trigger/HighTime");
        heldTrigger.shownDivider = ui->clkDiv->value();
        heldTrigger.shownHighTime = ui->clkHigh->value();
    }
}

void MainWindow::writeSettings(QSettings& settings)
{
    const QCPRange x = ui->histogramPlot->xAxis->range();
    const QCPRange y = ui->histogramPlot->yAxis->range();
    const SettingsKeys keys = settingsKeys(ui);

    settings.beginGroup("MainWindow");
    settings.setValue("Size", size());
    settings.setValue("Pos", pos());
    settings.setValue("Tab", ui->tabWidget->currentIndex());
    settings.setValue("LastPath", lastPath);
    settings.endGroup();

    settings.beginGroup("Preview");
    controlbindings::writeValues(settings, keys.preview);
    settings.setValue("Xmin", x.lower);
    settings.setValue("Xmax", x.upper);
    settings.setValue("Ymin", y.lower);
    settings.setValue("Ymax", y.upper);
    settings.endGroup();

    settings.beginGroup("Acquisition");
    controlbindings::writeValues(settings, keys.acquisition);
    settings.endGroup();

    settings.beginGroup("Trigger");
    controlbindings::writeValues(settings, keys.trigger);
    // Written back as they were read while the trigger controls show what
    // the reading gave them: the kept divider would otherwise replace the
    // user's, and the high time its limit cut (25 under a kept 2 is 1)
    // would be lost at the next start.
    if (heldTrigger.active && ui->clkDiv->value() == heldTrigger.shownDivider
        && ui->clkHigh->value() == heldTrigger.shownHighTime) {
        settings.setValue("Divider", heldTrigger.divider);
        if (heldTrigger.highTime.isValid())
            settings.setValue("HighTime", heldTrigger.highTime);
    }
    settings.endGroup();
}

void MainWindow::on_loadSettings_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(this, "Choose settings file", lastPath);
    if (fileName.isEmpty())
        return;
    // A pipe or a device would hold the window until another process
    // writes to it, and a huge file would stay in memory: neither is read.
    BoundedSettingsFile stored(fileName);
    const QString problem = stored.problem();
    if (!problem.isEmpty()) {
        std::cerr << "Error: " << problem.toStdString() << std::endl;
        reportProblem("Error: " + problem);
        return;
    }
    // lastPath comes from the file's own LastPath, like every other key.
    readSettings(stored.settings());
    // The exit writes "settings.txt", not this file, which keeps the user's
    // values: "settings.txt" takes the divider the window now runs with, so
    // that the next start runs as this session does.
    heldTrigger = HeldTrigger();
}

void MainWindow::on_saveSettings_clicked()
{
    const QString fileName = chooseSaveFile(this, lastPath, "settings", "txt");
    if (fileName.isEmpty())
        return;
    // The user chose the file: one too large to read is replaced.
    const SettingsWrite stored = storeSettingsFile(
        fileName, [this](QSettings& settings) { writeSettings(settings); },
        OversizedSettings::Replace);
    if (!stored.cause.isEmpty())
        warnNotWritten(fileName, stored.cause);
}

void MainWindow::on_resetSettings_clicked()
{
    const auto answer = QMessageBox::question(this, "Reset settings", "Are you sure?",
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const SettingsKeys keys = settingsKeys(ui);
    ControlValues controls;
    for (const Bindings* group : {&keys.preview, &keys.acquisition, &keys.trigger})
        append(controls, controlbindings::resetValues(*group));
    restoreSettings(controls, kDefaultXRange, kDefaultYRange);
    heldTrigger = HeldTrigger();
}
