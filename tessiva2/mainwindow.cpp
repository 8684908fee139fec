// Construction and destruction of the window, the connection to the board,
// the 500 ms status poll and the page-navigation keys.
#include "mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <iostream>

#include "editorkeys.h"
#include "exitsettings.h"
#include "failurecause.h"
#include "filewriter.h"
#include "pathcheck.h"
#include "formatters.h"
#include "linkoperation.h"
#include "pagekeys.h"
#include "processend.h"
#include "previewmath.h"
#include "sensorcontrol.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"
#include "warningmark.h"
#include "windowplacer.h"
#include "windowtext.h"

namespace {

constexpr int kStatusIntervalMs = 500;
constexpr int kIconPixels = 45;

const QString kSettingsFile = "settings.txt";
// The connection display while the link is open but its answers are out of
// step: the next operation shows it back in step before its first request.
const QString kOutOfStep = "Out of step";

// The line of an operation that has no result of its own to report.
QString operationFailed(const QString& what, const LinkOperation& op)
{
    return QString("%1 failed (%2).").arg(what, QString::fromStdString(op.cause()));
}

}  // namespace

MainWindow::MainWindow(SensorControl* sensor, QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui_MainWindow),
      sensor(sensor),
      usbIcon(nullptr),
      intensityLabel(nullptr),
      previewTimer(nullptr),
      statusTimer(nullptr),
      previewBars(nullptr),
      runsLeft(0),
      running(false)
{
    ui->setupUi(this);
    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::on_escape);

    // The trigger part of the board: Tessiva2 sets no reference clock.
    ui->refBg->load(QString(":/MuxTrigger.svg"));
    ui->trigSrcButton->setIcon(QIcon(":/IntClock.svg"));
    ui->trigSrcButton->setIconSize(QSize(40, 100));
    ui->startPreviewButton->setIcon(QIcon(":/Start.svg"));
    ui->startPreviewButton->setIconSize(QSize(kIconPixels, kIconPixels));
    ui->savePreviewButton->setIcon(QIcon(":/Save.svg"));
    ui->savePreviewButton->setIconSize(QSize(kIconPixels, kIconPixels));
    ui->resetDisplayButton->setIcon(QIcon(":/Reset.svg"));
    ui->resetDisplayButton->setIconSize(QSize(kIconPixels, kIconPixels));

    intensityLabel = new QLabel("Intensity: 0");
    // Kept beside the messages, not under them: the status bar draws a
    // message over its normal items, so the start of every problem text
    // would be hidden behind the label.
    statusBar()->addPermanentWidget(intensityLabel);
    usbIcon = new QLabel;
    usbIcon->setPixmap(QPixmap(":/USBoff.svg")
                           .scaledToHeight(intensityLabel->height() - 12, Qt::FastTransformation));
    statusBar()->addPermanentWidget(usbIcon);
    showDisconnected();

    createPreviewBars();
    ui->histogramPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    ui->histogramPlot->xAxis->setLabel("Pixel");
    ui->histogramPlot->yAxis->setLabel("Counts");
    // The default display, also when the first start's reset is declined.
    ui->histogramPlot->xAxis->setRange(kDefaultXRange.lower, kDefaultXRange.upper);
    ui->histogramPlot->yAxis->setRange(kDefaultYRange.lower, kDefaultYRange.upper);

    createShortcuts();

    previewTimer = new QTimer(this);
    connect(previewTimer, &QTimer::timeout, this, &MainWindow::updatePreview);

    connectDevice();
    if (sensor->hasError()) {
        const auto answer = QMessageBox::question(this, "Device not found",
                                                  "FX3 device not found. Continue anyway?",
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            endProcess(0);
    }

    running = false;
    {
        // A named pipe of that name would hold the start until another
        // process writes to it, and a huge file would stay in memory: the
        // window starts as without the file. Without one (a first start)
        // there is nothing to say.
        BoundedSettingsFile stored(kSettingsFile);
        if (!stored.problem().isEmpty() && !stored.missing())
            std::cerr << "Error: " << stored.problem().toStdString() << std::endl;
        readSettings(stored.settings());
    }
    // Also without a stored geometry (a first start, a file without saved
    // state) the window must fit the screen it opens on.
    windowgeometry::keepReachable(this);
    // Wired only now, so that restoring the controls from the file does not
    // run the derived values once per control.
    connectControls();

    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &MainWindow::statusTimeout);

    settingsChanged();
    applySettings();
    statusTimer->start(kStatusIntervalMs);
}

MainWindow::~MainWindow()
{
    // Always "settings.txt", whatever the command line named: -s serves the
    // headless run only.
    storeSettingsAtExit(kSettingsFile, [this](QSettings& settings) { writeSettings(settings); });
    delete ui;
    ui = nullptr;
}

void MainWindow::createShortcuts()
{
    const struct {
        QKeySequence keys;
        void (MainWindow::*slot)();
    } shortcuts[] = {
        {QKeySequence(Qt::Key_Return), &MainWindow::on_startPreviewButton_clicked},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &MainWindow::on_savePreviewButton_clicked},
        {QKeySequence(Qt::Key_Escape), &MainWindow::on_escape},
        {QKeySequence(Qt::Key_Tab), &MainWindow::on_tab},
        {QKeySequence(Qt::SHIFT | Qt::Key_Tab), &MainWindow::on_shiftTab},
    };
    // Return in a spin box ends the typing there instead.
    keepReturnInEditors(this);
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        connect(shortcut, &QShortcut::activated, this, s.slot);
    }
}

void MainWindow::connectControls()
{
    const auto spinValue = QOverload<int>::of(&QSpinBox::valueChanged);
    const auto axisRange = QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged);

    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::settingsChanged);
    connect(ui->clkDiv, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->clkHigh, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->checkTrigSrc, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->intCycles, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->intTime, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->intDelay, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->acqSync, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->acqRetrigger, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->acqReadHigh, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    // The picture toggles the check box beneath it.
    connect(ui->trigSrcButton, &QPushButton::clicked, ui->checkTrigSrc, &QCheckBox::click);
    connect(ui->histogramPlot->xAxis, axisRange, this, &MainWindow::onXRangeChanged);
    connect(ui->histogramPlot->yAxis, axisRange, this, &MainWindow::onYRangeChanged);
}

void MainWindow::connectDevice()
{
    if (sensor->openDevice())
        greetBoard();
}

void MainWindow::resetConnection()
{
    if (sensor->resetDevice()) {
        // An earlier failure shown there is over; what fails from here on
        // is shown afresh.
        statusBar()->clearMessage();
        greetBoard();
    }
}

void MainWindow::greetBoard()
{
    LinkOperation op(*sensor);
    const bool answered = readFpgaTimestamp(op) != 0;
    op.finish();
    showLinkState(op, operationFailed("Connection", op));
    if (!answered || !op.inStep())
        return;
    LinkOperation status(*sensor);
    readClockStatus(status);
    showLinkState(status, operationFailed("Status poll", status));
}

uint32_t MainWindow::readFpgaTimestamp(LinkOperation& op)
{
    const uint32_t timestamp = sensor->queryFpgaTimestamp(op);
    ui->USBlist->appendPlainText("FPGA timestamp: " + QString::number(timestamp, 16));
    return timestamp;
}

void MainWindow::readClockStatus(LinkOperation& op)
{
    uint32_t status = 0;
    uint32_t externalKHz = 0;
    uint32_t triggerKHz = 0;
    const bool answered = sensor->queryClockStatus(op, status, externalKHz, triggerKHz);
    // The three words are the clock status only when the operation ends in
    // step (nothing dropped before the request, nothing left after the
    // answer); otherwise the last measurement stays on display.
    if (!op.finish() || !answered)
        return;
    ui->trigFreqLabel->setText(triggerFrequencyText(triggerKHz));
    showWarningMark(ui->trigFreqWarning, triggerKHz == 0);
}

void MainWindow::showConnectionState(const QString& icon, const QString& text)
{
    const QPixmap picture(icon);
    usbIcon->setPixmap(picture.scaledToHeight(statusBar()->height() - 12, Qt::FastTransformation));
    ui->statusOnOff->setPixmap(picture.scaled(kIconPixels, kIconPixels));
    ui->labelOnOff->setText(text);
}

void MainWindow::showConnected()
{
    ui->startPreviewButton->setEnabled(true);
    showConnectionState(":/USBon.svg", "Connected");
}

void MainWindow::showDisconnected()
{
    ui->startPreviewButton->setEnabled(false);
    showConnectionState(":/USBoff.svg", "Not connected");
}

void MainWindow::writeClockConfig(LinkOperation& op)
{
    sensor->setTrigger(op, ui->checkTrigSrc->isChecked(), uint32_t(ui->clkDiv->value()),
                       uint32_t(ui->clkHigh->value()));
}

void MainWindow::applySettings()
{
    LinkOperation op(*sensor);
    applySettings(op);
    op.finish();
    showLinkState(op, operationFailed("Sending the settings", op));
}

void MainWindow::applySettings(LinkOperation& op)
{
    writeClockConfig(op);
    sensor->configure(op, uint32_t(ui->intCycles->value()), uint32_t(ui->intTime->value()),
                      uint32_t(ui->intDelay->value()), uint32_t(ui->acqInputDelay->value()),
                      uint32_t(ui->acqTriggerDelay->value()), ui->acqSync->isChecked(),
                      ui->acqRetrigger->isChecked(), ui->acqReadHigh->isChecked());
}

void MainWindow::statusTimeout()
{
    if (!sensor->hasError()) {
        LinkOperation op(*sensor);
        writeClockConfig(op);
        readClockStatus(op);
        showLinkState(op, operationFailed("Status poll", op));
    }
    showLinkLoss();
}

void MainWindow::on_usbResetButton_clicked()
{
    resetConnection();
    if (!sensor->hasError())
        applySettings();
    showLinkLoss();
}

void MainWindow::showLinkLoss()
{
    // The start button is enabled exactly while the window shows the
    // device as open (connected, or its answers out of step).
    if (!sensor->hasError() || !ui->startPreviewButton->isEnabled())
        return;
    showDisconnected();
    // A sensor that went away is named as such: no reset brings it back
    // until it is plugged in again.
    reportProblem(QString::fromStdString(linkLossLine(sensor->deviceMissing(), "sensor")));
}

void MainWindow::showLinkState(const LinkOperation& op, const QString& problem)
{
    if (sensor->hasError()) {
        showLinkLoss();
        return;
    }
    if (op.inStep()) {
        showConnected();
        return;
    }
    // Reported once, when the display turns: a poll that keeps failing
    // must not fill the Debug log twice a second.
    const bool turning = ui->labelOnOff->text() != kOutOfStep;
    ui->startPreviewButton->setEnabled(true);
    showConnectionState(":/USBoff.svg", kOutOfStep);
    if (turning && !problem.isEmpty())
        reportProblem(problem);
}

void MainWindow::on_escape()
{
    quitEventLoop();
}

void MainWindow::on_tab()
{
    showNextPage(ui->tabWidget);
}

void MainWindow::on_shiftTab()
{
    showPreviousPage(ui->tabWidget);
}
