// Construction and destruction of the window, the connection to the board,
// the 500 ms status poll and the page-navigation keys.
#include "mainwindow.h"

#include <iostream>

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <qcustomplot.h>

#include "editorkeys.h"
#include "exitsettings.h"
#include "filewriter.h"
#include "linkconstants.h"
#include "pagekeys.h"
#include "pathcheck.h"
#include "processend.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"
#include "windowplacer.h"
#include "windowtimes.h"

namespace {

// Buffer sizes: 256 pixels of up to 1024 16-bit bins.
constexpr size_t histogramEntries = 262144;
constexpr uint32_t bufferWords = 131072;

}  // namespace

MainWindow::MainWindow(const QString &settingsFile, const QString &resultsFile,
                       QWidget *parent)
    : QMainWindow(parent),
      pixelCount(256),
      ui(new Ui_MainWindow),
      server(this)   // a child, so its client sockets are among the window's objects
{
    batchMode = !resultsFile.isEmpty();
    // A results file that cannot be written would be found out only after
    // the whole run: the board is not touched for a run whose data would be
    // lost.
    if (batchMode)
        refuseUnwritableResults(resultsFile);
    ui->setupUi(this);
    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::on_escape);

    ui->acqBg->load(QStringLiteral(":/MuxStateMachine.svg"));
    createMaskItems();

    ui->refBg->load(QStringLiteral(":/MuxClock.svg"));
    const QIcon intClock(QStringLiteral(":/IntClock.svg"));
    ui->extButton->setIcon(intClock);
    ui->extButton->setIconSize(QSize(40, 100));
    ui->trigSrcButton->setIcon(intClock);
    ui->trigSrcButton->setIconSize(QSize(40, 100));
    ui->histBg->load(QStringLiteral(":/MuxTriggerRef.svg"));
    ui->procBg->load(QStringLiteral(":/MuxProcessing.svg"));

    ui->startPreviewButton->setIcon(QIcon(QStringLiteral(":/Start.svg")));
    ui->startPreviewButton->setIconSize(QSize(45, 45));
    ui->savePreviewButton->setIcon(QIcon(QStringLiteral(":/Save.svg")));
    ui->savePreviewButton->setIconSize(QSize(45, 45));
    ui->resetDisplayButton->setIcon(QIcon(QStringLiteral(":/Reset.svg")));
    ui->resetDisplayButton->setIconSize(QSize(45, 45));

    intensityStatusLabel = new QLabel(QStringLiteral("Histogram: 0, Intensity: 0"));
    statusBar()->addWidget(intensityStatusLabel);
    processingLabel = new QLabel(QStringLiteral("Processing off"));
    statusBar()->addPermanentWidget(processingLabel);
    linkStateLabel = new QLabel;
    linkStateLabel->setObjectName(QStringLiteral("linkStateLabel"));
    statusBar()->addPermanentWidget(linkStateLabel);
    usbStatusLabel = new QLabel;
    usbStatusLabel->setPixmap(QPixmap(QStringLiteral(":/USBoff.svg"))
                                  .scaledToHeight(intensityStatusLabel->height() - 12,
                                                  Qt::FastTransformation));
    statusBar()->addPermanentWidget(usbStatusLabel);

    showDisconnected();
    setupPlot();
    connect(ui->intensityBar, &IntensityBar::elemClicked, ui->histField, &QSpinBox::setValue);
    createShortcuts();

    previewTimer = new QTimer(this);
    connect(previewTimer, &QTimer::timeout, this, &MainWindow::updatePreview);

    // The device comes first: its question must be answered before anything
    // else is read or sent.
    connectDevice();
    if (!link.isOk()) {
        // Nobody could answer the question in a batch run: a run without
        // the camera acquires nothing, so it ends here as a failure.
        if (batchMode) {
            std::cerr << acquisition::batchStartLine(link.status(), link.deviceMissing()) << std::endl;
            endProcess(1);
        }
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Device not found"),
            QStringLiteral("FX3 device not found. Continue anyway?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            endProcess(0);
    }
    endBatchIfExchangeFailed(resultsFile);

    densityHistogram.assign(histogramEntries, 0);
    frameBuffer.assign(histogramEntries, 0);
    histogramCount = 256;
    frameWords = bufferWords;
    previewHistograms.assign(histogramEntries, 0);
    rotationShifts.assign(256, 0);
    sendRotations();
    previewRunning = false;
    waitCycles = 0;

    {
        // A mistyped -s must not pass for a file without saved state, in
        // the window (whose reset question follows) or in a batch run.
        // Read before the controls are wired, so that restoring the widgets
        // does not run the coupling once per widget. A file that cannot be
        // read (a named pipe would hold the start until another process
        // writes to it, a huge file would stay in memory) is not read at
        // all: the window starts as without one.
        BoundedSettingsFile stored(settingsFile);
        if (!stored.problem().isEmpty()) {
            std::cerr << "Error: " << stored.problem().toStdString() << std::endl;
            if (batchMode)
                endProcess(1);
        }
        QSettings &settings = stored.settings();
        if (batchMode && !settings.contains(QStringLiteral("MainWindow/Tab"))) {
            // The reset question cannot be asked: the run goes on as the
            // answer "No" would, with the settings the program starts with.
            std::cerr << "Settings file \"" << settingsFile.toStdString()
                      << "\" holds no saved state: the batch run keeps the program's own "
                         "settings, as the answer No to \"Reset settings\" would."
                      << std::endl;
        } else {
            readSettings(&settings);
            readListenAddress(&settings);
        }
        // Also without a stored geometry (a first start, a file without
        // saved state) the window must fit the screen it opens on.
        windowgeometry::keepReachable(this);
        wireControls();
        clockStatus = 0;
        statusTimer = new QTimer(this);
        connect(statusTimer, &QTimer::timeout, this, &MainWindow::statusTimeout);
        settingsChanged();
        applySettings();
        if (ui->checkExternalClock->isChecked()) {
            applySettings();
            setClockSource(true);
        }
        if (!resultsFile.isEmpty())
            runBatch(resultsFile);
    }
    // The poll starts only once the whole configuration has gone out.
    statusTimer->start(statusIntervalMs);
}

MainWindow::~MainWindow()
{
    dropRemoteClients();
    // Always "settings.txt", whichever file the settings came from.
    storeSettingsAtExit(QStringLiteral("settings.txt"),
                        [this](QSettings &settings) { writeSettings(&settings); });
    delete ui;
    ui = nullptr;
}

void MainWindow::createMaskItems()
{
    maskItems.clear();
    maskItems.reserve(pixelCount);
    for (uint32_t p = 0; p < pixelCount; ++p) {
        auto *item = new QListWidgetItem(QString::number(p), ui->maskList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        maskItems.push_back(item);
    }
}

void MainWindow::createShortcuts()
{
    auto *up = new QShortcut(QKeySequence(Qt::Key_Up), ui->histField);
    connect(up, &QShortcut::activated, ui->histField, &QSpinBox::stepUp);
    auto *down = new QShortcut(QKeySequence(Qt::Key_Down), ui->histField);
    connect(down, &QShortcut::activated, ui->histField, &QSpinBox::stepDown);

    // Return in a spin box ends the typing there instead.
    keepReturnInEditors(this);
    auto *start = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(start, &QShortcut::activated, this, &MainWindow::on_startPreviewButton_clicked);
    auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, this, &MainWindow::on_savePreviewButton_clicked);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &MainWindow::on_escape);
    auto *tab = new QShortcut(QKeySequence(Qt::Key_Tab), this);
    connect(tab, &QShortcut::activated, this, &MainWindow::on_tab);
    auto *shiftTab = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Tab), this);
    connect(shiftTab, &QShortcut::activated, this, &MainWindow::on_shiftTab);
}

void MainWindow::wireControls()
{
    const auto comboIndex = QOverload<int>::of(&QComboBox::currentIndexChanged);
    const auto spinValue = QOverload<int>::of(&QSpinBox::valueChanged);
    const auto axisRange = QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged);

    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::settingsChanged);
    // The plot set-up may have connected the clamps already; one clamp per
    // change is enough.
    connect(ui->histogramPlot->xAxis, axisRange, this, &MainWindow::onXRangeChanged,
            Qt::UniqueConnection);
    connect(ui->histogramPlot->yAxis, axisRange, this, &MainWindow::onYRangeChanged,
            Qt::UniqueConnection);
    connect(ui->refClkCombo, comboIndex, this, &MainWindow::settingsChanged);
    connect(ui->clkDiv, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->clkHigh, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->histCompCheck, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->globalOffset, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->refCombo, comboIndex, this, &MainWindow::settingsChanged);
    connect(ui->memoryModeCombo, comboIndex, this, &MainWindow::settingsChanged);
    // After the coupling, which sets the lengths of the new mode.
    connect(ui->memoryModeCombo, comboIndex, this, &MainWindow::memoryModeChanged);
    connect(ui->rawHistLength, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->procPerPixel, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->procInSegments, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->procOutLength, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->acqTime, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->acqCycles, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->acqSync, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->syncSigCombo, comboIndex, this, &MainWindow::settingsChanged);
    connect(ui->acqDelay, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->acqReadMem, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->acqMuxSwitch, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->acqMuxInit, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->extButton, &QPushButton::clicked, ui->checkExternalClock, &QCheckBox::click);
    connect(ui->trigSrcButton, &QPushButton::clicked, ui->checkTrigSrc, &QCheckBox::click);
    connect(ui->checkTrigSrc, &QCheckBox::toggled, this, &MainWindow::settingsChanged);
    connect(ui->intTime, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->intDelay, spinValue, this, &MainWindow::settingsChanged);
    connect(ui->maskList, &QListWidget::itemChanged, this, &MainWindow::settingsChanged);
    connect(&server, &QTcpServer::newConnection, this, &MainWindow::newConnection);
}

void MainWindow::connectDevice()
{
    boardConnected = false;
    link.open(usblink::cameraVendorId, usblink::cameraProductId);
    if (link.isOk())
        connectBoard();
    else
        showLinkState();
}

void MainWindow::resetConnection()
{
    // Whatever the reset brings, the board counts as connected again only
    // once it has answered.
    boardConnected = false;
    link.reopen();
    link.resetBoard();

    // Stale answers of the board must not be taken for the answers of the
    // next commands. A board that keeps sending must not hold the window
    // for ever either, so the drain has a budget of data and time.
    link.drainInput();

    if (link.isOk())
        connectBoard();
    else
        showLinkState();
}

void MainWindow::connectBoard()
{
    LinkOperation op(link);
    uint32_t timestamp = 0;
    const bool timestampRead = readFpgaTimestamp(op, timestamp);
    ClockStatus status;
    const bool clockRead = timestampRead && readClockStatus(op, status);
    // A timestamp or clock words of an operation that fell out of step
    // may be another answer's: nothing of them is shown.
    boardConnected = timestampRead && clockRead && op.finish();
    if (boardConnected) {
        applyFirmwareTimestamp(timestamp);
        showClockStatus(status, false);
    }
    endOperation(op);
    if (boardConnected)
        showConnected();
}

void MainWindow::on_usbResetButton_clicked()
{
    resetConnection();
    if (link.isOk()) {
        applySettings();
        // The connection display enables the start button; the data size
        // may still leave nothing to preview.
        settingsChanged();
    }
}

void MainWindow::setUsbStatusPicture(const QString &resource)
{
    usbStatusLabel->setPixmap(
        QPixmap(resource).scaledToHeight(statusBar()->height() - 12, Qt::FastTransformation));
}

void MainWindow::showConnected()
{
    ui->startPreviewButton->setEnabled(true);
    setLinkDisplay(true, QStringLiteral("Connected"));
}

void MainWindow::showDisconnected()
{
    ui->startPreviewButton->setEnabled(false);
    setLinkDisplay(false, QStringLiteral("Not connected"));
}

void MainWindow::statusTimeout()
{
    processingLabel->setText(
        QLatin1String(processingmath::processingLabelText(processingReset, rotationReset)));
    if (!link.isOk())
        return;
    // One operation: the clock words, the clock status and both counter
    // units. Its values are shown only when all of it ended in step, so
    // that no clock word is ever drawn from a counter answer (or counts
    // from clock words), and the clock code is resent only from a status
    // the board really gave.
    LinkOperation op(link);
    writeClockConfig(op);
    ClockStatus status;
    CounterReadout readout;
    const bool read = readClockStatus(op, status) && readIntensities(op, readout);
    if (endOperation(op) && read) {
        statusPollFailing = false;
        showClockStatus(status, false);
        showIntensities(readout);
        return;
    }
    // Once per run of failed polls, where the user looks; the connection
    // display shows the state meanwhile.
    if (!statusPollFailing)
        ui->USBlist->appendPlainText(
            QStringLiteral("Error: The status poll failed (%1); its clock status and counters "
                           "are not shown.")
                .arg(QString::fromStdString(lastOperationCause)));
    statusPollFailing = true;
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
