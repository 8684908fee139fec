// Settings: the INI file that carries the window's state between runs, and
// the "Load settings", "Save settings" and "Reset settings" buttons.
#include "mainwindow.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>

#include <qcustomplot.h>

#include "fileproblems.h"
#include "filenames.h"
#include "ui_mainwindow.h"
#include "savedialog.h"

namespace {

// One settings key that maps onto one widget: a spin box (its value), a
// check box (its state) or a combo box (its current index). reset is the
// value "Reset settings" restores.
struct Binding {
    const char *key;
    QWidget *widget;
    QVariant reset;
};

void restore(const Binding &b, const QVariant &value)
{
    if (auto *spin = qobject_cast<QSpinBox *>(b.widget))
        spin->setValue(value.toInt());
    else if (auto *button = qobject_cast<QAbstractButton *>(b.widget))
        button->setChecked(value.toBool());
    else if (auto *combo = qobject_cast<QComboBox *>(b.widget))
        combo->setCurrentIndex(value.toInt());
}

QVariant current(const Binding &b)
{
    if (auto *spin = qobject_cast<QSpinBox *>(b.widget))
        return spin->value();
    if (auto *button = qobject_cast<QAbstractButton *>(b.widget))
        return button->isChecked();
    if (auto *combo = qobject_cast<QComboBox *>(b.widget))
        return combo->currentIndex();
    return QVariant();
}

// A missing key reads as 0 or false, which the widget then clamps.
void readKeys(QSettings *settings, const std::vector<Binding> &keys)
{
    for (const Binding &b : keys)
        restore(b, settings->value(QLatin1String(b.key), 0));
}

void writeKeys(QSettings *settings, const std::vector<Binding> &keys)
{
    for (const Binding &b : keys)
        settings->setValue(QLatin1String(b.key), current(b));
}

void resetKeys(const std::vector<Binding> &keys)
{
    for (const Binding &b : keys)
        restore(b, b.reset);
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

constexpr double resetXMax = 560;
constexpr double resetYMax = 65536;

}  // namespace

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
    resize(settings->value(QStringLiteral("Size"), QSize(400, 400)).toSize());
    move(settings->value(QStringLiteral("Pos"), QPoint(200, 200)).toPoint());
    ui->tabWidget->setCurrentIndex(settings->value(QStringLiteral("Tab")).toInt());
    lastPath = settings->value(QStringLiteral("LastPath")).toString();
    settings->endGroup();

    const SettingsKeys keys = settingsKeys(ui);

    settings->beginGroup(QStringLiteral("Preview"));
    readKeys(settings, keys.preview);
    const double xMax = settings->value(QStringLiteral("Xmax"), 0).toDouble();
    const double xMin = settings->value(QStringLiteral("Xmin"), 0).toDouble();
    ui->histogramPlot->xAxis->setRange(xMin, xMax);
    const double yMax = settings->value(QStringLiteral("Ymax"), 0).toDouble();
    const double yMin = settings->value(QStringLiteral("Ymin"), 0).toDouble();
    ui->histogramPlot->yAxis->setRange(yMin, yMax);
    readKeys(settings, keys.previewLast);
    settings->endGroup();
    applyAxisFix();

    settings->beginGroup(QStringLiteral("Intensity"));
    readKeys(settings, keys.intensity);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Acquisition"));
    readKeys(settings, keys.acquisition);
    // A read only adds masked pixels: a clear bit leaves its item as it is.
    for (int g = 0; g < 4; ++g) {
        maskBits[g] = settings->value(QStringLiteral("Mask%1").arg(g), 0).toULongLong();
        for (int i = 0; i < 64; ++i) {
            if (maskBits[g] & (uint64_t(1) << i))
                maskItems[64 * g + i]->setCheckState(Qt::Checked);
        }
    }
    updateMask();
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Clocking"));
    readKeys(settings, keys.clocking);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Histogram"));
    readKeys(settings, keys.histogram);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Processing"));
    readKeys(settings, keys.processing);
    readKeys(settings, keys.processingLast);
    if (settings->value(QStringLiteral("Reset"), false).toBool()) {
        on_procResetButton_clicked();
    } else {
        std::ifstream in(processingFile);
        if (in) {
            loadProcessing(in);
            on_procWriteButton_clicked();
        }
    }
    if (settings->value(QStringLiteral("RotReset"), false).toBool()) {
        std::fill(rotationShifts.begin(), rotationShifts.end(), 0);
        sendRotations();
        rotationReset = true;
    } else {
        std::ifstream in(rotationFile);
        if (in)
            loadRotation(in);
    }
    settings->endGroup();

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
    settings->setValue(QStringLiteral("Reset"), processingReset);
    settings->setValue(QStringLiteral("RotReset"), rotationReset);
    settings->endGroup();
    {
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
    QSettings settings(fileName, QSettings::IniFormat);
    writeSettings(&settings);
    reportFileProblem(syncSettingsFile(settings), FileReport::WarningBox);
}

void MainWindow::on_loadSettings_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose settings file"), lastPath);
    if (fileName.isEmpty())
        return;
    QSettings settings(fileName, QSettings::IniFormat);
    readSettings(&settings);
    readListenAddress(&settings);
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
    resetKeys(keys.preview);
    ui->histogramPlot->xAxis->setRange(0, resetXMax);
    ui->histogramPlot->yAxis->setRange(0, resetYMax);
    resetKeys(keys.previewLast);
    applyAxisFix();

    resetKeys(keys.intensity);

    resetKeys(keys.acquisition);
    on_maskResetButton_clicked();

    resetKeys(keys.clocking);
    resetKeys(keys.histogram);

    resetKeys(keys.processing);
    on_procResetButton_clicked();
    resetKeys(keys.processingLast);
    std::fill(rotationShifts.begin(), rotationShifts.end(), 0);
    sendRotations();
    rotationReset = true;
}
